// The site's finishing of form fragments and pages: any markup, however broken, is
// finished without a crash, and a text with no markup and no reference comes back as
// it is.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "site/fragment_finish.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string fragment = in.ConsumeRandomLengthString(4096);
  const std::string page = in.ConsumeRemainingBytesAsString();
  quillon::site::FragmentFinish finish;
  const std::string first = finish.Fragment(fragment);
  finish.Fragment(first);  // a second fragment of the same page: its ids numbered
  const std::string finished = quillon::site::FinishPage(page);
  if (page.find_first_of("<&") == std::string::npos) {
    if (finished != page) {
      std::fprintf(stderr, "property failed: a text without markup changed\n%s\n", page.c_str());
      std::abort();
    }
  }
  quillon::site::FinishPage(first + finished);
  return 0;
}
