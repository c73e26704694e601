// Dates read from text: the regional forms a user types (day, month and year in the
// regional order, month names, a time of day) and the ISO form.
#include "core/regional.h"

#include <vector>

namespace quillon {

namespace {
// Tokens of a date text: numbers, words and the separators between them.
struct Token {
  enum Kind { Number, Word, Sep } kind;
  Text text;
  int64_t value = 0;
  int digits = 0;
};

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

int FullYear(const Token& t) {
  if (t.digits <= 2) return static_cast<int>(t.value < 30 ? 2000 + t.value : 1900 + t.value);
  return static_cast<int>(t.value);
}

// Reads "h:mm[:ss[.fff]] [am|pm]" starting at tokens[i]; on success moves i past it.
bool ReadTime(const std::vector<Token>& tk, size_t& i, DateParts& p) {
  size_t j = i;
  auto skip_spaces = [&](size_t& k) {
    while (k < tk.size() && tk[k].kind == Token::Sep && tk[k].text == u" ") ++k;
  };
  if (j >= tk.size() || tk[j].kind != Token::Number) return false;
  int64_t h = tk[j].value, mi = 0, s = 0, ms = 0;
  ++j;
  bool has_minutes = false;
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
        f.resize(3, u'0');
        ms = (f[0] - u'0') * 100 + (f[1] - u'0') * 10 + (f[2] - u'0');
        j += 2;
      }
    }
  }
  size_t k = j;
  skip_spaces(k);
  bool ampm = false;
  if (k < tk.size() && tk[k].kind == Token::Word && (tk[k].text == u"am" || tk[k].text == u"pm")) {
    if (h < 1 || h > 12) return false;
    if (tk[k].text == u"pm" && h != 12) h += 12;
    if (tk[k].text == u"am" && h == 12) h = 0;
    ampm = true;
    j = k + 1;
  }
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

void SkipSpaces(const std::vector<Token>& tk, size_t& i) {
  while (i < tk.size() && tk[i].kind == Token::Sep && tk[i].text == u" ") ++i;
}

// Whether the text is a time of day alone (spaces after it allowed), read into `p`.
bool ReadTimeAlone(const std::vector<Token>& tk, DateParts& p) {
  size_t j = 0;
  DateParts tp;
  if (!ReadTime(tk, j, tp)) return false;
  SkipSpaces(tk, j);
  if (j != tk.size()) return false;
  p = tp;
  return true;
}

// Whether the separators from `from` to `to` (exclusive) end in a minus sign: a "-"
// directly before a number that opens the text or follows another separator ("-5/3",
// "5/-3"). A date has no signed parts.
bool EndsInSign(const std::vector<Token>& tk, size_t from, size_t to) {
  if (to == from || to >= tk.size() || tk[to].kind != Token::Number || tk[to - 1].text != u"-") return false;
  return to - 1 == 0 || to - 1 > from;
}

// The date part: up to three numbers or month names separated by date separators,
// ending where the time starts (a number followed by ':') or at anything else. A text
// that opens with a separator, or has a signed number, has no date part.
std::vector<Token> ReadDateParts(const std::vector<Token>& tk, size_t& i) {
  std::vector<Token> parts;
  if (i < tk.size() && i == 0 && tk[i].kind == Token::Sep) return parts;
  while (i < tk.size() && parts.size() < 3) {
    const size_t separators = i;
    while (i < tk.size() && IsDateSep(tk[i])) ++i;
    if (EndsInSign(tk, separators, i)) return {};
    if (i >= tk.size()) break;
    if (tk[i].kind == Token::Number && i + 1 < tk.size() && tk[i + 1].kind == Token::Sep && tk[i + 1].text == u":")
      break;
    if (tk[i].kind != Token::Number && (tk[i].kind != Token::Word || MonthFromWord(tk[i].text) == 0)) break;
    parts.push_back(tk[i]);
    ++i;
  }
  return parts;
}

// A month's name with a day (two parts) or a day and a year (three; the year first
// when it has four digits).
void ReadWithMonthName(const std::vector<Token>& parts, size_t word_at, DateParts& p) {
  p.month = MonthFromWord(parts[word_at].text);
  std::vector<Token> nums;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k != word_at) nums.push_back(parts[k]);
  }
  if (nums.size() != 2) {
    p.day = static_cast<int>(nums[0].value);
  } else if (nums[0].digits == 4) {
    p.year = FullYear(nums[0]), p.day = static_cast<int>(nums[1].value);
  } else {
    p.day = static_cast<int>(nums[0].value), p.year = FullYear(nums[1]);
  }
}

