// Connection strings: parsing never fails and keeps its offsets; what the quoting
// writes reads back as the same value without swallowing the entry after it; a
// string rebuilt from its entries reads back as the same entries; and no password
// entry keeps a value once hidden, under either reading of the string.
#include "fuzz_support.h"
#include "platform/db/connection_string.h"

using namespace quillon;
using db::ConnectionEntry;
using db::Quoting;

namespace {

void CheckOffsets(const Text& text, const std::vector<ConnectionEntry>& entries) {
  for (const auto& e : entries) {
    QUILLON_FUZZ_CHECK(e.begin <= e.value_begin && e.value_begin <= e.end && e.end <= text.size(), fuzz::Show(text));
    QUILLON_FUZZ_CHECK(e.raw == text.substr(e.begin, e.end - e.begin), fuzz::Show(text));
  }
}

void CheckQuoting(const Text& value) {
  const Text written = u"Key=" + db::QuoteConnectionValue(value) + u";After=1";
  for (Quoting q : {Quoting::kBracesAndQuotes, Quoting::kBracesOnly}) {
    const auto back = db::ParseConnectionString(written, q);
    QUILLON_FUZZ_CHECK(back.size() == 2 && back[0].key == u"Key" && back[0].value == value && back[1].key == u"After" &&
                           back[1].value == u"1",
                       fuzz::Show(written));
  }
}

void CheckHidden(const Text& text) {
  const Text hidden = db::WithoutPasswordValues(text);
  for (Quoting q : {Quoting::kBracesAndQuotes, Quoting::kBracesOnly}) {
    for (const auto& e : db::ParseConnectionString(hidden, q)) {
      QUILLON_FUZZ_CHECK(!db::IsPasswordKey(e.key) || e.value.empty(), fuzz::Show(text) + " -> " + fuzz::Show(hidden));
    }
  }
  QUILLON_FUZZ_CHECK(db::WithoutPasswordValues(hidden) == hidden, fuzz::Show(text));
  // A message quoting the string keeps none of its password values.
  const Text message = u"failed: " + text + u" (" + text + u")";
  const Text cleaned = db::WithoutPasswordsIn(message, text);
  for (Quoting q : {Quoting::kBracesAndQuotes, Quoting::kBracesOnly}) {
    for (const auto& e : db::ParseConnectionString(text, q)) {
      if (db::IsPasswordKey(e.key) && !e.value.empty()) {
        QUILLON_FUZZ_CHECK(!Contains(cleaned, e.value), fuzz::Show(text) + " -> " + fuzz::Show(cleaned));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const Text text = fuzz::TakeRest(in);

  const auto entries = db::ParseConnectionString(text);
  CheckOffsets(text, entries);
  CheckOffsets(text, db::ParseConnectionString(text, Quoting::kBracesOnly));

  CheckQuoting(text);
  Text rebuilt;
  for (const auto& e : entries) {
    CheckQuoting(e.value);
    rebuilt += e.key + u"=" + db::QuoteConnectionValue(e.value) + u";";
  }
  const auto again = db::ParseConnectionString(rebuilt);
  QUILLON_FUZZ_CHECK(again.size() == entries.size(), fuzz::Show(text) + " -> " + fuzz::Show(rebuilt));
  for (size_t i = 0; i < entries.size(); ++i) {
    QUILLON_FUZZ_CHECK(again[i].key == entries[i].key && again[i].value == entries[i].value,
                       fuzz::Show(text) + " -> " + fuzz::Show(rebuilt));
  }

  CheckHidden(text);
  return 0;
}
