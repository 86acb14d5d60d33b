/*
 * Fetches the engine's default parameters and compares parameter sets; stop words compare in
 * order, so the same words listed differently make two sets unequal.
 */
#include "db/table/full_text_params.h"

#include <cstring>

namespace tarn {

TTextIndexParams TTextIndexParams::EngineDefaults() {
  TTextIndexParams p;
  GetEngine().GetDefaultTextIndexParams(p.StopWords, p.Space, p.Include);
  return p;
}

bool operator==(const TCharSet& a, const TCharSet& b) {
  return std::memcmp(a.Bits, b.Bits, sizeof a.Bits) == 0;
}

bool operator==(const TTextIndexParams& a, const TTextIndexParams& b) {
  return a.StopWords == b.StopWords && a.Space == b.Space && a.Include == b.Include;
}

}  // namespace tarn
