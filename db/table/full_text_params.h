// TTextIndexParams: what governs how a table's texts are cut into words for
// its full-text index: the stop words (never indexed, ignored when searched),
// the space characters (which end a word) and the include characters (which
// make up words).  A table that never stored its own keeps the engine's
// defaults.
#pragma once

#include <string>
#include <vector>

#include "db/engine/core/data_engine.h"

namespace tarn {

struct TTextIndexParams {
  std::vector<std::string> StopWords;
  TCharSet Space;
  TCharSet Include;

  static TTextIndexParams EngineDefaults();
};

bool operator==(const TCharSet& a, const TCharSet& b);
bool operator==(const TTextIndexParams& a, const TTextIndexParams& b);

}  // namespace tarn
