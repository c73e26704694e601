// Dates written as text: the regional short date and long time, the general date,
// and the ISO form the database layer writes.
#include "core/regional.h"

#include <cstdio>

namespace quillon {

namespace {

Text Pad2(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return Ascii(buf);
}

}  // namespace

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

Text LongTimeText(Date date) {
  const RegionalSettings& r = Regional();
  DateParts p = SplitDate(date);
  if (r.twelve_hour) {
    int h = p.hour % 12 == 0 ? 12 : p.hour % 12;
    return DecimalText(h) + u":" + Pad2(p.minute) + u":" + Pad2(p.second) + (p.hour < 12 ? u" AM" : u" PM");
  }
  return Pad2(p.hour) + u":" + Pad2(p.minute) + u":" + Pad2(p.second);
}

Text GeneralDateText(Date date) {
  DateParts p = SplitDate(date);
  bool midnight = p.hour == 0 && p.minute == 0 && p.second == 0;
  bool zero_day = p.year == 1899 && p.month == 12 && p.day == 30;
  if (midnight) return ShortDateText(date);
  if (zero_day) return LongTimeText(date);
  return ShortDateText(date) + u" " + LongTimeText(date);
}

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

}  // namespace quillon
