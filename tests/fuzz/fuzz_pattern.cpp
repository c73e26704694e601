// The pattern module: any pattern against any text answers, or fails with the syntax
// error or the limit error, within the match limits.
#include "core/error.h"
#include "fuzz_support.h"
#include "platform/pattern.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const Text pattern = fuzz::TakeText(in, 256);
  const Text text = fuzz::TakeRest(in);
  try {
    pattern::Matches(pattern, text);
  } catch (const Error& e) {
    QUILLON_FUZZ_CHECK(e.number() == pattern::kSyntaxError || e.number() == errors::kInvalidProcedureCall,
                       std::to_string(e.number()) + " " + fuzz::Show(e.description()));
  }
  return 0;
}
