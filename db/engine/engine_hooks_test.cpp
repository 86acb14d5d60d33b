/*
 * Checks how the data engine behaves with and without event hooks, in four areas: buffer ciphers,
 * full-text word splitting, custom functions, and triggers with server events. The tests build an
 * engine of their own, look at its built-in answer or put hooks in through TFunctionHooks, and
 * compare what comes back. Hooks are plain functions that report through their context pointer,
 * usually a counter, a string or a log owned by the test. An assigned hook is followed by Refresh
 * before the test expects it to run. The session-mode state in ModeLog is static and outlives a
 * test, so tests that read it set it first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/engine/codec/blowfish.h"
#include "db/engine/core/cipher_chain.h"
#include "db/engine/core/data_engine.h"
#include "db/engine/codec/digest.h"
#include "db/engine/text/locale_string_list.h"
#include "db/engine/core/test_engine_hooks.h"
#include "platform/rtl/ansi_case.h"

namespace tarn {
namespace {

// The bytes follow i * 31 + 7 modulo 256, so three bytes are 7, 38, 69. As 31 is odd, no value
// comes twice within 256 bytes, and a block moved or repeated by mistake would show.
std::vector<uint8_t> Bytes(std::size_t n) {
  std::vector<uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + 7);
  return b;
}

// The context for a 16-byte digest key must equal what BlowfishInit builds from the same key. The
// 4184 bytes equal Blowfish's 18 subkeys and four tables of 256 words, 4168 bytes at 32 bits a
// word, plus two 8-byte chaining fields.
TEST(EngineCipherTest, BuiltInContextIsAKeyedBlowfishContextWithZeroVector) {
  TDataEngine e;
  const TDigest key = DigestString("secret");
  TCryptoContext context = e.CryptoInit(key.data(), key.size());
  ASSERT_EQ(context.Size(), 4184u);
  ASSERT_TRUE(context.IsBlowfish());
  uint8_t zero[8] = {};
  EXPECT_EQ(std::memcmp(context.Blowfish().InitVector, zero, 8), 0);
  EXPECT_EQ(std::memcmp(context.Blowfish().Chain, zero, 8), 0);
  TBlowfishContext reference;
  BlowfishInit(reference, key.data(), key.size());
  // The compare spans the whole context, key schedule and both vectors, so CryptoInit may not
  // leave a single byte different from BlowfishInit.
  EXPECT_EQ(std::memcmp(&context.Blowfish(), &reference, sizeof(reference)), 0);
}

// Twenty bytes hold two whole 8-byte blocks, and the last four bytes stay in clear. The length of
// a buffer therefore does not change, and callers must expect a readable tail.
TEST(EngineCipherTest, TwentyBytesAreEncipheredInTheirFirstSixteenOnlyAndAlike) {
  TDataEngine e;
  const TDigest key = DigestString("password");
  TCryptoContext context = e.CryptoInit(key.data(), key.size());
  const std::vector<uint8_t> plain = Bytes(20);
  std::vector<uint8_t> first = plain;
  e.EncryptBuffer(context, first.data(), first.size());
  EXPECT_NE(std::memcmp(&first[0], &plain[0], 8), 0);
  EXPECT_NE(std::memcmp(&first[8], &plain[8], 8), 0);
  EXPECT_EQ(std::memcmp(&first[16], &plain[16], 4), 0);

  // The chaining value was reset: the same context enciphers alike again.
  std::vector<uint8_t> second = plain;
  e.EncryptBuffer(context, second.data(), second.size());
  EXPECT_EQ(second, first);

  // The same bytes as a CBC chain of two blocks from a zero chaining value.
  TBlowfishContext reference;
  BlowfishInit(reference, key.data(), key.size());
  std::vector<uint8_t> expected = plain;
  // These two calls must stay in this order on one context: CBC mixes the first block's ciphertext
  // into the second block before enciphering it.
  BlowfishEncryptCBC(reference, &expected[0], &expected[0]);
  BlowfishEncryptCBC(reference, &expected[8], &expected[8]);
  EXPECT_EQ(first, expected);

  // Deciphering with the context that has just enciphered works because EncryptBuffer put the
  // chaining value back to zero; otherwise the first block would come out wrong.
  e.DecryptBuffer(context, first.data(), first.size());
  EXPECT_EQ(first, plain);
}

TEST(EngineCipherTest, BuffersUnderOneBlockStayAsTheyAre) {
  TDataEngine e;
  const TDigest key = DigestString("k");
  TCryptoContext context = e.CryptoInit(key.data(), key.size());
  // For length 0 the vector's data() may be null, so the engine has to accept a null pointer
  // together with a zero count.
  for (std::size_t n : {0u, 1u, 7u}) {
    std::vector<uint8_t> b = Bytes(n);
    const std::vector<uint8_t> before = b;
    e.EncryptBuffer(context, b.data(), b.size());
    EXPECT_EQ(b, before);
  }
  // Also an unfinished chain is reset by a buffer without blocks.
  uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Calling the cipher function directly goes round the engine's reset and leaves this block's
  // ciphertext in Chain, so the zero expected below can come only from EncryptBuffer.
  BlowfishEncryptCBC(context.Blowfish(), block, block);
  uint8_t seven[7] = {};
  e.EncryptBuffer(context, seven, sizeof(seven));
  uint8_t zero[8] = {};
  EXPECT_EQ(std::memcmp(context.Blowfish().Chain, zero, 8), 0);
}

TEST(EngineCipherTest, RoundTripsManyLengths) {
  TDataEngine e;
  const TDigest key = DigestString("remote password");
  TCryptoContext context = e.CryptoInit(key.data(), key.size());
  // The lengths cover one exact block, a block with a one-byte tail, and 65528, which is 8191
  // blocks. One context serves them all, so a chaining value left over from one step would spoil
  // the next.
  for (std::size_t n : {8u, 9u, 64u, 1000u, 65528u}) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> plain = Bytes(n);
    std::vector<uint8_t> b = plain;
    e.EncryptBuffer(context, b.data(), b.size());
    EXPECT_NE(b, plain);
    e.DecryptBuffer(context, b.data(), b.size());
    EXPECT_EQ(b, plain);
  }
}

// A cipher installed through the hooks: XOR with the context's first byte.
struct HookLog {
  // Shared by the three cipher hooks through their context pointer. The counters are totals over
  // the life of the log, so a test compares them with a running sum or a saved value.
  int init = 0;
  int blocks = 0;
  int resets = 0;
  bool throw_on_block = false;
};
// The replacement context is one byte long, which shows that the engine takes the size the hook
// chooses. The key length is ignored, so the key needs at least one byte.
void XorInit(void* log, const uint8_t* key, std::size_t, TCryptoContext& cipher) {
  ++static_cast<HookLog*>(log)->init;
  cipher = TCryptoContext(1);
  cipher.Data()[0] = key[0];
}
// Serves for both directions, since XOR with the same byte undoes itself: 0xF0 ^ 0x0F is 0xFF, and
// 0xFF ^ 0x0F is 0xF0 again. A block is counted before the throw, so a failed one is in the total
// too.
void XorBlock(void* log, TCryptoContext& cipher, uint8_t* block) {
  auto* l = static_cast<HookLog*>(log);
  ++l->blocks;
  if (l->throw_on_block) throw std::runtime_error("block failed");
  for (int i = 0; i < 8; ++i) block[i] ^= cipher.Data()[0];
}
void CountReset(void* log, TCryptoContext&) { ++static_cast<HookLog*>(log)->resets; }

// With hooks set, the engine still cuts the buffer into blocks and calls the reset hook once for a
// buffer, whether it had blocks, had none or failed midway.
TEST(EngineCipherTest, HooksReplaceTheCipherAndResetAlwaysRuns) {
  TDataEngine e;
  HookLog log;
  testing_support::TFunctionHooks hooks(e);
  hooks.OnCryptoInit = testing_support::Bind(&log, XorInit);
  hooks.OnEncryptBlock = testing_support::Bind(&log, XorBlock);
  hooks.OnDecryptBlock = testing_support::Bind(&log, XorBlock);
  hooks.OnCryptoReset = testing_support::Bind(&log, CountReset);
  hooks.Refresh();
  const uint8_t key[1] = {0x0F};
  TCryptoContext context = e.CryptoInit(key, 1);
  EXPECT_EQ(log.init, 1);
  EXPECT_EQ(context.Size(), 1u);
  std::vector<uint8_t> b(20, 0xF0);
  // Twenty bytes give 20 / 8 = 2 block calls. Bytes 0 to 15 turn from 0xF0 to 0xFF, and byte 16,
  // the first of the tail, keeps its value.
  e.EncryptBuffer(context, b.data(), b.size());
  EXPECT_EQ(log.blocks, 2);
  EXPECT_EQ(log.resets, 1);
  EXPECT_EQ(b[0], 0xFF);
  EXPECT_EQ(b[15], 0xFF);
  EXPECT_EQ(b[16], 0xF0);
  e.EncryptBuffer(context, b.data(), 3);  // no block, still a reset
  EXPECT_EQ(log.resets, 2);
  // The hook now throws on its first block. The exception must reach the caller, and the reset
  // must have run on the way out, or the next buffer would start from a half-used chain.
  log.throw_on_block = true;
  EXPECT_THROW(e.DecryptBuffer(context, b.data(), b.size()), std::runtime_error);
  EXPECT_EQ(log.resets, 3);
}

// A pair of buffers enciphered together is what EncryptBuffer makes of each,
// tails under 8 bytes included, with the engine's cipher and with hooks (one
// chain and one reset for each buffer).
TEST(EngineCipherTest, BufferPairIsEachBufferEnciphered) {
  const uint8_t key[5] = {0x3C, 1, 2, 3, 4};
  for (bool hooked : {false, true}) {
    TDataEngine e;
    HookLog log;
    testing_support::TFunctionHooks hooks(e);
    if (hooked) {
      hooks.OnCryptoInit = testing_support::Bind(&log, XorInit);
      hooks.OnEncryptBlock = testing_support::Bind(&log, XorBlock);
      hooks.OnCryptoReset = testing_support::Bind(&log, CountReset);
      hooks.Refresh();
    }
    TCryptoContext context = e.CryptoInit(key, sizeof key);
    // The lengths pair buffers with no block, with whole blocks and with tails, and let either one
    // be the longer. For example, 300 and 299 both hold 37 blocks, with tails of 4 and 3 bytes.
    for (std::size_t first_length : {0u, 5u, 8u, 20u, 300u}) {
      for (std::size_t second_length : {3u, 16u, 61u, 299u}) {
        SCOPED_TRACE(testing::Message() << hooked << " " << first_length << " " << second_length);
        std::vector<uint8_t> first = Bytes(first_length), second = Bytes(second_length);
        // Makes the second buffer differ from the first at every position: b * 7 + 1 equals b
        // modulo 256 only if 6 * b + 1 is a multiple of 256, and that sum is odd. Swapped buffers
        // would thus be noticed.
        for (uint8_t& b : second) b = static_cast<uint8_t>(b * 7 + 1);
        std::vector<uint8_t> first_expected = first, second_expected = second;
        e.EncryptBuffer(context, first_expected.data(), first_expected.size());
        e.EncryptBuffer(context, second_expected.data(), second_expected.size());
        // The two EncryptBuffer calls above have already counted resets, so the pair is measured
        // from here and must add exactly two.
        const int resets = log.resets;
        EncryptBufferPair(e, context, first.data(), first.size(), second.data(), second.size());
        EXPECT_EQ(first, first_expected);
        EXPECT_EQ(second, second_expected);
        if (hooked) {
          EXPECT_EQ(log.resets, resets + 2);
        }
        // The chain is back at its start: the next buffer is enciphered afresh.
        std::vector<uint8_t> again = Bytes(first_length);
        e.EncryptBuffer(context, again.data(), again.size());
        EXPECT_EQ(again, first_expected);
      }
    }
  }
}

// The stop words come back in upper case and in alphabetical order, and the two character sets are
// checked for all 256 byte values. Some values are in neither set, such as 0, 255 and the
// exclamation mark.
TEST(TextIndexTest, DefaultParameters) {
  TDataEngine e;
  std::vector<std::string> stop;
  TCharSet space;
  TCharSet include;
  e.GetDefaultTextIndexParams(stop, space, include);
  EXPECT_EQ(stop, (std::vector<std::string>{"A", "AN", "AND", "BE", "FOR", "HOW", "IN", "IS",
                                            "IT", "OF", "ON", "OR", "THAT", "THE", "THIS", "TO",
                                            "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"}));
  const std::string spaces = "*+,-./:;<=>\\`";
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    // The string holds no NUL character, so find fails for c = 0 and byte 0 is expected not to be
    // a space.
    const bool want_space = (c >= 1 && c <= 32) || spaces.find(static_cast<char>(c)) != std::string::npos;
    const bool want_include = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                              (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
    EXPECT_EQ(space.Contains(static_cast<uint8_t>(c)), want_space);
    EXPECT_EQ(include.Contains(static_cast<uint8_t>(c)), want_include);
  }
}

// Splits with the default character sets. The "stale" entry shows that SplitTextIndexWords empties
// its output first. The stop list is fetched but not passed on, so stop words are counted here
// like other words.
std::vector<TTextIndexWord> Split(TDataEngine& e, std::string_view text, bool wildcards) {
  std::vector<std::string> stop;
  TCharSet space;
  TCharSet include;
  e.GetDefaultTextIndexParams(stop, space, include);
  std::vector<TTextIndexWord> words{{"stale", 9}};
  e.SplitTextIndexWords("T", "F", text, include, space, wildcards, words);
  return words;
}

TEST(TextIndexTest, SplitCountsDistinctWordsIgnoringCase) {
  TDataEngine e;
  std::vector<TTextIndexWord> words = Split(e, "Apple pie, apple tart; APPLE!", false);
  ASSERT_EQ(words.size(), 3u);
  // The comparison ignores case because the test does not fix which of the three spellings is
  // kept.
  EXPECT_TRUE(rtl::SameText(words[0].Word, "apple"));
  EXPECT_EQ(words[0].Count, 3);
  EXPECT_EQ(words[1].Word, "pie");
  EXPECT_EQ(words[2].Word, "tart");
  // "!" is neither a space nor an include character: skipped without ending the word.
  EXPECT_EQ(Split(e, "can!not", false)[0].Word, "cannot");
  EXPECT_TRUE(Split(e, "", false).empty());
  EXPECT_TRUE(Split(e, " \t,,. ", false).empty());
}

// This overload stores each count in the object slot of its string, as a number cast to a pointer;
// the slot points at nothing and must not be dereferenced. The list comes back sorted, so "other"
// precedes "word" and Find can locate words in any case.
TEST(TextIndexTest, SplitIntoALocaleStringListKeepsCountsAsObjects) {
  TDataEngine e;
  std::vector<std::string> stop;
  TCharSet space;
  TCharSet include;
  e.GetDefaultTextIndexParams(stop, space, include);
  TLocaleStringList list(0);
  list.Add("stale");
  e.SplitTextIndexWords("T", "F", "word Word WORD other", include, space, false, list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_TRUE(rtl::SameText(list.Strings(0), "other"));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(list.Objects(0)), 1u);
  EXPECT_TRUE(rtl::SameText(list.Strings(1), "word"));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(list.Objects(1)), 3u);
  int index = -1;
  EXPECT_TRUE(list.Find("WORD", index));
  EXPECT_EQ(index, 1);
}

// The 15 characters beyond the limit are dropped and do not start a word of their own, which is
// why just two words are expected: 60 times w, and x.
TEST(TextIndexTest, LongWordsAreCutAtSixtyCharacters) {
  TDataEngine e;
  const std::string word(75, 'w');
  std::vector<TTextIndexWord> words = Split(e, word + " x", false);
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].Word, std::string(60, 'w'));
}

// The asterisk belongs to the default space set, so without the wildcard flag it ends the word.
// With the flag it counts as part of the word. The result is sorted, which puts "jones" at index
// 0.
TEST(TextIndexTest, WildcardsKeepTheAsterisk) {
  TDataEngine e;
  std::vector<TTextIndexWord> with = Split(e, "smi* jones", true);
  ASSERT_EQ(with.size(), 2u);
  EXPECT_EQ(with[1].Word, "smi*");
  std::vector<TTextIndexWord> without = Split(e, "smi* jones", false);
  ASSERT_EQ(without.size(), 2u);
  EXPECT_EQ(without[1].Word, "smi");
}

// The text repeats one word 65540 times. A 16-bit count that wrapped would end at 4, so the
// expected value shows that it stops at its maximum. "A" is a default stop word, but Split does
// not apply that list.
TEST(TextIndexTest, CountsStopAt65535) {
  TDataEngine e;
  std::string text;
  for (int i = 0; i < 65540; ++i) text += "a ";
  std::vector<TTextIndexWord> words = Split(e, text, false);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].Count, 65535);
}

// Keeps words of three characters or more. For "boom" it throws before touching include, so the
// engine's own starting value decides.
void RejectShortWords(void*, std::string_view, std::string_view, std::string_view word,
                      bool& include) {
  if (word == "boom") throw std::runtime_error("filter failed");
  include = word.size() > 2;
}
// Despite its name it puts brackets around the text. The table and field are noted before the
// throw, so seen is written even for a failing call.
void UpperFilter(void* seen, std::string_view table, std::string_view field, std::string& text) {
  *static_cast<std::string*>(seen) = std::string(table) + "." + std::string(field);
  if (text == "boom") throw std::runtime_error("filter failed");
  text = "[" + text + "]";
}

TEST(TextIndexTest, FiltersDecideAndTheirExceptionsAreSwallowed) {
  TDataEngine e;
  std::string filtered;
  EXPECT_FALSE(e.FilterTextIndexText("T", "F", "abc", filtered));
  std::string seen;
  testing_support::TFunctionHooks hooks(e);
  hooks.OnTextIndexFilter = testing_support::Bind(&seen, UpperFilter);
  hooks.Refresh();
  EXPECT_TRUE(e.FilterTextIndexText("T", "F", "abc", filtered));
  EXPECT_EQ(filtered, "[abc]");
  EXPECT_EQ(seen, "T.F");
  // A filter that throws counts as no filter: the exception stays inside the engine, and the false
  // result tells the caller that there is no filtered text.
  EXPECT_FALSE(e.FilterTextIndexText("T", "F", "boom", filtered));

  hooks.OnTextIndexTokenFilter = testing_support::Bind(nullptr, RejectShortWords);
  hooks.Refresh();
  // The filter drops "an" and "ox" with two characters each. Three words are left, in sorted order
  // rather than in the order of the text.
  std::vector<TTextIndexWord> words = Split(e, "an old boom ox door", false);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0].Word, "boom");  // accepted: the filter raised
  EXPECT_EQ(words[1].Word, "door");
  EXPECT_EQ(words[2].Word, "old");
}

// Counts its own runs through the context, so the test can tell a fresh load from a table that was
// kept.
void LoadTwo(void* count, std::vector<TCustomFunctionDefinition>& table) {
  ++*static_cast<int*>(count);
  table.push_back({"DaysBetween", 4, 0, {{2, 0}, {2, 0}}});
  table.push_back({"Proper", 1, 0, {{1, 0}}});
}
void LoadTooMany(void*, std::vector<TCustomFunctionDefinition>& table) {
  table.resize(kMaxCustomFunctions + 5);
}
void Answer42(void* seen, const TCustomFunctionCall& call, TEngineBuffer& result) {
  *static_cast<std::string*>(seen) = std::string(call.Name);
  result = {42};
}

// The table lives from Activate to Deactivate: binding the hook alone loads nothing, and lookups
// outside that span give nullptr.
TEST(CustomFunctionTest, LoadedAtActivationFoundIgnoringCaseFreedAtDeactivation) {
  TDataEngine e;
  int loads = 0;
  testing_support::TFunctionHooks hooks(e);
  hooks.OnLoadCustomFunctions = testing_support::Bind(&loads, LoadTwo);
  hooks.Refresh();
  EXPECT_EQ(e.FindCustomFunction("PROPER"), nullptr);
  e.Activate();
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(e.CustomFunctionCount(), 2u);
  const TCustomFunctionDefinition* def = e.FindCustomFunction("PROPER");
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->Name, "Proper");
  EXPECT_EQ(e.FindCustomFunction("daysbetween")->Params.size(), 2u);
  EXPECT_EQ(e.FindCustomFunction("Missing"), nullptr);
  // This empties the table that def came from, so def must not be read from here on.
  e.Deactivate();
  EXPECT_EQ(e.CustomFunctionCount(), 0u);
  EXPECT_EQ(e.FindCustomFunction("PROPER"), nullptr);
  // The second load must start from an empty table; entries kept from the first would make the
  // count 4 instead of 2.
  e.Activate();
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(e.CustomFunctionCount(), 2u);
}

// The hook hands over 1024 + 5 = 1029 entries, and the engine keeps the first limit's worth
// without reporting an error.
TEST(CustomFunctionTest, TableHoldsAtMost1024) {
  TDataEngine e;
  testing_support::TFunctionHooks hooks(e);
  hooks.OnLoadCustomFunctions = testing_support::Bind(nullptr, LoadTooMany);
  hooks.Refresh();
  e.Activate();
  EXPECT_EQ(e.CustomFunctionCount(), kMaxCustomFunctions);
}

TEST(CustomFunctionTest, CallGoesToTheHookOrGivesNoValue) {
  TDataEngine e;
  TCustomFunctionCall call;
  call.Name = "PROPER";
  EXPECT_TRUE(e.CallCustomFunction(call).empty());
  std::string seen;
  testing_support::TFunctionHooks hooks(e);
  hooks.OnCustomFunction = testing_support::Bind(&seen, Answer42);
  hooks.Refresh();
  // The braces make a buffer of one byte with the value 42, not a buffer of 42 bytes.
  EXPECT_EQ(e.CallCustomFunction(call), TEngineBuffer{42});
  EXPECT_EQ(seen, "PROPER");
}

// Trigger and record-error hooks see their session in local mode, which is put
// back afterwards unless it was on before, also when the hook raises.
struct ModeLog {
  // Static because the session handlers GetLocal and SetLocal receive just a session and no
  // context pointer through which a log could reach them.
  static inline bool local = false;
  static inline std::vector<bool> seen;
};
bool GetLocal(TDataSession*) { return ModeLog::local; }
void SetLocal(TDataSession*, bool on) { ModeLog::local = on; }
// Notes the mode before throwing, so a failing call is recorded as well. The context must point to
// a live bool.
void Trigger(void* fail, TTriggerKind, TDataSession*, const TRecordEventDetails&) {
  ModeLog::seen.push_back(ModeLog::local);
  if (*static_cast<bool*>(fail)) throw std::runtime_error("trigger failed");
}
void RecordError(void*, TRecordErrorKind, TDataSession*, const std::exception&,
                 const TRecordEventDetails&, TRecordErrorAction& action) {
  ModeLog::seen.push_back(ModeLog::local);
  action = TRecordErrorAction::Retry;
}

TEST(EngineEventsTest, TriggersRunInLocalMode) {
  ModeLog::local = false;
  ModeLog::seen.clear();  // a repeated run starts from none
  TDataEngine e;
  e.SetSessionHandlers({nullptr, nullptr, GetLocal, SetLocal});
  // A made-up address is enough, since the handlers and hooks here ignore the session. It must not
  // be dereferenced.
  auto* session = reinterpret_cast<TDataSession*>(uintptr_t{1});
  bool fail = false;
  e.FireTrigger(tkBeforeInsert, session, {});  // no hook: nothing
  EXPECT_TRUE(ModeLog::seen.empty());
  testing_support::TFunctionHooks hooks(e);
  hooks.OnTrigger = testing_support::Bind(&fail, Trigger);
  hooks.Refresh();
  ModeLog::local = false;
  e.FireTrigger(tkAfterUpdate, session, {});
  EXPECT_EQ(ModeLog::seen, std::vector<bool>{true});
  EXPECT_FALSE(ModeLog::local);
  // With local mode already on, the engine must leave it on afterwards; switching it off
  // regardless would break a caller that is itself in local mode.
  ModeLog::local = true;
  e.FireTrigger(tkAfterUpdate, session, {});
  EXPECT_TRUE(ModeLog::local);
  ModeLog::local = false;
  // The hook reads this flag through its context at each call, so it takes effect without binding
  // again.
  fail = true;
  EXPECT_THROW(e.FireTrigger(tkBeforeDelete, session, {}), std::runtime_error);
  EXPECT_FALSE(ModeLog::local);

  TRecordErrorAction action = TRecordErrorAction::Fail;
  std::runtime_error error("write failed");
  e.FireRecordError(rekInsert, session, error, {}, action);
  EXPECT_EQ(action, TRecordErrorAction::Fail);  // no hook: the caller's default
  hooks.OnRecordError = testing_support::Bind(nullptr, RecordError);
  hooks.Refresh();
  e.FireRecordError(rekUpdate, session, error, {}, action);
  EXPECT_EQ(action, TRecordErrorAction::Retry);
  EXPECT_FALSE(ModeLog::local);
}

// Returns its own context pointer as user data for one address, which lets the test recognise that
// the value came from this hook.
void ConnectHook(void* calls, bool, std::string_view address, void*& user_data) {
  ++*static_cast<int*>(calls);
  user_data = address == "10.0.0.1" ? calls : nullptr;
}
void CountHook(void*, int32_t& count) { count = 17; }
void ScheduledHook(void*, std::string_view, bool& completed) { completed = true; }
void ProcedureHook(void*, TDataSession*, std::string_view, const TProcedureParams&,
                   TProcedureParams&) {
  ModeLog::seen.push_back(ModeLog::local);
  throw std::runtime_error("procedure failed");
}
// Answers with as many result parameters as it was given, plus one.
void EchoProcedure(void*, TDataSession*, std::string_view name, const TProcedureParams& params,
                   TProcedureParams& results) {
  results.Descriptors.resize(params.Descriptors.size() + 1);
  results.Values.assign(name.begin(), name.end());
  // Appending instead of assigning lets leftovers show: four old entries that were not cleared
  // would make five.
  results.BlobCopies.push_back(params.Values);
}
// Sets a single field, so whatever the other fields hold afterwards is the engine's doing.
void LogRecordHook(void*, int32_t number, TLogRecord& record) {
  record.RequestCode = static_cast<uint16_t>(number);
}

// The same bound hooks are tried twice. Until IsServer is set they are not called and the answers
// are nullptr, 0 and an unchanged flag; afterwards the hooks' answers come through.
TEST(EngineEventsTest, ServerEventsOnlyForAServerEngine) {
  TDataEngine e;
  int calls = 0;
  testing_support::TFunctionHooks hooks(e);
  hooks.OnServerConnect = testing_support::Bind(&calls, ConnectHook);
  hooks.OnServerLogCount = testing_support::Bind(nullptr, CountHook);
  hooks.OnServerScheduledEvent = testing_support::Bind(nullptr, ScheduledHook);
  hooks.Refresh();
  EXPECT_EQ(e.DoServerConnect(false, "10.0.0.1"), nullptr);
  EXPECT_EQ(e.DoServerLogCount(), 0);
  bool completed = false;
  e.DoServerScheduledEvent("Nightly", completed);
  EXPECT_FALSE(completed);
  EXPECT_EQ(calls, 0);

  e.IsServer = true;
  EXPECT_EQ(e.DoServerConnect(true, "10.0.0.1"), &calls);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(e.DoServerLogCount(), 17);
  e.DoServerScheduledEvent("Nightly", completed);
  EXPECT_TRUE(completed);

  e.SetSessionHandlers({nullptr, nullptr, GetLocal, SetLocal});
  hooks.OnServerProcedure = testing_support::Bind(nullptr, ProcedureHook);
  hooks.Refresh();
  ModeLog::seen.clear();
  ModeLog::local = false;
  TProcedureParams params, results;
  // The exception of a procedure hook passes to the caller, yet the hook has run in local mode and
  // the mode is off again afterwards, as with triggers.
  EXPECT_THROW(e.DoServerProcedure(reinterpret_cast<TDataSession*>(uintptr_t{1}), "Proc", params,
                                   results),
               std::runtime_error);
  EXPECT_EQ(ModeLog::seen, std::vector<bool>{true});
  EXPECT_FALSE(ModeLog::local);
}

// The log record comes back zero-filled whatever the caller passed, with only
// what the hook set; the procedure's result places are emptied before the hook
// answers, and stay empty without one.
TEST(EngineEventsTest, ServerLogRecordAndProcedureResultsStartEmpty) {
  TDataEngine e;
  e.IsServer = true;
  TLogRecord record;
  record.Kind = 2;
  record.Message[0] = 5;
  record.SessionId = 99;
  e.DoServerLogRecord(7, record);  // no hook
  EXPECT_EQ(record.Kind, 0);
  EXPECT_EQ(record.Message[0], 0);
  // The braces copy the field first. EXPECT_EQ takes its arguments by reference, and a field of a
  // packed struct may be misaligned for that; RequestCode, for one, lies at offset 375.
  EXPECT_EQ(uint32_t{record.SessionId}, 0u);
  // A leftover value for the call with a hook: it must be gone afterwards although the hook does
  // not touch ThreadId.
  record.ThreadId = 3;
  testing_support::TFunctionHooks hooks(e);
  hooks.OnServerLogRecord = testing_support::Bind(nullptr, LogRecordHook);
  hooks.Refresh();
  e.DoServerLogRecord(7, record);
  EXPECT_EQ(uint16_t{record.RequestCode}, 7);
  EXPECT_EQ(uint32_t{record.ThreadId}, 0u);

  TProcedureParams params;
  params.Descriptors.resize(2);
  params.Values = {1, 2, 3};
  TProcedureParams results;
  // All three result places start out filled, so finding them empty proves that the engine cleared
  // them even with no hook to call.
  results.Descriptors.resize(5);
  results.Values = {9};
  results.BlobCopies.resize(4);
  e.DoServerProcedure(nullptr, "Echo", params, results);  // no hook
  EXPECT_TRUE(results.Descriptors.empty());
  EXPECT_TRUE(results.Values.empty());
  EXPECT_TRUE(results.BlobCopies.empty());
  results.BlobCopies.resize(4);
  hooks.OnServerProcedure = testing_support::Bind(nullptr, EchoProcedure);
  hooks.Refresh();
  e.DoServerProcedure(nullptr, "Echo", params, results);
  // Two parameters were given, so the hook answers with 2 + 1 = 3 descriptors; the five set
  // earlier are gone.
  EXPECT_EQ(results.Descriptors.size(), 3u);
  EXPECT_EQ(results.Values, (TEngineBuffer{'E', 'c', 'h', 'o'}));
  ASSERT_EQ(results.BlobCopies.size(), 1u);
  EXPECT_EQ(results.BlobCopies[0], params.Values);
}

}  // namespace
}  // namespace tarn
