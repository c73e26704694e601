#include "web/html.h"

#include <array>

namespace quillon {

using namespace std::string_view_literals;

namespace {

// The ASCII characters written as an entity or a numeric reference: the controls and
// the four markup characters.
constexpr std::array<bool, 128> kAsciiEncoded = [] {
  std::array<bool, 128> encoded{};
  for (int c = 0; c < 32; ++c) encoded[c] = true;
  for (char16_t c : {u'"', u'&', u'<', u'>'}) encoded[c] = true;
  return encoded;
}();

// Whether the character is written as an entity or a numeric reference.
inline bool NeedsEncoding(char16_t c) {
  if (c < 128) return kAsciiEncoded[c];
  const int code = AnsiCode(c);
  return code < 32 || code > 127;
}

}  // namespace

void AppendEncodedHtml(Text& out, TextView input) {
  // The runs between the characters to encode are appended whole (most values are one run).
  size_t run = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    const char16_t c = input[i];
    if (!NeedsEncoding(c)) continue;
    out.append(input.data() + run, i - run);
    run = i + 1;
    // The UTF-8 reading of a no-break space (U+00C2 then U+00A0) is written as a space;
    // pairs are taken left to right.
    if (c == u'\u00C2' && run < input.size() && input[run] == u'\u00A0') {
      out.push_back(u' ');
      run = ++i + 1;
      continue;
    }
    switch (c) {
      case u'"': out += u"&quot;"sv; break;
      case u'&': out += u"&amp;"sv; break;
      case u'<': out += u"&lt;"sv; break;
      case u'>': out += u"&gt;"sv; break;
      default:
        out += u"&#"sv;
        AppendDecimal(out, AnsiCode(c));
        out.push_back(u';');
    }
  }
  out.append(input.data() + run, input.size() - run);
}

Text EncodeHtml(TextView input) {
  Text out;
  AppendEncodedHtml(out, input);
  return out;
}

}  // namespace quillon

namespace quillon {

Text EscapeScriptString(TextView text) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  Text out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c == u'\\' || c == u'\'' || c == u'"') {
      out.push_back(u'\\');
      out.push_back(c);
    } else if (c < 0x20 || c == 0x7F || c == u'<' || c == u'>' || c == u'&' || c == 0x2028 || c == 0x2029) {
      out += u"\\u"sv;
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace quillon
