// orderNumber (quillon.orderNumber): new order identifiers for the shop pages.
//
// An identifier is five random upper-case hexadecimal digits followed by the current
// local date and time (the host's short date, a space and its long time, midnight
// included) with the spaces, '/' and ':' removed; with en-GB settings "3FA9C" + "22122026140509" gives
// "3FA9C22122026140509". The random digits come from the operating system's random source (getrandom); two identifiers
// made in the same second differ only in them.
//
// No state; any number of objects on any threads.
#pragma once

#include <cstdint>

#include "core/regional.h"
#include "core/variant.h"

namespace quillon {

class orderNumber : public Object {
 public:
  // Raises error 5 when the random source cannot be read.
  Text GetOrderId();
};

// The identifier for a given random number (its low 20 bits are used) and moment.
Text MakeOrderId(uint32_t random, Date now);

}  // namespace quillon
