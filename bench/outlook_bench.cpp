// Reading contact export files: 10,000 vCards, the same as Outlook's CSV
// export, and reading every property of every contact through the wrapper.
#include <benchmark/benchmark.h>

#include <string>

#include "outlook/ox_contact_item.h"
#include "platform/com/ole_init.h"
#include "platform/outlook/csv_reader.h"
#include "platform/outlook/stand_in_items.h"
#include "platform/outlook/vcard_reader.h"

namespace {

// The number i makes surname, street, work phone and e-mail differ between cards. Accented letters
// are UTF-8 bytes in hex escapes; a hex escape swallows any hex digits after it, so the next
// character must not be one.
std::string MakeVCards(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    text += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xC3\xBCller" + n + ";Jos\xC3\xA9;Luis;Dr.;\r\n";
    text += "FN:Dr. Jos\xC3\xA9 Luis M\xC3\xBCller" + n + "\r\n";
    text += "ORG:Caf\xC3\xA9 \\, Co;Sales\r\nTITLE:Director\r\nROLE:Engineer\r\n";
    text += "ADR;TYPE=work,pref:;Building B;Calle Mayor " + n + ";Madrid;;28013;Spain\r\n";
    text += "ADR;TYPE=home:;;Rue de l'\xC3\x89glise 3;Gen\xC3\xA8ve;GE;1204;Switzerland\r\n";
    text += "TEL;TYPE=work,voice:+34 91 555 " + n + "\r\nTEL;TYPE=cell:+34 600 555 010\r\n";
    text += "TEL;TYPE=work,fax:+34 91 555 0109\r\nEMAIL;TYPE=internet:jose" + n +
            "@example.com\r\n";
    // The note is folded: the line break and the first space after it are removed, while the
    // second space belongs to the text, giving "folded over two lines".
    text += "URL:http://www.example.com/\r\nNOTE:A long note that is folded over\r\n  two lines\r\n";
    text += "END:VCARD\r\n";
  }
  return text;
}

// Each record must supply its 14 values in the order of the header.
std::string MakeCsv(int count) {
  std::string text =
      "\"Title\",\"First Name\",\"Middle Name\",\"Last Name\",\"Company\",\"Department\","
      "\"Business Street\",\"Business City\",\"Business Postal Code\",\"Business Country/Region\","
      "\"Business Phone\",\"Mobile Phone\",\"E-mail Address\",\"Notes\"\r\n";
  for (int i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    // The company holds a comma, and the notes hold doubled quotes and a line break, so one record
    // spans two physical lines. A reader splitting at bare commas or line ends would get the
    // fields or the count wrong.
    text += "\"Dr.\",\"Jos\xC3\xA9\",\"Luis\",\"M\xC3\xBCller" + n +
            "\",\"Caf\xC3\xA9, Co\",\"Sales\",\"Calle Mayor " + n +
            "\",\"Madrid\",\"28013\",\"Spain\",\"+34 91 555 " + n +
            "\",\"+34 600 555 010\",\"jose" + n + "@example.com\",\"Said \"\"hi\"\"\r\ntwice\"\r\n";
  }
  return text;
}

void BM_ReadVCards10000(benchmark::State& state) {
  std::string text = MakeVCards(10000);
  for (auto _ : state) {
    auto cards = outlook_app::ReadVCards(text);
    benchmark::DoNotOptimize(cards.data());
    // The count is checked in each iteration, so a reader that drops or splits cards ends in an
    // error instead of a figure.
    if (cards.size() != 10000) state.SkipWithError("wrong count");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ReadVCards10000)->Unit(benchmark::kMillisecond);

void BM_ReadOutlookCsv10000(benchmark::State& state) {
  std::string text = MakeCsv(10000);
  for (auto _ : state) {
    auto contacts = outlook_app::ReadOutlookCsv(text);
    benchmark::DoNotOptimize(contacts.data());
    if (contacts.size() != 10000) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ReadOutlookCsv10000)->Unit(benchmark::kMillisecond);

// An 800 KB quoted-printable value folded over 100,000 physical lines against
// the same value on one line: unfolding must stay linear (ratio near 1).
std::string MakeLongTitleCard(bool folded) {
  std::string value;
  // Both forms decode to 600,000 letters and the closing Z. Folding adds "=\r\n" to each
  // six-letter piece, 300,000 more bytes to read; the Z gives the last soft break a line to
  // continue on.
  for (int i = 0; i < 100000; ++i) value += folded ? "Abcdef=\r\n" : "Abcdef";
  return "BEGIN:VCARD\r\nVERSION:2.1\r\nTITLE;ENCODING=QUOTED-PRINTABLE:" + value + "Z\r\nEND:VCARD\r\n";
}

void BM_ReadVCardQuotedPrintable(benchmark::State& state) {
  bool folded = state.range(0) != 0;
  std::string text = MakeLongTitleCard(folded);
  // The expected title comes from the other form of the card, so each argument checks that folded
  // and plain text decode alike.
  std::u16string want = outlook_app::ReadVCards(MakeLongTitleCard(!folded))[0].job_title;
  for (auto _ : state) {
    auto cards = outlook_app::ReadVCards(text);
    // The size is tested first, so cards[0] is not touched when the result is empty.
    if (cards.size() != 1 || cards[0].job_title != want) state.SkipWithError("folded and plain differ");
    benchmark::DoNotOptimize(cards.data());
  }
}
BENCHMARK(BM_ReadVCardQuotedPrintable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Composing the 49 properties and reading them through the wrapper.
void BM_WrapperReads49Properties(benchmark::State& state) {
  com::OleInitialize();
  auto cards = outlook_app::ReadVCards(MakeVCards(1));
  auto shared = std::make_shared<outlook_app::StandInState>();
  // Parsing and composing happen once, ahead of the loop, so the time covers the property reads
  // through the wrapper.
  shared->entries.push_back({false, outlook_app::ComposeContact(cards[0])});
  com::ComPtr<outlook_app::StandInContactItem> item(new outlook_app::StandInContactItem(shared, 1));
  ox::TOxContactItem wrapper(item.Get());
  for (auto _ : state) {
    std::size_t total = 0;
    // Adding up the lengths uses each value read, which keeps the compiler from dropping the work.
    for (int p = 0; p < outlook_app::kContactPropertyCount; ++p) total += wrapper.Property(p).size();
    benchmark::DoNotOptimize(total);
  }
  // One item is one property read, not one contact.
  state.SetItemsProcessed(state.iterations() * outlook_app::kContactPropertyCount);
  com::OleUninitialize();
}
BENCHMARK(BM_WrapperReads49Properties);

}  // namespace
