#include "web/html.h"

namespace quillon {

Text EncodeHtml(TextView input) {
  const Text text = ReplaceAll(input, u"\u00C2\u00A0", u" ");
  Text out;
  out.reserve(text.size() + text.size() / 8);
  for (char16_t c : text) {
    switch (c) {
      case u'"': out += u"&quot;"; continue;
      case u'&': out += u"&amp;"; continue;
      case u'<': out += u"&lt;"; continue;
      case u'>': out += u"&gt;"; continue;
      case u' ': out.push_back(c); continue;
      default: break;
    }
    int code = AnsiCode(c);
    if (code < 32 || code > 127) {
      out += u"&#";
      out += DecimalText(code);
      out.push_back(u';');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace quillon
