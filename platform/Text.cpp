/*
 * Converts between wide text and UTF-8 and runs a printf-style formatter over either character
 * type. The four public formatters end in FormatImpl, which walks the format, has ParseConversion
 * split each conversion and reads the arguments in order. Strings and characters become wide text
 * first, so that width and precision count characters, and are encoded again for narrow output;
 * numbers go to FormatNumber and so to snprintf. Bad text turns into U+FFFD rather than an error.
 */
#include "platform/Text.h"

#include <cstdio>

namespace platform {

std::string ToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t wc : text) {
    auto c = static_cast<std::uint32_t>(wc);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: U+20AC gives 0xE2 0x82 0xAC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::wstring FromUtf8(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(text[i]);
    std::uint32_t c = 0;
    int extra = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      extra = 3;
    } else {
      out += L'\uFFFD';
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      // The bounds test comes first, so a sequence cut off by the end of the text counts as
      // malformed and nothing is read past it.
      if (i + k >= n || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (!ok) {
      out += L'\uFFFD';
      // Skips the lead byte alone, so the byte that broke the sequence is decoded afresh: 0xE2
      // 0x41 gives U+FFFD and then "A".
      ++i;
      continue;
    }
    static constexpr std::uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // Well-formed bytes can still encode a forbidden value. 0xC0 0x80 decodes to 0, below the
    // two-byte minimum of 0x80, so the whole pair becomes one U+FFFD.
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    out += static_cast<wchar_t>(c);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::filesystem::path ToPath(const std::wstring& path) {
  return std::filesystem::path(ToUtf8(path));
}

namespace {

// One printf conversion, parsed.
struct Conversion {
  std::string flags;
  int width = -1;  // -2: taken from the arguments
  // Stays -1 when no precision is given or it is a star; a bare "." stores 0.
  int precision = -1;
  bool hasPrecision = false;
  bool precisionStar = false;
  std::string length;
  char conv = 0;
};

// Starts just after the "%" and returns the index after the conversion character, taking flags,
// width, precision and length in that order. Zeros are consumed as flags first, so "%08x" yields
// flag "0" and width 8. The arguments that stars stand for are left to FormatImpl.
template <typename Ch>
size_t ParseConversion(const std::basic_string<Ch>& f, size_t i, Conversion* c) {
  auto digits = [&](int* value) {
    int v = 0;
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') v = v * 10 + (f[i++] - '0');
    *value = v;
  };
  while (i < f.size() &&
         (f[i] == '-' || f[i] == '+' || f[i] == ' ' || f[i] == '#' || f[i] == '0' || f[i] == '\''))
    c->flags += static_cast<char>(f[i++]);
  if (i < f.size() && f[i] == '*') {
    c->width = -2;
    ++i;
  } else if (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    digits(&c->width);
  }
  if (i < f.size() && f[i] == '.') {
    ++i;
    c->hasPrecision = true;
    if (i < f.size() && f[i] == '*') {
      c->precisionStar = true;
      ++i;
    } else {
      digits(&c->precision);
    }
  }
  while (i < f.size() && (f[i] == 'h' || f[i] == 'l' || f[i] == 'L' || f[i] == 'q' || f[i] == 'j' ||
                          f[i] == 'z' || f[i] == 't' || f[i] == 'I'))
    c->length += static_cast<char>(f[i++]);
  if (i < f.size()) c->conv = static_cast<char>(f[i++]);
  return i;
}

// Formats one numeric conversion through the C library, in the "C" meaning of its flags.
std::string FormatNumber(const Conversion& c, int width, int precision, va_list* args) {
  // Rebuilds the conversion with star values already replaced by numbers, so snprintf has just one
  // argument to read.
  std::string format = "%";
  format += c.flags;
  if (width >= 0) format += std::to_string(width);
  if (c.hasPrecision) {
    format += '.';
    format += std::to_string(precision < 0 ? 0 : precision);
  }
  char buf[512];
  auto put = [&](auto value, const char* length) {
    std::string full = format;
    full += length;
    full += c.conv;
    // snprintf returns the full length even when the buffer is too small. "%.600f" of 1.0 needs
    // 602 characters and takes the second pass, whose extra byte holds the terminator.
    const int n = std::snprintf(buf, sizeof buf, full.c_str(), value);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, n);
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), full.c_str(), value);
    big.resize(static_cast<size_t>(n));
    return big;
  };
  const std::string& L = c.length;
  // The type read must match what the caller passed, since va_arg steps by it. args is a pointer
  // so that the step carries over to FormatImpl's list.
  switch (c.conv) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      if (L == "ll" || L == "q" || L == "I64") return put(va_arg(*args, long long), "ll");
      if (L == "l" || L == "z" || L == "j" || L == "t" || L == "I")
        return put(va_arg(*args, long), "l");
      return put(va_arg(*args, int), "");
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (L == "L") return put(va_arg(*args, long double), "L");
      return put(va_arg(*args, double), "");
    case 'p':
      return put(va_arg(*args, void*), "");
    default:
      return std::string();
  }
}

