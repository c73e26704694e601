// What the fuzz targets share: texts taken from the fuzzer's bytes, and a check that
// stops the run with a message when a property does not hold.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/text.h"

namespace quillon::fuzz {

// Aborts with the message (libFuzzer keeps the input that did it).
[[noreturn]] inline void Fail(const char* what, const std::string& detail = std::string()) {
  std::fprintf(stderr, "property failed: %s\n%s\n", what, detail.c_str());
  std::abort();
}

#define QUILLON_FUZZ_CHECK(condition, detail)                    \
  do {                                                           \
    if (!(condition)) ::quillon::fuzz::Fail(#condition, detail); \
  } while (0)

// A text from the input: read as UTF-8 (the usual case, so the fuzzer reaches the
// parsers' ASCII syntax) or, when the first byte says so, as raw UTF-16 code units
// (NULs, lone surrogates and characters outside the BMP included).
inline Text TakeText(FuzzedDataProvider& in, size_t max_bytes) {
  const bool units = in.ConsumeBool();
  std::string bytes = in.ConsumeRandomLengthString(max_bytes);
  if (!units) return FromUtf8(bytes);
  Text t;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    t.push_back(
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return t;
}

// The rest of the input as a text.
inline Text TakeRest(FuzzedDataProvider& in) {
  const bool units = in.ConsumeBool();
  std::string bytes = in.ConsumeRemainingBytesAsString();
  if (!units) return FromUtf8(bytes);
  Text t;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    t.push_back(
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return t;
}

// Printable form of a text for a failure message.
inline std::string Show(TextView t) { return ToUtf8(t); }

}  // namespace quillon::fuzz
