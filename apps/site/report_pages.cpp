// The reports pages of the administration and the report render page.
//
//   GET  /reports                          every report with its page instances
//   POST /reports/R/pages                  a new page instance of report R
//   GET  /reports/R/pages/P                page instance P's values, for editing
//   POST /reports/R/pages/P                saves them
//   GET  /reports/R/pages/P/show           "Show report": on to the render address
//   GET  /reports/render/NAME              a report's render page (its ASPFileNameNew)
//
// The administration pages use the library's Report the way a site's pages do. The
// render pages stand for the report renderer: each belongs to the report that names
// it as its render page, recomputes every checksum of the address with the site's
// hash key and shows the parameters it received, or refuses the request when a value,
// a date piece or the count was changed on the way (the count is not checksummed: it
// must be the number of the report's parameters). Without a hash key the site renders
// nothing.
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include "core/md5.h"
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

void ShowReports(Page& page) {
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
    entry.set("none", count == 0);
    entry.set("instances", instances);
    reports.push_back(entry);
  }
  Data data;
  data.set("message", (page.TakeMessage() + (page.site.report_hash_key.empty() ? Alert(kNoKey) : Markup())).html());
  data.set("reports", reports);
  page.Show("Reports", page.Render("reports", data));
}

void CreatePageInstance(Page& page) {
  const int32_t ref = page.PathNumber(1);
  const std::string name = Trim(page.Field("PageName"));
  if (name.empty()) {
    page.Redirect("/reports", "A new page instance needs a name.");
    return;
  }
  if (!Load(page, ref)) return;
  Object report = page.Create("quillon.Report");
  page.Call(report, "CreateNewPageInstance", {Value(ref), Value(name), Value(""), Value(page.site.connection_string)});
  Object created = page.Call(report, "CurrentPageInstance").AsObject();
  const int32_t page_ref = page.Get(created, "ReportPageInstanceRef").ToLong();
  page.Redirect(PagePath(ref, page_ref), "Page instance " + std::string(name) + " created with the default values.");
}

// What a refused save is shown again with: the name and the values as typed.
struct Typed {
  std::string name;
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
  data.set("fields", fields);
  page.Show(name + ": parameters", page.Render("report_page", data), status);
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
  if (name.empty()) problems.emplace_back("The page needs a name.");
  Typed typed{name, {}};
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
  page.Redirect(PagePath(ref, page_ref), "Saved.");
}

// "Show report": the browser goes on to the address the library gives.
void ShowReport(Page& page) {
  if (page.site.report_hash_key.empty()) {
    page.Show("Report not shown", Alert(kNoKey), 503);
    return;
  }
  const int32_t ref = page.PathNumber(1);
  const int32_t page_ref = page.PathNumber(2);
  if (!Load(page, ref, page_ref)) return;
  Object report = page.Create("quillon.Report");
  page.Call(report, "SetupReportToRender", {Value(ref), Value(page_ref), Value(page.site.connection_string)});
  const std::string address =
      std::string(page.Call(report, "ReportRenderURL", {Value(page.site.report_hash_key)}).ToText());
  // The values are encoded, but pass names and the render page come from the report's
  // definition as stored: an address a browser cannot be sent to is refused here.
  for (unsigned char c : address) {
    if (c <= 0x20 || c >= 0x7F) {
      page.Show("Report not shown",
                Alert("The render address of this report holds characters a browser address cannot carry; check "
                      "the report's render page and pass names."),
                500);
      return;
    }
  }
  page.Redirect(address);
}

// ---------------------------------------------------------------------------------
// The render page.

// The query of the request as it came, pair by pair and in order, each byte read as a
// Windows-1252 character, as the address encodes them. The address writes a code
// below 16 with one hexadecimal digit and never with a leading zero, so "%9A" is
// either the code 9A or the code 9 and an A: a value keeps the readings of its first
// kMaxChoices such escapes, and the one its checksum confirms is the value.
constexpr int kMaxChoices = 6;

struct QueryPair {
  std::string name;
  std::vector<std::string> readings;  // of the value
};

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

int HexValue(char c) { return c <= '9' ? c - '0' : (std::toupper(static_cast<unsigned char>(c)) - 'A' + 10); }

// Adds the readings of part[i..] following `text` to `out`; false when it is not well formed.
bool Read(const std::string& part, size_t i, std::string text, int choices, std::vector<std::string>& out) {
  while (i < part.size()) {
    const char c = part[i];
    if (c == '+') {
      text.push_back(' ');
      ++i;
    } else if (c != '%') {
      text += AnsiCharacter(static_cast<unsigned char>(c));
      ++i;
    } else {
      if (i + 1 >= part.size() || !IsHexDigit(part[i + 1])) return false;
      const int first = HexValue(part[i + 1]);
      // Two digits make one code when the first is not a leading zero.
      if (first != 0 && i + 2 < part.size() && IsHexDigit(part[i + 2])) {
        const std::string both = text + AnsiCharacter(first * 16 + HexValue(part[i + 2]));
        if (choices == 0) {  // past the choices kept: the two-digit reading alone
          text = both;
          i += 3;
          continue;
        }
        if (!Read(part, i + 3, both, choices - 1, out)) return false;
        --choices;
      }
      text += AnsiCharacter(first);
      i += 2;
    }
  }
  out.push_back(std::move(text));
  return true;
}

