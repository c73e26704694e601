// The regional settings and the calendar of date serials. Dates are read from text in
// regional_date_read.cpp and written in regional_date_write.cpp; numbers both ways in
// regional_numbers.cpp.
#include "core/regional.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace quillon {

namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kSerialEpochDays = -25569;  // 1899-12-30 counted from 1970-01-01

// Days from 1970-01-01 in the Gregorian calendar, negative before it. The year is taken to start
// in March, so a leap day is the last day of its year and the month lengths follow one formula.
// 1970-01-01 becomes year 1969 of that count: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097
// + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Division truncates toward zero, so the 399 is taken off
  // first to round negative years down and keep yoe in 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, using the same March-based year and 400-year eras.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far, so that dividing by 365 cannot run into the next year
  // on the last day of a leap year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months counted from March = 0, so 10 and 11 are January and February; they belong to the
  // following civil year, which is why y gains one below.
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1..12, as it indexes the table unchecked; MakeDate tests the month before it
// calls this.
int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && IsLeap(y)) ? 29 : kDays[m - 1];
}

// Negative serials keep the runtime's form: the whole part counts days back and the
// fraction is the time of day.
double MsToSerial(int64_t days, int64_t ms_of_day) {
  double frac = static_cast<double>(ms_of_day) / kMsPerDay;
  // Day -1 at 06:00 is -1 - 0.25 = -1.25. Adding the fraction would give -0.75, which SplitDate
  // reads as day 0 at 18:00.
  return days >= 0 ? days + frac : days - frac;
}

// Starts from the struct's defaults, which are the en-GB forms, and changes what differs. An
// unknown name recurses once with en-GB, so the result then carries that name until Install puts
// the requested one back.
RegionalSettings SettingsFor(const std::string& name) {
  RegionalSettings s;
  s.name = name;
  using O = RegionalSettings::Order;
  if (name == "en-US") {
    s.order = O::MonthDayYear, s.pad_day_month = false, s.twelve_hour = true;
  } else if (name == "de-DE") {
    s.date_separator = u'.', s.decimal_separator = u',', s.thousands_separator = u'.';
  } else if (name == "fr-FR") {
    s.decimal_separator = u',', s.thousands_separator = u' ';
  } else if (name == "nl-NL") {
    s.date_separator = u'-', s.pad_day_month = false, s.decimal_separator = u',', s.thousands_separator = u'.';
  } else if (name == "en-GB" || name == "en-IE" || name == "en-AU") {
    // day/month/year, 24-hour clock
  } else {
    s = SettingsFor("en-GB");
  }
  return s;
}

// Guards the list of records and the choice of the current one. Readers take the pointer below
// without it.
std::mutex g_regional_mutex;
// The current record, null until the first Install.
std::atomic<const RegionalSettings*> g_regional{nullptr};
std::vector<std::unique_ptr<RegionalSettings>> g_regional_keep;  // never freed while in use

// Settings once installed stay (a reader may still hold them); installing a name
// again reuses its record, so switching back and forth does not grow the list.
const RegionalSettings* Install(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_regional_mutex);
  const RegionalSettings* s = nullptr;
  for (const auto& kept : g_regional_keep) {
    if (kept->name == name) s = kept.get();
  }
  if (s == nullptr) {
    auto settings = std::make_unique<RegionalSettings>(SettingsFor(name));
    settings->name = name;  // an unknown name keeps its own record of the fallback
    // The list owns each record through a pointer, so a record keeps its address when the vector
    // grows and the pointers already handed out stay good.
    g_regional_keep.push_back(std::move(settings));
    s = g_regional_keep.back().get();
  }
  // Release pairs with the acquire load in Regional: a thread that sees the pointer also sees the
  // filled record.
  g_regional.store(s, std::memory_order_release);
  return s;
}

}  // namespace

