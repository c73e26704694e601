/*
 * Pure text helpers that build and return a new text or a Boolean, keeping no state between calls.
 */
#include "core/text_helpers.h"

namespace quillon {

Text EscapeSql(TextView text) { return ReplaceAll(text, u"'", u"''"); }

Text DigitsOnly(TextView text) {
  Text out;
  for (char16_t c : text) {
    if (c >= u'0' && c <= u'9') out.push_back(c);
  }
  return out;
}

Text RepeatKey(TextView text, TextView key) {
  if (key.empty()) throw Error::InvalidProcedureCall(u"the key is empty");
  // Starting from one copy, the loop stops only once strictly longer: key "ab" with text "abcd"
  // gives "ababab".
  Text out(key);
  while (out.size() <= text.size()) out.append(key);
  return out;
}

Boolean HasBit(int16_t value, int16_t mask) { return Boolean::Of((value & mask) != 0); }

Boolean IsValidEmail(TextView text) {
  if (text.empty()) return kFalse;
  size_t at = text.find(u'@');
  if (at == TextView::npos || at == 0) return kFalse;
  if (text.find(u'.', at) == TextView::npos) return kFalse;
  size_t after_last_dot = text.size() - text.rfind(u'.') - 1;
  return Boolean::Of(after_last_dot == 2 || after_last_dot == 3);
}

Text PadLeft(TextView text, TextView pad, int16_t minimum) {
  const size_t wanted = minimum < 0 ? 0 : static_cast<size_t>(minimum);
  // Rounds up: text "7", pad "ab", minimum 4 gives (4 - 1 + 2 - 1) / 2 = 2 pads, so "abab7".
  if (pad.empty() || text.size() >= wanted) return Text(text);
  // Whole pads, as many as bring the text to at least `minimum`, put in front at once.
  const size_t pads = (wanted - text.size() + pad.size() - 1) / pad.size();
  Text out;
  out.reserve(pads * pad.size() + text.size());
  for (size_t i = 0; i < pads; ++i) out.append(pad);
  out.append(text);
  return out;
}

Text CollapseQuotes(TextView text) { return ReplaceAll(text, u"''", u"'"); }

}  // namespace quillon
