// Exports as people have them (phones, Apple, Google, Thunderbird, Outlook's
// desktop CSV in several languages and encodings, Outlook on the web), each
// read by the stand-in Outlook and checked through its contact items.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/com/late_bound.h"
#include "platform/com/ole_init.h"
#include "platform/com/wide_text.h"
#include "platform/outlook/object_model.h"
#include "platform/outlook/stand_in_registration.h"

namespace outlook_app::export_fixtures_test {
namespace {

using com::ComPtr;
using Values = std::vector<std::pair<const char*, const char*>>;  // property, UTF-8 text

// The folder comes from the environment variable when it is set, and otherwise from a path
// relative to the working directory. Either way "/exports/" is put between folder and name, so a
// name that starts with "../" climbs back out: "../google.csv" becomes
// "platform/outlook/testdata/exports/../google.csv", a file beside the exports folder.
std::string ExportFixture(const std::string& name) {
  const char* dir = std::getenv("FERROVANE_TEST_DATA");
  // Building a std::string from a null pointer is undefined, hence the test of dir before the
  // conversion. A variable that is set but empty still counts as set and gives "/exports/" at the
  // root.
  return std::string(dir ? dir : "platform/outlook/testdata") + "/exports/" + name;
}

// The contacts folder of a stand-in reading one export.
class ExportFolder {
 public:
  // Takes the route a client takes: application, MAPI namespace, default contacts folder, items.
  // Only the items collection is kept; the objects on the way to it are released when the
  // constructor returns. COM has to be initialised already, which the test fixture's SetUp does,
  // and the class has to be registered before CoCreateInstance asks for it.
  explicit ExportFolder(const std::string& file) {
    StandInOptions o;
    o.contacts_path = ExportFixture(file);
    std::string problem;
    registered_ = RegisterStandIn(o, &problem);
    // A fatal gtest assertion cannot be used in a constructor, so the failure is recorded here and
    // the next line leaves early. The object then stays usable: items_ is empty, and Count and
    // Property test registered_ before they touch it.
    EXPECT_TRUE(registered_) << problem;
    if (!registered_) return;
    ComPtr<_Application> app;
    com::CoCreateInstance(kApplicationClass, nullptr, 5, _Application::kIID, app.PutVoid());
    ComPtr<_NameSpace> ns;
    com::Bstr mapi(u"MAPI");
    app->GetNamespace(mapi.Get(), ns.Put());
    ComPtr<MAPIFolder> folder;
    ns->GetDefaultFolder(olFolderContacts, folder.Put());
    folder->get_Items(items_.Put());
  }
  ~ExportFolder() { UnregisterStandIn(); }
  // Answers 0 when registration failed, so the caller's comparison reports a wrong count instead
  // of calling through an empty pointer.
  int Count() {
    std::int32_t count = 0;
    if (registered_) items_->get_Count(&count);
    return count;
  }
  // Reads one property by name as UTF-8, with item counted from 1 as the collection does. An entry
  // that cannot be fetched gives "(no item)", a text that no case expects. That keeps a missing
  // entry apart from an empty property, which some cases ask for, such as LastNameAndFirstName of
  // a company.
  std::string Property(int item, const char* name) {
    ComPtr<com::IDispatch> entry;
    com::OleVariant at = com::OleVariant::Int(item);
    if (!registered_ || com::Failed(items_->Item(at.Ref(), entry.Put()))) return "(no item)";
    // Going through IDispatch by name, not through the get_ methods, lets the tables below list
    // properties as plain strings.
    com::OleVariant value = com::GetDispatchProperty(entry.Get(), name);
    return com::WideToUtf8(com::Bstr(value.Ref().bstrVal).View());
  }

