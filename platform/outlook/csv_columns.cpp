/*
 * Turns two tables of column headings into the single flat list in which the CSV reader looks up a
 * file's headings. Plain headings carry just a field; address headings are grouped in rows by
 * address kind and wording. MakeColumns flattens both, plain headings first, and writes out the
 * numbered street headings, and CsvColumns keeps the result for the rest of the program. The
 * reader folds the names and keeps the first of two that fold alike, so table order settles a
 * clash. No language is detected: all headings share one list, so a heading means the same field
 * whichever installation wrote it.
 */
#include "platform/outlook/csv_columns.h"

#include <vector>

#include "platform/outlook/contact_data.h"

namespace outlook_app {

namespace {

using F = CsvField;

// One heading and the field it fills, with no address kind. Rows may share a field, but a heading
// can have only one meaning across all languages, because the reader's map drops a later row whose
// folded name is already there, without any message. "Página web" (Spanish) and "Página Web"
// (Portuguese) fold alike, which does no harm since both mean kWebPage. Check a new heading
// against the other languages before adding it.
struct FieldName {
  // The reader ignores case and blanks or tabs at the ends, but accents, punctuation and inner
  // blanks must match exactly. A heading written "Tel. mobile" would not find "Tél. mobile", so
  // each variant spelling needs its own row, as "E-Mail 2: Adresse" and "E-Mail 2-Adresse" have.
  const char* name;
  // When several columns of one file lead to the same field, the reader keeps the first cell that
  // is not empty, in the file's column order. With "Other Phone" standing before "Pager", the
  // pager number is used only in records whose "Other Phone" cell is empty.
  CsvField field;
};

// Columns that are not address parts, by installation language.
constexpr FieldName kFieldNames[] = {
    // English desktop export, Outlook on the web, and Google's unnumbered columns.
    {"Title", F::kTitle}, {"First Name", F::kFirst}, {"Middle Name", F::kMiddle},
    {"Last Name", F::kLast}, {"Suffix", F::kSuffix}, {"Company", F::kCompany},
    {"Department", F::kDepartment}, {"Job Title", F::kJobTitle}, {"Profession", F::kProfession},
    {"Office Location", F::kOffice}, {"Business Phone", F::kBusinessPhone},
    {"Business Phone 2", F::kBusinessPhone2}, {"Business Fax", F::kBusinessFax},
    {"Home Phone", F::kHomePhone}, {"Home Phone 2", F::kHomePhone2}, {"Home Fax", F::kHomeFax},
    {"Mobile Phone", F::kMobile}, {"Car Phone", F::kCar}, {"Company Main Phone", F::kCompanyMain},
    {"Primary Phone", F::kPrimary}, {"Other Phone", F::kOtherPhone}, {"Pager", F::kOtherPhone},
    {"E-mail Address", F::kEmail1}, {"E-mail 2 Address", F::kEmail2},
    {"E-mail 3 Address", F::kEmail3}, {"Web Page", F::kWebPage},
    {"Personal Web Page", F::kPersonalWebPage},
    {"Name Prefix", F::kTitle}, {"Name Suffix", F::kSuffix}, {"Name", F::kFullName},
    {"Given Name", F::kFirst}, {"Additional Name", F::kMiddle}, {"Family Name", F::kLast},
    {"Organization Name", F::kCompany}, {"Organization Title", F::kJobTitle},
    {"Organization Department", F::kDepartment},
    // German
    {"Anrede", F::kTitle}, {"Vorname", F::kFirst}, {"Weitere Vornamen", F::kMiddle},
    {"Nachname", F::kLast}, {"Firma", F::kCompany}, {"Abteilung", F::kDepartment},
    {"Position", F::kJobTitle}, {"Beruf", F::kProfession}, {"Büro", F::kOffice},
    {"Telefon geschäftlich", F::kBusinessPhone}, {"Telefon geschäftlich 2", F::kBusinessPhone2},
    {"Fax geschäftlich", F::kBusinessFax}, {"Telefon privat", F::kHomePhone},
    {"Telefon privat 2", F::kHomePhone2}, {"Fax privat", F::kHomeFax},
    {"Mobiltelefon", F::kMobile}, {"Autotelefon", F::kCar}, {"Telefon Firma", F::kCompanyMain},
    {"Haupttelefon", F::kPrimary}, {"Weiteres Telefon", F::kOtherPhone},
    {"E-Mail-Adresse", F::kEmail1}, {"E-Mail 2: Adresse", F::kEmail2},
    {"E-Mail 3: Adresse", F::kEmail3}, {"E-Mail 2-Adresse", F::kEmail2},
    {"E-Mail 3-Adresse", F::kEmail3}, {"Webseite", F::kWebPage},
    // French
    {"Titre", F::kTitle}, {"Prénom", F::kFirst}, {"Deuxième prénom", F::kMiddle},
    {"Nom", F::kLast}, {"Suffixe", F::kSuffix}, {"Société", F::kCompany},
    {"Service", F::kDepartment}, {"Fonction", F::kJobTitle}, {"Bureau", F::kOffice},
    {"Téléphone (bureau)", F::kBusinessPhone}, {"Téléphone 2 (bureau)", F::kBusinessPhone2},
    {"Télécopie (bureau)", F::kBusinessFax}, {"Téléphone (domicile)", F::kHomePhone},
    {"Téléphone 2 (domicile)", F::kHomePhone2}, {"Télécopie (domicile)", F::kHomeFax},
    {"Tél. mobile", F::kMobile}, {"Téléphone mobile", F::kMobile},
    {"Téléphone (voiture)", F::kCar}, {"Téléphone société", F::kCompanyMain},
    {"Téléphone principal", F::kPrimary}, {"Téléphone (autre)", F::kOtherPhone},
    {"Adresse de messagerie", F::kEmail1}, {"Adresse de messagerie 2", F::kEmail2},
    {"Adresse de messagerie 3", F::kEmail3}, {"Adresse e-mail", F::kEmail1},
    {"Adresse e-mail 2", F::kEmail2}, {"Adresse e-mail 3", F::kEmail3}, {"Page Web", F::kWebPage},
    // Spanish
    {"Tratamiento", F::kTitle}, {"Nombre", F::kFirst}, {"Segundo nombre", F::kMiddle},
    {"Apellidos", F::kLast}, {"Sufijo", F::kSuffix}, {"Organización", F::kCompany},
    {"Compañía", F::kCompany}, {"Departamento", F::kDepartment}, {"Puesto", F::kJobTitle},
    {"Profesión", F::kProfession}, {"Ubicación de la oficina", F::kOffice},
    {"Teléfono del trabajo", F::kBusinessPhone}, {"Teléfono del trabajo 2", F::kBusinessPhone2},
    {"Fax del trabajo", F::kBusinessFax}, {"Particular", F::kHomePhone},
    {"Teléfono particular", F::kHomePhone}, {"Número de teléfono particular 2", F::kHomePhone2},
    {"Teléfono particular 2", F::kHomePhone2}, {"Fax particular", F::kHomeFax},
    {"Móvil", F::kMobile}, {"Teléfono del automóvil", F::kCar},
    {"Número de centralita de la organización", F::kCompanyMain},
    {"Teléfono principal", F::kPrimary}, {"Otro teléfono", F::kOtherPhone},
    {"Dirección de correo electrónico", F::kEmail1},
    {"Dirección de correo electrónico 2", F::kEmail2},
    {"Dirección de correo electrónico 3", F::kEmail3},
    {"Dirección del correo electrónico 2", F::kEmail2},
    {"Dirección del correo electrónico 3", F::kEmail3}, {"Página web", F::kWebPage},
    // Italian
    {"Titolo", F::kTitle}, {"Nome", F::kFirst}, {"Secondo nome", F::kMiddle},
    {"Cognome", F::kLast}, {"Suffisso", F::kSuffix}, {"Società", F::kCompany},
    {"Reparto", F::kDepartment}, {"Posizione", F::kJobTitle}, {"Professione", F::kProfession},
    {"Ubicazione ufficio", F::kOffice}, {"Ufficio", F::kBusinessPhone},
    {"Ufficio 2", F::kBusinessPhone2}, {"Fax (uff.)", F::kBusinessFax},
    {"Abitazione", F::kHomePhone}, {"Abitazione 2", F::kHomePhone2}, {"Fax (ab.)", F::kHomeFax},
    {"Cellulare", F::kMobile}, {"Telefono auto", F::kCar},
    {"Telefono principale società", F::kCompanyMain}, {"Telefono principale", F::kPrimary},
    {"Altro telefono", F::kOtherPhone}, {"Indirizzo posta elettronica", F::kEmail1},
    {"Indirizzo posta elettronica 2", F::kEmail2}, {"Indirizzo posta elettronica 3", F::kEmail3},
    {"Pagina Web", F::kWebPage},
    // Dutch
    {"Titel", F::kTitle}, {"Voornaam", F::kFirst}, {"Middelste naam", F::kMiddle},
    {"Achternaam", F::kLast}, {"Achtervoegsel", F::kSuffix}, {"Bedrijf", F::kCompany},
    {"Afdeling", F::kDepartment}, {"Functie", F::kJobTitle}, {"Beroep", F::kProfession},
    {"Kantoorlocatie", F::kOffice}, {"Telefoon op werk", F::kBusinessPhone},
    {"Telefoon op werk 2", F::kBusinessPhone2}, {"Fax op werk", F::kBusinessFax},
    {"Telefoon thuis", F::kHomePhone}, {"Telefoon thuis 2", F::kHomePhone2},
    {"Fax thuis", F::kHomeFax}, {"Mobiele telefoon", F::kMobile}, {"Autotelefoon", F::kCar},
    {"Hoofdtelefoon bedrijf", F::kCompanyMain}, {"Hoofdtelefoon", F::kPrimary},
    {"Andere telefoon", F::kOtherPhone}, {"E-mailadres", F::kEmail1},
    {"E-mailadres 2", F::kEmail2}, {"E-mailadres 3", F::kEmail3}, {"Webpagina", F::kWebPage},
    // Portuguese (Brazil, then Portugal)
    {"Tratamento", F::kTitle}, {"Segundo Nome", F::kMiddle}, {"Sobrenome", F::kLast},
    {"Sufixo", F::kSuffix}, {"Empresa", F::kCompany}, {"Cargo", F::kJobTitle},
    {"Profissão", F::kProfession}, {"Local do escritório", F::kOffice},
    {"Telefone comercial", F::kBusinessPhone}, {"Telefone comercial 2", F::kBusinessPhone2},
    {"Fax comercial", F::kBusinessFax}, {"Telefone residencial", F::kHomePhone},
    {"Telefone residencial 2", F::kHomePhone2}, {"Fax residencial", F::kHomeFax},
    {"Telefone celular", F::kMobile}, {"Telefone do carro", F::kCar},
    {"Telefone principal da empresa", F::kCompanyMain}, {"Telefone principal", F::kPrimary},
    {"Outro telefone", F::kOtherPhone}, {"Endereço de email", F::kEmail1},
    {"Endereço de email 2", F::kEmail2}, {"Endereço de email 3", F::kEmail3},
    {"Endereço de e-mail", F::kEmail1}, {"Endereço de e-mail 2", F::kEmail2},
    {"Endereço de e-mail 3", F::kEmail3}, {"Página da Web", F::kWebPage},
    {"Título", F::kTitle}, {"Nome próprio", F::kFirst}, {"Apelido", F::kLast},
    {"Telefone (emprego)", F::kBusinessPhone}, {"Telefone 2 (emprego)", F::kBusinessPhone2},
    {"Fax (emprego)", F::kBusinessFax}, {"Telefone (residência)", F::kHomePhone},
    {"Telefone 2 (residência)", F::kHomePhone2}, {"Fax (residência)", F::kHomeFax},
    {"Telemóvel", F::kMobile}, {"Telefone (automóvel)", F::kCar},
    {"Endereço de correio eletrónico", F::kEmail1}, {"Endereço de correio eletrónico 2", F::kEmail2},
    {"Endereço de correio eletrónico 3", F::kEmail3}, {"Endereço de correio electrónico", F::kEmail1},
    {"Endereço de correio electrónico 2", F::kEmail2},
    {"Endereço de correio electrónico 3", F::kEmail3}, {"Página Web", F::kWebPage},
};

// The address columns of one kind in one language.  The street column also
// comes numbered (" 2", " 3") for further lines; nullptr: no such column.
struct AddressNames {
  // Applies to every heading of the row. The reader uses its number as an index into
  // ContactData::addresses, so a kind must be non-negative and lie within that array; negative
  // values are kept for columns that are not address parts.
  AddressKind kind;
  // The rows below fill these by position, and all six have the same type, so changing their order
  // here without changing every row would still compile and would put, say, cities into the state.
  // The street is given without a number; MakeColumns adds the numbered forms.
  const char *street, *city, *state, *postal_code, *country, *po_box;
};

// Short names that keep the rows of the table below readable.
constexpr AddressKind B = kBusinessAddressKind, H = kHomeAddressKind, O = kOtherAddressKind;

// One kind may have several rows in a language where exports word a heading differently. The extra
// row then names only what differs and leaves the rest nullptr: "Land geschäftlich" stands beside
// "Land/Region geschäftlich", and both fill the country of the same business address. If a file
// held both, the first cell that is not empty would win.
constexpr AddressNames kAddressNames[] = {
    // English desktop export, and Outlook on the web's ("Country")
    {B, "Business Street", "Business City", "Business State", "Business Postal Code",
     "Business Country/Region", "Business Address PO Box"},
    {H, "Home Street", "Home City", "Home State", "Home Postal Code", "Home Country/Region",
     "Home Address PO Box"},
    {O, "Other Street", "Other City", "Other State", "Other Postal Code", "Other Country/Region",
     "Other Address PO Box"},
    {B, nullptr, nullptr, nullptr, nullptr, "Business Country", nullptr},
    {H, nullptr, nullptr, nullptr, nullptr, "Home Country", nullptr},
    {O, nullptr, nullptr, nullptr, nullptr, "Other Country", nullptr},
    // German
    {B, "Straße geschäftlich", "Ort geschäftlich", "Region geschäftlich",
     "Postleitzahl geschäftlich", "Land/Region geschäftlich", "Postfach geschäftlich"},
    {H, "Straße privat", "Ort privat", "Bundesland/Kanton privat", "Postleitzahl privat",
     "Land/Region privat", "Postfach privat"},
    {O, "Weitere Straße", "Weiterer Ort", "Weiteres/r Bundesland/Kanton", "Weitere Postleitzahl",
     "Weiteres/r Land/Region", "Weiteres Postfach"},
    {B, nullptr, nullptr, "Bundesland/Kanton geschäftlich", nullptr, "Land geschäftlich", nullptr},
    {H, nullptr, nullptr, "Region privat", nullptr, "Land privat", nullptr},
    // French
    {B, "Rue (bureau)", "Ville (bureau)", "Dép/Région (bureau)", "Code postal (bureau)",
     "Pays/Région (bureau)", "B.P. (bureau)"},
    {H, "Rue (domicile)", "Ville (domicile)", "Dép/Région (domicile)", "Code postal (domicile)",
     "Pays/Région (domicile)", "B.P. (domicile)"},
    {O, "Rue (autre)", "Ville (autre)", "Dép/Région (autre)", "Code postal (autre)",
     "Pays/Région (autre)", "B.P. (autre)"},
    {B, nullptr, nullptr, nullptr, nullptr, nullptr, "Boîte postale (bureau)"},
    {H, nullptr, nullptr, nullptr, nullptr, nullptr, "Boîte postale (domicile)"},
    // Spanish
    {B, "Calle del trabajo", "Ciudad de trabajo", "Provincia o estado de trabajo",
     "Código postal del trabajo", "País o región del trabajo",
     "Apartado postal de la dirección del trabajo"},
    {H, "Calle del domicilio", "Ciudad de residencia", "Provincia o estado de residencia",
     "Código postal de residencia", "País o región de residencia",
     "Apartado postal de la dirección particular"},
    {O, "Otra calle", "Otra ciudad", "Otra provincia o estado", "Otro código postal",
     "Otro país o región", "Apartado postal de otra dirección"},
    // Italian
    {B, "Via (uff.)", "Città (uff.)", "Provincia (uff.)", "CAP (uff.)",
     "Paese/area geografica (uff.)", "Casella postale (uff.)"},
    {H, "Via (ab.)", "Città (ab.)", "Provincia (ab.)", "CAP (ab.)", "Paese/area geografica (ab.)",
     "Casella postale (ab.)"},
    {O, "Altra via", "Altra città", "Altra provincia", "Altro CAP", "Altro paese/area geografica",
     "Altra casella postale"},
    // Dutch
    {B, "Werkadres, straat", "Werkadres, plaats", "Werkadres, provincie", "Werkadres, postcode",
     "Werkadres, land/regio", "Postbus werkadres"},
    {H, "Huisadres, straat", "Huisadres, plaats", "Huisadres, provincie", "Huisadres, postcode",
     "Huisadres, land/regio", "Postbus huisadres"},
    {O, "Ander adres, straat", "Ander adres, plaats", "Ander adres, provincie",
     "Ander adres, postcode", "Ander adres, land/regio", "Postbus ander adres"},
    // Portuguese (Brazil, then Portugal)
    {B, "Rua do endereço comercial", "Cidade do endereço comercial",
     "Estado do endereço comercial", "CEP do endereço comercial",
     "País/Região do endereço comercial", "Caixa postal do endereço comercial"},
    {H, "Rua do endereço residencial", "Cidade do endereço residencial",
     "Estado do endereço residencial", "CEP do endereço residencial",
     "País/Região do endereço residencial", "Caixa postal do endereço residencial"},
    {O, "Rua do outro endereço", "Cidade do outro endereço", "Estado do outro endereço",
     "CEP do outro endereço", "País/Região do outro endereço", "Caixa postal do outro endereço"},
    {B, "Rua (emprego)", "Localidade (emprego)", "Distrito (emprego)", "Código postal (emprego)",
     "País/Região (emprego)", "Apartado (emprego)"},
    {H, "Rua (residência)", "Localidade (residência)", "Distrito (residência)",
     "Código postal (residência)", "País/Região (residência)", "Apartado (residência)"},
    {O, "Rua (outra)", "Localidade (outra)", "Distrito (outra)", "Código postal (outra)",
     "País/Região (outra)", "Apartado (outra)"},
};

// Builds the list in table order, which the reader relies on when two names fold alike. A full
// address row yields eight entries, three for the street and one for each of the other five parts;
// the row with only "Business Country" yields one. It runs once, from CsvColumns.
std::vector<CsvColumn> MakeColumns() {
  std::vector<CsvColumn> columns;
  // The kind -1 marks a column that is not an address part. The reader tests for kind >= 0 before
  // it looks at the field, so this value is what sends the cell to a plain member of the contact
  // and not into an address.
  for (const FieldName& f : kFieldNames) columns.push_back({f.name, f.field, -1});
  for (const AddressNames& a : kAddressNames) {
    // Converted here because CsvColumn holds the kind as a signed char, which leaves room for the
    // -1 above, and because the braces in add do not accept a narrowing conversion of a value
    // known only at run time.
    auto kind = static_cast<signed char>(a.kind);
    // Skips the headings a row does not have, so the lines below need no test of their own. The
    // name is copied into the entry's std::string, which is why a pointer into a temporary string,
    // as the street passes, may be handed over.
    auto add = [&](const char* name, CsvField field) {
      if (name) columns.push_back({name, field, kind});
    };
    // The street needs its own test: it is made into a std::string before add sees it, and a
    // std::string must not be built from nullptr. "Rue (bureau)" becomes "Rue (bureau)", "Rue
    // (bureau) 2" and "Rue (bureau) 3", all with kStreet and the same kind. The suffix is not kept
    // as a number; the reader joins street lines in the order of the file's columns. A fourth line
    // would need " 4" in this list.
    if (a.street)
      for (const char* line : {"", " 2", " 3"}) add((std::string(a.street) + line).c_str(), F::kStreet);
    // These parts have a single heading each and hold one value: unlike the street, a second
    // column for the same part adds nothing once the first has filled it.
    add(a.city, F::kCity);
    add(a.state, F::kState);
    add(a.postal_code, F::kPostalCode);
    add(a.country, F::kCountry);
    add(a.po_box, F::kPoBox);
  }
  // The list may hold names that fold alike; nothing is sorted or merged here, since the reader's
  // map does that.
  return columns;
}

}  // namespace

// Returns a view, not a copy. It stays valid until the program ends, so callers may keep pointers
// to single entries, as the reader's map of headings does.
std::span<const CsvColumn> CsvColumns() {
  // Built at the first call, and by one thread only even when several arrive together, as the
  // language guarantees for a local static. It must stay const: adding an entry later could move
  // the others and leave the reader's stored pointers dangling.
  static const std::vector<CsvColumn> kColumns = MakeColumns();
  return kColumns;
}

}  // namespace outlook_app
