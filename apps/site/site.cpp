#include "site/site.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "site/label_cache.h"

namespace quillon::site {

namespace {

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

// The site's layout around a page's body, under its title.
std::string Layout(const std::string& title, const Markup& body, const std::string& path) {
  const NavItem* current = CurrentSection(path);
  List nav;
  for (const NavItem& item : kNavigation) {
    Data entry;
    entry.set("href", item.href);
    entry.set("label", item.label);
    entry.set("current", &item == current);
    nav.push_back(entry);
  }
  Data data;
  data.set("title", title);
  data.set("nav", nav);
  data.set("body", body.html());
  return Render("layout", data).html();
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
// begins no character is U+FFFD.
char32_t NextCharacter(std::string_view text, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || at + length > text.size()) return ++at, U'\uFFFD';
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return ++at, U'\uFFFD';
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  at += length;
  return c;
}

void AppendEncoded(std::string& out, std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t begin = at;
    const char32_t c = NextCharacter(text, at);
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
    // A character the code page lacks (code 63) stays as it is, as in the library.
    const int code = AnsiCode(c);
    if (code >= 32 && code <= 127) {
      out.append(text.substr(begin, at - begin));
    } else {
      out += "&#" + std::to_string(code) + ";";
    }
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

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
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
  std::string out;
  size_t at = 0;
  for (size_t next = text.find(from); next != std::string::npos; next = text.find(from, at)) {
    out.append(text, at, next - at).append(to);
    at = next + from.size();
  }
  return at == 0 ? text : out.append(text, at, std::string::npos);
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
  HandLabels(site.connection_string, object, !labels_handed_);  // the settings and labels, from memory
  labels_handed_ = true;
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

Markup Page::Render(const std::string& name, Data data) const {
  data.set("form_token", session_token_);
  if (data.get("once_token") == nullptr) {  // unless the page hands on a token it was posted
    data.set("once_token", kainjow::mustache::lambda([this](const std::string&) { return OnceToken(); }));
  }
  return site::Render(name, data);
}

Markup Page::Library(std::string_view html) const { return Markup(finish_.Fragment(html)); }

void Page::Show(const std::string& title, const Markup& body, int status) {
  response.status = status;
  // A page holds this session's forms, messages shown once and what was typed: the
  // browser keeps no copy of it, so Back asks again rather than showing a stale page.
  if (!response.headers.Has("Cache-Control")) response.set_header("Cache-Control", "no-store");
  // The page's fields tied to its messages and to what was typed, its text boxes given
  // their kinds, the references a page may not hold mended (fragment_finish.h).
  response.set_content(FinishPage(Layout(title, body, request.path)), "text/html; charset=utf-8");
}

void Page::Redirect(const std::string& location, const std::string& message) { Redirect(location, message, Markup()); }

void Page::Redirect(const std::string& location, const std::string& message, const Markup& detail) {
  if (!message.empty() || !detail.empty()) {
    Flashes().Put(session_token_, Flash{message, detail.html(), std::chrono::steady_clock::now()});
  }
  redirected_to_ = location;
  redirect_message_ = message;
  redirect_detail_ = detail;
  response.set_redirect(location.c_str(), 303);
}

Markup Page::TakeMessage() {
  Flash flash;
  if (!Flashes().Take(session_token_, flash)) return Markup();
  return (flash.message.empty() ? Markup() : Notice(flash.message)) + Markup(flash.detail_html);
}

namespace {

Markup Box(const char* name, std::string_view text, const Markup& content) {
  Data data;
  data.set("text", std::string(text));
  data.set("content", content.html());
  return Render(name, data);
}

}  // namespace

Markup Notice(std::string_view text) { return Box("notice", text, Markup()); }
Markup Notice(const Markup& content) { return Box("notice", "", content); }
Markup Alert(std::string_view text) { return Box("alert", text, Markup()); }
Markup Alert(const Markup& content) { return Box("alert", "", content); }

std::string DescribeError(const Error& e) {
  return e.description() + " (" + std::to_string(e.number()) + ", " + e.source() + ")";
}

Markup Diagnostics(const std::string& last_error, const std::string& last_sql) {
  // LastError's line breaks, the library's "<br>" among them, show as breaks.
  std::string lines = last_error;
  for (const char* brk : {"<br>", "<BR>", "<br/>", "<br />", "\r\n", "\r"}) lines = ReplaceAll(lines, brk, "\n");
  List pieces;
  bool first = true;
  for (const std::string& line : Split(lines, "\n")) {
    Data piece;
    piece.set("text", line);
    piece.set("after_break", !first);
    pieces.push_back(piece);
    first = false;
  }
  Data data;
  data.set("has_error", !last_error.empty());
  data.set("lines", pieces);
  data.set("has_sql", !last_sql.empty());
  data.set("last_sql", last_sql);
  return Render("diagnostics", data);
}

Markup ValidationAlert(const std::string& messages, const std::string& validator) {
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
  List list;
  for (const std::string& message : Split(messages, "|")) {
    if (message.empty()) continue;
    Data entry;
    entry.set("message", message);
    for (Item& item : items) {
      if (!item.used && item.caption + " is a mandatory field." == message) {
        item.used = true;
        entry.set("field", item.field);
        break;
      }
    }
    list.push_back(entry);
  }
  Data data;
  data.set("messages", list);
  return Alert(Render("validation", data));
}

std::string ErrorPage(int status, const std::string& path) {
  Data data;
  data.set("path", path);
  data.set("status", std::to_string(status));
  const bool known = status == 404 || status == 413 || status == 411 || status == 421;
  data.set("s" + std::to_string(status), true);
  data.set("other", !known);
  // No section of the site is current.
  return FinishPage(Layout(StatusTitle(status), Alert(Render("error", data)), std::string()));
}

namespace {

// The templates' texts by name, read once by LoadTemplates; each thread parses the ones
// it renders once and keeps them (a parsed template is not shared between threads).
std::unordered_map<std::string, std::string>& TemplateTexts() {
  static std::unordered_map<std::string, std::string> texts;
  return texts;
}

// Every template as a partial ({{> NAME}}), rendered in the context it is named in.
std::unordered_map<std::string, Data>& TemplatePartials() {
  static std::unordered_map<std::string, Data> partials;
  return partials;
}

// The values of a render, and the site's templates as its partials.
class SiteContext : public kainjow::mustache::context<std::string> {
 public:
  explicit SiteContext(const Data* data) : context(data) {}
  const Data* get_partial(const std::string& name) const override {
    const auto it = TemplatePartials().find(name);
    return it != TemplatePartials().end() ? &it->second : nullptr;
  }
};

std::string TemplateFolder(const Site& site) {
  if (const char* env = std::getenv("QUILLON_SITE_TEMPLATES"); env != nullptr && *env != '\0') return env;
  return (std::filesystem::path(site.static_dir) / ".." / "templates").lexically_normal().string();
}

}  // namespace

void LoadTemplates(const Site& site) {
  static std::once_flag once;
  std::call_once(once, [&site] {
    const std::string folder = TemplateFolder(site);
    std::error_code ec;
    std::unordered_map<std::string, std::string> texts;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      if (entry.path().extension() != ".mustache") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      if (!in) throw std::runtime_error("the site's template " + entry.path().string() + " could not be read");
      kainjow::mustache::mustache parsed(text.str());
      if (!parsed.is_valid()) {
        throw std::runtime_error("the site's template " + entry.path().string() +
                                 " does not parse: " + parsed.error_message());
      }
      texts[entry.path().stem().string()] = text.str();
    }
    if (ec || texts.empty()) throw std::runtime_error("the site's templates are not in " + folder);
    for (const auto& [name, text] : texts) {
      TemplatePartials().emplace(name, Data(kainjow::mustache::partial([text = text] { return text; })));
    }
    TemplateTexts() = std::move(texts);
  });
}

Markup Render(const std::string& name, const Data& data) {
  static thread_local std::unordered_map<std::string, kainjow::mustache::mustache> parsed;
  auto it = parsed.find(name);
  if (it == parsed.end()) {
    const auto text = TemplateTexts().find(name);
    if (text == TemplateTexts().end()) throw std::runtime_error("the site has no template " + name);
    it = parsed.emplace(name, kainjow::mustache::mustache(text->second)).first;
    it->second.set_custom_escape([](const std::string& value) { return Html(value); });
  }
  SiteContext context(&data);
  Markup out(it->second.render(context));
  if (!it->second.is_valid())
    throw std::runtime_error("the site's template " + name + ": " + it->second.error_message());
  return out;
}

}  // namespace quillon::site