std::optional<std::vector<std::string>> Decode(const std::string& part) {
  std::vector<std::string> readings;
  if (!Read(part, 0, std::string(), kMaxChoices, readings)) return std::nullopt;
  return readings;
}

std::optional<std::vector<QueryPair>> QueryPairs(const std::string& target) {
  std::vector<QueryPair> pairs;
  const size_t mark = target.find('?');
  if (mark == std::string::npos) return pairs;
  const std::string query = target.substr(mark + 1);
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
      pairs.push_back({name->front(), std::move(*value)});
    }
    at = end + 1;
  }
  return pairs;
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
    const std::string& count_text = pairs_.back().readings.front();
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
  // The reading of a value that its checksum confirms, as the render page computes it:
  // through the library's public digest class.
  std::optional<std::string> Confirmed(const QueryPair& value, const QueryPair& checksum) const {
    for (const std::string& reading : value.readings) {
      for (const std::string& digest : checksum.readings) {
        if (md5_.Call("md5", reading + key_).Text() == digest) return reading;
      }
    }
    return std::nullopt;
  }

  bool Named(size_t k, const std::string& name) const { return k < end_ && pairs_[k].name == name; }

  // The value at r.position, with its date pieces when it has them; why it is refused.
  std::string ReadValue(Received& r) {
    const std::string pos = std::to_string(r.position);
    // A position without its checksum passed no value; the walk stays where it is.
    if (k_ + 1 >= end_ || StartsWith(pairs_[k_].name, "PCheckSum") || !Named(k_ + 1, "PCheckSum" + pos)) {
      return std::string();
    }
    r.name = pairs_[k_].name;
    std::optional<std::string> value = Confirmed(pairs_[k_], pairs_[k_ + 1]);
    if (!value) return "the value of " + r.name + " (position " + pos + ") does not match its checksum";
    r.value = *value;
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
      std::optional<std::string> piece = Confirmed(pairs_[k_], pairs_[k_ + 1]);
      if (!piece) return std::string("the ") + what + " of " + r.name + " does not match its checksum";
      if (piece->empty() || piece->size() > 4 || DigitsOnly(*piece) != *piece) {
        return std::string("the ") + what + " of " + r.name + " is not a number";
      }
      numbers[p] = std::stoi(*piece);
      k_ += 2;
    }
    if (!Named(k_, "PCheckSumDateCheck" + pos) || pairs_[k_].readings.front() != "Y") {
      return "the date check of " + r.name + " is missing";
    }
    ++k_;
    // The pieces are checked one by one, so they could have been swapped: they must
    // also agree with the date the checked value denotes.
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

void RenderReport(Page& page) {
  if (page.site.report_hash_key.empty()) {
    page.Show("Report not rendered", Alert(kNoKey), 503);
    return;
  }
  Rows report = page.Query("SELECT Report_REF, ReportName FROM Report WHERE ASPFileNameNew = ? ORDER BY Report_REF",
                           {Value(std::string(page.request.path))});
  if (report.empty()) {
    page.Show("Not found", Alert("No report is rendered by this page."), 404);
    return;
  }
  // The report's parameters by the names they are passed under.
  std::vector<std::pair<std::string, std::string>> parameters;
  for (const Row& d : page.Query("SELECT ParameterPassName, ParameterName FROM ReportParameterDefinition WHERE "
                                 "Report_REF = ? ORDER BY ParameterOrder, ReportParameterDefinition_REF",
                                 {report[0][0]})) {
    parameters.emplace_back(TextOf(d[0]), TextOf(d[1]));
  }
  auto pairs = QueryPairs(page.request.target);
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
  if (!why.empty()) {
    page.Show("Report refused",
              Alert("This report address was changed on the way, so the report is not shown: " + why + "."), 403);
    return;
  }
  List rows;
  for (const Received& r : received) {
    Data row;
    row.set("position", Number(r.position));
    row.set("passed", !r.name.empty());
    std::string label;
    for (const auto& [pass, name] : parameters) {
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
  Data data;
  data.set("notice", Notice("Every value, date piece and the count match their checksums.").html());
  data.set("report", TextOf(report[0][1]));
  data.set("rows", rows);
  page.Show("Report parameters received", page.Render("report_render", data));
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
  routes.Get("/reports", ShowReports);
  routes.Post(R"(/reports/(\d+)/pages)", CreatePageInstance);
  routes.Get(R"(/reports/(\d+)/pages/(\d+))", [](Page& page) { ShowPageInstance(page); });
  routes.Post(R"(/reports/(\d+)/pages/(\d+))", SavePageInstance);
  routes.Get(R"(/reports/(\d+)/pages/(\d+)/show)", ShowReport);
  routes.Get(kRenderPages, RenderReport);
}

}  // namespace quillon::site
