// TLoginRefusals: the refused logins the server remembers, by user name and
// address, to slow down the guessing of passwords.
//
// The n-th refusal in a row for one user name from one address has its reply
// wait Delay(n): nothing for the first, then 250 ms doubling up to 8 s.  A
// login that succeeds forgets the pair; so does a quarter of an hour without
// a refusal.  At most kMaxPairs pairs are kept: beyond, the one refused
// longest ago is forgotten.  Names compare ignoring case.  Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace tarn {

class TLoginRefusals {
 public:
  using TClock = std::chrono::steady_clock;
  static constexpr std::size_t kMaxPairs = 4096;
  static constexpr std::chrono::milliseconds kFirstDelay{250};
  static constexpr std::chrono::milliseconds kMaxDelay{8000};
  static constexpr std::chrono::minutes kMemory{15};

  // How long the reply to the n-th refusal in a row waits.
  static std::chrono::milliseconds Delay(int n);

  // Notes a refusal at now; answers how long its reply waits.
  std::chrono::milliseconds Refused(const std::string& address, const std::string& user, TClock::time_point now);
  // A login of the user from the address succeeded.
  void Accepted(const std::string& address, const std::string& user);
  std::size_t Size();

 private:
  struct TEntry {
    int Count = 0;
    TClock::time_point Last;
  };
  using TKey = std::pair<std::string, std::string>;
  static TKey KeyOf(const std::string& address, const std::string& user);

  std::mutex mutex_;
  std::map<TKey, TEntry> entries_;
};

}  // namespace tarn
