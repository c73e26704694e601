/*
 * Fills a Word template with values read from the database, then saves and releases it.
 * GenerateCPDDocument drives the whole run: SetOptions loads the template, the queued statements
 * and the CPD statement fill it, and ClearOptions protects, saves and closes it. Query results
 * reach the document by column name, each column going to the bookmark of the same name. The steps
 * share the open document and DNSConnectionString, which keeps the last non-empty connection
 * string passed to any of them. Methods that write to the document fail with NoDocument unless
 * SetOptions has succeeded first.
 */
#include "worddoc/worddoc.h"

#include "general/database.h"
#include "platform/db/client.h"
#include "platform/docx/document.h"
#include "platform/system.h"
#include "platform/system_log.h"
#include "worddoc/cpd_statement.h"

namespace quillon {

namespace {

const Text kLineBreak = u"\r\n";

Error NoDocument() { return Error(errors::kObjectVariableNotSet, u"Object variable or With block variable not set"); }

}  // namespace

WordDoc::WordDoc() = default;
WordDoc::~WordDoc() = default;

docx::Document& WordDoc::OpenDocument() {
  if (!document_) throw NoDocument();
  return *document_;
}

Boolean WordDoc::SetOptions(Text& templateName) {
  // Released before the load, so if the template fails to open, later calls report no document
  // instead of writing into the previous one.
  document_.reset();
  document_ = docx::Document::FromTemplate(system::FilePath(templateName));
  return kTrue;
}

Boolean WordDoc::AddBookmarkField(Text& bookName, Text& bookValue) {
  docx::Document& d = OpenDocument();
  if (!d.BookmarkExists(bookName)) return kFalse;
  d.SetBookmarkText(bookName, bookValue);
  return kTrue;
}

void WordDoc::AddSqlBookMark(Text& sqlStatement) {
  // Checked before the write, so a full list stays unchanged when the error is thrown.
  if (statement_count_ >= kBookmarkSlots) throw Error::SubscriptOutOfRange();
  statements_[statement_count_] = sqlStatement;
  ++statement_count_;
}

// Joins the non-empty parts of one location, or gives the empty text when the reference has no
// row. With ", " as delimiter, number "12", first line "High St" and town "Leeds" build "12 High
// St, Leeds, ", and the final cut leaves "12 High St, Leeds".
Variant WordDoc::ReturnAddress(int32_t& LocationRef, Text& AddressDeliminator, Text& connectionString) {
  if (!connectionString.empty()) DNSConnectionString = connectionString;
  ConnectionLease connection(DNSConnectionString, LeaseUse::kRead);
  std::unique_ptr<db::Cursor> row = connection->Execute(
      u"SELECT building_number, building_name, address1, address2, address3, town, county, postcode, country FROM "
      u"location WHERE location_ref = ?",
      {Variant(LocationRef)});
  if (!row->Next()) return Variant(Text());
  const auto part = [&row](int index) {
    Variant v = row->Value(index);
    return v.IsNull() ? Text() : TrimLeft(v.ToText());
  };
  const Text& delimiter = AddressDeliminator;
  Text text;
  if (Text number = part(0); !number.empty()) text = number;
  if (Text name = part(1); !name.empty()) text += u" " + name;
  if (Text line = part(2); !line.empty()) {
    text += u" " + line + delimiter;
  } else if (!text.empty()) {
    // Without a first address line the building part still ends its own line.
    text += delimiter;
  }
  for (int index = 3; index <= 8; ++index) {
    if (Text p = part(index); !p.empty()) text += p + delimiter;
  }
  // With no building number the text starts with the space put before the name or first line.
  text = TrimLeft(text);
  if (!delimiter.empty() && text.size() >= delimiter.size() &&
      TextView(text).substr(text.size() - delimiter.size()) == delimiter) {
    text.resize(text.size() - delimiter.size());
  }
  return Variant(text);
}

Boolean WordDoc::ClearOptions(Text& saveName, uint8_t& protectDoc) {
  docx::Document& d = OpenDocument();
  // Outside the try: a failure here goes to the caller and leaves the document open, while a
  // failed save is logged and gives False.
  d.Protect(protectDoc);
  try {
    d.SaveAs(system::FilePath(saveName));
  } catch (...) {
    // Nobody waits at a server for a message box: the operator finds it in the log.
    Error e = CurrentExceptionAsError();
    system_log::WriteOperatorMessage(u"Word Error: " + DecimalText(e.number()), e.description());
    document_.reset();
    return kFalse;
  }
  document_.reset();
  return kTrue;
}

void WordDoc::RunSqlBookMarks() {
  for (int16_t k = 0; k < statement_count_; ++k) FillSqlBookMark(statements_[k], Text());
}

// Uses only the first row; a query without rows leaves the bookmarks as they are. A column whose
// name contains "Address" must hold a location reference, which is replaced by the full address.
void WordDoc::FillSqlBookMark(const Text& sql, const Text& connectionString, const std::vector<Variant>& parameters) {
  if (!connectionString.empty()) DNSConnectionString = connectionString;
  ConnectionLease connection(DNSConnectionString, LeaseUse::kRead);
  std::unique_ptr<db::Cursor> row = connection->Execute(sql, parameters);
  if (!row->Next()) return;
  for (int k = 0; k < row->ColumnCount(); ++k) {
    Text name = row->ColumnName(k);
    Variant value = row->Value(k);
    Text text;
    if (Contains(name, u"Address")) {
      if (value.IsNull()) throw Error::InvalidUseOfNull();
      int32_t location = Variant(Trim(value.ToText())).ToLong();
      // The empty connection text makes ReturnAddress keep the current DNSConnectionString.
      Text delimiter = kLineBreak, none;
      text = ReturnAddress(location, delimiter, none).ToText();
    } else {
      text = value.IsNull() ? Text() : Trim(value.ToText());
    }
    AddBookmarkField(name, text);  // a column without a bookmark of its name is skipped
  }
}

bool WordDoc::BuildCPDStatement() {
  docx::Document& d = OpenDocument();
  // Tested before any query runs, since WriteStatement needs this bookmark.
  if (!d.BookmarkExists(u"CPDStatement")) return false;
  FillSqlBookMark(cpd::kProgrammeQuery, Text(), {Variant(IndProgrammeRef)});
  std::vector<cpd::CourseEntry> entries = cpd::ReadCourseEntries(DNSConnectionString, IndProgrammeRef);
  cpd::WriteStatement(d, entries, WordTableFormat);
  return true;
}

Boolean WordDoc::GenerateCPDDocument(Text& templateName, Text& saveName, Text& connectionString, uint8_t& protectDoc) {
  Boolean result = kTrue;
  try {
    if (!connectionString.empty()) DNSConnectionString = connectionString;
    if (SetOptions(templateName).value == 0) result = kFalse;
    if (statement_count_ > 0) RunSqlBookMarks();
    // A missing CPDStatement bookmark makes the result False, yet the document is still saved
    // below.
    if (IndProgrammeRef > 0 && !BuildCPDStatement()) result = kFalse;
    if (ClearOptions(saveName, protectDoc).value == 0) result = kFalse;
  } catch (...) {
    // ErrNo and ErrDesc are filled only here; a failed save is caught inside ClearOptions and
    // shows just as False.
    Error e = CurrentExceptionAsError();
    result = kFalse;
    ErrNo = DecimalText(e.number());
    ErrDesc = e.description();
    // The run ends here: its document is released unsaved, nothing stays open.
    document_.reset();
  }
  return result;
}

}  // namespace quillon
