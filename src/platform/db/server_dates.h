// Dates as the server reads them: the one reading of a value handed to a datetime
// column, whichever database stands in the server's place (the embedded database's
// date function, the server database's typed parameters).
//
// A text is read as ISO-8601, in the server's unseparated forms (yyyymmdd, yymmdd with
// two-digit years up to 49 in 20xx, yyyy), or in the host's regional format
// (core/regional.h), a time optionally following; the empty text is 1 January 1900. A
// number counts days from 1 January 1900. What cannot be read fails with the server's
// own message.
//
// Every function is pure and safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/regional.h"

namespace quillon::db {

// The server's own number and messages for a value a datetime column cannot take.
inline constexpr int32_t kServerDateConversionNumber = 241;
inline constexpr const char* kServerDateConversionFailed =
    "Conversion failed when converting date and/or time from character string.";
inline constexpr const char* kServerDateOverflow =
    "Arithmetic overflow error converting expression to data type datetime.";

// A text as the server reads it into a datetime column; nullopt when it cannot.
std::optional<Date> ReadServerDateText(std::string_view utf8);

// A number of days since 1 January 1900 as a date; nullopt outside the dates a date can hold.
std::optional<Date> ServerDateOfDayCount(double days);

}  // namespace quillon::db
