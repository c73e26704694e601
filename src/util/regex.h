// RegEx (quillon.RegEx): whether a text matches a regular expression, for pages that
// check the shape of form values.
//
// Patterns are ECMAScript-style (the syntax of the scripting runtime's RegExp object)
// and run on PCRE2 in UTF mode with options close to ECMAScript: letter case ignored
// (Unicode case folding), \uhhhh and \u{h...} escapes, \xhh, '$' only at the very end,
// a back reference to an unset group matching the empty text, and the empty classes
// [] and [^]. A match anywhere in the text counts; a pattern must carry its own
// anchors to require a whole-text match.
//
// A hostile pattern cannot hang or crash the server: every match runs under a step
// limit, a backtracking depth limit and a memory limit, and a match that exceeds one
// raises error 5 instead of answering. A pattern PCRE2 rejects raises error 5017
// (syntax error in regular expression) with PCRE2's message and the character offset.
//
// No state; any number of objects on any threads.
#pragma once

#include <cstdint>

#include "general/variant.h"

namespace quillon {

class RegEx : public Object {
 public:
  // "1" when the pattern matches somewhere in the text, else "0".
  Variant TestRegExp(Text& sPattern, Text& sCheckMe);
};

// The runtime's number for a pattern it cannot read.
constexpr int32_t kRegExpSyntaxError = 5017;

// The limits every match runs under.
constexpr uint32_t kRegExpMatchLimit = 5'000'000;  // backtracking steps
constexpr uint32_t kRegExpDepthLimit = 100'000;    // nested backtracking points
constexpr uint32_t kRegExpHeapLimitKiB = 32 * 1024;

// True when the pattern matches somewhere in the text; errors as TestRegExp.
bool MatchesPattern(TextView pattern, TextView text);

}  // namespace quillon
