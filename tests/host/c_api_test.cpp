/*
 * Drives the C interface from the caller's side, mostly against a small probe class registered
 * here whose methods echo, measure, fail or run out of memory on demand. A call goes in as
 * variants, by name or by identifier, and comes back as a return code, a result variant, rewritten
 * arguments and an error record. The fixture owns one probe and the variants of one call and
 * releases them after each test. The tests fix what crosses the boundary: whole texts, date
 * limits, error numbers, and who owns which memory.
 */
#include "quillon/quillon.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "general/diagnostics.h"
#include "general/session_state.h"
#include "host/registry.h"

namespace quillon::host {
namespace {

// A class of the tests' own, for what crosses the C interface.
class CProbe : public Object {
 public:
  Text Echo(Text& text) { return text; }
  // Counts UTF-16 units, so a character outside the basic plane counts as two.
  int32_t Length(Text& text) { return static_cast<int32_t>(text.size()); }
  // Throws something other than the library's own Error, so the C interface has to translate it.
  void Exhaust() { throw std::bad_alloc(); }
  // Writes both reference parameters before it throws, which lets a caller see whether write-back
  // survives a failure.
  void FillThenFail(Text& out, int32_t& count) {
    out = u"written";
    count = 3;
    throw Error(errors::kInvalidProcedureCall, u"failed after writing");
  }
  Date Given(Date& d) { return d; }
};

// The initialiser runs before main starts the tests, so the name is known by the time SetUp
// creates a probe.
const bool kCProbeRegistered = [] {
  Define<CProbe>(Registry::Instance(), "quillon.test.CProbe")
      .Method("Echo", &CProbe::Echo, 1)
      .Method("Length", &CProbe::Length, 1)
      .Method("Exhaust", &CProbe::Exhaust)
      .Method("FillThenFail", &CProbe::FillThenFail)
      .Method("Given", &CProbe::Given, 1);
  return true;
}();

// An object of the probe and the variants of one call, released at the end.
class CCall : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(quillon_create("quillon.test.CProbe", &probe_, &err_), 0); }
  // Runs after a failed assertion too, so tests need not release what they put in the fixture's
  // variants.
  void TearDown() override {
    for (auto& v : args_) quillon_variant_clear(&v);
    quillon_variant_clear(&result_);
    quillon_error_clear(&err_);
    quillon_release(probe_);
  }
  int Invoke(const char* member, int count) {
    // Drops the previous call's error first, so that err_ describes this call alone.
    quillon_error_clear(&err_);
    return quillon_invoke(probe_, member, QUILLON_METHOD, args_, count, &result_, &err_);
  }
  // Builds the string from pointer and length, since stopping at the first NUL would hide a text
  // cut short.
  std::string ResultBytes() const {
    size_t n = 0;
    const char* text = quillon_variant_get_text(&result_, &n);
    return text != nullptr ? std::string(text, n) : std::string("(not a text)");
  }

  // All start zeroed, so TearDown can clear the ones a test never fills.
  quillon_object* probe_ = nullptr;
  quillon_variant args_[2] = {};
  quillon_variant result_ = {};
  quillon_error err_ = {};
};

TEST_F(CCall, TextsKeepTheirNulsBothWays) {
  ASSERT_EQ(quillon_variant_set_text(&args_[0], "a\0b", 3), 0);
  ASSERT_EQ(Invoke("Length", 1), 0);
  // 3 and not 1: the length came across with the text instead of being measured up to the NUL.
  EXPECT_EQ(result_.value.integer, 3);
  ASSERT_EQ(Invoke("Echo", 1), 0);
  EXPECT_EQ(result_.type, QUILLON_STRING);
  EXPECT_EQ(result_.length, 3);
  EXPECT_EQ(ResultBytes(), std::string("a\0b", 3));
  EXPECT_EQ(result_.value.text[3], '\0');  // still NUL-terminated for plain C readers
  // A variant filled by hand with no length ends at its first NUL, as before.
  quillon_variant_clear(&args_[0]);
  args_[0].type = QUILLON_STRING;
  // Comes from malloc because the variant owns its text and TearDown clears it; a literal or a
  // local array could not be released.
  args_[0].value.text = static_cast<char*>(std::malloc(4));
  // The literal is exactly four bytes: x, y, the written NUL and the implicit one.
  std::memcpy(args_[0].value.text, "xy\0", 4);
  ASSERT_EQ(Invoke("Length", 1), 0);
  EXPECT_EQ(result_.value.integer, 2);
  // Copies keep the whole text.
  quillon_variant copy;
  quillon_variant_init(&copy);
  quillon_variant_set_text(&args_[1], "p\0q", 3);
  ASSERT_EQ(quillon_variant_copy(&copy, &args_[1]), 0);
  size_t n = 0;
  EXPECT_EQ(std::string(quillon_variant_get_text(&copy, &n), 3), std::string("p\0q", 3));
  EXPECT_EQ(n, 3u);
  // A local variant is outside TearDown's reach and has to be cleared here.
  quillon_variant_clear(&copy);
}

