// The render address of a page instance. Digests are the MD5 of the value followed by
// the key, written here as literals computed apart from the library (Python's hashlib
// over the low byte of each character).
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "platform/hmac.h"

#include "report/report.h"
#include "report/report_fixture.h"

namespace quillon {
namespace {

using testing::ExpectError;

const Text kKey = u"K3y";

// MD5 of the text followed by "K3y".
Text H(const Text& text) {
  static const std::map<Text, Text> digests = {
      {u"North East", u"5c648bbeb7bdc9ef29ee5a0509719b3f"},
      {u"05/01/2009", u"f7a928207011576fd7f5400ed0c40b51"},
      {u"5", u"9b7207e2290a22aca98e2a3eb7ad4a09"},
      {u"1", u"d720948201a91458a744edd85f2b3f6c"},
      {u"2009", u"4c1ed39a35bde3010a09d9e15f0887fc"},
      {u"Tom & Jerry", u"cb36261abf8aec0661fbccf664eef10a"},
      {u"a", u"a580d4a1ca14bb7354287334a845a948"},
      {u"c", u"a9794e99c72f7b3795748794bd5d23e0"},
      {u"South", u"2b9a4dea7703f46770b69f3a20fe59ef"},
      {u"West", u"400d97494591ea61c6f4069c72821c9e"},
      {u"soon", u"b97367425fd6c67ea76484a4f0ab37b9"},
      {u"05/01/2009 10:30:00", u"8c425a2b2004d525e7514ad7654b288d"},
      {u"\u00e9\u20ac", u"706fb1c8ab546313a83967742e99ce76"},
      {u"[/NULL]", u"f55a5afb53fef28d987bf5cf25b10771"},
      {u"Z\u00fcrich \u4e2d", u"6810990b2aba4ba1b5532324e98e3179"},
  };
  auto it = digests.find(text);
  if (it == digests.end()) ADD_FAILURE() << "no digest for " << ToUtf8(text);
  return it == digests.end() ? Text() : it->second;
}

// The date pieces of position i for the date 5 January 2009, pass name From.
Text DatePieces(const Text& i) {
  return u"&FromD=5&PCheckSum" + i + u"D=" + H(u"5") + u"&FromM=1&PCheckSum" + i + u"M=" + H(u"1") +
         u"&FromY=2009&PCheckSum" + i + u"Y=" + H(u"2009") + u"&PCheckSumDateCheck" + i + u"=Y";
}

// The address without its signature piece, which is checked here: report 1, the page
// instance, an expiry time an hour ahead, and the HMAC-SHA-256 under the key of the
// query before the signature.
Text Unsigned(const Text& url, int16_t page = 5) {
  const size_t query = url.find(u'?') + 1;
  const size_t tail = url.find(u"&PCheckSumReport=");
  const size_t signature = url.find(u"&PCheckSumSignature=");
  if (tail == Text::npos || signature == Text::npos) {
    ADD_FAILURE() << "no signature in " << ToUtf8(url);
    return url;
  }
  const Text fields = url.substr(tail, signature - tail);
  const Text prefix = u"&PCheckSumReport=1&PCheckSumPage=" + DecimalText(page) + u"&PCheckSumExpires=";
  EXPECT_EQ(fields.substr(0, prefix.size()), prefix) << ToUtf8(url);
  const int64_t expires = Variant(fields.substr(prefix.size())).ToLong();
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_GE(expires, now + 3600 - 5);
  EXPECT_LE(expires, now + 3600);
  EXPECT_EQ(ToUtf8(url.substr(signature + 20)),
            hmac::Sha256Hex(ToUtf8(kKey), ToUtf8(url.substr(query, signature - query))));
  return url.substr(0, tail);
}

class RenderAddress : public testing::ReportRows {
 protected:
  // Report 1 (render page render.asp), page instance 5, definitions in the order given.
  void Definitions(const std::vector<std::tuple<std::string, std::string, int>>& pass_value_type) {
    AddReport(1);
    AddPage(5, 1, "Page", 1);
    int ref = 1;
    for (const auto& [pass, value, type] : pass_value_type) {
      AddDefinition(ref, 1, pass + " name", pass, value, type, ref);
      ++ref;
    }
    report_.SetupReportToRender(1, 5);
  }
  ReportPageInstance& Page() { return *report_.CurrentPageInstance(); }
  Text Url() { return Unsigned(report_.ReportRenderURL(kKey)); }
  Report report_;
};

// Two positions: a text and a date read in the regional settings (5 January 2009).
TEST_F(RenderAddress, TheRegionAndFromExampleByteForByte) {
  Definitions({{"Region", "North East", 3}, {"From", "05/01/2009", 6}});
  EXPECT_EQ(Url(), u"render.asp?Region=North+East&PCheckSum1=" + H(u"North East") +
                       u"&From=05%2F01%2F2009&PCheckSum2=" + H(u"05/01/2009") + DatePieces(u"2") + u"&ParamCount=2");
  // The date pieces follow the regional reading of the date: month first in en-US.
  SetRegionalSettings("en-US");
  const Text us = Url();
  SetRegionalSettings("en-GB");
  EXPECT_NE(us.find(u"&FromD=1&PCheckSum2D=" + H(u"1") + u"&FromM=5&PCheckSum2M=" + H(u"5")), Text::npos) << ToUtf8(us);
}

TEST_F(RenderAddress, NoParameters) {
  Definitions({});
  EXPECT_EQ(Url(), u"render.asp?&ParamCount=0");
}

// A temporary parameter keyed by the stored value wins over a user-defined one keyed
// by the definition's name, which wins over the stored value; the digest is always the
// value's, once per position.
TEST_F(RenderAddress, OverridesReplaceValueAndDigest) {
  Definitions({{"Region", "North East", 3}});
  Page().AddUserDefinedParameter(u"REGION NAME", u"West");
  Page().AddTempParameter(u"north east", u"South");
  EXPECT_EQ(Url(), u"render.asp?Region=South&PCheckSum1=" + H(u"South") + u"&ParamCount=1");
  Page().RemoveTempParameter(Variant(u"North East"));
  EXPECT_EQ(Url(), u"render.asp?Region=West&PCheckSum1=" + H(u"West") + u"&ParamCount=1");
  Page().RemoveUserDefinedParameter(Variant(int16_t{1}));
  EXPECT_EQ(Url(), u"render.asp?Region=North+East&PCheckSum1=" + H(u"North East") + u"&ParamCount=1");
}

TEST_F(RenderAddress, ValuesAreEncodedDigestsAreOfThePlainValue) {
  Definitions({{"Who", "Tom & Jerry", 3}});
  EXPECT_EQ(Url(), u"render.asp?Who=Tom+%26+Jerry&PCheckSum1=" + H(u"Tom & Jerry") + u"&ParamCount=1");

  // Letters and digits stay, a space is "+", everything else its Windows-1252 code in hexadecimal.
  const std::pair<const char16_t*, const char16_t*> encodings[] = {
      {u"a-b", u"a%2Db"},
      {u"1/2", u"1%2F2"},
      {u"x.y_z~", u"x%2Ey%5Fz%7E"},
      {u"tab\there", u"tab%9here"},
      {u"caf\u00e9", u"caf%E9"},
      {u"\u20ac5", u"%805"},
      {u"A Z 09", u"A+Z+09"},
      {u"?", u"%3F"},
      // Read one way only: two digits where a hexadecimal digit follows a small code,
      // and what the code page cannot hold as its UTF-16 code.
      {u"tab\t2", u"tab%092"},
      {u"\x01"
       u"a\x01"
       u"g",
       u"%01a%1g"},
      {u"\u0141", u"%u0141"},
      {u"Z\u00fcrich \u4e2d", u"Z%FCrich+%u4E2D"},
      {u"\U0001F600", u"%uD83D%uDE00"},
  };
  for (const auto& [value, encoded] : encodings) {
    Page().AddTempParameter(u"Tom & Jerry", value);
    const Text url = Url();
    EXPECT_EQ(url.substr(0, url.find(u"&PCheckSum1=")), u"render.asp?Who=" + Text(encoded)) << ToUtf8(value);
  }
  // The digest takes the low byte of each character, not its code-page code.
  Page().AddTempParameter(u"Tom & Jerry", u"\u00e9\u20ac");
  EXPECT_EQ(Url(), u"render.asp?Who=%E9%80&PCheckSum1=" + H(u"\u00e9\u20ac") + u"&ParamCount=1");
  // A character outside it travels whole; the digest is the one the render page finds
  // from the decoded value.
  Page().AddTempParameter(u"Tom & Jerry", u"Z\u00fcrich \u4e2d");
  EXPECT_EQ(Url(), u"render.asp?Who=Z%FCrich+%u4E2D&PCheckSum1=" + H(u"Z\u00fcrich \u4e2d") + u"&ParamCount=1");
}

// Date pieces come with date types whose value is a date, and with nothing else.
TEST_F(RenderAddress, DatePiecesOnlyForDatesOfDateTypes) {
  Definitions({{"From", "soon", 6}, {"From", "05/01/2009", 3}, {"From", "05/01/2009 10:30:00", 2}});
  EXPECT_EQ(Url(), u"render.asp?From=soon&PCheckSum1=" + H(u"soon") + u"&From=05%2F01%2F2009&PCheckSum2=" +
                       H(u"05/01/2009") + u"&From=05%2F01%2F2009+10%3A30%3A00&PCheckSum3=" + H(u"05/01/2009 10:30:00") +
                       DatePieces(u"3") + u"&ParamCount=3");
}

// A stored "[/NULL]" passes no value, but its position carries the digest of the null
// marker; an override of it is a value like any other.
TEST_F(RenderAddress, NullValuesKeepTheirPosition) {
  Definitions({{"A", "a", 3}, {"B", "[/NULL]", 3}, {"C", "c", 3}});
  EXPECT_EQ(Url(), u"render.asp?A=a&PCheckSum1=" + H(u"a") + u"&PCheckSum2=" + H(u"[/NULL]") + u"&C=c&PCheckSum3=" +
                       H(u"c") + u"&ParamCount=3");
  Page().AddTempParameter(u"[/NULL]", u"West");
  EXPECT_EQ(Url(), u"render.asp?A=a&PCheckSum1=" + H(u"a") + u"&B=West&PCheckSum2=" + H(u"West") + u"&C=c&PCheckSum3=" +
                       H(u"c") + u"&ParamCount=3");

  Report first_null;
  db_.Exec(
      "UPDATE ReportParameterDefinition SET ParameterDefaultValue = '[/NULL]' WHERE "
      "ReportParameterDefinition_REF = 1");
  first_null.SetupReportToRender(1, 5);
  EXPECT_EQ(Unsigned(first_null.ReportRenderURL(kKey)), u"render.asp?PCheckSum1=" + H(u"[/NULL]") + u"&PCheckSum2=" +
                                                            H(u"[/NULL]") + u"&C=c&PCheckSum3=" + H(u"c") +
                                                            u"&ParamCount=3");
}

TEST_F(RenderAddress, ChoosingThePageInstance) {
  Definitions({{"A", "a", 3}});
  AddPage(6, 1, "Other", 2);
  AddSaved(6, 1, 60, "A", "c", 3);
  report_.SetupReportToRender(1, 5);
  EXPECT_EQ(Unsigned(report_.ReportRenderURL(kKey, 6), 6), u"render.asp?A=c&PCheckSum1=" + H(u"c") + u"&ParamCount=1");
  EXPECT_EQ(Unsigned(report_.ReportRenderURL(kKey, 0)), u"render.asp?A=a&PCheckSum1=" + H(u"a") + u"&ParamCount=1");
  EXPECT_EQ(ExpectError([&] { report_.ReportRenderURL(kKey, 7); }).number(), errors::kInvalidProcedureCall);

  report_.CurrentPageInstance()->ParameterSet()->Item(Variant(int16_t{1}))->SetParameterValue(Variant::Null());
  EXPECT_EQ(ExpectError([&] { report_.ReportRenderURL(kKey); }).number(), errors::kInvalidUseOfNull);
}

}  // namespace
}  // namespace quillon
