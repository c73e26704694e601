#include "util/order_number.h"

#include "platform/system.h"

namespace quillon {

namespace {

// A temporary file name as the scripting runtime makes it: "rad", five hexadecimal
// digits, ".tmp".
Text TempName(uint32_t random) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  Text name = u"rad";
  for (int shift = 16; shift >= 0; shift -= 4) name.push_back(kHex[(random >> shift) & 0xF]);
  return name + u".tmp";
}

}  // namespace

Text MakeOrderId(uint32_t random, Date now) {
  // The short date followed by the long time, also at midnight (where the runtime's
  // general date text leaves the time out), so every identifier has the same shape.
  Text id = UpperCase(TempName(random)) + ShortDateText(now) + u" " + LongTimeText(now);
  for (const char16_t* part : {u"RAD", u".TMP", u" ", u"/", u":"}) id = ReplaceAll(id, part, u"");
  return id;
}

Text orderNumber::GetOrderId() { return MakeOrderId(system::RandomNumber(), LocalNow()); }

}  // namespace quillon
