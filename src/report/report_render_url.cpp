// The render address of a report page instance: the render page, "?" and the query
// of the parameter values with their checksums (see report.h).
#include "core/md5.h"
#include "report/report.h"
#include "report/report_procedures.h"

namespace quillon {

namespace {

// The null value a stored parameter may hold: no value is passed for it.
constexpr TextView kNullValue = u"[/NULL]";

bool IsPlainCode(int code) {
  return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
}

}  // namespace

// Letters and digits stay, a space becomes "+", every other character "%" and its
// Windows-1252 code in upper-case hexadecimal without leading zeros ("%9" for a tab,
// "%2D" for a hyphen). Each character is replaced on its own, so one pass from the
// front gives what a walk from the end splicing in place gives.
Text Report::URLEncode(TextView text) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  Text out;
  out.reserve(text.size() * 3);
  for (char16_t c : text) {
    const int code = AnsiCode(c);
    if (IsPlainCode(code)) {
      out.push_back(c);
    } else if (code == ' ') {
      out.push_back(u'+');
    } else {
      out.push_back(u'%');
      if (code >= 16) out.push_back(kHex[code >> 4]);
      out.push_back(kHex[code & 15]);
    }
  }
  return out;
}

Text Report::BuildDateCheckSum(Date date, int16_t position, const Text& passName, const Text& key) {
  const DateParts parts = SplitDate(date);
  const Text i = DecimalText(position);
  Text out;
  const std::pair<char16_t, int> pieces[] = {{u'D', parts.day}, {u'M', parts.month}, {u'Y', parts.year}};
  for (const auto& [letter, number] : pieces) {
    const Text value = DecimalText(number);
    out += u"&" + passName + letter + u"=" + URLEncode(value);
    out += u"&PCheckSum" + i + letter + u"=" + Md5Hex(value + key);
  }
  out += u"&PCheckSumDateCheck" + i + u"=Y";
  return out;
}

Text Report::ReportRenderURL(const Text& theGlobalHashKey, int16_t ReportPageInstanceRef) const {
  const int16_t chosen = ReportPageInstanceRef != 0 ? ReportPageInstanceRef : current_page_instance_ref_;
  const ReportPageInstance& page = *page_instances_.Item(report::KeyOf(chosen));
  const ReportParameterSet& set = *page.ParameterSet();
  const int16_t count = set.ParameterCount();

  Text query;
  for (int16_t i = 1; i <= count; ++i) {
    const std::shared_ptr<ReportParameter> item = set.Item(Variant(i));
    const Variant stored = item->ParameterValue();
    Text value;
    if (page.CheckInstanceTempParameterExists(stored).IsTrue()) {
      value = page.PageInstanceTempParameterItem(stored)->ParameterValue;
    } else if (const Variant name(item->ParameterDefName());
               page.CheckInstanceUserDefinedParameterExists(name).IsTrue()) {
      value = page.PageInstanceUserDefinedParameterItem(name)->ParameterValue;
    } else {
      value = stored.text();
      // A null value contributes nothing at its position; ParamCount still counts it.
      if (value == kNullValue) continue;
    }
    const Text& pass_name = item->ParameterDefPassName;
    const Text position = DecimalText(i);
    if (i > 1) query += u'&';
    query += pass_name + u"=" + URLEncode(value);
    query += u"&PCheckSum" + position + u"=" + Md5Hex(value + theGlobalHashKey);
    if (item->ParameterDataType == rpdtDateTime || item->ParameterDataType == rpdtDate) {
      if (std::optional<Date> date = ParseDateText(value)) {
        query += BuildDateCheckSum(*date, i, pass_name, theGlobalHashKey);
      }
    }
  }
  query += u"&ParamCount=" + DecimalText(count);
  return render_page_ + u"?" + query;
}

}  // namespace quillon
