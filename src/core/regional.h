// Host regional settings: how dates and numbers are written and read as text.
//
// One process setting, QUILLON_LOCALE (default en-GB: day/month/year, 24-hour clock),
// decides every date, number and "general date" text the library writes or reads;
// nothing else consults the machine's locale. Known names: en-GB, en-US, en-IE,
// en-AU, de-DE, fr-FR, nl-NL; an unknown name falls back to en-GB.
//
// Dates are the runtime's date serials: days since 30 December 1899 00:00, the
// fraction being the time of day, from 1 January 100 to 31 December 9999. A serial
// outside that calendar (or not a number) is an Overflow (6) wherever it is turned
// into calendar parts or text. The settings are read once per process (or set
// with SetRegionalSettings, which tests use); reading them is thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/text.h"

namespace quillon {

struct Date {
  double serial = 0;  // 0 is 30 December 1899 00:00:00
  bool operator==(const Date& other) const { return serial == other.serial; }
};

struct DateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// The first and the last day of the calendar as serials.
constexpr double kFirstDateSerial = -657434;  // 1 January 100
constexpr double kLastDateSerial = 2958465;   // 31 December 9999
// True when the serial lies in the calendar (the last day's time of day included).
bool IsDateSerialInRange(double serial);
// The date of a serial; Overflow (6) outside the calendar.
Date DateFromSerial(double serial);

// Builds a date from calendar parts; nullopt when a part is out of range.
std::optional<Date> MakeDate(const DateParts& parts);
// The calendar parts of a date; Overflow (6) outside the calendar.
DateParts SplitDate(Date date);
// The machine's local clock, to the millisecond.
Date LocalNow();
// Days since 1 January of the date's year (0-based) and the weekday (1 = Sunday .. 7 = Saturday).
int DayOfYear(Date date);
int Weekday(Date date);

struct RegionalSettings {
  enum class Order { DayMonthYear, MonthDayYear, YearMonthDay };
  std::string name;
  Order order = Order::DayMonthYear;
  char16_t date_separator = u'/';
  bool pad_day_month = true;  // 05/03/2026 rather than 5/3/2026
  bool twelve_hour = false;   // h:mm:ss AM/PM rather than HH:mm:ss
  char16_t decimal_separator = u'.';
  char16_t thousands_separator = u',';
};

const RegionalSettings& Regional();
// Replaces the process's settings by the named ones (tests and the command line).
void SetRegionalSettings(const std::string& name);

// The short date, long time and general date texts of the regional settings. The
// general date leaves out a time of midnight, and the date of the zero date.
Text ShortDateText(Date date);
Text LongTimeText(Date date);
Text GeneralDateText(Date date);

// Reads a date text as the runtime does: the regional numeric order, ISO
// yyyy-mm-dd, English month names, an optional time with optional AM/PM.
std::optional<Date> ParseDateText(TextView text);

// ISO-8601 form used by the embedded database: "yyyy-mm-dd hh:mm:ss" and ".fff"
// when the milliseconds are not zero.
std::string IsoDateText(Date date);
// Reads the ISO form (date alone, 'T' or space before the time, optional fraction).
std::optional<Date> ParseIsoDate(std::string_view text);

// Number texts: up to 15 significant digits with the regional decimal separator,
// exponent form outside 1E-5 .. 1E15 ("1E+20", "1E-07").
Text NumberText(double value);
// Reads a number text: spaces around, sign, digits with the regional separators,
// exponent, and the &H / &O prefixes. nullopt when the text is not a number.
std::optional<double> ParseNumberText(TextView text);

}  // namespace quillon
