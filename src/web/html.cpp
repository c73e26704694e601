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
  // Most values hold nothing to encode: they are appended as they are.
  size_t first = 0;
  while (first < input.size() && !NeedsEncoding(input[first])) ++first;
  out.append(input.substr(0, first));
  if (first == input.size()) return;

  Text replaced;
  TextView text = input.substr(first);
  if (text.find(u'\u00C2') != TextView::npos) {
    replaced = ReplaceAll(text, u"\u00C2\u00A0", u" ");
    text = replaced;
  }
  // The runs between the characters to encode are appended whole.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (!NeedsEncoding(c)) continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case u'"': out += u"&quot;"sv; break;
      case u'&': out += u"&amp;"sv; break;
      case u'<': out += u"&lt;"sv; break;
      case u'>': out += u"&gt;"sv; break;
      default:
        out += u"&#"sv;
        out += DecimalText(AnsiCode(c));
        out.push_back(u';');
    }
  }
  out.append(text.substr(run));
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
