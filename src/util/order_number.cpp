#include "util/order_number.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace quillon {

namespace {

uint32_t RandomNumber() {
  uint32_t value = 0;
  for (;;) {
    const ssize_t n = getrandom(&value, sizeof value, 0);
    if (n == static_cast<ssize_t>(sizeof value)) return value;
    if (n < 0 && errno == EINTR) continue;
    throw Error::InvalidProcedureCall(u"cannot read the random source: " +
                                      FromUtf8(n < 0 ? std::strerror(errno) : "short read"));
  }
}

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

Text orderNumber::GetOrderId() { return MakeOrderId(RandomNumber(), LocalNow()); }

}  // namespace quillon
