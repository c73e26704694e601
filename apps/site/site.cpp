#include "site/site.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>

namespace quillon::site {

namespace {

constexpr char kTokenField[] = "form_token";

// The message a redirect leaves for the next page of the same session, kept here
// rather than in a cookie so that a long diagnostics box fits and nothing of it
// travels back and forth. Shared by every worker thread.
struct Flash {
  std::string message;
  std::string detail_html;
  std::chrono::steady_clock::time_point at;
};

class FlashStore {
 public:
  void Put(const std::string& session, Flash flash) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (flashes_.size() >= kMaxFlashes) {
      // Messages nobody came back for: the oldest go first.
      const auto now = std::chrono::steady_clock::now();
      for (auto it = flashes_.begin(); it != flashes_.end();) {
        it = now - it->second.at > std::chrono::minutes(10) ? flashes_.erase(it) : std::next(it);
      }
      if (flashes_.size() >= kMaxFlashes) flashes_.erase(flashes_.begin());
    }
    flashes_[session] = std::move(flash);
  }
  bool Take(const std::string& session, Flash& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = flashes_.find(session);
    if (it == flashes_.end()) return false;
    out = std::move(it->second);
    flashes_.erase(it);
    return true;
  }

 private:
  static constexpr size_t kMaxFlashes = 1024;
  std::mutex mutex_;
  std::unordered_map<std::string, Flash> flashes_;
};

FlashStore& Flashes() {
  static FlashStore store;
  return store;
}

struct NavItem {
  const char* href;
  const char* label;
};
constexpr NavItem kNavigation[] = {{"/", "Members"},
                                   {"/organisations", "Organisations"},
                                   {"/reports", "Reports"},
                                   {"/mail", "E-mail"},
                                   {"/members/new", "New member"}};

// The navigation item a path belongs to: the longest prefix wins; the members' item
// also holds a person's pages, the organisations' item an organisation's.
const NavItem* CurrentSection(const std::string& path) {
  const NavItem* best = nullptr;
  size_t best_length = 0;
  for (const NavItem& item : kNavigation) {
    const std::string href = item.href;
    const bool match = href == "/"                ? (path == "/" || StartsWith(path, "/person/"))
                       : href == "/organisations" ? (path == href || StartsWith(path, "/organisation/"))
                                                  : (path == href || StartsWith(path, href + "/"));
    if (match && href.size() >= best_length) best = &item, best_length = href.size();
  }
  return best;
}

std::string Layout(const std::string& title, const std::string& body, const std::string& path) {
  const NavItem* current = CurrentSection(path);
  std::string nav;
  for (const NavItem& item : kNavigation) {
    nav += std::string("<li><a href=\"") + item.href + "\"" + (&item == current ? " aria-current=\"page\"" : "") + ">" +
           item.label + "</a></li>";
  }
  return "<!DOCTYPE html>\n<html lang=\"en-GB\"><head><meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         title +
         " - quillon members' area</title>\n<link rel=\"stylesheet\" href=\"/static/site.css\">\n"
         "<script src=\"/static/site.js\" defer></script>\n</head>\n<body>\n"
         "<a class=\"skip\" href=\"#content\">Skip to the page</a>\n"
         "<header><p class=\"brand\"><a href=\"/\">quillon members' area</a></p>\n"
         "<nav aria-label=\"Site\"><ul>" +
         nav + "</ul></nav></header>\n<main id=\"content\">\n<h1>" + title + "</h1>\n" + body +
         "\n</main>\n</body></html>\n";
}

const char* StatusTitle(int status) {
  switch (status) {
    case 400: return "Bad request";
    case 403: return "Not allowed";
    case 404: return "Page not found";
    case 405: return "Not allowed here";
    case 411: return "Length required";
    case 413: return "Too much data";
    case 421: return "Wrong address";
    default: return status >= 500 ? "Something went wrong" : "The page could not be shown";
  }
}

}  // namespace

