// The reports pages of the administration and the report render page.
//
//   GET  /reports                          every report with its page instances
//   POST /reports/R/pages                  a new page instance of report R
//   GET  /reports/R/pages/P                page instance P's values, for editing
//   POST /reports/R/pages/P                saves them
//   GET  /reports/R/pages/P/show           "Show report": on to the render address
//   GET  /reports/R/pages/P/delete         asks whether to delete page instance P
//   POST /reports/R/pages/P/delete         deletes it (its state becomes Deleted)
//   GET  /reports/render/NAME              a report's render page (its ASPFileNameNew),
//                                          its rows as a table; NAME.csv the same rows as CSV
//
// The administration pages use the library's Report the way a site's pages do. The
// render pages stand for the report renderer: each checks the address's signature
// with the site's hash key (in constant time; an expired address, or one made for a
// page instance this page does not render, is refused), then every checksum, and
// shows the parameters it received and the report's rows, from the report's own query in
// the site with those values bound; anything changed, removed or re-used on the way is
// refused. Without a hash key the site renders nothing.
//
// A page instance's name is unique among its report's instances that are not deleted.
// The edit form's "Save and show report" saves what is on the screen first: the render
// address is the library's, built from the stored values, so what is shown is what was
// saved.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "site/site.h"

namespace quillon::site {

namespace {

constexpr char kRenderPages[] = R"(/reports/render/[A-Za-z0-9_.-]+)";

const char* kNoKey =
    "Report rendering is switched off: the site has no report hash key. Start the server with "
    "QUILLON_REPORT_HASH_KEY set to the key, or QUILLON_REPORT_HASH_KEY_FILE naming a file that holds it.";

// The library's error numbers a missing report or page instance is refused with.
constexpr int32_t kInvalidProcedureCall = 5;
constexpr int32_t kOverflow = 6;
constexpr int32_t kNoCurrentRecord = 3021;
// A page instance's state once deleted (rpisDeleted).
constexpr int32_t kPageDeleted = 3;

std::string Number(int32_t n) { return std::to_string(n); }

std::string PageStatusName(int32_t status) {
  switch (status) {
    case 1: return "Active";
    case 2: return "Paused";
    case 3: return "Deleted";
    case 4: return "Not configured";
    default: return "State " + Number(status);
  }
}

std::string TypeHint(int32_t type) {
  switch (type) {
    case 1:
    case 5: return "a number";
    case 2: return "a date and time";
    case 6: return "a date";
    case 4: return "True or False";
    default: return "a text";
  }
}

// A report loaded through the library, for the pages below.
struct LoadedReport {
  Object report;
  Object page;  // the page instance asked for, when there is one
};

std::optional<LoadedReport> Load(Page& page, int32_t report_ref, int32_t page_ref = 0) {
  LoadedReport loaded{page.Create("quillon.Report"), Object()};
  try {
    page.Call(loaded.report, "LoadReport", {Value(report_ref), Value(""), Value(page.site.connection_string)});
    if (page_ref != 0) {
      loaded.page = page.Call(loaded.report, "PageInstanceItem", {Value(std::to_string(page_ref))}).AsObject();
    }
  } catch (const Error& e) {
    // No such row, no such page instance, or a reference no report can have.
    if (e.number() != kNoCurrentRecord && e.number() != kInvalidProcedureCall && e.number() != kOverflow) {
      throw;
    }
    page.Show("Not found", Alert("There is no such report or page instance."), 404);
    return std::nullopt;
  }
  return loaded;
}

std::vector<Object> Items(Page& page, const Object& set) {
  std::vector<Object> items;
  const int32_t count = page.Get(set, "ParameterCount").ToLong();
  for (int32_t i = 1; i <= count; ++i) {
    items.push_back(page.Call(set, "Item", {Value(static_cast<int16_t>(i))}).AsObject());
  }
  return items;
}

std::string PagePath(int32_t report, int32_t page_instance) {
  return "/reports/" + Number(report) + "/pages/" + Number(page_instance);
}

// ---------------------------------------------------------------------------------
// The administration pages.

// A name refused for a new page instance of a report, shown again beside its field.
struct RefusedName {
  int32_t report = 0;
  std::string typed, problem;
};

// Why `name` cannot name a page instance of `report` (other than `except`): empty when it can.
std::string NameProblem(const Page& page, int32_t report, const std::string& name, int32_t except = 0) {
  if (name.empty()) return "A page instance needs a name.";
  const int32_t taken =
      page.Query(
              "SELECT count(*) FROM ReportPageInstance WHERE Report_REF = ? AND UPPER(PageName) = UPPER(?) AND "
              "ReportPageInstance_Ref <> ? AND (PageReportStatus IS NULL OR PageReportStatus <> ?)",
              {Value(report), Value(name), Value(except), Value(kPageDeleted)})
          .front()
          .front()
          .ToLong();
  return taken == 0 ? std::string() : "This report already has a page instance named " + name + ".";
}

void ShowReports(Page& page, const RefusedName& refused = {}) {
  List reports;
  for (const Row& row : page.Query("SELECT Report_REF FROM Report ORDER BY ReportName, Report_REF")) {
    const int32_t ref = row[0].ToLong();
    auto loaded = Load(page, ref);
    if (!loaded) return;
    const Object& report = loaded->report;
    List instances;
    const int32_t count = page.Get(report, "PageInstanceCount").ToLong();
    for (int32_t i = 1; i <= count; ++i) {
      Object pi = page.Call(report, "PageInstanceItem", {Value(static_cast<int16_t>(i))}).AsObject();
      if (page.Get(pi, "PageReportStatus").ToLong() == kPageDeleted) continue;
      Data instance;
      instance.set("path", PagePath(ref, page.Get(pi, "ReportPageInstanceRef").ToLong()));
      instance.set("name", TextOf(page.Get(pi, "PageName")));
      instance.set("number", TextOf(page.Get(pi, "PageReportRef")));
      instance.set("state", PageStatusName(page.Get(pi, "PageReportStatus").ToLong()));
      instances.push_back(instance);
    }
    Data entry;
    entry.set("ref", Number(ref));
    entry.set("name", TextOf(page.Get(report, "ReportName")));
    entry.set("none", instances.empty());
    entry.set("instances", instances);
    if (refused.report == ref) {
      entry.set("typed", refused.typed);
      entry.set("problem", refused.problem);
    }
    reports.push_back(entry);
  }
  Data data;
  data.set("message", (page.TakeMessage() + (page.site.report_hash_key.empty() ? Alert(kNoKey) : Markup())).html());
  data.set("reports", reports);
  page.Show("Reports", page.Render("reports", data), refused.report == 0 ? 200 : 400);
}

void CreatePageInstance(Page& page) {
  const int32_t ref = page.PathNumber(1);
  const std::string name = Trim(page.Field("PageName"));
  if (name.empty()) {
    page.Redirect("/reports", "A new page instance needs a name.");
    return;
  }
  if (!Load(page, ref)) return;
  if (const std::string problem = NameProblem(page, ref, name); !problem.empty()) {
    ShowReports(page, {ref, name, problem});
    return;
  }
  Object report = page.Create("quillon.Report");
  page.Call(report, "CreateNewPageInstance", {Value(ref), Value(name), Value(""), Value(page.site.connection_string)});
  Object created = page.Call(report, "CurrentPageInstance").AsObject();
  const int32_t page_ref = page.Get(created, "ReportPageInstanceRef").ToLong();
  page.Redirect(PagePath(ref, page_ref), "Page instance " + std::string(name) + " created with the default values.");
}

// What a refused save is shown again with: the name and the values as typed.
struct Typed {
  std::string name;
  std::string name_problem;                             // shown beside the name's field
  std::vector<std::pair<int32_t, std::string>> values;  // by definition reference
};

// The edit form.
void ShowPageInstance(Page& page, const Markup& notice = Markup(), const std::optional<Typed>& typed = {},
                      int status = 200) {
  const int32_t ref = page.PathNumber(1);
  const int32_t page_ref = page.PathNumber(2);
  auto loaded = Load(page, ref, page_ref);
  if (!loaded) return;
  const Object& pi = loaded->page;
  if (page.Get(pi, "PageReportStatus").ToLong() == kPageDeleted) {
    page.Show("Not found", Alert("This page instance was deleted."), 404);
    return;
  }
  const std::string name = typed ? typed->name : page.Get(pi, "PageName").ToText();
  List fields;
  for (const Object& item : Items(page, page.Get(pi, "ParameterSet").AsObject())) {
    const int32_t def = page.Get(item, "ParameterDefinitionRef").ToLong();
    std::string value = page.Get(item, "ParameterValue").ToText();
    if (typed) {
      for (const auto& [typed_def, typed_value] : typed->values) {
        if (typed_def == def) value = typed_value;
      }
    }
    Data field;
    field.set("field", "p" + Number(def));
    field.set("prompt", TextOf(page.Get(item, "ParameterDefPrompt")));
    field.set("value", value);
    field.set("hint", TypeHint(page.Get(item, "ParameterDataType").ToLong()));
    fields.push_back(field);
  }
  Data data;
  data.set("notice", (page.TakeMessage() + notice).html());
  data.set("report", TextOf(page.Get(loaded->report, "ReportName")));
  data.set("number", TextOf(page.Get(pi, "PageReportRef")));
  data.set("path", PagePath(ref, page_ref));
  data.set("name", name);
  if (typed && !typed->name_problem.empty()) data.set("name_problem", typed->name_problem);
  data.set("fields", fields);
  page.Show(name + ": parameters", page.Render("report_page", data), status);
}

// The render address the library gives for the page instance as stored; nothing (the
// refusal shown) when there is no key or the address could not carry its values.
std::optional<std::string> RenderAddress(Page& page, int32_t ref, int32_t page_ref) {
  if (page.site.report_hash_key.empty()) {
    page.Show("Report not shown", Alert(kNoKey), 503);
    return std::nullopt;
  }
  Object report = page.Create("quillon.Report");
  page.Call(report, "SetupReportToRender", {Value(ref), Value(page_ref), Value(page.site.connection_string)});
  std::string address = page.Call(report, "ReportRenderURL", {Value(page.site.report_hash_key)}).ToText();
  // The values are encoded, but pass names and the render page come from the report's
  // definition as stored: an address a browser cannot be sent to is refused here.
  for (unsigned char c : address) {
    if (c <= 0x20 || c >= 0x7F) {
      page.Show("Report not shown",
                Alert("The render address of this report holds characters a browser address cannot carry; check "
                      "the report's render page and pass names."),
                500);
      return std::nullopt;
    }
  }
  return address;
}

// Why a typed value does not suit its parameter's type (empty when it does).
std::string Unsuitable(int32_t type, const std::string& value, const std::string& prompt) {
  if (value == "[/NULL]") return std::string();
  const bool number = type == 1 || type == 5, date = type == 2 || type == 6;
  if (number && !IsNumber(value)) return prompt + " needs a number.";
  if (date && !ParseDate(value)) return prompt + " needs a date, such as 31/03/2024.";
  return std::string();
}

void SavePageInstance(Page& page) {
  const int32_t ref = page.PathNumber(1);
  const int32_t page_ref = page.PathNumber(2);
  auto loaded = Load(page, ref, page_ref);
  if (!loaded) return;
  const Object& pi = loaded->page;
  const std::string name = Trim(page.Field("PageName"));
  std::vector<std::string> problems;
  Typed typed{name, std::string(), {}};
  if (name.empty()) {
    problems.emplace_back("The page needs a name.");
    typed.name_problem = problems.back();
  } else if (std::string taken = NameProblem(page, ref, name, page_ref); !taken.empty()) {
    problems.push_back(taken);
    typed.name_problem = std::move(taken);
  }
  std::vector<Object> items = Items(page, page.Get(pi, "ParameterSet").AsObject());
  for (const Object& item : items) {
    const int32_t def = page.Get(item, "ParameterDefinitionRef").ToLong();
    const std::string field = "p" + Number(def);
    if (!page.Has(field)) continue;
    const std::string value = Trim(page.Field(field));
    typed.values.emplace_back(def, value);
    const std::string why =
        Unsuitable(page.Get(item, "ParameterDataType").ToLong(), value, page.Get(item, "ParameterDefPrompt").ToText());
    if (!why.empty()) problems.push_back(why);
  }
  if (!problems.empty()) {
    List lines;
    for (const std::string& p : problems) {
      Data line;
      line.set("text", p);
      line.set("after_break", !lines.empty());
      lines.push_back(line);
    }
    ShowPageInstance(page, Alert(Render("lines", Data("lines", lines))), typed, 400);
    return;
  }
  page.Put(pi, "PageName", Value(name));
  for (const Object& item : items) {
    const int32_t def = page.Get(item, "ParameterDefinitionRef").ToLong();
    for (const auto& [typed_def, value] : typed.values) {
      if (typed_def == def) page.Put(item, "ParameterValue", Value(value));
    }
  }
  page.Call(pi, "SavePageInstance");
  if (page.Field("then") != "show") {
    page.Redirect(PagePath(ref, page_ref), "Saved.");
    return;
  }
  if (const std::optional<std::string> address = RenderAddress(page, ref, page_ref)) {
    page.Redirect(*address, "Saved: the report shows the values as they were on the screen.");
  }
}

// "Show report" from the list: the browser goes on to the address the library gives
// for the values as saved.
void ShowReport(Page& page) {
  if (page.site.report_hash_key.empty()) {
    page.Show("Report not shown", Alert(kNoKey), 503);
    return;
  }
  const int32_t ref = page.PathNumber(1);
  const int32_t page_ref = page.PathNumber(2);
  auto loaded = Load(page, ref, page_ref);
  if (!loaded) return;
  if (page.Get(loaded->page, "PageReportStatus").ToLong() == kPageDeleted) {
    page.Show("Report not shown", Alert("This page instance was deleted, so its report is no longer shown."), 410);
    return;
  }
  if (const std::optional<std::string> address = RenderAddress(page, ref, page_ref)) page.Redirect(*address);
}

// Deleting a page instance: the question first, then the deletion through the
// library's page instance (its state set to Deleted and saved). Its render addresses
// stop working, and its name is free again.
void AskDelete(Page& page) {
  const int32_t ref = page.PathNumber(1);
  const int32_t page_ref = page.PathNumber(2);
  auto loaded = Load(page, ref, page_ref);
  if (!loaded) return;
  if (page.Get(loaded->page, "PageReportStatus").ToLong() == kPageDeleted) {
    page.Show("Not found", Alert("This page instance was deleted."), 404);
    return;
  }
  Data data;
  data.set("name", page.Get(loaded->page, "PageName").ToText());
  data.set("report", TextOf(page.Get(loaded->report, "ReportName")));
  data.set("path", PagePath(ref, page_ref));
  page.Show("Delete a page instance", page.Render("report_delete", data));
}

void DeletePageInstance(Page& page) {
  const int32_t ref = page.PathNumber(1);
  const int32_t page_ref = page.PathNumber(2);
  auto loaded = Load(page, ref, page_ref);
  if (!loaded) return;
  const std::string name = page.Get(loaded->page, "PageName").ToText();
  if (page.Get(loaded->page, "PageReportStatus").ToLong() != kPageDeleted) {
    page.Put(loaded->page, "PageReportStatus", Value(kPageDeleted));
    page.Call(loaded->page, "SavePageInstance");
  }
  page.Redirect("/reports", "Page instance " + name + " deleted.");
}

// ---------------------------------------------------------------------------------
// The render page.

// The query of the request as it came, pair by pair and in order. Its signature is
// checked over the raw text before anything is decoded, so each escape is read one way:
// "+" a space, "%" and two hexadecimal digits one Windows-1252 code, "%" and one digit
// (no second follows: the address writes a small code with two digits before a digit)
// a code below 16, "%u" and four digits a UTF-16 code unit (a pair of them one
// character beyond the first 65,536).
struct QueryPair {
  std::string name, value;
};

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

int HexValue(char c) { return c <= '9' ? c - '0' : (std::toupper(static_cast<unsigned char>(c)) - 'A' + 10); }

// The code unit of "%uXXXX" at part[i]; nothing when it is not one.
std::optional<char32_t> CodeUnitAt(const std::string& part, size_t i) {
  if (i + 5 >= part.size() + 0 || part[i] != '%' || part[i + 1] != 'u') return std::nullopt;
  char32_t unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    if (!IsHexDigit(part[k])) return std::nullopt;
    unit = unit * 16 + static_cast<char32_t>(HexValue(part[k]));
  }
  return unit;
}

// Reads "%u" escapes at part[i] (a surrogate pair takes two) into `out`; false when
// they are not well formed.
bool ReadCodeUnits(const std::string& part, size_t& i, std::string& out) {
  const std::optional<char32_t> unit = CodeUnitAt(part, i);
  if (!unit) return false;
  i += 6;
  if (*unit >= 0xDC00 && *unit <= 0xDFFF) return false;
  if (*unit < 0xD800 || *unit > 0xDBFF) {
    AppendUtf8(out, *unit);
    return true;
  }
  const std::optional<char32_t> low = CodeUnitAt(part, i);
  if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
  i += 6;
  AppendUtf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
  return true;
}

std::optional<std::string> Decode(const std::string& part) {
  std::string text;
  size_t i = 0;
  while (i < part.size()) {
    const char c = part[i];
    if (c == '+') {
      text.push_back(' ');
      ++i;
    } else if (c != '%') {
      text += AnsiCharacter(static_cast<unsigned char>(c));
      ++i;
    } else if (i + 1 < part.size() && part[i + 1] == 'u') {
      if (!ReadCodeUnits(part, i, text)) return std::nullopt;
    } else {
      if (i + 1 >= part.size() || !IsHexDigit(part[i + 1])) return std::nullopt;
      const bool two = i + 2 < part.size() && IsHexDigit(part[i + 2]);
      const int code = two ? HexValue(part[i + 1]) * 16 + HexValue(part[i + 2]) : HexValue(part[i + 1]);
      text += AnsiCharacter(code);
      i += two ? 3 : 2;
    }
  }
  return text;
}

std::optional<std::vector<QueryPair>> QueryPairs(const std::string& query) {
  std::vector<QueryPair> pairs;
  size_t at = 0;
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string piece = query.substr(at, end - at);
    if (!piece.empty()) {
      const size_t eq = piece.find('=');
      if (eq == std::string::npos) return std::nullopt;
      auto name = Decode(piece.substr(0, eq));
      auto value = Decode(piece.substr(eq + 1));
      if (!name || !value) return std::nullopt;
      pairs.push_back({std::move(*name), std::move(*value)});
    }
    at = end + 1;
  }
  return pairs;
}