// The one gate for calendar parts; the parsers pass on what they read and rely on it to refuse 31
// February or hour 24. Untouched DateParts give serial 0.
std::optional<Date> MakeDate(const DateParts& p) {
  if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > DaysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 ||
      p.second < 0 || p.second > 59 || p.millisecond < 0 || p.millisecond > 999) {
    return std::nullopt;
  }
  // The epoch constant is negative, so subtracting it adds 25569: 1970-01-01 is day 0 of the civil
  // count and serial 25569.
  int64_t days = DaysFromCivil(p.year, p.month, p.day) - kSerialEpochDays;
  int64_t ms = ((p.hour * 60LL + p.minute) * 60 + p.second) * 1000 + p.millisecond;
  return Date{MsToSerial(days, ms)};
}

// NaN makes both comparisons false and so counts as outside.
bool IsDateSerialInRange(double serial) {
  // A negative serial counts its whole days back and its fraction forward, so the
  // first day's times lie between the first serial and the one before it.
  return serial > kFirstDateSerial - 1 && serial < kLastDateSerial + 1;
}

Date DateFromSerial(double serial) {
  if (!IsDateSerialInRange(serial)) throw Error::Overflow();
  return Date{serial};
}

// Undoes MakeDate. Truncating toward zero and taking the fraction's absolute value suits both
// signs: -1.25 gives day -1 and 0.25 of a day, which is 29 December 1899 06:00. Rounding to whole
// milliseconds absorbs the error of the binary fraction.
DateParts SplitDate(Date date) {
  // The range test comes before the casts below, so the values fit their integer types.
  if (!IsDateSerialInRange(date.serial)) throw Error::Overflow();
  double whole = std::trunc(date.serial);
  int64_t days = static_cast<int64_t>(whole);
  int64_t ms = static_cast<int64_t>(std::llround(std::fabs(date.serial - whole) * kMsPerDay));
  if (ms >= kMsPerDay) {
    // Rounded up to the next midnight; the calendar's last instant stays on its day.
    if (days == static_cast<int64_t>(kLastDateSerial)) {
      // Moving on would give 1 January 10000, a day that MakeDate refuses.
      ms = kMsPerDay - 1;
    } else {
      // The day moves forward for negative serials too: -1.9999999999 rounds to a full day and
      // becomes day 0 at 00:00.
      ms -= kMsPerDay, ++days;
    }
  }
  DateParts p;
  CivilFromDays(days + kSerialEpochDays, p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.millisecond = static_cast<int>(ms % 1000);
  return p;
}

Date LocalNow() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  // Fills the caller's own buffer; the plain localtime shares one between threads.
  localtime_r(&t, &tm);
  // time_t holds whole seconds, so the milliseconds come from the same clock reading.
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  DateParts p{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms};
  return *MakeDate(p);
}

// Subtracting two day counts lets DaysFromCivil deal with leap years: 1 March gives 60 in 2024 and
// 59 in 2023.
int DayOfYear(Date date) {
  DateParts p = SplitDate(date);
  return static_cast<int>(DaysFromCivil(p.year, p.month, p.day) - DaysFromCivil(p.year, 1, 1));
}

int Weekday(Date date) {
  DateParts p = SplitDate(date);
  int64_t days = DaysFromCivil(p.year, p.month, p.day);  // 1970-01-01 was a Thursday
  // Adding 7 makes the remainder non-negative for days before 1970. Day 0 gives (0 + 7 + 4) % 7 =
  // 4, returned as 5, Thursday; day -1 gives 3, returned as 4, Wednesday.
  int64_t wd = ((days % 7) + 7 + 4) % 7;                 // 0 = Sunday
  return static_cast<int>(wd) + 1;
}

// Takes no lock once a record is installed. Threads that find null together all call Install,
// where later ones find the first one's record by name.
const RegionalSettings& Regional() {
  const RegionalSettings* s = g_regional.load(std::memory_order_acquire);
  if (s != nullptr) return *s;
  const char* env = std::getenv("QUILLON_LOCALE");
  // An empty variable counts as unset.
  return *Install(env != nullptr && *env != '\0' ? env : "en-GB");
}

// Takes effect at the next call of Regional; a reference obtained earlier goes on showing the old
// settings.
void SetRegionalSettings(const std::string& name) { Install(name); }

}  // namespace quillon