namespace {

// The characters of Windows-1252 codes 128 to 159, as the library's code table has them.
constexpr char32_t kHighCodes[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A character's Windows-1252 code; 63 ('?') when the code page has no such character.
int AnsiCode(char32_t c) {
  if (c < 128 || (c >= 160 && c <= 255)) return static_cast<int>(c);
  for (int i = 0; i < 32; ++i) {
    if (kHighCodes[i] == c) return 128 + i;
  }
  return 63;
}

// The next character of UTF-8 (or WTF-8) text at `at`, which moves past it; a byte that
// begins no character is U+FFFD. `units` is 2 for a character beyond U+FFFF (a pair).
char32_t NextCharacter(std::string_view text, size_t& at, int& units) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  units = length == 4 ? 2 : 1;
  if (length == 0 || at + length > text.size()) return ++at, units = 1, U'\uFFFD';
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return ++at, units = 1, U'\uFFFD';
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  at += length;
  return c;
}

void AppendEncoded(std::string& out, std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t begin = at;
    int units = 1;
    const char32_t c = NextCharacter(text, at, units);
    if (c == 0xC2 && at + 1 < text.size() && text.compare(at, 2, "\xC2\xA0") == 0) {
      out.push_back(' ');  // the UTF-8 reading of a no-break space
      at += 2;
      continue;
    }
    switch (c) {
      case '"': out += "&quot;"; continue;
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      default: break;
    }
    const int code = AnsiCode(c);
    if (code >= 32 && code <= 127) {
      out.append(text.substr(begin, at - begin));
      continue;
    }
    for (int i = 0; i < units; ++i) out += "&#" + std::to_string(units == 2 ? 63 : code) + ";";
  }
}

}  // namespace

std::string AnsiCharacter(int code) {
  const char32_t c = code >= 128 && code < 160 ? kHighCodes[code - 128] : static_cast<char32_t>(code & 0xFF);
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

std::string Html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEncoded(out, text);
  return out;
}
std::string Html(const Value& value) { return Html(TextOf(value)); }
std::string TextOf(const Value& value) { return value.IsNull() || value.IsEmpty() ? std::string() : value.ToText(); }

std::string Trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return std::string();
  return std::string(text.substr(begin, text.find_last_not_of(' ') + 1 - begin));
}

std::vector<std::string> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  size_t at = 0;
  for (size_t next = text.find(separator); next != std::string_view::npos; next = text.find(separator, at)) {
    pieces.emplace_back(text.substr(at, next - at));
    at = next + separator.size();
  }
  pieces.emplace_back(text.substr(at));
  return pieces;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string DigitsOnly(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

DateParts SplitDate(double serial) {
  // The whole days count from the zero date; the fraction is the time, also before it.
  auto days = static_cast<int64_t>(std::trunc(serial));
  auto seconds = static_cast<int64_t>(std::llround(std::fabs(serial - static_cast<double>(days)) * 86400.0));
  if (seconds >= 86400) seconds -= 86400, days += serial < 0 ? -1 : 1;
  const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{days - 25569}}};
  return {static_cast<int>(ymd.year()),
          static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())),
          static_cast<int>(seconds / 3600),
          static_cast<int>(seconds / 60 % 60),
          static_cast<int>(seconds % 60)};
}

bool IsNumber(const std::string& text) {
  try {
    Value(text).As(Value::Type::kDouble);
    return true;
  } catch (const Error&) {
    return false;
  }
}

std::optional<double> ParseDate(const std::string& text) {
  if (IsNumber(text)) return std::nullopt;  // CDate would take it as a serial
  try {
    return Value(text).ToDate();
  } catch (const Error&) {
    return std::nullopt;
  }
}

Object Page::Create(const std::string& prog_id) const { return Object::Create(prog_id); }

Object Page::Session(const std::string& prog_id) const {
  Object object = Create(prog_id);
  Call(object, "Connection", {Value(site.connection_string)});
  Call(object, "RemoteHostIP", {Value(request.remote_addr)});
  Call(object, "TextID", {Value(int32_t{1})});
  Call(object, "SysDebug", {Value::Boolean(site.debug)});
  // The switches live as long as the worker thread: each request states both, so
  // nothing a page set for itself reaches the next page served by the thread.
  Call(object, "OnErrorOnly", {Value::Boolean(false)});
  return object;
}

Value Page::Call(const Object& object, const std::string& member, Arguments& args) const {
  return object.CallWith(member, args);
}

Value Page::Call(const Object& object, const std::string& member, Arguments&& args) const {
  return Call(object, member, args);
}

Value Page::Get(const Object& object, const std::string& member) const { return object.Get(member); }

void Page::Put(const Object& object, const std::string& member, Value value) const {
  object.Put(member, std::move(value));
}

Rows Page::Query(const std::string& sql, const std::vector<Value>& params) const {
  api::Rows cursor = api::Query(site.connection_string, sql, params);
  const int columns = cursor.Columns();
  Rows rows;
  while (cursor.Next()) {
    Row row;
    row.reserve(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) row.push_back(cursor[i]);
    rows.push_back(std::move(row));
  }
  return rows;
}

void Page::Execute(const std::string& sql, const std::vector<Value>& params) const {
  api::Query(site.connection_string, sql, params);  // run when made; no rows to read
}

std::string Page::FormOpen(const std::string& action, const std::string& attributes) const {
  return "<form method=\"post\" action=\"" + action + "\"" + (attributes.empty() ? "" : " " + attributes) +
         ">\n<input type=\"hidden\" name=\"" + kTokenField + "\" value=\"" + session_token_ + "\">\n";
}