TEST_F(CCall, Utf16CrossesWholeWithLoneUnitsAndAstralCharacters) {
  // 0xD83D and 0xDE00 form one pair; 0xD800 and 0xDC01 are halves without a partner. A strict
  // UTF-8 conversion would reject or replace those two.
  const char16_t given[] = {u'a', 0, 0xD83D, 0xDE00, 0xD800, u'z', 0xDC01};
  const size_t count = sizeof given / sizeof given[0];
  ASSERT_EQ(quillon_variant_set_text16(&args_[0], reinterpret_cast<const uint16_t*>(given), count), 0);
  ASSERT_EQ(Invoke("Length", 1), 0);
  // Seven units, although the pair makes one character.
  EXPECT_EQ(result_.value.integer, static_cast<int64_t>(count));
  ASSERT_EQ(Invoke("Echo", 1), 0);
  uint16_t back[16] = {};
  ASSERT_EQ(quillon_variant_get_text16(&result_, back, 16), static_cast<ptrdiff_t>(count));
  EXPECT_EQ(Text(reinterpret_cast<const char16_t*>(back), count), Text(given, count));
  // The bytes are UTF-8, with the lone units in their own three-byte forms.
  EXPECT_EQ(ResultBytes(), std::string("a\0\xF0\x9F\x98\x80\xED\xA0\x80z\xED\xB0\x81", 13));
  // A short buffer gets what fits and the whole length.
  EXPECT_EQ(quillon_variant_get_text16(&result_, back, 2), static_cast<ptrdiff_t>(count));
  // No buffer at all is allowed with a capacity of 0, so a caller can ask for the length first and
  // then allocate.
  EXPECT_EQ(quillon_variant_get_text16(&result_, nullptr, 0), static_cast<ptrdiff_t>(count));
  // -1 keeps a variant that holds no text apart from an empty text, whose length is 0.
  EXPECT_EQ(quillon_variant_get_text16(&args_[1], back, 16), -1);  // not a text
  // Negative lengths end at the first 0 unit.
  ASSERT_EQ(quillon_variant_set_text16(&args_[0], reinterpret_cast<const uint16_t*>(u"ab\0c"), -1), 0);
  ASSERT_EQ(Invoke("Length", 1), 0);
  EXPECT_EQ(result_.value.integer, 2);
}

TEST_F(CCall, DatesOutsideTheCalendarAreAnOverflow) {
  // The last two values lie one day outside each end: 2958465 is 31 December 9999 and -657434 is 1
  // January 100. The first two are far too large for any day count.
  for (double serial : {1e300, -1e300, 2958466.0, -657435.0}) {
    args_[0].type = QUILLON_DATE;
    args_[0].value.real = serial;
    EXPECT_NE(Invoke("Given", 1), 0) << serial;
    EXPECT_EQ(err_.number, errors::kOverflow) << serial;
  }
  // Noon on the last day: the fraction must not push it over the limit. The type is still the date
  // set in the loop.
  args_[0].value.real = 2958465.5;
  ASSERT_EQ(Invoke("Given", 1), 0);
  EXPECT_EQ(result_.type, QUILLON_DATE);
  EXPECT_EQ(result_.value.real, 2958465.5);
}

TEST_F(CCall, ArgumentsWrittenBeforeAFailureReachTheCaller) {
  quillon_variant_set_text(&args_[0], "before", -1);
  args_[1].type = QUILLON_LONG;
  args_[1].value.integer = 0;
  // A non-zero return means failure; the arguments are then compared with what the probe wrote
  // before throwing.
  ASSERT_NE(Invoke("FillThenFail", 2), 0);
  EXPECT_EQ(err_.number, errors::kInvalidProcedureCall);
  EXPECT_STREQ(err_.description, "failed after writing");
  EXPECT_STREQ(quillon_variant_get_text(&args_[0], nullptr), "written");
  EXPECT_EQ(args_[1].type, QUILLON_LONG);
  EXPECT_EQ(args_[1].value.integer, 3);
}

