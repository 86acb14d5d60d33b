// Key comparison of string keys under the built-in locale and under English
// (United States), and the typed key forms.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "db/engine/core/field_descriptor.h"
#include "db/engine/storage/field_values.h"
#include "db/engine/text/key_bytes.h"
#include "db/engine/text/locale_text.h"

namespace {

// Name-like keys: a shared prefix half of the time, letters of both cases and
// a few accented Windows-1252 letters.
std::vector<std::string> MakeKeys(std::size_t count) {
  // The seed is fixed, so repeated runs of one build compare the same keys and their times can be
  // set side by side.
  std::mt19937 rng(2024);
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ \xE9\xE8\xFC\xF6";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1), length(4, 30);
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < count; ++i) {
    // Random letters, 4 to 30 of them, follow the prefix, so keys are 4 to 35 characters long and
    // fit a 40-character field whole.
    std::string s = (i % 2 == 0) ? "Smith" : "";
    std::size_t n = length(rng);
    for (std::size_t k = 0; k < n; ++k) s.push_back(alphabet[pick(rng)]);
    keys.push_back(s);
  }
  return keys;
}

void BM_KeyCompare(benchmark::State& state) {
  const std::int32_t locale = static_cast<std::int32_t>(state.range(0));
  const bool case_insensitive = state.range(1) != 0;
  const std::vector<std::string> keys = MakeKeys(1024);
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& a = keys[i % keys.size()];
    // The two positions differ by 6i + 3, which is odd, while the key count of 1024 is even, so a
    // key is never compared with itself. For i = 2 the pair is keys 2 and 17.
    const std::string& b = keys[(i * 7 + 3) % keys.size()];
    benchmark::DoNotOptimize(tarn::LocaleCompare(locale, a.c_str(), b.c_str(), case_insensitive, 31));
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyCompare)
    ->ArgNames({"locale", "ci"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1033, 0})
    ->Args({1033, 1});

void BM_CharCompareInLocale(benchmark::State& state) {
  const std::int32_t locale = static_cast<std::int32_t>(state.range(0));
  unsigned char c = 0;
  for (auto _ : state) {
    // The cast keeps the low eight bits: c = 10 gives 317, which becomes 61. As c wraps from 255
    // to 0, both arguments run through all 256 byte values, and the two are never equal.
    benchmark::DoNotOptimize(tarn::CompareCharsInLocale(locale, c, static_cast<unsigned char>(c * 31 + 7)));
    ++c;
  }
}
BENCHMARK(BM_CharCompareInLocale)->Arg(0)->Arg(1033);

void BM_EncodeStringKey(benchmark::State& state) {
  const std::int32_t locale = static_cast<std::int32_t>(state.range(0));
  tarn::TFieldDescriptor field;
  field.SetDataType(tarn::TEngineDataType::String);
  field.SetSize(40);
  // This must come before the key buffer is allocated below, because the buffer takes its length
  // from PhysicalSize().
  tarn::SetFieldPhysicalSize(field);
  const std::vector<std::string> keys = MakeKeys(256);
  std::vector<std::uint8_t> key(field.PhysicalSize());
  char value[41];
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& s = keys[i++ % keys.size()];
    s.copy(value, 40);
    // std::string::copy writes no terminator, so it is added here. A 12-character key ends at
    // value[12]; the bound of 40 keeps the write inside the 41-byte array.
    value[s.size() < 40 ? s.size() : 40] = '\0';
    tarn::EncodeFieldKey(field, value, key.data(), locale, true);
    benchmark::DoNotOptimize(key.data());
  }
}
BENCHMARK(BM_EncodeStringKey)->Arg(0)->Arg(1033);

void BM_FloatKeyCompare(benchmark::State& state) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> d(-1e6, 1e6);
  std::vector<std::array<std::uint8_t, 8>> keys(1024);
  // The numbers are turned into key bytes before the loop, so only the comparison of the 8-byte
  // keys is timed.
  for (auto& k : keys) tarn::FloatToKeyBytes(d(rng), k.data());
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarn::CompareKeyBytes(keys[i % 1024].data(), keys[(i * 13 + 1) % 1024].data(), 8, false));
    ++i;
  }
}
BENCHMARK(BM_FloatKeyCompare);

}  // namespace
