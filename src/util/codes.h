// Codes (quillon.Codes): a four-character code that stays the same for a calendar week
// and changes from week to week, so that two parties who compute it in the same week
// get the same code.
//
// The scheme (every party that computes or checks the code uses these values):
//   1. Week of the year: weeks begin on Sunday and week 1 is the week holding 1 January
//      (a year has 53 or, rarely, 54 weeks). Year: its last two digits (0..99).
//   2. Number := (week - 1) + year * kCodeYearMultiplier (100: distinct for every
//      week of a century).
//   3. Text := the decimal logarithm of the number with up to 15 significant digits,
//      '.' as decimal point, no exponent (the number is below 10000, so the text
//      reads "d.ddd..."). The number 0 (the first week of a year ending in 00) has no
//      logarithm: it takes the logarithm of kCodeZeroStandIn (9999), a number no week
//      reaches (the highest is 53 + 99 * 100), so that week's code differs from the
//      next week's (number 1, whose logarithm is 0) and from the week before it. When
//      the text has no point one is added, and zeros are added on the right to 16
//      characters, so a power of ten ("2") reads "2.00000000000000".
//   With these rules the code changes from every week to the next, across year ends
//   and centuries.
//   4. Four two-digit slices at the character positions (from 1) 7, 3, 9 and 5, in
//      that order, each read as a number 0..99. The slices lie within the first nine
//      decimals, far from the last digit where logarithm routines may differ.
//   5. Each slice becomes one character through modCode; the four are joined in the
//      same order.
// modCode: code + 33; when above 126 (the last printable ASCII character), minus 94.
// Every value 0..99 thus becomes one of the printable characters '!' (33) to '~'
// (126); space is never used.
//
// No state; any number of objects on any threads.
#pragma once

#include <array>
#include <cstdint>

#include "core/regional.h"
#include "core/variant.h"

namespace quillon {

class Codes : public Object {
 public:
  // This week's code (local date), a variant holding four characters.
  Variant GetCodes();
  // One character for one number; `code` receives the character's number. A result
  // outside 0..255 raises error 5 (only 0..99 are promised printable characters);
  // Null raises error 94, a text that is no number error 13.
  Variant modCode(Variant& code);
};

constexpr int kCodeYearMultiplier = 100;
constexpr int kCodeZeroStandIn = 9999;
constexpr std::array<int, 4> kCodeSlicePositions{7, 3, 9, 5};
constexpr int kCodeOffset = 33;
constexpr int kCodeLastPrintable = 126;
constexpr int kCodeWrap = 94;

// The week of the year of a date (weeks begin on Sunday; week 1 holds 1 January).
int WeekOfYear(Date date);
// The text of step 3 for the number of step 2.
Text CodeLogarithmText(int number);
// The code of the week holding `date`.
Text WeeklyCode(Date date);

}  // namespace quillon
