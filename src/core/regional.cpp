/*
 * Turns date serials into calendar parts and text and back, and doubles into number text and back,
 * under one process-wide settings record. Date writers go from the serial through SplitDate to
 * text; date readers collect parts and hand them to MakeDate, which decides whether they form a
 * date. Both directions meet in a day count from 1970 that DaysFromCivil and CivilFromDays
 * convert. Regional returns the current record, installing one on first use, and records stay
 * allocated so that references to them outlive a change of settings. The ISO functions do not
 * consult the settings.
 */
#include "core/regional.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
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

Text Pad2(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return Ascii(buf);
}

// Tokens of a date text: numbers, words and the separators between them.
struct Token {
  enum Kind { Number, Word, Sep } kind;
  Text text;
  // Built from the first 12 digits at most, which keeps it far inside 64 bits however long the
  // number is.
  int64_t value = 0;
  // Counts every digit, leading zeros included, so FullYear can tell "05" from "0005".
  int digits = 0;
};

// Runs of digits and runs of ASCII letters each become one token, and each other character becomes
// its own Sep. Words are lowered here, so later comparisons use lower-case literals.
std::vector<Token> Tokenise(TextView t) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < t.size()) {
    char16_t c = t[i];
    if (c >= u'0' && c <= u'9') {
      Token tok{Token::Number, {}, 0, 0};
      while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') {
        if (tok.digits < 12) tok.value = tok.value * 10 + (t[i] - u'0');
        tok.text.push_back(t[i]);
        ++tok.digits;
        ++i;
      }
      out.push_back(tok);
    } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
      Token tok{Token::Word, {}, 0, 0};
      while (i < t.size() && ((t[i] >= u'a' && t[i] <= u'z') || (t[i] >= u'A' && t[i] <= u'Z'))) {
        tok.text.push_back(LowerChar(t[i]));
        ++i;
      }
      out.push_back(tok);
    } else {
      out.push_back(Token{Token::Sep, Text(1, c), 0, 0});
      ++i;
    }
  }
  return out;
}

// Returns 1..12, or 0 when the word is no month. The full name, its first three letters and "sept"
// are accepted; "janu" is not. The word must already be in lower case.
int MonthFromWord(const Text& w) {
  static const char* kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                  "july",    "august",   "september", "october", "november", "december"};
  if (w.size() < 3) return 0;
  for (int m = 0; m < 12; ++m) {
    Text full = Ascii(kMonths[m]);
    if (w == full || (w.size() == 3 && full.compare(0, 3, w) == 0) || (w == u"sept" && m == 8)) return m + 1;
  }
  return 0;
}

// Years of one or two digits fall in 1930..2029: 29 gives 2029 and 30 gives 1930. The digits as
// typed decide, so "0029" stays year 29, which MakeDate then refuses.
int FullYear(const Token& t) {
  if (t.digits <= 2) return static_cast<int>(t.value < 30 ? 2000 + t.value : 1900 + t.value);
  return static_cast<int>(t.value);
}

