// The render address of a report page instance: the render page, "?" and the query
// of the parameter values with their checksums (see report.h).
#include <chrono>

#include "core/md5.h"
#include "platform/hmac.h"
#include "report/report.h"
#include "report/report_procedures.h"

namespace quillon {

namespace {

// The null value a stored parameter may hold: no value is passed for it.
constexpr TextView kNullValue = u"[/NULL]";

bool IsPlainCode(int code) {
  return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
}

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }

// How long a render address is good for: the render page refuses it afterwards, so a
// copied address cannot show the page instance's values for ever.
constexpr std::chrono::seconds kRenderAddressLifetime{3600};

// The signature piece of the address: the report, the page instance, the expiry time
// (seconds since 1970) and the HMAC-SHA-256, under the key, of the query up to it.
Text Signature(const Text& query, int16_t report_ref, int16_t page_ref, const Text& key) {
  const auto expires = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch() + kRenderAddressLifetime)
                           .count();
  const Text signed_part = query + u"&PCheckSumReport=" + DecimalText(report_ref) + u"&PCheckSumPage=" +
                           DecimalText(page_ref) + u"&PCheckSumExpires=" + DecimalText(static_cast<int64_t>(expires));
  return signed_part + u"&PCheckSumSignature=" + FromUtf8(hmac::Sha256Hex(ToUtf8(key), ToUtf8(signed_part)));
}

}  // namespace

// Letters and digits stay, a space becomes "+", every other character "%" and its
// Windows-1252 code in upper-case hexadecimal without leading zeros ("%9" for a tab,
// "%2D" for a hyphen). Each character is replaced on its own, so one pass from the
// front gives what a walk from the end splicing in place gives.
//
// Two departures keep every address readable one way only: a code below 16 is written
// with two digits when a hexadecimal digit follows it ("%092" for a tab before a 2,
// never "%92"), and a character the code page cannot hold is written "%u" and its four
// hexadecimal digits (UTF-16), as the request readers of the platform decode it, rather
// than as the "?" the code page would make of it.
Text Report::URLEncode(TextView text) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  Text out;
  out.reserve(text.size() * 3);
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const int code = AnsiCode(c);
    if (IsPlainCode(code)) {
      out.push_back(c);
    } else if (code == ' ') {
      out.push_back(u'+');
    } else if (code == '?' && c != u'?') {
      out += u"%u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 15]);
    } else {
      out.push_back(u'%');
      const bool digit_follows = i + 1 < text.size() && IsPlainCode(AnsiCode(text[i + 1])) && IsHexDigit(text[i + 1]);
      if (code >= 16 || digit_follows) out.push_back(kHex[code >> 4]);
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
      if (value == kNullValue) {
        // A null value passes no value, but its position is there: its checksum is the
        // digest of the null marker, so a position cannot be left out unnoticed.
        if (i > 1) query += u'&';
        query += u"PCheckSum" + DecimalText(i) + u"=" + Md5Hex(value + theGlobalHashKey);
        continue;
      }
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
  return render_page_ + u"?" + Signature(query, report_ref_, chosen, theGlobalHashKey);
}

}  // namespace quillon
