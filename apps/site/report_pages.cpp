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
#include "core/text_helpers.h"
#include "site/site.h"

namespace quillon::site {

namespace {

constexpr char kRenderPages[] = R"(/reports/render/[A-Za-z0-9_.-]+)";

const char* kNoKey =
    "Report rendering is switched off: the site has no report hash key. Start the server with "
    "QUILLON_REPORT_HASH_KEY set to the key, or QUILLON_REPORT_HASH_KEY_FILE naming a file that holds it.";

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
  ObjectRef report;
  ObjectRef page;  // the page instance asked for, when there is one
};

std::optional<LoadedReport> Load(Page& page, int32_t report_ref, int32_t page_ref = 0) {
  LoadedReport loaded{page.Create("quillon.Report"), nullptr};
  try {
    page.Call(loaded.report, "LoadReport", {Variant(report_ref), Variant(u""), Variant(page.site.connection_string)});
    if (page_ref != 0) {
      loaded.page = page.Call(loaded.report, "PageInstanceItem", {Variant(DecimalText(page_ref))}).ToObject();
    }
  } catch (const Error& e) {
    // No such row, no such page instance, or a reference no report can have.
    if (e.number() != errors::kNoCurrentRecord && e.number() != errors::kInvalidProcedureCall &&
        e.number() != errors::kOverflow) {
      throw;
    }
    page.Show("Not found", Alert("There is no such report or page instance."), 404);
    return std::nullopt;
  }
  return loaded;
}

std::vector<ObjectRef> Items(Page& page, const ObjectRef& set) {
  std::vector<ObjectRef> items;
  const int32_t count = page.Get(set, "ParameterCount").ToLong();
  for (int32_t i = 1; i <= count; ++i) {
    items.push_back(page.Call(set, "Item", {Variant(static_cast<int16_t>(i))}).ToObject());
  }
  return items;
}

std::string PagePath(int32_t report, int32_t page_instance) {
  return "/reports/" + Number(report) + "/pages/" + Number(page_instance);
}

// ---------------------------------------------------------------------------------
// The administration pages.

void ShowReports(Page& page) {
  std::string body = page.TakeMessage();
  if (page.site.report_hash_key.empty()) body += Alert(kNoKey);
  for (const Row& row : page.Query(u"SELECT Report_REF FROM Report ORDER BY ReportName, Report_REF")) {
    const int32_t ref = row[0].ToLong();
    auto loaded = Load(page, ref);
    if (!loaded) return;
    const ObjectRef& report = loaded->report;
    body += "<section>\n<h2>" + Html(page.Get(report, "ReportName")) + "</h2>\n";
    const int32_t count = page.Get(report, "PageInstanceCount").ToLong();
    if (count == 0) {
      body += "<p>No page instances yet.</p>\n";
    } else {
      body +=
          "<table class=\"list\">\n<tr><th scope=\"col\">Page</th><th scope=\"col\">Number</th><th "
          "scope=\"col\">State</th>"
          "<th scope=\"col\"><span class=\"skip\">Action</span></th></tr>\n";
      for (int32_t i = 1; i <= count; ++i) {
        ObjectRef pi = page.Call(report, "PageInstanceItem", {Variant(static_cast<int16_t>(i))}).ToObject();
        const std::string path = PagePath(ref, page.Get(pi, "ReportPageInstanceRef").ToLong());
        body += "<tr><td><a href=\"" + path + "\">" + Html(page.Get(pi, "PageName")) + "</a></td><td>" +
                Html(page.Get(pi, "PageReportRef")) + "</td><td>" +
                PageStatusName(page.Get(pi, "PageReportStatus").ToLong()) + "</td><td><a href=\"" + path +
                "/show\">Show report</a></td></tr>\n";
      }
      body += "</table>\n";
    }
    const std::string field = "PageName" + Number(ref);
    body += page.FormOpen("/reports/" + Number(ref) + "/pages") + "<p><label for=\"" + field +
            "\">New page instance</label> <input id=\"" + field +
            "\" name=\"PageName\" required maxlength=\"255\"> <input type=\"submit\" value=\"Create page "
            "instance\"></p>\n</form>\n</section>\n";
  }
  page.Show("Reports", body);
}

void CreatePageInstance(Page& page) {
  const int32_t ref = page.PathNumber(1);
  const Text name = Trim(page.Field("PageName"));
  if (name.empty()) {
    page.Redirect("/reports", "A new page instance needs a name.");
    return;
  }
  if (!Load(page, ref)) return;
  ObjectRef report = page.Create("quillon.Report");
  page.Call(report, "CreateNewPageInstance",
            {Variant(ref), Variant(name), Variant(u""), Variant(page.site.connection_string)});
  ObjectRef created = page.Call(report, "CurrentPageInstance").ToObject();
  const int32_t page_ref = page.Get(created, "ReportPageInstanceRef").ToLong();
  page.Redirect(PagePath(ref, page_ref), "Page instance " + Utf8(name) + " created with the default values.");
}

// What a refused save is shown again with: the name and the values as typed.
struct Typed {
  Text name;
  std::vector<std::pair<int32_t, Text>> values;  // by definition reference
};

// The edit form.
void ShowPageInstance(Page& page, const std::string& notice = std::string(), const std::optional<Typed>& typed = {},
                      int status = 200) {
  const int32_t ref = page.PathNumber(1);
  const int32_t page_ref = page.PathNumber(2);
  auto loaded = Load(page, ref, page_ref);
  if (!loaded) return;
  const ObjectRef& pi = loaded->page;
  const std::string path = PagePath(ref, page_ref);
  std::string body = page.TakeMessage() + notice;
  body += "<p>Report " + Html(page.Get(loaded->report, "ReportName")) + ", page " +
          Html(page.Get(pi, "PageReportRef")) + ".</p>\n";
  body += page.FormOpen(path) + "<table class=\"fields\">\n";
  const Text name = typed ? typed->name : page.Get(pi, "PageName").ToText();
  body +=
      "<tr><td><label for=\"PageName\">Page name</label></td><td><input id=\"PageName\" name=\"PageName\" "
      "value=\"" +
      Html(name) + "\" required maxlength=\"255\"></td><td></td></tr>\n";
  for (const ObjectRef& item : Items(page, page.Get(pi, "ParameterSet").ToObject())) {
    const int32_t def = page.Get(item, "ParameterDefinitionRef").ToLong();
    Text value = page.Get(item, "ParameterValue").ToText();
    if (typed) {
      for (const auto& [typed_def, typed_value] : typed->values) {
        if (typed_def == def) value = typed_value;
      }
    }
    const std::string field = "p" + Number(def);
    body += "<tr><td><label for=\"" + field + "\">" + Html(page.Get(item, "ParameterDefPrompt")) +
            "</label></td><td><input id=\"" + field + "\" name=\"" + field + "\" value=\"" + Html(value) +
            "\" maxlength=\"255\"></td><td>" + TypeHint(page.Get(item, "ParameterDataType").ToLong()) + "</td></tr>\n";
  }
  body += "</table>\n<p><input type=\"submit\" value=\"Save\"></p>\n</form>\n";
  body += "<p><a href=\"" + path + "/show\">Show report</a> <a href=\"/reports\">All reports</a></p>\n";
  page.Show(Html(name) + ": parameters", body, status);
}

// Why a typed value does not suit its parameter's type (empty when it does).
std::string Unsuitable(int32_t type, const Text& value, const Text& prompt) {
  if (value == u"[/NULL]") return std::string();
  const bool number = type == 1 || type == 5, date = type == 2 || type == 6;
  if (number && !ParseNumberText(value)) return Html(prompt) + " needs a number.";
  if (date && !ParseDateText(value)) return Html(prompt) + " needs a date, such as 31/03/2024.";
  return std::string();
}

void SavePageInstance(Page& page) {
  const int32_t ref = page.PathNumber(1);
  const int32_t page_ref = page.PathNumber(2);
  auto loaded = Load(page, ref, page_ref);
  if (!loaded) return;
  const ObjectRef& pi = loaded->page;
  const Text name = Trim(page.Field("PageName"));
  std::vector<std::string> problems;
  if (name.empty()) problems.emplace_back("The page needs a name.");
  Typed typed{name, {}};
  std::vector<ObjectRef> items = Items(page, page.Get(pi, "ParameterSet").ToObject());
  for (const ObjectRef& item : items) {
    const int32_t def = page.Get(item, "ParameterDefinitionRef").ToLong();
    const std::string field = "p" + Number(def);
    if (!page.Has(field)) continue;
    const Text value = Trim(page.Field(field));
    typed.values.emplace_back(def, value);
    const std::string why =
        Unsuitable(page.Get(item, "ParameterDataType").ToLong(), value, page.Get(item, "ParameterDefPrompt").ToText());
    if (!why.empty()) problems.push_back(why);
  }
  if (!problems.empty()) {
    std::string lines;
    for (const std::string& p : problems) lines += (lines.empty() ? "" : "<br>") + p;
    ShowPageInstance(page, Alert(lines), typed, 400);
    return;
  }
  page.Put(pi, "PageName", Variant(name));
  for (const ObjectRef& item : items) {
    const int32_t def = page.Get(item, "ParameterDefinitionRef").ToLong();
    for (const auto& [typed_def, value] : typed.values) {
      if (typed_def == def) page.Put(item, "ParameterValue", Variant(value));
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
  ObjectRef report = page.Create("quillon.Report");
  page.Call(report, "SetupReportToRender", {Variant(ref), Variant(page_ref), Variant(page.site.connection_string)});
  const std::string address = Utf8(page.Call(report, "ReportRenderURL", {Variant(page.site.report_hash_key)}).ToText());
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
  Text name;
  std::vector<Text> readings;  // of the value
};

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

int HexValue(char c) { return c <= '9' ? c - '0' : (std::toupper(static_cast<unsigned char>(c)) - 'A' + 10); }

// Adds the readings of part[i..] following `text` to `out`; false when it is not well formed.
bool Read(const std::string& part, size_t i, Text text, int choices, std::vector<Text>& out) {
  while (i < part.size()) {
    const char c = part[i];
    if (c == '+') {
      text.push_back(u' ');
      ++i;
    } else if (c != '%') {
      text.push_back(AnsiChar(static_cast<unsigned char>(c)));
      ++i;
    } else {
      if (i + 1 >= part.size() || !IsHexDigit(part[i + 1])) return false;
      const int first = HexValue(part[i + 1]);
      // Two digits make one code when the first is not a leading zero.
      if (first != 0 && i + 2 < part.size() && IsHexDigit(part[i + 2])) {
        const Text both = text + AnsiChar(first * 16 + HexValue(part[i + 2]));
        if (choices == 0) {  // past the choices kept: the two-digit reading alone
          text = both;
          i += 3;
          continue;
        }
        if (!Read(part, i + 3, both, choices - 1, out)) return false;
        --choices;
      }
      text.push_back(AnsiChar(first));
      i += 2;
    }
  }
  out.push_back(std::move(text));
  return true;
}

std::optional<std::vector<Text>> Decode(const std::string& part) {
  std::vector<Text> readings;
  if (!Read(part, 0, Text(), kMaxChoices, readings)) return std::nullopt;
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
  Text name, value;  // empty name: a null value (nothing was passed)
  std::optional<DateParts> date;
};

// Checks the address against the key; the parameters it carries, or why it was refused.
std::pair<std::vector<Received>, std::string> Verify(const std::vector<QueryPair>& pairs, const Text& key) {
  auto refuse = [](const std::string& why) { return std::make_pair(std::vector<Received>(), why); };
  if (pairs.empty() || pairs.back().name != u"ParamCount") return refuse("the parameter count is missing");
  const Text& count_text = pairs.back().readings.front();
  if (count_text.empty() || count_text.size() > 5 || DigitsOnly(count_text) != count_text ||
      std::stoi(Utf8(count_text)) > 32767) {
    return refuse("the parameter count is not a count");
  }
  const int n = std::stoi(Utf8(count_text));
  const size_t end = pairs.size() - 1;
  // The reading of a value that its checksum confirms.
  auto confirmed = [&](const QueryPair& value, const QueryPair& checksum) -> std::optional<Text> {
    for (const Text& reading : value.readings) {
      for (const Text& digest : checksum.readings) {
        if (Md5Hex(reading + key) == digest) return reading;
      }
    }
    return std::nullopt;
  };
  auto named = [&](size_t k, const Text& name) { return k < end && pairs[k].name == name; };

  std::vector<Received> out;
  size_t k = 0;
  for (int i = 1; i <= n; ++i) {
    const Text pos = DecimalText(i);
    Received r;
    r.position = i;
    // A position without its checksum passed no value; the walk stays where it is.
    if (k + 1 < end && !StartsWith(pairs[k].name, u"PCheckSum") && named(k + 1, u"PCheckSum" + pos)) {
      r.name = pairs[k].name;
      std::optional<Text> value = confirmed(pairs[k], pairs[k + 1]);
      if (!value) {
        return refuse("the value of " + Html(r.name) + " (position " + Number(i) + ") does not match its checksum");
      }
      r.value = *value;
      k += 2;
      if (named(k, r.name + u"D")) {
        // The date pieces: day, month and year, each with its checksum, then the marker.
        const std::pair<char16_t, const char*> pieces[] = {{u'D', "day"}, {u'M', "month"}, {u'Y', "year"}};
        int numbers[3] = {0, 0, 0};
        for (int p = 0; p < 3; ++p) {
          const auto& [letter, what] = pieces[p];
          if (!named(k, r.name + letter) || !named(k + 1, u"PCheckSum" + pos + letter)) {
            return refuse("the date pieces of " + Html(r.name) + " are incomplete");
          }
          std::optional<Text> piece = confirmed(pairs[k], pairs[k + 1]);
          if (!piece)
            return refuse(std::string("the ") + what + " of " + Html(r.name) + " does not match its checksum");
          if (piece->empty() || piece->size() > 4 || DigitsOnly(*piece) != *piece) {
            return refuse(std::string("the ") + what + " of " + Html(r.name) + " is not a number");
          }
          numbers[p] = std::stoi(Utf8(*piece));
          k += 2;
        }
        if (!named(k, u"PCheckSumDateCheck" + pos) || pairs[k].readings.front() != u"Y") {
          return refuse("the date check of " + Html(r.name) + " is missing");
        }
        ++k;
        // The pieces are checked one by one, so they could have been swapped: they must
        // also agree with the date the checked value denotes.
        const std::optional<Date> date = ParseDateText(r.value);
        const DateParts parts = date ? SplitDate(*date) : DateParts{};
        if (!date || parts.day != numbers[0] || parts.month != numbers[1] || parts.year != numbers[2]) {
          return refuse("the date pieces of " + Html(r.name) + " do not match its date");
        }
        r.date = parts;
      }
    }
    out.push_back(std::move(r));
  }
  if (k != end) {
    return refuse("the address carries " + Html(pairs[k].name) +
                  " beyond what its checksums and its count account for");
  }
  return {out, std::string()};
}

void RenderReport(Page& page) {
  if (page.site.report_hash_key.empty()) {
    page.Show("Report not rendered", Alert(kNoKey), 503);
    return;
  }
  Rows report = page.Query(u"SELECT Report_REF, ReportName FROM Report WHERE ASPFileNameNew = ? ORDER BY Report_REF",
                           {Variant(FromUtf8(page.Path()))});
  if (report.empty()) {
    page.Show("Not found", Alert("No report is rendered by this page."), 404);
    return;
  }
  // The report's parameters by the names they are passed under.
  std::vector<std::pair<Text, Text>> parameters;
  for (const Row& d : page.Query(u"SELECT ParameterPassName, ParameterName FROM ReportParameterDefinition WHERE "
                                 u"Report_REF = ? ORDER BY ParameterOrder, ReportParameterDefinition_REF",
                                 {report[0][0]})) {
    parameters.emplace_back(TextOf(d[0]), TextOf(d[1]));
  }
  auto pairs = QueryPairs(page.Target());
  auto [received, why] = pairs ? Verify(*pairs, page.site.report_hash_key)
                               : std::make_pair(std::vector<Received>(), std::string("the address is not well formed"));
  if (why.empty() && received.size() != parameters.size()) {
    why = "the parameter count was changed (" + Number(static_cast<int32_t>(received.size())) + " for " +
          Number(static_cast<int32_t>(parameters.size())) + " parameters)";
  }
  std::vector<Text> seen;
  for (const Received& r : received) {
    if (!why.empty() || r.name.empty()) continue;
    bool known = false;
    for (const auto& [pass, name] : parameters) known = known || pass == r.name;
    if (!known) why = "it carries " + Html(r.name) + ", which is not a parameter of this report";
    for (const Text& other : seen) {
      if (other == r.name) why = "it carries " + Html(r.name) + " twice";
    }
    seen.push_back(r.name);
  }
  if (!why.empty()) {
    page.Show("Report refused",
              Alert("This report address was changed on the way, so the report is not shown: " + why + "."), 403);
    return;
  }
  std::string body = Notice("Every value, date piece and the count match their checksums.");
  body += "<p>Report " + Html(report[0][1]) + ".</p>\n";
  body +=
      "<table class=\"list\">\n<tr><th>Position</th><th>Parameter</th><th>Passed "
      "as</th><th>Value</th><th>Day</th><th>Month</th>"
      "<th>Year</th></tr>\n";
  for (const Received& r : received) {
    body += "<tr><td>" + Number(r.position) + "</td>";
    if (r.name.empty()) {
      body += "<td></td><td></td><td>(no value)</td><td></td><td></td><td></td></tr>\n";
      continue;
    }
    Text label;
    for (const auto& [pass, name] : parameters) {
      if (pass == r.name) label = name;
    }
    body += "<td>" + Html(label) + "</td><td>" + Html(r.name) + "</td><td>" + Html(r.value) + "</td>";
    if (r.date) {
      body += "<td>" + Number(r.date->day) + "</td><td>" + Number(r.date->month) + "</td><td>" + Number(r.date->year) +
              "</td>";
    } else {
      body += "<td></td><td></td><td></td>";
    }
    body += "</tr>\n";
  }
  body += "</table>\n<p><a href=\"/reports\">All reports</a></p>\n";
  page.Show("Report parameters received", body);
}

}  // namespace

Text ReportHashKeyFromEnvironment() {
  if (const char* key = std::getenv("QUILLON_REPORT_HASH_KEY"); key != nullptr && *key != '\0') return FromUtf8(key);
  const char* file = std::getenv("QUILLON_REPORT_HASH_KEY_FILE");
  if (file == nullptr || *file == '\0') return Text();
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return Text();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return FromUtf8(line);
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