// Reads "h:mm[:ss[.fff]] [am|pm]" starting at tokens[i]; on success moves i past it.
bool ReadTime(const std::vector<Token>& tk, size_t& i, DateParts& p) {
  // Works on a copy of the position. Both i and p are written after the last check, so a failed
  // attempt leaves the caller's state as it was.
  size_t j = i;
  auto skip_spaces = [&](size_t& k) {
    while (k < tk.size() && tk[k].kind == Token::Sep && tk[k].text == u" ") ++k;
  };
  if (j >= tk.size() || tk[j].kind != Token::Number) return false;
  int64_t h = tk[j].value, mi = 0, s = 0, ms = 0;
  ++j;
  bool has_minutes = false;
  // A colon counts when a number follows it; otherwise it stays unread and the caller meets it as
  // leftover text.
  if (j + 1 < tk.size() && tk[j].kind == Token::Sep && tk[j].text == u":" && tk[j + 1].kind == Token::Number) {
    mi = tk[j + 1].value;
    has_minutes = true;
    j += 2;
    if (j + 1 < tk.size() && tk[j].kind == Token::Sep && tk[j].text == u":" && tk[j + 1].kind == Token::Number) {
      s = tk[j + 1].value;
      j += 2;
      if (j + 1 < tk.size() && tk[j].kind == Token::Sep && (tk[j].text == u"." || tk[j].text == u",") &&
          tk[j + 1].kind == Token::Number) {
        Text f = tk[j + 1].text;
        // Uses the digits as text because leading zeros matter: "5" becomes "500" (500 ms), "05"
        // becomes "050" (50 ms), and "12345" is cut to 123 ms.
        f.resize(3, u'0');
        ms = (f[0] - u'0') * 100 + (f[1] - u'0') * 10 + (f[2] - u'0');
        j += 2;
      }
    }
  }
  // Spaces are skipped on a second position, so they count as read when am or pm really follows.
  size_t k = j;
  skip_spaces(k);
  bool ampm = false;
  if (k < tk.size() && tk[k].kind == Token::Word && (tk[k].text == u"am" || tk[k].text == u"pm")) {
    if (h < 1 || h > 12) return false;
    // On the 12-hour clock 12 comes first: 12 am is hour 0, 12 pm stays 12, and 1 pm becomes 13.
    if (tk[k].text == u"pm" && h != 12) h += 12;
    if (tk[k].text == u"am" && h == 12) h = 0;
    ampm = true;
    j = k + 1;
  }
  // A bare number is no time: "5" is refused here while "5 pm" and "5:00" pass. This lets
  // ParseDateText try a time first on texts such as "5/3/2026".
  if (!has_minutes && !ampm) return false;
  if (h > 23 || mi > 59 || s > 59) return false;
  p.hour = static_cast<int>(h), p.minute = static_cast<int>(mi), p.second = static_cast<int>(s);
  p.millisecond = static_cast<int>(ms);
  i = j;
  return true;
}