// Out of memory is one number whether the C interface or a debug trap reports it.
TEST_F(CCall, OutOfMemoryMapsAsTheDebugTrapMapsIt) {
  ASSERT_NE(Invoke("Exhaust", 0), 0);
  const int32_t through_c = err_.number;
  int32_t trapped = 0;
  // Turned off again below, because the session state outlives this test and a trap left on would
  // change how later failures surface.
  Session().DebugMode = kTrue;
  RunWithDebugTrap([] { throw std::bad_alloc(); }, [&](const Error& e) { trapped = e.number(); });
  Session().DebugMode = kFalse;
  EXPECT_EQ(through_c, errors::kOutOfMemory);
  EXPECT_EQ(trapped, through_c);
}

// By identifier a call gives what it gives by name: results, write-back (after a
// failure too) and the errors of a member the object lacks.
TEST_F(CCall, IdentifiersCallAsNamesDo) {
  int32_t echo = 0, fill = 0, same = 0;
  ASSERT_EQ(quillon_member_id(probe_, "Echo", &echo, &err_), 0);
  // Names match in any case, so both spellings must give one identifier.
  ASSERT_EQ(quillon_member_id(probe_, "ECHO", &same, &err_), 0);
  ASSERT_EQ(quillon_member_id(probe_, "FillThenFail", &fill, &err_), 0);
  // 0 is kept for "no such member", as the check on missing below shows.
  EXPECT_NE(echo, 0);
  EXPECT_EQ(same, echo);
  EXPECT_NE(fill, echo);

  // Five bytes: a, a NUL and the three of the euro sign.
  quillon_variant_set_text(&args_[0], "a\0\xE2\x82\xAC", 5);
  ASSERT_EQ(quillon_invoke_id(probe_, echo, QUILLON_METHOD, args_, 1, &result_, &err_), 0);
  EXPECT_EQ(ResultBytes(), std::string("a\0\xE2\x82\xAC", 5));

  quillon_variant_set_text(&args_[0], "before", -1);
  args_[1].type = QUILLON_LONG;
  args_[1].value.integer = 0;
  ASSERT_NE(quillon_invoke_id(probe_, fill, QUILLON_METHOD, args_, 2, &result_, &err_), 0);
  EXPECT_EQ(err_.number, errors::kInvalidProcedureCall);
  EXPECT_STREQ(quillon_variant_get_text(&args_[0], nullptr), "written");
  EXPECT_EQ(args_[1].value.integer, 3);

  // A member the object lacks: the same error by name and when asking its identifier.
  int32_t missing = 7;
  ASSERT_NE(quillon_member_id(probe_, "Missing", &missing, &err_), 0);
  // It started as 7, so the 0 shows that a failed lookup overwrites the output.
  EXPECT_EQ(missing, 0);
  // Copied because the next Invoke clears err_ and the description with it.
  const std::string by_id(err_.description);
  ASSERT_NE(Invoke("Missing", 0), 0);
  EXPECT_EQ(err_.number, errors::kMemberNotFound);
  EXPECT_EQ(by_id, err_.description);
  // A kind the member lacks: the same error as by name.
  ASSERT_NE(quillon_invoke_id(probe_, echo, QUILLON_PROPERTY_PUT, args_, 1, &result_, &err_), 0);
  EXPECT_EQ(err_.number, errors::kMemberNotFound);
  // Only a number was passed, yet the message has the member's name, found back from the
  // identifier.
  EXPECT_STREQ(err_.description, "Object doesn't support this property or method: Echo");
}