// The HMAC-SHA-256 of `message` under `key`, in lower-case hexadecimal.
std::string Hmac(const std::string& key, const std::string& message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  static const unsigned char kNoKey = 0;
  HMAC(EVP_sha256(), key.empty() ? &kNoKey : reinterpret_cast<const unsigned char*>(key.data()),
       static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
       &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

// What the signature of an address vouches for.
struct SignedAddress {
  std::string query;  // up to the signature, the part the checksums cover
  int report = 0, page = 0;
};

// The address's own query split from its signature piece, the signature checked in
// constant time and the expiry time against the clock; why it fails ("" when it holds).
std::string CheckSignature(const std::string& target, const std::string& key, SignedAddress& out) {
  const size_t mark = target.find('?');
  const std::string query = mark == std::string::npos ? std::string() : target.substr(mark + 1);
  const std::string kSignature = "&PCheckSumSignature=";
  const size_t at = query.rfind(kSignature);
  if (at == std::string::npos) return "it carries no signature";
  const std::string signed_part = query.substr(0, at), signature = query.substr(at + kSignature.size());
  const std::string expected = Hmac(key, signed_part);
  if (signature.size() != expected.size() || CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) != 0) {
    return "its signature does not match";
  }
  // Signed, so the last three pieces are the library's own.
  const size_t report = signed_part.rfind("&PCheckSumReport=");
  long long expires = 0;
  if (report == std::string::npos ||
      std::sscanf(signed_part.c_str() + report, "&PCheckSumReport=%d&PCheckSumPage=%d&PCheckSumExpires=%lld",
                  &out.report, &out.page, &expires) != 3) {
    return "its signature covers no report, page instance and expiry time";
  }
  if (static_cast<long long>(std::time(nullptr)) > expires) return "it has expired";
  out.query = signed_part.substr(0, report);
  return std::string();
}

struct Received {
  int position = 0;
  std::string name, value;  // empty name: a null value (nothing was passed)
  std::optional<DateParts> date;
};

// The walk along a render address's pairs, checking each value against its checksum
// with the site's key.
class AddressCheck {
 public:
  AddressCheck(const std::vector<QueryPair>& pairs, const std::string& key)
      : pairs_(pairs), key_(key), end_(pairs.empty() ? 0 : pairs.size() - 1) {}

  // The parameters the address carries, or why it was refused.
  std::pair<std::vector<Received>, std::string> Verify() {
    auto refuse = [](const std::string& why) { return std::make_pair(std::vector<Received>(), why); };
    if (pairs_.empty() || pairs_.back().name != "ParamCount") return refuse("the parameter count is missing");
    const std::string& count_text = pairs_.back().value;
    if (count_text.empty() || count_text.size() > 5 || DigitsOnly(count_text) != count_text ||
        std::stoi(count_text) > 32767) {
      return refuse("the parameter count is not a count");
    }
    const int n = std::stoi(count_text);
    std::vector<Received> out;
    for (int i = 1; i <= n; ++i) {
      Received r;
      r.position = i;
      const std::string why = ReadValue(r);
      if (!why.empty()) return refuse(why);
      out.push_back(std::move(r));
    }
    if (k_ != end_) {
      return refuse("the address carries " + pairs_[k_].name + " beyond what its checksums and its count account for");
    }
    return {out, std::string()};
  }

 private:
  // Whether a checksum is the one of the value, as the render page computes it: through
  // the library's public digest class.
  bool Confirms(const QueryPair& checksum, const std::string& value) const {
    return md5_.Call("md5", value + key_).Text() == checksum.value;
  }

  bool Named(size_t k, const std::string& name) const { return k < end_ && pairs_[k].name == name; }

  // The value at r.position, with its date pieces when it has them; why it is refused.
  std::string ReadValue(Received& r) {
    const std::string pos = std::to_string(r.position);
    // A null value: its position carries the checksum of the null marker alone.
    if (Named(k_, "PCheckSum" + pos)) {
      if (!Confirms(pairs_[k_], "[/NULL]")) return "position " + pos + " has neither a value nor the null mark";
      ++k_;
      return std::string();
    }
    if (k_ + 1 >= end_ || StartsWith(pairs_[k_].name, "PCheckSum") || !Named(k_ + 1, "PCheckSum" + pos)) {
      return "position " + pos + " is missing";
    }
    r.name = pairs_[k_].name;
    r.value = pairs_[k_].value;
    if (!Confirms(pairs_[k_ + 1], r.value)) {
      return "the value of " + r.name + " (position " + pos + ") does not match its checksum";
    }
    k_ += 2;
    return Named(k_, r.name + "D") ? ReadDate(r, pos) : std::string();
  }

  // The date pieces: day, month and year, each with its checksum, then the marker.
  std::string ReadDate(Received& r, const std::string& pos) {
    const std::pair<char, const char*> pieces[] = {{'D', "day"}, {'M', "month"}, {'Y', "year"}};
    int numbers[3] = {0, 0, 0};
    for (int p = 0; p < 3; ++p) {
      const auto& [letter, what] = pieces[p];
      if (!Named(k_, r.name + letter) || !Named(k_ + 1, "PCheckSum" + pos + letter)) {
        return "the date pieces of " + r.name + " are incomplete";
      }
      const std::string& piece = pairs_[k_].value;
      if (!Confirms(pairs_[k_ + 1], piece))
        return std::string("the ") + what + " of " + r.name + " does not match its checksum";
      if (piece.empty() || piece.size() > 4 || DigitsOnly(piece) != piece) {
        return std::string("the ") + what + " of " + r.name + " is not a number";
      }
      numbers[p] = std::stoi(piece);
      k_ += 2;
    }
    if (!Named(k_, "PCheckSumDateCheck" + pos) || pairs_[k_].value != "Y") {
      return "the date check of " + r.name + " is missing";
    }
    ++k_;
    // The pieces must also agree with the date the checked value denotes.
    const std::optional<double> date = ParseDate(r.value);
    const DateParts parts = date ? SplitDate(*date) : DateParts{};
    if (!date || parts.day != numbers[0] || parts.month != numbers[1] || parts.year != numbers[2]) {
      return "the date pieces of " + r.name + " do not match its date";
    }
    r.date = parts;
    return std::string();
  }

  const std::vector<QueryPair>& pairs_;
  const std::string& key_;
  const Object md5_ = Object::Create("quillon.cMD5");
  const size_t end_;  // the ParamCount pair
  size_t k_ = 0;      // the next pair to read
};

// ---------------------------------------------------------------------------------
// The reports' results: each demo report's own query, its received values bound.

// A report's result: its column labels and rows, as texts.
struct Result {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::string problem;  // why it could not run (a received value it cannot take)
};

// The received values by the names they were passed under (a null value is absent).
class ReceivedValues {
 public:
  explicit ReceivedValues(const std::vector<Received>& received) : received_(received) {}
  // The value passed as `name`; nothing when it was null or left empty.
  std::optional<std::string> Text(const std::string& name) const {
    for (const Received& r : received_) {
      if (r.name == name && !Trim(r.value).empty()) return Trim(r.value);
    }
    return std::nullopt;
  }

 private:
  const std::vector<Received>& received_;
};

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string DateText(const Value& value) {
  if (value.IsNull() || TextOf(value).empty()) return std::string();
  const DateParts d = SplitDate(value.ToDate());
  return TwoDigits(d.day) + "/" + TwoDigits(d.month) + "/" + std::to_string(d.year);
}

std::string FullName(const Row& row, size_t from) {
  std::string name;
  for (size_t i = from; i < from + 3; ++i) {
    const std::string part = Trim(TextOf(row[i]));
    if (!part.empty()) name += (name.empty() ? "" : " ") + part;
  }
  return name;
}

// The counties and unitary areas of the regions a member's main address can be in;
// a region the site does not know is matched as a county or town itself.
std::vector<std::string> PlacesOf(const std::string& region) {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> kRegions = {
      {"NORTH EAST", {"NORTHUMBERLAND", "TYNE AND WEAR", "COUNTY DURHAM", "DURHAM", "CLEVELAND"}},
      {"NORTH WEST", {"GREATER MANCHESTER", "CHESHIRE", "LANCASHIRE", "MERSEYSIDE", "CUMBRIA"}},
      {"YORKSHIRE AND THE HUMBER",
       {"NORTH YORKSHIRE", "WEST YORKSHIRE", "SOUTH YORKSHIRE", "EAST RIDING OF YORKSHIRE", "HUMBERSIDE"}},
      {"EAST MIDLANDS", {"DERBYSHIRE", "NOTTINGHAMSHIRE", "LEICESTERSHIRE", "LINCOLNSHIRE", "NORTHAMPTONSHIRE"}},
      {"WEST MIDLANDS",
       {"WEST MIDLANDS", "STAFFORDSHIRE", "WARWICKSHIRE", "WORCESTERSHIRE", "SHROPSHIRE", "HEREFORDSHIRE"}},
      {"LONDON", {"LONDON", "GREATER LONDON"}},
      {"SOUTH WEST", {"BRISTOL", "SOMERSET", "DEVON", "CORNWALL", "DORSET", "GLOUCESTERSHIRE", "WILTSHIRE"}},
      {"WALES",
       {"SOUTH GLAMORGAN", "MID GLAMORGAN", "WEST GLAMORGAN", "CEREDIGION", "GWYNEDD", "POWYS", "DYFED", "GWENT",
        "CLWYD"}},
  };
  std::string upper;
  for (unsigned char c : region) upper.push_back(static_cast<char>(std::toupper(c)));
  for (const auto& [name, places] : kRegions) {
    if (name == upper) return places;
  }
  return {upper};
}

// A date `years` whole years before today, as a date value.
std::optional<Value> YearsAgo(int years) {
  const DateParts today = SplitDate(static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0);
  const int day = today.month == 2 && today.day == 29 ? 28 : today.day;
  const std::optional<double> date =
      ParseDate(TwoDigits(day) + "/" + TwoDigits(today.month) + "/" + std::to_string(today.year - years));
  if (!date) return std::nullopt;
  return Value::Date(*date);
}

// A received value that must be a date or a whole number, as a bound value; `problem`
// says why when it is neither.
std::optional<Value> DateValue(const std::string& text, const std::string& what, std::string& problem) {
  const std::optional<double> date = ParseDate(text);
  if (!date) problem = what + " is not a date: " + text + ".";
  return date ? std::optional<Value>(Value::Date(*date)) : std::nullopt;
}

// Members by region: the members (people and organisations) by their main address; a
// member's record starts with the first address stored for them (the database keeps no joining
// date of its own), which "joined on or after" and "years of membership" are read from.
Result MembersByRegion(const Page& page, const ReceivedValues& values) {
  Result result;
  result.columns = {"Member number", "Name", "Town", "County", "Postcode", "Member since"};
  std::string sql =
      "SELECT q.member_ref, q.title, q.forenames, q.surname, q.town, q.county, q.postcode, q.since FROM (SELECT "
      "m.member_ref, i.title, i.forenames, i.surname, l.town, l.county, l.postcode, (SELECT MIN(f.valid_from) FROM "
      "individual_loc f WHERE f.individual_ref = i.individual_ref) AS since FROM member m INNER JOIN individual i ON "
      "i.individual_ref = m.individual_ref INNER JOIN individual_loc a ON a.individual_ref = i.individual_ref AND "
      "a.main_location = 'Y' AND a.valid_to IS NULL INNER JOIN location l ON l.location_ref = a.location_ref UNION "
      "ALL SELECT m.member_ref, NULL, NULL, o.company_name, l.town, l.county, l.postcode, (SELECT MIN(f.valid_from) "
      "FROM organisation_loc f WHERE f.organisation_ref = o.organisation_ref) FROM member m INNER JOIN organisation o "
      "ON o.organisation_ref = m.organisation_ref INNER JOIN organisation_loc a ON a.organisation_ref = "
      "o.organisation_ref AND a.main_location = 'Y' AND a.valid_to IS NULL INNER JOIN location l ON l.location_ref = "
      "a.location_ref) q WHERE 1 = 1";
  std::vector<Value> params;
  if (const auto region = values.Text("Region")) {
    const std::vector<std::string> places = PlacesOf(*region);
    std::string marks;
    for (size_t i = 0; i < places.size(); ++i) marks += i == 0 ? "?" : ", ?";
    sql += " AND (UPPER(q.county) IN (" + marks + ") OR UPPER(q.town) IN (" + marks + "))";
    for (int twice = 0; twice < 2; ++twice) {
      for (const std::string& place : places) params.emplace_back(place);
    }
  }
  if (const auto from = values.Text("From")) {
    const auto date = DateValue(*from, "Joined from", result.problem);
    if (!date) return result;
    sql += " AND q.since >= ?";
    params.push_back(*date);
  }
  if (const auto years = values.Text("Years")) {
    if (DigitsOnly(*years) != *years || years->size() > 3) {
      result.problem = "Minimum years is not a whole number of years: " + *years + ".";
      return result;
    }
    sql += " AND q.since <= ?";
    params.push_back(*YearsAgo(std::stoi(*years)));
  }
  for (const Row& row : page.Query(sql + " ORDER BY q.surname, q.forenames, q.member_ref", params)) {
    result.rows.push_back(
        {TextOf(row[0]), FullName(row, 1), TextOf(row[4]), TextOf(row[5]), TextOf(row[6]), DateText(row[7])});
  }
  return result;
}

// Subscriptions due: a member's subscription is the yearly rate of their grade and
// falls due on the anniversary of the day their record starts. The report lists the
// subscriptions falling due from 1 January of the "due before" date's year up to (not
// on) that date, of the grade asked for (its short or full name), of at least the amount.
Result SubscriptionsDue(const Page& page, const ReceivedValues& values) {
  Result result;
  result.columns = {"Member number", "Name", "Grade", "Due on", "Amount (GBP)"};
  std::string sql =
      "SELECT q.member_ref, q.title, q.forenames, q.surname, q.grade, q.since, q.amount FROM (SELECT m.member_ref, "
      "i.title, i.forenames, i.surname, g.lookup_short_desc AS grade, g.lookup_full_desc AS grade_name, (SELECT "
      "MIN(f.valid_from) FROM individual_loc f WHERE f.individual_ref = i.individual_ref) AS since, CASE "
      "g.lookup_code WHEN 'FEL' THEN 180.00 WHEN 'MEM' THEN 120.50 WHEN 'ASSOC' THEN 85.00 WHEN 'STU' THEN 25.00 "
      "WHEN 'AFF' THEN 60.00 ELSE 0 END AS amount FROM member m INNER JOIN individual i ON i.individual_ref = "
      "m.individual_ref INNER JOIN lookup g ON g.lookup_ref = i.type) q WHERE q.since IS NOT NULL";
  std::vector<Value> params;
  double due_by = 0;
  if (const auto due = values.Text("DueBy")) {
    const auto date = DateValue(*due, "Due before", result.problem);
    if (!date) return result;
    due_by = date->ToDate();
    sql += " AND q.since < ?";
    params.push_back(*date);
  }
  if (const auto grade = values.Text("Grade")) {
    sql += " AND (UPPER(q.grade) = UPPER(?) OR UPPER(q.grade_name) = UPPER(?))";
    params.emplace_back(*grade);
    params.emplace_back(*grade);
  }
  if (const auto amount = values.Text("Amount")) {
    if (!IsNumber(*amount)) {
      result.problem = "Minimum amount is not a number: " + *amount + ".";
      return result;
    }
    sql += " AND q.amount >= ?";
    params.emplace_back(Value(*amount).ToDouble());
  }
  const int year = due_by > 0 ? SplitDate(due_by).year : SplitDate(std::time(nullptr) / 86400.0 + 25569.0).year;
  for (const Row& row : page.Query(sql + " ORDER BY q.surname, q.forenames, q.member_ref", params)) {
    const DateParts since = SplitDate(row[5].ToDate());
    const int day = since.month == 2 && since.day == 29 ? 28 : since.day;
    const std::string due_on = TwoDigits(day) + "/" + TwoDigits(since.month) + "/" + std::to_string(year);
    if (due_by > 0 && ParseDate(due_on).value_or(due_by) >= due_by) continue;
    char amount[32];
    std::snprintf(amount, sizeof amount, "%.2f", row[6].ToDouble());
    result.rows.push_back({TextOf(row[0]), FullName(row, 1), TextOf(row[4]), due_on, amount});
  }
  return result;
}

// The result of the report rendered at `path`, by its own query.
std::optional<Result> RunReport(const Page& page, const std::string& path, const std::vector<Received>& received) {
  const ReceivedValues values(received);
  if (path == "/reports/render/members-by-region") return MembersByRegion(page, values);
  if (path == "/reports/render/subscriptions-due") return SubscriptionsDue(page, values);
  return std::nullopt;
}

// A CSV cell (RFC 4180): quoted when it holds a quote, comma or line break, quotes
// doubled; a cell a spreadsheet would take for a formula (= + - @, or a tab or carriage
// return first) is prefixed with an apostrophe.
std::string CsvCell(const std::string& text) {
  std::string cell = text;
  if (!cell.empty() &&
      (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@' || cell[0] == '\t' || cell[0] == '\r')) {
    cell.insert(cell.begin(), '\'');
  }
  if (cell.find_first_of("\",\r\n") == std::string::npos) return cell;
  return "\"" + ReplaceAll(cell, "\"", "\"\"") + "\"";
}

std::string Csv(const Result& result) {
  std::string out;
  const auto line = [&out](const std::vector<std::string>& cells) {
    for (size_t i = 0; i < cells.size(); ++i) out += (i == 0 ? "" : ",") + CsvCell(cells[i]);
    out += "\r\n";
  };
  line(result.columns);
  for (const auto& row : result.rows) line(row);
  return out;
}

// The result as the render page shows it: a table whose cells carry their column's
// label (a phone shows each row as a card of labelled values).
Data ResultData(const Result& result) {
  List columns, rows;
  for (const std::string& c : result.columns) columns.push_back(Data("label", c));
  for (const auto& cells : result.rows) {
    List row;
    for (size_t i = 0; i < cells.size(); ++i) {
      Data cell;
      cell.set("label", result.columns[i]);
      cell.set("text", cells[i]);
      row.push_back(cell);
    }
    rows.push_back(Data("cells", row));
  }
  Data data;
  data.set("columns", columns);
  data.set("rows", rows);
  data.set("count", std::to_string(result.rows.size()) + (result.rows.size() == 1 ? " row" : " rows"));
  data.set("empty", result.rows.empty());
  return data;
}

// What a render address that passed every check carries.
struct VerifiedAddress {
  Value report;  // its reference
  std::string report_name;
  int32_t page_instance = 0;
  std::vector<Received> received;
  std::vector<std::pair<std::string, std::string>> parameters;  // pass name, name
};

// Checks the address of the render page `path` (signature, report and page instance,
// every checksum, the names passed); shows the refusal and answers nothing when one fails.
std::optional<VerifiedAddress> VerifyAddress(Page& page, const std::string& path) {
  const auto refuse = [&page](const std::string& why) {
    page.Show("Report refused",
              Alert("This report address was changed on the way, so the report is not shown: " + why + "."), 403);
    return std::nullopt;
  };
  // Nothing of the address is read before its signature holds; then the report and the
  // page instance it was made for must be this page's.
  SignedAddress address;
  if (const std::string why = CheckSignature(page.Target(), page.site.report_hash_key, address); !why.empty()) {
    return refuse(why);
  }
  Rows report = page.Query(
      "SELECT r.Report_REF, r.ReportName, p.PageReportStatus FROM Report r INNER JOIN ReportPageInstance p ON "
      "p.Report_REF = r.Report_REF WHERE r.Report_REF = ? AND p.ReportPageInstance_Ref = ? AND r.ASPFileNameNew = ?",
      {Value(address.report), Value(address.page), Value(path)});
  if (report.empty()) return refuse("it was made for a page instance another page renders");
  if (report[0][2].ToLong() == kPageDeleted) {
    page.Show("Report not shown", Alert("This page instance was deleted, so its report is no longer shown."), 410);
    return std::nullopt;
  }
  VerifiedAddress verified{report[0][0], TextOf(report[0][1]), address.page, {}, {}};
  // The report's parameters by the names they are passed under.
  for (const Row& d : page.Query("SELECT ParameterPassName, ParameterName FROM ReportParameterDefinition WHERE "
                                 "Report_REF = ? ORDER BY ParameterOrder, ReportParameterDefinition_REF",
                                 {verified.report})) {
    verified.parameters.emplace_back(TextOf(d[0]), TextOf(d[1]));
  }
  const auto& parameters = verified.parameters;
  auto pairs = QueryPairs(address.query);
  auto [received, why] = pairs ? AddressCheck(*pairs, page.site.report_hash_key).Verify()
                               : std::make_pair(std::vector<Received>(), std::string("the address is not well formed"));
  if (why.empty() && received.size() != parameters.size()) {
    why = "the parameter count was changed (" + Number(static_cast<int32_t>(received.size())) + " for " +
          Number(static_cast<int32_t>(parameters.size())) + " parameters)";
  }
  std::vector<std::string> seen;
  for (const Received& r : received) {
    if (!why.empty() || r.name.empty()) continue;
    bool known = false;
    for (const auto& [pass, name] : parameters) known = known || pass == r.name;
    if (!known) why = "it carries " + r.name + ", which is not a parameter of this report";
    for (const std::string& other : seen) {
      if (other == r.name) why = "it carries " + r.name + " twice";
    }
    seen.push_back(r.name);
  }
  if (!why.empty()) return refuse(why);
  verified.received = std::move(received);
  return verified;
}

// The parameters received, as the render page lists them.
List ReceivedRows(const VerifiedAddress& verified) {
  List rows;
  for (const Received& r : verified.received) {
    Data row;
    row.set("position", Number(r.position));
    row.set("passed", !r.name.empty());
    std::string label;
    for (const auto& [pass, name] : verified.parameters) {
      if (pass == r.name) label = name;
    }
    row.set("label", label);
    row.set("name", r.name);
    row.set("value", r.value);
    if (r.date) {
      row.set("day", Number(r.date->day));
      row.set("month", Number(r.date->month));
      row.set("year", Number(r.date->year));
    }
    rows.push_back(row);
  }
  return rows;
}

constexpr char kCsvSuffix[] = ".csv";

// The render page: the report run with the values its address carries, once the
// address holds. The same address with ".csv" after the page's path downloads the rows.
void RenderReport(Page& page) {
  if (page.site.report_hash_key.empty()) {
    page.Show("Report not rendered", Alert(kNoKey), 503);
    return;
  }
  const auto renders = [&page](const std::string& path) {
    return page.Query("SELECT count(*) FROM Report WHERE ASPFileNameNew = ?", {Value(path)}).front().front().ToLong() >
           0;
  };
  std::string path = page.Path();
  bool csv = false;
  if (!renders(path) && path.size() > 4 && path.ends_with(kCsvSuffix)) {
    path.resize(path.size() - 4);
    csv = renders(path);
  }
  if (!csv && !renders(path)) {
    page.Show("Not found", Alert("No report is rendered by this page."), 404);
    return;
  }
  const std::optional<VerifiedAddress> verified = VerifyAddress(page, path);
  if (!verified) return;
  const std::optional<Result> result = RunReport(page, path, verified->received);
  if (csv && result && result->problem.empty()) {
    page.SendDownload(Csv(*result), "text/csv; charset=utf-8", path.substr(path.rfind('/') + 1) + ".csv");
    return;
  }
  Data data;
  data.set("message", page.TakeMessage().html());
  data.set(
      "notice",
      Notice("The address's signature holds, and every value, date piece and the count match their checksums.").html());
  data.set("report", verified->report_name);
  data.set("rows", ReceivedRows(*verified));
  if (result && !result->problem.empty()) {
    data.set("problem", Alert("The report cannot run with these values: " + result->problem).html());
  } else if (result) {
    data.set("result", ResultData(*result));
    const std::string& target = page.Target();
    data.set("csv", path + kCsvSuffix + target.substr(target.find('?')));
  } else {
    data.set("problem", Notice("This report has no query in the site, so only its parameters are shown.").html());
  }
  page.Show(verified->report_name, page.Render("report_render", data));
}

}  // namespace

std::string ReportHashKeyFromEnvironment() {
  if (const char* key = std::getenv("QUILLON_REPORT_HASH_KEY"); key != nullptr && *key != '\0') return std::string(key);
  const char* file = std::getenv("QUILLON_REPORT_HASH_KEY_FILE");
  if (file == nullptr || *file == '\0') return std::string();
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::string();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return std::string(line);
}

void MountReportsPages(Routes& routes) {
  routes.Get("/reports", [](Page& page) { ShowReports(page); });
  routes.PostOnce(R"(/reports/(\d+)/pages)", CreatePageInstance);
  routes.Get(R"(/reports/(\d+)/pages/(\d+))", [](Page& page) { ShowPageInstance(page); });
  routes.Post(R"(/reports/(\d+)/pages/(\d+))", SavePageInstance);
  routes.Get(R"(/reports/(\d+)/pages/(\d+)/show)", ShowReport);
  routes.Get(R"(/reports/(\d+)/pages/(\d+)/delete)", AskDelete);
  routes.Post(R"(/reports/(\d+)/pages/(\d+)/delete)", DeletePageInstance);
  routes.Get(kRenderPages, RenderReport);
}

}  // namespace quillon::site
