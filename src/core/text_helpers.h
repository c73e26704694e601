// Small pure text functions shared by the whole library: quote doubling, digit
// filtering, key repetition for the ciphers, bit tests on the forms' masks, the
// e-mail shape test and left padding.
//
// None touches the database or the session state; all are safe on any thread.
#pragma once

#include <cstdint>

#include "core/variant.h"

namespace quillon {

// Every single quote doubled.
Text EscapeSql(TextView text);

// The digits 0 to 9 of the text, in order.
Text DigitsOnly(TextView text);

// The key, repeated until the result is longer than the text. An empty key is an
// invalid argument (error 5): it could never grow.
Text RepeatKey(TextView text, TextView key);

// True (-1) when the two 16-bit values share a set bit.
Boolean HasBit(int16_t value, int16_t mask);

// The plain e-mail shape test: an "@" that is not first, a "." at or after it, and two
// or three characters after the last ".".
Boolean IsValidEmail(TextView text);

// The pad put in front of the text until it is at least `minimum` long (a pad of
// several characters is added whole). An empty pad leaves the text as it is.
Text PadLeft(TextView text, TextView pad, int16_t minimum);

// Every pair of single quotes collapsed into one, left to right.
Text CollapseQuotes(TextView text);

}  // namespace quillon
