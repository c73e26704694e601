// cccheck (quillon.cccheck): checks a payment card number typed on a web form before
// it is used.
//
// The card type code must fit the number's leading digits and length, the number
// must pass the Luhn check digit test, and the expiry month (1 to 12) and year must
// not lie in the past. The answer is the text "True", or the texts of the failed tests joined
// by ";" in this order: "Wrong card type", "Wrong length", "Wrong checksum",
// "Unknown cardtype", "Invalid expiry date".
//
// No state; any number of objects on any threads.
#pragma once

#include "core/regional.h"
#include "core/variant.h"

namespace quillon {

class cccheck : public Object {
 public:
  // Checks against today's local date. A non-empty expiry month or year that is not a
  // whole number in the 16-bit range raises the runtime's conversion error (13 or 6).
  Text fCheckCC(Text& ccnumber, Text& cctype, Text& Exp_Month, Text& Exp_Year);
};

// The same check against a given date (year, month and day are used).
Text CheckCard(TextView ccnumber, TextView cctype, TextView exp_month, TextView exp_year, const DateParts& today);

// The Luhn (ISO/IEC 7812 mod 10) test over a text of the digits 0 to 9; the empty text
// passes.
bool PassesLuhn(TextView digits);

}  // namespace quillon