 private:
  // Stays false until RegisterStandIn succeeds; items_ may be used only when it is true.
  bool registered_ = false;
  ComPtr<_Items> items_;
};

// Keeps COM initialised around each test. The ExportFolder objects live inside the loops of the
// test bodies, so their interfaces are released before TearDown ends COM.
class Exports : public ::testing::Test {
 protected:
  void SetUp() override { com::OleInitialize(); }
  void TearDown() override { com::OleUninitialize(); }
};

// One entry of one export. A file with two entries worth checking has two rows, each repeating the
// same count, and is read afresh for each of them.
struct ExportCase {
  const char* file;
  int count;  // entries of the folder
  int item;   // the entry checked, from 1
  // Only the properties listed are compared, so a property left out of a row may hold anything. An
  // empty text is a real expectation: the property must be empty.
  Values values;
};

// Besides plain fields, the rows pin down values that are put together from several. The Northwind
// row expects BusinessAddress as three lines joined by CR LF: the street, then "Seattle, WA
// 98101", then the country. Two rows expect MailingAddressCity where the only street they list is
// a home address.
TEST_F(Exports, EachProducersFieldsLandInTheirProperties) {
  const ExportCase cases[] = {
      {"android_phone.vcf", 2, 1,
       {{"FullName", "Søren Hansen"}, {"MobileTelephoneNumber", "+45 20 55 01 23"},
        {"HomeTelephoneNumber", "+45 33 55 01 24"}, {"BusinessTelephoneNumber", "+45 70 55 01 25"},
        {"HomeAddressStreet", "Nørregade 7"}, {"HomeAddressCity", "København"},
        {"Email1Address", "soren.hansen@example.dk"}, {"CompanyName", "Fjord Cykler"}}},
      // A card with only a company (2.1, empty N and FN) is filed under the company.
      {"android_phone.vcf", 2, 2,
       {{"FullName", "Pizza Express"}, {"CompanyName", "Pizza Express"},
        {"CompanyAndFullName", "Pizza Express"}, {"FullNameAndCompany", "Pizza Express"},
        {"LastNameAndFirstName", ""}, {"BusinessTelephoneNumber", "+44 20 7555 0140"},
        {"PrimaryTelephoneNumber", "+44 20 7555 0140"}}},
      // Apple: iPhone number, a grouped number labelled Other, a grouped home
      // address, a grouped web address labelled HomePage.
      {"apple.vcf", 2, 1,
       {{"FullName", "Claire Moreau"}, {"MobileTelephoneNumber", "+33 6 55 01 02 03"},
        {"PrimaryTelephoneNumber", "+33 6 55 01 02 03"}, {"BusinessTelephoneNumber", "+33 1 55 01 02 04"},
        {"HomeAddressStreet", "12 rue des Lilas"}, {"MailingAddressCity", "Lyon"},
        {"WebPage", "https://atelier-lune.example"}, {"PersonalHomePage", "https://atelier-lune.example"},
        {"Email1Address", "claire@atelier-lune.example"}}},
      // Apple's company card: a shop's only number is its main number.
      {"apple.vcf", 2, 2,
       {{"FullName", "Pizza Express"}, {"CompanyMainTelephoneNumber", "+44 20 7555 0199"},
        {"BusinessTelephoneNumber", "+44 20 7555 0199"}, {"BusinessAddressStreet", "10 Market Street"},
        {"BusinessAddressPostalCode", "EC1A 1AA"}, {"WebPage", "https://pizza-express.example"},
        {"PersonalHomePage", "https://pizza-express.example"}}},
      {"google.vcf", 1, 1,
       {{"FullName", "Priya Raman"}, {"Email1Address", "priya.raman@example.in"},
        {"Email2Address", "p.raman@tarang.example"}, {"MobileTelephoneNumber", "+91 98765 01234"},
        {"BusinessTelephoneNumber", "+91 80 5550 1235"}, {"BusinessAddressCity", "Bengaluru"},
        {"BusinessAddressState", "KA"}, {"JobTitle", "Engineer"},
        {"WebPage", "https://priya.example/blog"}, {"BusinessHomePage", "https://tarang.example"},
        {"PersonalHomePage", "https://priya.example/blog"}}},
      {"thunderbird.vcf", 1, 1,
       {{"FullName", "Tomas Novak"}, {"BusinessTelephoneNumber", "+420 221 555 010"},
        {"HomeTelephoneNumber", "+420 602 555 011"}, {"Email1Address", "tomas.novak@example.cz"},
        {"BusinessHomePage", "https://novak.example"}, {"PersonalHomePage", "https://novak.example"},
        {"MailingAddressStreet", "Vodickova 12"}, {"MailingAddressPostalCode", "110 00"}}},
      // vCard 4.0: addresses kinded by their group, a telephone URI with an extension.
      {"vcard4_groups.vcf", 1, 1,
       {{"BusinessAddressStreet", "2325 rue de l'Universite"}, {"HomeAddressStreet", "45 rue Saint-Jean"},
        {"HomeAddressPostalCode", "G1R 1N8"}, {"BusinessTelephoneNumber", "+1-418-656-9254 x102"},
        {"CompanyMainTelephoneNumber", "+1-418-656-2131"}}},
      {"utf16.vcf", 1, 1,
       {{"FullName", "Νίκος Σταυρίδης"}, {"LastName", "Σταυρίδης"},
        {"MobileTelephoneNumber", "+30 690 555 0101"}, {"Email1Address", "nikos@example.gr"}}},
      {"outlook_desktop_1252.csv", 2, 1,
       {{"FullName", "Mr. Bjørn Ødegård"}, {"CompanyName", "Fjellstad AS"}, {"JobTitle", "Innkjøpssjef"},
        {"BusinessAddressCity", "Tromsø"}, {"BusinessTelephoneNumber", "+47 77 55 01 10"},
        {"MobileTelephoneNumber", "+47 905 55 011"}, {"Email1Address", "bjorn@fjellstad.example"},
        {"WebPage", "https://fjellstad.example"}, {"PersonalHomePage", "https://fjellstad.example"}}},
      // A row with only a company is listed under the company.
      {"outlook_desktop_1252.csv", 2, 2,
       {{"FullName", "Northwind Traders"}, {"CompanyName", "Northwind Traders"},
        {"CompanyAndFullName", "Northwind Traders"}, {"LastNameAndFirstName", ""},
        {"BusinessAddress", "4 Harbour Road\r\nSeattle, WA 98101\r\nUnited States of America"},
        {"BusinessTelephoneNumber", "(206) 555-0150"}, {"Email1Address", "orders@northwind.example"}}},
      {"outlook_desktop_utf8_bom.csv", 2, 1,
       {{"FullName", "Zoë Lefèvre"}, {"CompanyName", "Crème & Co"},
        {"HomeAddressStreet", "3 allée des Érables"}, {"HomeTelephoneNumber", "+33 2 55 01 02 03"},
        {"MailingAddressCity", "Nantes"}}},
      {"outlook_desktop_utf8_bom.csv", 2, 2, {{"FullName", "Northwind Traders"}}},
      // Google's current CSV: numbered, typed columns; two mobiles in one cell.
      {"google_contacts.csv", 2, 1,
       {{"FullName", "Amara Okafor"}, {"CompanyName", "Lagos Print Works"}, {"JobTitle", "Designer"},
        {"Email1Address", "amara@lagosprint.example"}, {"Email2Address", "amara.okafor@example.ng"},
        {"MobileTelephoneNumber", "+234 803 555 0101"}, {"PrimaryTelephoneNumber", "+234 803 555 0102"},
        {"BusinessTelephoneNumber", "+234 1 555 0103"}, {"HomeFaxNumber", "+234 1 555 0104"},
        {"BusinessAddressStreet", "12 Broad Street"}, {"BusinessAddressPostalCode", "101231"},
        {"HomeAddressStreet", "5 Adeola Odeku\r\nFlat 3"}, {"WebPage", "https://amara.example"}}},
      {"google_contacts.csv", 2, 2,
       {{"FullName", "Harbour Dental Clinic"}, {"BusinessTelephoneNumber", "+61 2 5550 0199"},
        {"BusinessAddressStreet", "1 Circular Quay, Sydney NSW 2000, Australia"}}},
      // Google's older CSV ("Given Name", "Family Name").
      {"../google.csv", 1, 1,
       {{"FullName", "Ann Cole"}, {"LastName", "Cole"}, {"Email1Address", "ann@example.com"},
        {"MobileTelephoneNumber", "+1 555 0101"}}},
      // Outlook on the web.
      {"../web_export.csv", 1, 1,
       {{"FullName", "Ines Lobo"}, {"BusinessTelephoneNumber", "+351 21 555 0100"},
        {"BusinessAddressCity", "Lisboa"}}},
  };
  for (const ExportCase& c : cases) {
    // All rows fail on the same source lines, so the trace adds the file and entry, as in
    // "apple.vcf #2", to each failure message.
    SCOPED_TRACE(std::string(c.file) + " #" + std::to_string(c.item));
    ExportFolder folder(c.file);
    // A non-fatal check, so a wrong count does not hide which properties are wrong as well.
    EXPECT_EQ(folder.Count(), c.count);
    for (const auto& [property, text] : c.values) EXPECT_EQ(folder.Property(c.item, property), text) << property;
  }
}

// Outlook's desktop export in each installation language (Windows-1252):
// the same fields under the language's headers.
struct LocalizedCase {
  const char* file;
  // The rows fill these by position and they all have the same type, so two texts in the wrong
  // order still compile and show up only as failed comparisons. The street, city, postal code and
  // country are those of the business address; home_street is the one home address field.
  const char *full_name, *company, *job_title, *street, *city, *postal_code, *country, *home_street,
      *business_phone, *mobile, *home_phone, *email, *web;
};

// Each full name starts with a form of address ("Herr", "Mme", "Dhr."), so the title has to reach
// FullName along with the names.
TEST_F(Exports, OutlookDesktopHeadersOfEachLanguage) {
  // The expected texts are UTF-8 while the files are Windows-1252, so each accented letter also
  // checks the decoding: the "ü" of "München" is the single byte FC in the file and the two bytes
  // C3 BC here. Country names are expected as the export spells them, "Deutschland" and not
  // "Germany".
  const LocalizedCase cases[] = {
      {"outlook_de.csv", "Herr Jürgen Weiß", "Bäckerei Weiß GmbH", "Inhaber", "Hauptstraße 5", "München",
       "80331", "Deutschland", "Lindenweg 2", "+49 89 5550 1000", "+49 151 5550 1001", "+49 8161 5550 100",
       "juergen@baeckerei-weiss.example", "https://baeckerei-weiss.example"},
      {"outlook_fr.csv", "Mme Hélène Girard", "Librairie Côté Mer", "Gérante", "8 quai Gambetta", "Brest",
       "29200", "France", "2 rue Kléber", "+33 2 98 55 01 01", "+33 6 55 01 01 02", "+33 2 98 55 01 03",
       "helene@cote-mer.example", "https://cote-mer.example"},
      {"outlook_es.csv", "Sra. Lucía Peña Núñez", "Cerámicas del Sur S.L.", "Directora",
       "Avda. de la Constitución 21", "Sevilla", "41004", "España", "C/ Betis 9", "+34 954 55 01 01",
       "+34 655 50 10 2", "+34 954 55 01 03", "lucia@ceramicas-sur.example", "https://ceramicas-sur.example"},
      {"outlook_it.csv", "Dott. Niccolò Fabbri", "Caffè Fabbri S.r.l.", "Amministratore", "Via Roma 14",
       "Bologna", "40121", "Italia", "Via Zamboni 3", "+39 051 555 0101", "+39 333 555 0102",
       "+39 051 555 0103", "niccolo@caffe-fabbri.example", "https://caffe-fabbri.example"},
      {"outlook_nl.csv", "Dhr. Sjoerd van der Meer", "Fietsen Meer B.V.", "Eigenaar", "Oudegracht 40",
       "Utrecht", "3511 AR", "Nederland", "Lange Nieuwstraat 7", "+31 30 555 0101", "+31 6 5550 0102",
       "+31 30 555 0103", "sjoerd@fietsen-meer.example", "https://fietsen-meer.example"},
      {"outlook_pt.csv", "Sr. João Conceição", "Açaí do Norte Ltda.", "Gerente", "Rua da Aurora 300",
       "Recife", "50050-000", "Brasil", "Rua do Sol 12", "+55 81 5550 0101", "+55 81 95550 0102",
       "+55 81 5550 0103", "joao@acai-norte.example", "https://acai-norte.example"},
  };
  for (const LocalizedCase& c : cases) {
    SCOPED_TRACE(c.file);
    ExportFolder folder(c.file);
    // Each of these files holds a single contact, which is why the property checks below always
    // ask for entry 1.
    EXPECT_EQ(folder.Count(), 1);
    // Pairs the row's texts with property names once for all languages. A field added to
    // LocalizedCase is not checked until it is paired here too.
    const Values values = {
        {"FullName", c.full_name}, {"CompanyName", c.company}, {"JobTitle", c.job_title},
        {"BusinessAddressStreet", c.street}, {"BusinessAddressCity", c.city},
        {"BusinessAddressPostalCode", c.postal_code}, {"BusinessAddressCountry", c.country},
        {"HomeAddressStreet", c.home_street}, {"BusinessTelephoneNumber", c.business_phone},
        {"MobileTelephoneNumber", c.mobile}, {"HomeTelephoneNumber", c.home_phone},
        {"Email1Address", c.email}, {"WebPage", c.web}};
    for (const auto& [property, text] : values) EXPECT_EQ(folder.Property(1, property), text) << property;
  }
}

}  // namespace
}  // namespace outlook_app::export_fixtures_test