bool IsDateSep(const Token& t) {
  return t.kind == Token::Sep &&
         (t.text == u"/" || t.text == u"-" || t.text == u"." || t.text == u" " || t.text == u",");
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

// Reads the record once, so the order, separator and padding in one text belong together. 5 March
// 2026 is "05/03/2026" in en-GB, "3/5/2026" in en-US and "5-3-2026" in nl-NL.
Text ShortDateText(Date date) {
  const RegionalSettings& r = Regional();
  DateParts p = SplitDate(date);
  Text d = r.pad_day_month ? Pad2(p.day) : DecimalText(p.day);
  Text m = r.pad_day_month ? Pad2(p.month) : DecimalText(p.month);
  Text y = DecimalText(p.year);
  Text sep(1, r.date_separator);
  switch (r.order) {
    case RegionalSettings::Order::MonthDayYear: return m + sep + d + sep + y;
    case RegionalSettings::Order::YearMonthDay: return y + sep + m + sep + d;
    default: return d + sep + m + sep + y;
  }
}

// Milliseconds are dropped, not rounded: 10:00:59.999 shows as 10:00:59.
Text LongTimeText(Date date) {
  const RegionalSettings& r = Regional();
  DateParts p = SplitDate(date);
  if (r.twelve_hour) {
    // Hours 0 and 12 both show as 12, told apart by AM and PM; 13 shows as 1.
    int h = p.hour % 12 == 0 ? 12 : p.hour % 12;
    return DecimalText(h) + u":" + Pad2(p.minute) + u":" + Pad2(p.second) + (p.hour < 12 ? u" AM" : u" PM");
  }
  return Pad2(p.hour) + u":" + Pad2(p.minute) + u":" + Pad2(p.second);
}

Text GeneralDateText(Date date) {
  DateParts p = SplitDate(date);
  // Milliseconds do not count here, since neither text shows them: half a second past midnight
  // still gives the date alone.
  bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0;
  bool zero_day = p.year == 1899 && p.month == 12 && p.day == 30;
  // Must come before the zero-day test, so that serial 0 gives its date and not a bare midnight
  // time.
  if (midnight) return ShortDateText(date);
  if (zero_day) return LongTimeText(date);
  return ShortDateText(date) + u" " + LongTimeText(date);
}

// Tries the whole text as a time, then reads two or three date parts followed by an optional time.
// Text left over at the end makes it fail, and MakeDate checks the ranges.
std::optional<Date> ParseDateText(TextView input) {
  Text t = Trim(input);
  if (t.empty()) return std::nullopt;
  std::vector<Token> tk = Tokenise(t);
  const RegionalSettings& r = Regional();
  DateParts p;
  size_t i = 0;
  auto skip_seps = [&]() {
    while (i < tk.size() && IsDateSep(tk[i])) ++i;
  };

  // A time alone.
  {
    size_t j = 0;
    // The default parts are the zero day, so a time alone becomes a bare fraction: "6:00" gives
    // 0.25.
    DateParts tp;
    if (ReadTime(tk, j, tp)) {
      while (j < tk.size() && tk[j].kind == Token::Sep && tk[j].text == u" ") ++j;
      // Accepted when nothing is left. "5:30 3/4" goes on to the date part, finds a time where a
      // date should start, and fails.
      if (j == tk.size()) return MakeDate(tp);
    }
  }

  // The date part: collect up to three numbers or month words separated by date separators.
  std::vector<Token> parts;
  while (i < tk.size() && parts.size() < 3) {
    // A run of separators counts as one, so "5 / 3 / 2026" and "March 5, 2026" read like their
    // compact forms.
    skip_seps();
    if (i >= tk.size()) break;
    // A number followed by ':' starts the time part.
    if (tk[i].kind == Token::Number && i + 1 < tk.size() && tk[i + 1].kind == Token::Sep && tk[i + 1].text == u":")
      break;
    if (tk[i].kind == Token::Number || (tk[i].kind == Token::Word && MonthFromWord(tk[i].text) > 0)) {
      parts.push_back(tk[i]);
      ++i;
    } else if (tk[i].kind == Token::Word && tk[i].text == u"t" && parts.size() == 3) {
      break;
    } else {
      break;
    }
  }
  // A single part, such as "2026" or "March", is not enough for a date.
  if (parts.size() < 2) return std::nullopt;
  if (parts.size() == 2 || parts.size() == 3) {
    int word_at = -1;
    for (size_t k = 0; k < parts.size(); ++k) {
      if (parts[k].kind == Token::Word) {
        // Two month names contradict each other.
        if (word_at >= 0) return std::nullopt;
        word_at = static_cast<int>(k);
      }
    }
    // The current year stands in when the text gives none.
    int year = SplitDate(LocalNow()).year, month = 0, day = 0;
    if (word_at >= 0) {
      month = MonthFromWord(parts[word_at].text);
      std::vector<Token> nums;
      for (size_t k = 0; k < parts.size(); ++k) {
        if (static_cast<int>(k) != word_at) nums.push_back(parts[k]);
      }
      if (nums.size() == 2) {
        // With a month word, a four-digit first number is the year ("2026 March 5"). Otherwise the
        // day comes first, wherever the word stands: "5 March 26" and "March 5 2026" both work.
        if (nums[0].digits == 4) {
          year = FullYear(nums[0]), day = static_cast<int>(nums[1].value);
        } else {
          day = static_cast<int>(nums[0].value), year = FullYear(nums[1]);
        }
      } else {
        // The single number is taken as the day, so "March 2026" asks for day 2026 and MakeDate
        // refuses it.
        day = static_cast<int>(nums[0].value);
      }
    } else if (parts.size() == 3) {
      // Three or more digits in front can be no day or month, so year-month-day is read under
      // every regional order; this is what lets ISO dates in.
      if (parts[0].digits >= 3) {
        year = FullYear(parts[0]), month = static_cast<int>(parts[1].value), day = static_cast<int>(parts[2].value);
      } else if (r.order == RegionalSettings::Order::MonthDayYear) {
        month = static_cast<int>(parts[0].value), day = static_cast<int>(parts[1].value), year = FullYear(parts[2]);
      } else if (r.order == RegionalSettings::Order::YearMonthDay) {
        year = FullYear(parts[0]), month = static_cast<int>(parts[1].value), day = static_cast<int>(parts[2].value);
      } else {
        day = static_cast<int>(parts[0].value), month = static_cast<int>(parts[1].value), year = FullYear(parts[2]);
      }
    } else {
      // Two numbers: day and month in the regional order, this year.
      if (r.order == RegionalSettings::Order::MonthDayYear || r.order == RegionalSettings::Order::YearMonthDay) {
        month = static_cast<int>(parts[0].value), day = static_cast<int>(parts[1].value);
      } else {
        day = static_cast<int>(parts[0].value), month = static_cast<int>(parts[1].value);
      }
    }
    // Sets the date fields alone; the time stays at midnight unless ReadTime fills it in.
    p.year = year, p.month = month, p.day = day;
  }
  // The optional time part.
  while (i < tk.size() && tk[i].kind == Token::Sep && (tk[i].text == u" " || tk[i].text == u",")) ++i;
  // The T of the ISO form arrives as a word of its own, because digits end the letter run: "05T10"
  // is 05, t, 10.
  if (i < tk.size() && tk[i].kind == Token::Word && tk[i].text == u"t") ++i;
  if (i < tk.size()) {
    if (!ReadTime(tk, i, p)) return std::nullopt;
    while (i < tk.size() && tk[i].kind == Token::Sep && tk[i].text == u" ") ++i;
    if (i < tk.size()) return std::nullopt;
  }
  return MakeDate(p);
}

// Fixed field widths make the texts sort in time order. The longest form has 23 characters, well
// within the buffer.
std::string IsoDateText(Date date) {
  DateParts p = SplitDate(date);
  char buf[40];
  if (p.millisecond != 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second, p.millisecond);
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
  }
  return buf;
}