// Three numbers: in the regional order, but year first when the first has three
// digits or more.
void ReadThreeNumbers(const std::vector<Token>& parts, RegionalSettings::Order order, DateParts& p) {
  using O = RegionalSettings::Order;
  const auto value = [&](size_t k) { return static_cast<int>(parts[k].value); };
  if (parts[0].digits >= 3 || order == O::YearMonthDay) {
    p.year = FullYear(parts[0]), p.month = value(1), p.day = value(2);
  } else if (order == O::MonthDayYear) {
    p.month = value(0), p.day = value(1), p.year = FullYear(parts[2]);
  } else {
    p.day = value(0), p.month = value(1), p.year = FullYear(parts[2]);
  }
}

// Day, month and year from the date's two or three parts, this year when it has
// none; false when two of them are month names.
bool ReadDayMonthYear(const std::vector<Token>& parts, RegionalSettings::Order order, DateParts& p) {
  using O = RegionalSettings::Order;
  int word_at = -1;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (parts[k].kind != Token::Word) continue;
    if (word_at >= 0) return false;
    word_at = static_cast<int>(k);
  }
  p.year = SplitDate(LocalNow()).year, p.month = 0, p.day = 0;
  if (word_at >= 0) {
    ReadWithMonthName(parts, static_cast<size_t>(word_at), p);
  } else if (parts.size() == 3) {
    ReadThreeNumbers(parts, order, p);
  } else if (order == O::MonthDayYear || order == O::YearMonthDay) {
    // Two numbers: day and month in the regional order, this year.
    p.month = static_cast<int>(parts[0].value), p.day = static_cast<int>(parts[1].value);
  } else {
    p.day = static_cast<int>(parts[0].value), p.month = static_cast<int>(parts[1].value);
  }
  return true;
}

// `n` digits of `s` at `pos` as a number.
bool IsoDigits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t k = 0; k < n; ++k) {
    char c = s[pos + k];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// ".fff..." at `pos` to the end of the text: milliseconds from its first three digits.
bool ReadIsoFraction(std::string_view s, size_t pos, DateParts& p) {
  if (s[pos] != '.') return false;
  ++pos;
  int ms = 0, n = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
    if (n < 3) ms = ms * 10 + (s[pos] - '0');
    ++n, ++pos;
  }
  if (n == 0 || pos != s.size()) return false;
  while (n < 3) ms *= 10, ++n;
  p.millisecond = ms;
  return true;
}

// " hh:mm[:ss[.fff]]" (or "T...") after an ISO date's ten characters.
bool ReadIsoTime(std::string_view s, DateParts& p) {
  size_t pos = 10;
  if (s[pos] != ' ' && s[pos] != 'T') return false;
  if (!IsoDigits(s, pos + 1, 2, p.hour) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
      !IsoDigits(s, pos + 4, 2, p.minute)) {
    return false;
  }
  pos += 6;
  if (pos >= s.size()) return true;
  if (s[pos] != ':' || !IsoDigits(s, pos + 1, 2, p.second)) return false;
  pos += 3;
  return pos >= s.size() || ReadIsoFraction(s, pos, p);
}

}  // namespace

std::optional<Date> ParseDateText(TextView input) {
  Text t = Trim(input);
  if (t.empty()) return std::nullopt;
  std::vector<Token> tk = Tokenise(t);
  DateParts p;
  if (ReadTimeAlone(tk, p)) return MakeDate(p);
  size_t i = 0;
  const std::vector<Token> parts = ReadDateParts(tk, i);
  if (parts.size() < 2) return std::nullopt;
  if (!ReadDayMonthYear(parts, Regional().order, p)) return std::nullopt;
  // The optional time part.
  while (i < tk.size() && tk[i].kind == Token::Sep && (tk[i].text == u" " || tk[i].text == u",")) ++i;
  if (i < tk.size() && tk[i].kind == Token::Word && tk[i].text == u"t") ++i;
  if (i < tk.size()) {
    if (!ReadTime(tk, i, p)) return std::nullopt;
    SkipSpaces(tk, i);
    if (i < tk.size()) return std::nullopt;
  }
  return MakeDate(p);
}

std::optional<Date> ParseIsoDate(std::string_view s) {
  DateParts p;
  if (!IsoDigits(s, 0, 4, p.year) || s.size() < 10 || s[4] != '-' || !IsoDigits(s, 5, 2, p.month) || s[7] != '-' ||
      !IsoDigits(s, 8, 2, p.day)) {
    return std::nullopt;
  }
  if (s.size() > 10 && !ReadIsoTime(s, p)) return std::nullopt;
  return MakeDate(p);
}

}  // namespace quillon