void Page::Show(const std::string& title, const std::string& body, int status) {
  response.status = status;
  response.set_content(Layout(title, body, request.path), "text/html; charset=utf-8");
}

void Page::Redirect(const std::string& location, const std::string& message) { Redirect(location, message, ""); }

void Page::Redirect(const std::string& location, const std::string& message, const std::string& detail_html) {
  if (!message.empty() || !detail_html.empty()) {
    Flashes().Put(session_token_, Flash{message, detail_html, std::chrono::steady_clock::now()});
  }
  response.set_redirect(location.c_str(), 303);
}

std::string Page::TakeMessage() {
  Flash flash;
  if (!Flashes().Take(session_token_, flash)) return std::string();
  return (flash.message.empty() ? std::string() : Notice(Html(flash.message))) + flash.detail_html;
}

std::string Notice(const std::string& html) { return "<div class=\"note\" role=\"status\">" + html + "</div>\n"; }
std::string Alert(const std::string& html) { return "<div class=\"error\" role=\"alert\">" + html + "</div>\n"; }

std::string DescribeError(const Error& e) {
  return Html(e.description()) + " (" + std::to_string(e.number()) + ", " + Html(e.source()) + ")";
}

namespace {

// Encoded text whose line breaks, the library's "<br>" among them, show as breaks.
std::string WithBreaks(const std::string& text) {
  std::string html = Html(text);
  for (const char* brk : {"&lt;br&gt;", "&lt;BR&gt;", "&lt;br/&gt;", "&lt;br /&gt;", "&#13;&#10;", "&#10;", "&#13;"}) {
    const std::string from = brk;
    for (size_t at = html.find(from); at != std::string::npos; at = html.find(from, at + 5)) {
      html.replace(at, from.size(), "<br>\n");
    }
  }
  return html;
}

}  // namespace

std::string Diagnostics(const std::string& last_error, const std::string& last_sql) {
  return "<section class=\"diagnostics\" aria-label=\"Diagnostics\">\n<h2>Diagnostics</h2>\n<h3>LastError</h3>\n"
         "<div class=\"last-error\">" +
         (last_error.empty() ? std::string("<i>(empty)</i>") : WithBreaks(last_error)) +
         "</div>\n<h3>LastSql</h3>\n<pre class=\"last-sql\">" +
         (last_sql.empty() ? std::string("<i>(empty)</i>") : Html(last_sql)) + "</pre>\n</section>\n";
}

std::string ValidationAlert(const std::string& messages, const std::string& validator) {
  struct Item {
    std::string field, caption;
    bool used = false;
  };
  std::vector<Item> items;
  for (const std::string& entry : Split(validator, "|")) {
    if (entry.empty()) continue;
    const size_t comma = entry.find(',');
    items.push_back(comma == std::string::npos ? Item{entry, entry}
                                               : Item{entry.substr(0, comma), entry.substr(comma + 1)});
  }
  std::string list;
  for (const std::string& message : Split(messages, "|")) {
    if (message.empty()) continue;
    std::string field;
    for (Item& item : items) {
      if (!item.used && item.caption + " is a mandatory field." == message) {
        item.used = true;
        field = " data-field=\"" + Html(item.field) + "\"";
        break;
      }
    }
    list += "<li" + field + ">" + Html(message) + "</li>\n";
  }
  return Alert("<p class=\"lead\">Please fill in the fields marked *:</p>\n<ul class=\"messages\">\n" + list + "</ul>");
}

std::string ErrorPage(int status, const std::string& path) {
  std::string body;
  if (status == 404) {
    body = "<p>There is no page at <code>" + Html(path) +
           "</code>. It may have moved, or the address was typed with a mistake.</p>\n"
           "<p>Start again from the <a href=\"/\">list of members</a>, or choose an area from the menu above.</p>\n";
  } else if (status == 413) {
    body = "<p>The form sent more than the site accepts. Shorten what you typed and send it again.</p>\n";
  } else if (status == 411) {
    body =
        "<p>The site reads a form only when its length is given in advance; send it again from the form "
        "page.</p>\n";
  } else if (status == 421) {
    body =
        "<p>This site answers only under its own address. Open it from <code>http://127.0.0.1</code> or "
        "<code>http://localhost</code> with its port.</p>\n";
  } else {
    body = "<p>The request could not be answered (status " + std::to_string(status) +
           "). Go back and try again, or start from the <a href=\"/\">list of members</a>.</p>\n";
  }
  return Layout(StatusTitle(status), Alert(body), std::string());  // no section of the site is current
}

}  // namespace quillon::site