std::optional<Date> ParseIsoDate(std::string_view s) {
  // Reads exactly n digits at pos. It checks the bounds itself and writes the result on success
  // alone, so callers can chain it in conditions.
  auto digits = [&](size_t pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (size_t k = 0; k < n; ++k) {
      char c = s[pos + k];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    return true;
  };
  DateParts p;
  // The length test stands before the indexing of s[4] and s[7]; short input stops there.
  if (!digits(0, 4, p.year) || s.size() < 10 || s[4] != '-' || !digits(5, 2, p.month) || s[7] != '-' ||
      !digits(8, 2, p.day)) {
    return std::nullopt;
  }
  size_t pos = 10;
  if (pos < s.size()) {
    if (s[pos] != ' ' && s[pos] != 'T') return std::nullopt;
    if (!digits(pos + 1, 2, p.hour) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(pos + 4, 2, p.minute)) {
      return std::nullopt;
    }
    // Moves past the separator and "hh:mm", to position 16; seconds may be absent.
    pos += 6;
    if (pos < s.size()) {
      if (s[pos] != ':' || !digits(pos + 1, 2, p.second)) return std::nullopt;
      pos += 3;
      if (pos < s.size()) {
        if (s[pos] != '.') return std::nullopt;
        ++pos;
        int ms = 0, n = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
          // Digits after the third are read but dropped; the padding below turns ".5" into 500 ms.
          if (n < 3) ms = ms * 10 + (s[pos] - '0');
          ++n, ++pos;
        }
        // A point needs at least one digit, and nothing may follow the fraction, not even a zone
        // letter.
        if (n == 0 || pos != s.size()) return std::nullopt;
        while (n < 3) ms *= 10, ++n;
        p.millisecond = ms;
      }
    }
  }
  return MakeDate(p);
}