template <typename Ch>
std::basic_string<Ch> FormatImpl(const Ch* format, va_list args, bool wide) {
  std::basic_string<Ch> out;
  if (!format) return out;
  const std::basic_string<Ch> f(format);
  va_list ap;
  // The copy leaves the caller's list where it was and gives a local va_list whose address can be
  // passed on; a va_list parameter may have decayed to a pointer.
  va_copy(ap, args);
  size_t i = 0;
  while (i < f.size()) {
    if (f[i] != '%') {
      out += f[i++];
      continue;
    }
    if (i + 1 < f.size() && f[i + 1] == '%') {
      out += f[i];
      i += 2;
      continue;
    }
    Conversion c;
    const size_t next = ParseConversion(f, i + 1, &c);
    if (c.conv == 0) {
      // An unfinished conversion is copied as it stands, so "50%" prints "50%".
      out.append(f, i, std::basic_string<Ch>::npos);
      break;
    }
    int width = c.width;
    // A starred width is read before a starred precision, and both before the value, as printf
    // callers pass them. A width of -5 means left-aligned in 5.
    if (width == -2) {
      width = va_arg(ap, int);
      if (width < 0) {
        c.flags += '-';
        width = -width;
      }
    }
    int precision = c.precision;
    if (c.precisionStar) precision = va_arg(ap, int);
    if (c.precisionStar && precision < 0) c.hasPrecision = false;

    const char conv = c.conv;
    if (conv == 's' || conv == 'S' || conv == 'c' || conv == 'C') {
      // Wide format: %s/%c wide, %S/%C narrow. Narrow format: the reverse. "l" is always wide,
      // "h" always narrow.
      bool argWide = wide ? (conv == 's' || conv == 'c') : (conv == 'S' || conv == 'C');
      if (c.length == "l" || c.length == "w") argWide = true;
      if (c.length == "h") argWide = false;
      std::wstring text;
      if (conv == 's' || conv == 'S') {
        if (argWide) {
          const wchar_t* p = va_arg(ap, const wchar_t*);
          text = p ? p : L"(null)";
        } else {
          const char* p = va_arg(ap, const char*);
          text = FromUtf8(p ? p : "(null)");
        }
        if (c.hasPrecision && precision >= 0 && text.size() > static_cast<size_t>(precision))
          text.resize(static_cast<size_t>(precision));
      } else {
        // Characters arrive promoted to int. The unsigned char step keeps byte 0xE9 as U+00E9
        // instead of a negative value.
        const int ch = va_arg(ap, int);
        text.assign(1, argWide ? static_cast<wchar_t>(ch)
                               : static_cast<wchar_t>(static_cast<unsigned char>(ch)));
      }
      std::basic_string<Ch> piece;
      if constexpr (sizeof(Ch) == 1) {
        piece = ToUtf8(text);
      } else {
        piece = text;
      }
      const size_t shown = text.size();
      // With width 5, a lone U+00E9 gets 4 spaces although its UTF-8 is 2 bytes long. A missing
      // width is -1 and pads nothing.
      const size_t pad = width > 0 && static_cast<size_t>(width) > shown ? width - shown : 0;
      const bool left = c.flags.find('-') != std::string::npos;
      if (!left) out.append(pad, static_cast<Ch>(' '));
      out += piece;
      if (left) out.append(pad, static_cast<Ch>(' '));
    } else if (conv == 'n') {
      (void)va_arg(ap, int*);  // never written: %n is a classic format-string hole
    } else {
      const std::string number = FormatNumber(c, width, precision, &ap);
      for (char ch : number) out += static_cast<Ch>(static_cast<unsigned char>(ch));
    }
    i = next;
  }
  va_end(ap);
  return out;
}

}  // namespace

std::wstring VFormatW(const wchar_t* format, va_list args) {
  return FormatImpl(format, args, true);
}

std::wstring FormatW(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring s = VFormatW(format, args);
  va_end(args);
  return s;
}

std::string VFormat(const char* format, va_list args) {
  return FormatImpl(format, args, false);
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = VFormat(format, args);
  va_end(args);
  return s;
}

}  // namespace platform
