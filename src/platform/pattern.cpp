/*
 * Answers one question per call: both texts are converted to UTF-8, the pattern is compiled, and
 * one bounded search runs from the start of the text. Nothing is cached, so each call compiles its
 * pattern anew. Failures leave as exceptions, and the owning pointers release the PCRE2 objects on
 * those paths too.
 */
#include "platform/pattern.h"

// Must stand before the include: pcre2.h uses it to map the plain function names to the 8-bit
// library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <string>

#include "core/error.h"

namespace quillon::pattern {

namespace {

constexpr uint32_t kCompileOptions = PCRE2_UTF | PCRE2_CASELESS | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF |
                                     PCRE2_DOLLAR_ENDONLY | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_NEVER_BACKSLASH_C;
constexpr uint32_t kCompileExtraOptions = PCRE2_EXTRA_ALT_BSUX;

struct CompileContextFree {
  void operator()(pcre2_compile_context* p) const { pcre2_compile_context_free(p); }
};
struct CodeFree {
  void operator()(pcre2_code* p) const { pcre2_code_free(p); }
};
struct MatchContextFree {
  void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};

// Serves compile and match codes alike. The result is the message length, or negative for an
// unknown code or a short buffer.
Text Pcre2Message(int code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return u"PCRE2 error " + DecimalText(code);
  return FromUtf8(std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n)));
}

Error NoMemory() { return Error::InvalidProcedureCall(u"out of memory for the regular expression"); }

}  // namespace

bool Matches(TextView pattern, TextView text) {
  const std::string pattern8 = ToUtf8(pattern);
  const std::string text8 = ToUtf8(text);

  std::unique_ptr<pcre2_compile_context, CompileContextFree> compile_context(pcre2_compile_context_create(nullptr));
  if (!compile_context) throw NoMemory();
  pcre2_set_compile_extra_options(compile_context.get(), kCompileExtraOptions);

  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  std::unique_ptr<pcre2_code, CodeFree> code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern8.data()),
                                                           pattern8.size(), kCompileOptions, &error_code, &error_offset,
                                                           compile_context.get()));
  if (!code) {
    // PCRE2 counts bytes of UTF-8; the page counts characters of its text.
    const size_t offset = FromUtf8(std::string_view(pattern8).substr(0, error_offset)).size();
    // With "é(" and a byte offset of 3, the message says 2, since "é" takes two bytes.
    throw Error(kSyntaxError, u"Syntax error in regular expression: " + Pcre2Message(error_code) + u" at offset " +
                                  DecimalText(static_cast<int64_t>(offset)));
  }

  std::unique_ptr<pcre2_match_context, MatchContextFree> match_context(pcre2_match_context_create(nullptr));
  // One pair is enough because only the fact of a match is used, not the groups.
  std::unique_ptr<pcre2_match_data, MatchDataFree> match_data(pcre2_match_data_create(1, nullptr));
  if (!match_context || !match_data) throw NoMemory();
  pcre2_set_match_limit(match_context.get(), kMatchLimit);
  pcre2_set_depth_limit(match_context.get(), kDepthLimit);
  pcre2_set_heap_limit(match_context.get(), kHeapLimitKiB);

  const int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text8.data()), text8.size(), 0, 0,
                             match_data.get(), match_context.get());
  // Zero is also a match: "(a)" on "a" returns 0 because its group does not fit in the single
  // pair.
  if (rc >= 0) return true;
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  // A search stopped by a limit has settled nothing, so it must not be reported as false.
  throw Error::InvalidProcedureCall(u"the regular expression cannot be tested on this text: " + Pcre2Message(rc));
}

}  // namespace quillon::pattern