TEST_F(CCall, IdentifiersOfAnotherClassOrNoneAreRefused) {
  quillon_object* helper = nullptr;
  ASSERT_EQ(quillon_create("quillon.Helper", &helper, &err_), 0);
  int32_t friendly = 0, echo = 0;
  ASSERT_EQ(quillon_member_id(helper, "returnSQLFriendlyString", &friendly, &err_), 0);
  ASSERT_EQ(quillon_member_id(probe_, "Echo", &echo, &err_), 0);
  quillon_variant_set_text(&args_[0], "it's", -1);
  // One identifier of another class, one past the probe's own, then zero, a negative and the
  // largest value. None leads to a name, so the message ends without one.
  for (int32_t id : {friendly, echo + 1000, 0, -1, INT32_MAX}) {
    EXPECT_NE(quillon_invoke_id(probe_, id, QUILLON_METHOD, args_, 1, &result_, &err_), 0) << id;
    EXPECT_EQ(err_.number, errors::kMemberNotFound) << id;
    EXPECT_STREQ(err_.description, "Object doesn't support this property or method") << id;
  }
  EXPECT_STREQ(quillon_variant_get_text(&args_[0], nullptr), "it's");  // untouched
  // The same identifier works on its own class, so the refusal above was about the object and not
  // the number.
  ASSERT_EQ(quillon_invoke_id(helper, friendly, QUILLON_METHOD, args_, 1, &result_, &err_), 0);
  EXPECT_EQ(ResultBytes(), "it''s");
  // A null object is reported as an error of its own, not as a missing member.
  EXPECT_NE(quillon_invoke_id(nullptr, friendly, QUILLON_METHOD, args_, 1, &result_, &err_), 0);
  EXPECT_EQ(err_.number, errors::kObjectVariableNotSet);
  quillon_release(helper);
}

// The borrowing entry reads the caller's texts in place and gives its own back from
// the thread's store: nothing of the caller's is freed or changed.
TEST_F(CCall, BorrowedArgumentsStayTheCallers) {
  int32_t fill = 0, echo = 0;
  ASSERT_EQ(quillon_member_id(probe_, "FillThenFail", &fill, &err_), 0);
  ASSERT_EQ(quillon_member_id(probe_, "Echo", &echo, &err_), 0);
  char mine[] = "mine\0!";
  // Locals and not args_: TearDown would try to release text that points into the array on the
  // stack.
  quillon_variant borrowed[2] = {};
  borrowed[0].type = QUILLON_STRING;
  // Needed because of the NUL at index 4; without a length the text would end there as "mine".
  borrowed[0].length = 6;
  borrowed[0].value.text = mine;
  quillon_variant result = {};
  ASSERT_EQ(quillon_invoke_id_borrowed(probe_, echo, QUILLON_METHOD, borrowed, 1, &result, &err_), 0);
  EXPECT_EQ(std::string(result.value.text, static_cast<size_t>(result.length)), std::string("mine\0!", 6));
  // Compares addresses, not contents: the variant must still point at the caller's array.
  EXPECT_EQ(borrowed[0].value.text, mine);  // unchanged: still the caller's

  borrowed[1].type = QUILLON_LONG;
  ASSERT_NE(quillon_invoke_id_borrowed(probe_, fill, QUILLON_METHOD, borrowed, 2, &result, &err_), 0);
  EXPECT_EQ(err_.number, errors::kInvalidProcedureCall);
  ASSERT_EQ(borrowed[0].type, QUILLON_STRING);
  // The written text lies in other storage and only the variant's pointer has moved; the check on
  // mine below shows the array itself kept its bytes.
  EXPECT_NE(borrowed[0].value.text, mine);
  EXPECT_EQ(std::string(borrowed[0].value.text, static_cast<size_t>(borrowed[0].length)), "written");
  EXPECT_EQ(borrowed[1].value.integer, 3);
  EXPECT_EQ(std::string(mine, 6), std::string("mine\0!", 6));
  // A text the store gave back can be passed to the next call.
  ASSERT_EQ(quillon_invoke_id_borrowed(probe_, echo, QUILLON_METHOD, borrowed, 1, &result, &err_), 0);
  EXPECT_EQ(std::string(result.value.text, static_cast<size_t>(result.length)), "written");
}