// Rounds once to 15 significant digits in exponent form, then places the decimal separator by
// hand. That rounding hides binary noise: 0.1 + 0.2 prints as 0.3.
Text NumberText(double value) {
  if (std::isnan(value)) return u"NaN";
  if (std::isinf(value)) return value > 0 ? u"Infinity" : u"-Infinity";
  // Negative zero equals zero and loses its sign here.
  if (value == 0) return u"0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", value);  // d.dddddddddddddde[+-]xx: 15 significant digits
  std::string s(buf);
  size_t e = s.find('e');
  std::string mant = s.substr(0, e);
  // The exponent is read after rounding, so 999999999999999.9 counts as 1E+15 and takes the
  // exponent form.
  int exp = std::atoi(s.c_str() + e + 1);
  bool neg = mant[0] == '-';
  if (neg) mant.erase(0, 1);
  std::string digits;
  for (char c : mant) {
    // From here the value is digits[0].digits[1..] times ten to the exp, with the sign held apart.
    if (c != '.') digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out;
  char16_t dec = Regional().decimal_separator;
  Text result;
  if (exp >= 15 || exp < -5) {
    out = digits.substr(0, 1);
    result = Ascii(out);
    if (digits.size() > 1) result += Text(1, dec) + Ascii(digits.substr(1));
    char eb[16];
    std::snprintf(eb, sizeof eb, "E%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    result += Ascii(eb);
  } else if (exp < 0) {
    // 0.00125 has the digits 125 and exp -3, so two zeros stand between the separator and the
    // digits.
    result = u"0" + Text(1, dec) + Text(static_cast<size_t>(-exp - 1), u'0') + Ascii(digits);
  } else {
    std::string whole, frac;
    // The whole part needs exp + 1 digits. 1500 has the digits 15 and exp 3, so two zeros are
    // added; 12.5 has 125 and exp 1, which splits into 12 and 5.
    if (digits.size() <= static_cast<size_t>(exp) + 1) {
      whole = digits + std::string(exp + 1 - digits.size(), '0');
    } else {
      whole = digits.substr(0, exp + 1);
      frac = digits.substr(exp + 1);
    }
    result = Ascii(whole);
    if (!frac.empty()) result += Text(1, dec) + Ascii(frac);
  }
  return neg ? u"-" + result : result;
}

// Prefixed integers are decoded directly. Other input is rewritten with a plain point and without
// grouping, then converted by strtod.
std::optional<double> ParseNumberText(TextView input) {
  Text t = Trim(input);
  // Tabs and line breaks around a number are accepted as well.
  while (!t.empty() && (t.front() == u'\t' || t.front() == u'\r' || t.front() == u'\n')) t.erase(0, 1);
  while (!t.empty() && (t.back() == u'\t' || t.back() == u'\r' || t.back() == u'\n')) t.pop_back();
  if (t.empty()) return std::nullopt;
  if (t.size() > 2 && t[0] == u'&' && (t[1] == u'H' || t[1] == u'h' || t[1] == u'O' || t[1] == u'o')) {
    int base = (t[1] == u'H' || t[1] == u'h') ? 16 : 8;
    uint64_t v = 0;
    size_t n = 0;
    for (size_t k = 2; k < t.size(); ++k) {
      int d;
      char16_t c = t[k];
      if (c >= u'0' && c <= u'9')
        d = c - u'0';
      else if (base == 16 && c >= u'a' && c <= u'f')
        d = c - u'a' + 10;
      else if (base == 16 && c >= u'A' && c <= u'F')
        d = c - u'A' + 10;
      else
        return std::nullopt;
      // Stops the digits 8 and 9 in an octal number.
      if (d >= base) return std::nullopt;
      v = v * base + d;
      // Eleven digits are what the largest 32-bit value needs in octal, and in hexadecimal they
      // still fit 64 bits, so v cannot overflow before the range test.
      if (++n > 11) return std::nullopt;
    }
    if (v > 0xFFFFFFFFull) return std::nullopt;
    // Four hexadecimal digits are a 16-bit value and eight a 32-bit one, as the runtime reads them.
    if (base == 16 && n <= 4 && v >= 0x8000) return static_cast<double>(static_cast<int16_t>(v));
    // &HFFFFFFFF is -1. The digit count matters for shorter values: &HFFFF is -1 as well, but
    // &H0FFFF has five digits and gives 65535.
    if (v >= 0x80000000ull) return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v)));
    return static_cast<double>(v);
  }
  const RegionalSettings& r = Regional();
  std::string ascii;
  size_t k = 0;
  if (t[k] == u'+' || t[k] == u'-') ascii.push_back(static_cast<char>(t[k++]));
  bool any_digit = false, seen_dec = false;
  for (; k < t.size(); ++k) {
    char16_t c = t[k];
    if (c >= u'0' && c <= u'9') {
      ascii.push_back(static_cast<char>(c));
      // Grouping is allowed after the first digit and before the decimal separator, with no check
      // of group sizes: "1,5" is 15 in en-GB and 1.5 in de-DE.
      any_digit = true;
    } else if (c == r.decimal_separator && !seen_dec) {
      ascii.push_back('.');
      seen_dec = true;
    } else if (c == r.thousands_separator && !seen_dec && any_digit) {
      // grouping is accepted and ignored
    } else {
      break;
    }
  }
  // Refuses a lone sign or separator.
  if (!any_digit) return std::nullopt;
  // D is accepted as an exponent letter and written as e, the form strtod takes.
  if (k < t.size() && (t[k] == u'E' || t[k] == u'e' || t[k] == u'D' || t[k] == u'd')) {
    ascii.push_back('e');
    ++k;
    if (k < t.size() && (t[k] == u'+' || t[k] == u'-')) ascii.push_back(static_cast<char>(t[k++]));
    bool exp_digit = false;
    while (k < t.size() && t[k] >= u'0' && t[k] <= u'9') {
      ascii.push_back(static_cast<char>(t[k++]));
      exp_digit = true;
    }
    if (!exp_digit) return std::nullopt;
  }
  if (k != t.size()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(ascii.c_str(), &end);
  if (end == nullptr || *end != '\0') return std::nullopt;
  // An overflowing number such as 1E999 is no number here, so the caller gets no infinity.
  if (std::isinf(v)) return std::nullopt;
  return v;
}

}  // namespace quillon
