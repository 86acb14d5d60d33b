/*
 * FormatArgs walks the format once, copying plain text and turning each directive into text that
 * is then padded to its width. A single cursor, next, runs through the arguments; "*" and the
 * directive's value both advance it, and an index moves it. Argument kinds are checked before a
 * value is read, and a mismatch, a missing argument or a broken directive ends in the same
 * EConvertError, so no partial text is returned.
 */
#include "logging/format_args.h"

#include <vector>

#include "platform/rtl/exception.h"
#include "platform/rtl/number_text.h"

namespace beacon {
namespace {

[[noreturn]] void Invalid(std::string_view format) {
  throw rtl::EConvertError("Format '" + std::string(format) +
                           "' invalid or incompatible with argument");
}

// Builds the digits from the lowest nibble up. The do-while makes zero give "0", and a negative
// digits value adds no padding.
std::string Hex(std::uint64_t value, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), kHex[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  while (static_cast<int>(out.size()) < digits) out.insert(out.begin(), '0');
  return out;
}

// Pads digits (after an optional sign) with zeros to precision digits.
std::string ZeroPad(std::string text, int precision) {
  // The sign is not counted as a digit and stays in front: "-5" with precision 3 becomes "-005".
  const std::size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
  while (precision >= 0 && static_cast<int>(text.size() - sign) < precision)
    text.insert(text.begin() + static_cast<std::ptrdiff_t>(sign), '0');
  return text;
}

}  // namespace

std::string FormatArgs(std::string_view format, TFormatArgs list) {
  const std::vector<TFormatArg> args(list);
  std::size_t next = 0;
  auto take = [&]() -> const TFormatArg& {
    if (next >= args.size()) Invalid(format);
    return args[next++];
  };
  // Reads "*" or a run of digits at i and moves i past it. No digits give 0, so "%.f" has
  // precision 0 and a missing width means no padding.
  auto number = [&](std::size_t& i) {
    if (i < format.size() && format[i] == '*') {
      ++i;
      const TFormatArg& a = take();
      if (a.Kind() != TFormatArg::kInteger) Invalid(format);
      return static_cast<int>(a.Integer());
    }
    int n = 0;
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') n = n * 10 + (format[i++] - '0');
    return n;
  };

  std::string out;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i++];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i < format.size() && format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Optional argument index: digits followed by ":".
    std::size_t j = i;
    while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
    // The digits are an index only when ":" follows. Otherwise i has not moved, and the "5" of
    // "%5d" is read again below as the width.
    if (j > i && j < format.size() && format[j] == ':') {
      // Moves the shared cursor, so later directives continue from there: in "%1:s %s" the second
      // one takes argument 2.
      next = static_cast<std::size_t>(number(i));
      i = j + 1;
    }
    bool left = false;
    if (i < format.size() && format[i] == '-') {
      left = true;
      ++i;
    }
    const int width = number(i);
    // -1 stands for no precision, as distinct from an explicit 0. A negative value taken through
    // "*" therefore acts as if none were given.
    int precision = -1;
    if (i < format.size() && format[i] == '.') {
      ++i;
      precision = number(i);
    }
    if (i >= format.size()) Invalid(format);
    char type = format[i++];
    if (type >= 'A' && type <= 'Z') type = static_cast<char>(type - 'A' + 'a');
    // Taken after width and precision, so for "%*.*f" the arguments come in the order width,
    // precision, value.
    const TFormatArg& a = take();
    std::string text;
    switch (type) {
      case 'd':
        if (a.Kind() != TFormatArg::kInteger) Invalid(format);
        text = ZeroPad(rtl::IntToStr(a.Integer()), precision);
        break;
      case 'u':
        if (a.Kind() != TFormatArg::kInteger) Invalid(format);
        // Keeps the low 32 bits, so -1 gives 4294967295.
        text = ZeroPad(rtl::IntToStr(static_cast<std::uint32_t>(a.Integer())), precision);
        break;
      case 'x':
        if (a.Kind() != TFormatArg::kInteger) Invalid(format);
        // A negative value that fits 32 bits is shown in 32 bits: -1 gives FFFFFFFF, not sixteen
        // Fs. Lower values use all 64 bits.
        text = Hex(a.Integer() < 0 && a.Integer() >= INT32_MIN
                       ? static_cast<std::uint32_t>(a.Integer())
                       : static_cast<std::uint64_t>(a.Integer()),
                   precision);
        break;
      case 'p':
        if (a.Kind() != TFormatArg::kPointer) Invalid(format);
        text = Hex(reinterpret_cast<std::uintptr_t>(a.Pointer()), 8);
        break;
      case 's':
        if (a.Kind() != TFormatArg::kText) Invalid(format);
        text = std::string(a.Text());
        // For text the precision is a maximum length, counted in bytes.
        if (precision >= 0 && static_cast<int>(text.size()) > precision) text.resize(precision);
        break;
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        if (a.Kind() != TFormatArg::kFloat) Invalid(format);
        const double v = a.Float();
        // Without a precision, e and g use 15 while f, n and m use 2. The given precision goes
        // into the third argument for e and g, and into the fourth for the others.
        if (type == 'e') text = rtl::FloatToStrF(v, rtl::ffExponent, precision < 0 ? 15 : precision, 3);
        else if (type == 'f') text = rtl::FloatToStrF(v, rtl::ffFixed, 18, precision < 0 ? 2 : precision);
        else if (type == 'g') text = rtl::FloatToStrF(v, rtl::ffGeneral, precision < 0 ? 15 : precision, 3);
        else if (type == 'n') text = rtl::FloatToStrF(v, rtl::ffNumber, 18, precision < 0 ? 2 : precision);
        else text = rtl::FloatToStrF(v, rtl::ffCurrency, 18, precision < 0 ? 2 : precision);
        break;
      }
      default:
        Invalid(format);
    }
    // Width is a minimum: longer text is never cut, and a negative width from "*" adds nothing.
    if (static_cast<int>(text.size()) < width) {
      const std::string pad(static_cast<std::size_t>(width) - text.size(), ' ');
      text = left ? text + pad : pad + text;
    }
    out += text;
  }
  return out;
}

}  // namespace beacon
