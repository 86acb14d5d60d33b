/*
 * Keeps one counter for each address and user name, and turns it into the wait before a refused
 * login is answered. Refused drops stale pairs, counts the refusal and asks Delay for the wait;
 * Accepted erases the pair, so its next refusal counts as the first.
 */
#include "db/server/login_refusals.h"

#include <algorithm>

#include "platform/rtl/ansi_case.h"

namespace tarn {

std::chrono::milliseconds TLoginRefusals::Delay(int n) {
  if (n <= 1) return std::chrono::milliseconds{0};
  std::chrono::milliseconds delay = kFirstDelay;
  // Delay(4) doubles twice, 250 to 1000 ms; Delay(7) reaches 8000. Stopping there keeps a huge n
  // from overflowing.
  for (int i = 2; i < n && delay < kMaxDelay; ++i) delay *= 2;
  return std::min(delay, kMaxDelay);
}

TLoginRefusals::TKey TLoginRefusals::KeyOf(const std::string& address, const std::string& user) {
  return {address, rtl::AnsiUpperCase(user)};
}

std::chrono::milliseconds TLoginRefusals::Refused(const std::string& address, const std::string& user,
                                                  TClock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(entries_, [now](const auto& entry) { return now - entry.second.Last > kMemory; });
  const TKey key = KeyOf(address, user);
  // A pair already in the table needs no room, so it evicts nobody.
  if (entries_.size() >= kMaxPairs && !entries_.contains(key)) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const auto& a, const auto& b) { return a.second.Last < b.second.Last; });
    entries_.erase(oldest);
  }
  TEntry& entry = entries_[key];
  ++entry.Count;
  entry.Last = now;
  return Delay(entry.Count);
}

void TLoginRefusals::Accepted(const std::string& address, const std::string& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.erase(KeyOf(address, user));
}

std::size_t TLoginRefusals::Size() {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace tarn
