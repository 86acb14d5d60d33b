#include "platform/os/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <random>

namespace os {

TGuidBytes CreateGuid() {
  TGuidBytes guid{};
  std::size_t done = 0;
  while (done < guid.size()) {
    const ssize_t n = ::getrandom(guid.data() + done, guid.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // No kernel source: fall back to the library's device.
      std::random_device device;
      for (; done < guid.size(); ++done) guid[done] = static_cast<uint8_t>(device());
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Data3's high nibble is the version; byte 8 carries the variant.  Data3 is
  // stored little-endian, so its high byte is byte 7.
  guid[7] = static_cast<uint8_t>((guid[7] & 0x0F) | 0x40);
  guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80);
  return guid;
}

std::string GuidToString(const TGuidBytes& g) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(38);
  auto put = [&](uint8_t b) {
    text += kHex[b >> 4];
    text += kHex[b & 0x0F];
  };
  text += '{';
  for (int i = 3; i >= 0; --i) put(g[i]);
  text += '-';
  put(g[5]);
  put(g[4]);
  text += '-';
  put(g[7]);
  put(g[6]);
  text += '-';
  put(g[8]);
  put(g[9]);
  text += '-';
  for (int i = 10; i < 16; ++i) put(g[i]);
  text += '}';
  return text;
}

std::string NewGuidString() { return GuidToString(CreateGuid()); }

}  // namespace os
