// WordDoc (quillon.WordDoc): a word-processing document made from a template, its
// bookmarks filled with values, and a member's CPD statement written into it.
//
//   - SetOptions opens a new document based on a template (.dotx or .docx);
//     AddBookmarkField puts a value into a bookmark; ClearOptions protects the
//     document, saves it as .docx and releases it. A failed save is reported to the
//     operator in the system log ("Word Error: <number>") and gives False.
//   - AddSqlBookMark stores up to 11 statements; each fills the bookmarks named like
//     the columns of its first row (a column whose name contains "Address" holds a
//     location reference, written as the location's address, one part a line). The
//     statements are the caller's own SQL and run as they stand: that is the feature,
//     so they must come from the site's own code, never from a visitor.
//   - GenerateCPDDocument does the whole run: open, the statements, the CPD statement
//     of programme IndProgrammeRef at the bookmark "CPDStatement" (for each period a
//     header table of name, dates, value and grade, then a table of its courses), and
//     save. It never raises: a failure gives False with ErrNo and ErrDesc set, and
//     the document of a failed run is released unsaved.
//   - ReturnAddress gives a location's postal address as text.
//
// Every database read opens its own connection with DNSConnectionString (not the
// thread's session connection).
//
// The document is made by the engine of platform/docx; no word processor runs.
// Thread safety: an object is used by one thread at a time; objects on different
// threads share nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/variant.h"

namespace quillon {

namespace docx {
class Document;
}  // namespace docx

class WordDoc : public Object {
 public:
  WordDoc();
  ~WordDoc() override;

  Text DNSConnectionString;
  int32_t IndProgrammeRef = 0;
  int16_t WordTableFormat = 0;
  Text ErrNo;
  Text ErrDesc;

  Boolean SetOptions(Text& templateName);
  Boolean AddBookmarkField(Text& bookName, Text& bookValue);
  void AddSqlBookMark(Text& sqlStatement);
  Variant ReturnAddress(int32_t& LocationRef, Text& AddressDeliminator, Text& connectionString);
  Boolean ClearOptions(Text& saveName, uint8_t& protectDoc);
  Boolean GenerateCPDDocument(Text& templateName, Text& saveName, Text& connectionString, uint8_t& protectDoc);

  // The number of bookmark statements that can be stored.
  static constexpr int kBookmarkSlots = 11;

 private:
  void RunSqlBookMarks();
  void FillSqlBookMark(const Text& sql, const Text& connectionString, const std::vector<Variant>& parameters = {});
  bool BuildCPDStatement();
  docx::Document& OpenDocument();

  std::unique_ptr<docx::Document> document_;
  std::array<Text, kBookmarkSlots> statements_;
  int16_t statement_count_ = 0;
};

}  // namespace quillon