TEST(CInterface, ConvertsInPlaceAndLeavesTheTargetAsItWasOnAFailure) {
  quillon_error err = {0, nullptr, nullptr};
  quillon_variant v;
  quillon_variant_init(&v);
  ASSERT_EQ(quillon_variant_set_text(&v, " 42 ", -1), 0);
  // Source and target are the same variant, so the number must be worked out before the old text
  // is let go.
  ASSERT_EQ(quillon_variant_convert(&v, QUILLON_LONG, &v, &err), 0);  // the text is released
  EXPECT_EQ(v.type, QUILLON_LONG);
  EXPECT_EQ(v.value.integer, 42);

  quillon_variant text;
  quillon_variant_init(&text);
  ASSERT_EQ(quillon_variant_set_text(&text, "forty-two", -1), 0);
  EXPECT_NE(quillon_variant_convert(&text, QUILLON_DOUBLE, &v, &err), 0);
  EXPECT_EQ(err.number, 13);
  // v still holds the 42 of the first conversion; a failed one must not clear its target
  // beforehand.
  EXPECT_EQ(v.type, QUILLON_LONG);  // untouched
  quillon_error_clear(&err);
  EXPECT_NE(quillon_variant_convert(&text, QUILLON_OBJECT, &v, &err), 0);  // no conversion to an object
  EXPECT_EQ(err.number, 5);
  quillon_error_clear(&err);
  quillon_variant_clear(&text);
  quillon_variant_clear(&v);
}

TEST(CInterface, CreatesInvokesAndReportsErrors) {
  quillon_object* helper = nullptr;
  quillon_error err{};
  ASSERT_EQ(quillon_create("quillon.Helper", &helper, &err), 0);
  quillon_variant arg, result;
  quillon_variant_init(&arg);
  quillon_variant_init(&result);
  quillon_variant_set_text(&arg, "O'Brien \xE2\x82\xAC", -1);
  ASSERT_EQ(quillon_invoke(helper, "returnSQLFriendlyString", QUILLON_METHOD, &arg, 1, &result, &err), 0);
  ASSERT_EQ(result.type, QUILLON_STRING);
  EXPECT_STREQ(result.value.text, "O''Brien \xE2\x82\xAC");
  EXPECT_STREQ(quillon_prog_id(helper), "quillon.Helper");
  // Equality, not a bit test: the member is a method and nothing else.
  EXPECT_EQ(quillon_member_kinds(helper, "RETURNSQLFRIENDLYSTRING"), QUILLON_METHOD);

  EXPECT_NE(quillon_invoke(helper, "missing", QUILLON_METHOD, nullptr, 0, &result, &err), 0);
  EXPECT_EQ(err.number, 438);
  EXPECT_NE(std::string(err.description).find("missing"), std::string::npos);
  quillon_error_clear(&err);

  // A deliberately bad pointer that is never followed; it shows that a failed create sets the
  // output to null.
  quillon_object* nothing = reinterpret_cast<quillon_object*>(0x1);
  EXPECT_NE(quillon_create("no.such.class", &nothing, &err), 0);
  EXPECT_EQ(nothing, nullptr);
  EXPECT_EQ(err.number, 429);
  quillon_error_clear(&err);

  // Objects travel inside variants: a dictionary handed to another call.
  quillon_object* dict = nullptr;
  ASSERT_EQ(quillon_create("CaprockDCT.Dictionary", &dict, &err), 0);
  quillon_variant kv[2];
  quillon_variant_init(&kv[0]);
  quillon_variant_init(&kv[1]);
  quillon_variant_set_text(&kv[0], "key", -1);
  kv[1].type = QUILLON_LONG;
  kv[1].value.integer = 5;
  // A null result is allowed when the caller doesn't want the value.
  ASSERT_EQ(quillon_invoke(dict, "Add", QUILLON_METHOD, kv, 2, nullptr, &err), 0);
  // The same variants are passed again, so the first call left them filled; the key now exists and
  // the second Add is refused.
  EXPECT_NE(quillon_invoke(dict, "Add", QUILLON_METHOD, kv, 2, nullptr, &err), 0);
  EXPECT_EQ(err.number, 457);
  quillon_error_clear(&err);
  // A count of 1 passes the key alone and leaves the value in kv[1] out of the call.
  ASSERT_EQ(quillon_invoke(dict, "Item", QUILLON_PROPERTY_GET, kv, 1, &result, &err), 0);
  EXPECT_EQ(result.type, QUILLON_LONG);
  EXPECT_EQ(result.value.integer, 5);

  quillon_variant_clear(&kv[0]);
  quillon_variant_clear(&kv[1]);
  quillon_variant_clear(&arg);
  quillon_variant_clear(&result);
  quillon_release(dict);
  quillon_release(helper);
}

}  // namespace
}  // namespace quillon::host
