// Patterns: whether a text matches a regular expression, on PCRE2.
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
// Thread safety: pure; any number of calls on any threads.
#pragma once

#include <cstdint>

#include "core/text.h"

namespace quillon::pattern {

// The runtime's number for a pattern it cannot read.
constexpr int32_t kSyntaxError = 5017;

// The limits every match runs under.
constexpr uint32_t kMatchLimit = 5'000'000;  // backtracking steps
constexpr uint32_t kDepthLimit = 100'000;    // nested backtracking points
constexpr uint32_t kHeapLimitKiB = 32 * 1024;

// True when the pattern matches somewhere in the text. A pattern PCRE2 rejects fails
// with kSyntaxError; a match that exceeds a limit fails with error 5.
bool Matches(TextView pattern, TextView text);

}  // namespace quillon::pattern
