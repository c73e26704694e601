#include "site/site.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "general/database.h"
#include "platform/db/client.h"
#include "web/html.h"

namespace quillon::site {

namespace {

constexpr char kTokenField[] = "form_token";

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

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

std::string Html(const Text& text) { return ToUtf8(EncodeHtml(text)); }
std::string Html(const Variant& value) { return Html(TextOf(value)); }
std::string Utf8(const Text& text) { return ToUtf8(text); }
Text TextOf(const Variant& value) { return value.IsNull() || value.IsEmpty() ? Text() : value.ToText(); }

std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

ObjectRef Page::Create(const std::string& prog_id) const { return host::Registry::Instance().Create(prog_id); }

ObjectRef Page::Session(const std::string& prog_id) const {
  ObjectRef object = Create(prog_id);
  Call(object, "Connection", {Variant(site.connection_string)});
  Call(object, "RemoteHostIP", {Variant(FromUtf8(request.remote_addr))});
  Call(object, "TextID", {Variant(static_cast<int32_t>(1))});
  Call(object, "SysDebug", {Variant(Boolean::Of(site.debug))});
  // The switches live as long as the worker thread: each request states both, so
  // nothing a page set for itself reaches the next page served by the thread.
  Call(object, "OnErrorOnly", {Variant(kFalse)});
  return object;
}

Variant Page::Call(const ObjectRef& object, const std::string& member, host::Arguments& args) const {
  return host::Registry::Instance().Invoke(object, member, host::kMethod, args);
}

Variant Page::Call(const ObjectRef& object, const std::string& member, host::Arguments&& args) const {
  return Call(object, member, args);
}

Variant Page::Get(const ObjectRef& object, const std::string& member) const {
  host::Arguments none;
  return host::Registry::Instance().Invoke(object, member, host::kPropertyGet, none);
}

void Page::Put(const ObjectRef& object, const std::string& member, const Variant& value) const {
  host::Arguments args{value};
  host::Registry::Instance().Invoke(object, member, host::kPropertyPut, args);
}

Rows Page::Query(const Text& sql, const std::vector<Variant>& params) const {
  Rows rows;
  auto connection = db::Open(site.connection_string);
  auto cursor = connection->Execute(sql, params);
  while (cursor->Next()) {
    Row row;
    for (int i = 0; i < cursor->ColumnCount(); ++i) row.push_back(cursor->Value(i));
    rows.push_back(std::move(row));
  }
  return rows;
}

void Page::Execute(const Text& sql, const std::vector<Variant>& params) const {
  db::Open(site.connection_string)->Execute(sql, params);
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
  return (flash.message.empty() ? std::string() : Notice(Html(FromUtf8(flash.message)))) + flash.detail_html;
}

std::string Notice(const std::string& html) { return "<div class=\"note\" role=\"status\">" + html + "</div>\n"; }
std::string Alert(const std::string& html) { return "<div class=\"error\" role=\"alert\">" + html + "</div>\n"; }

std::string DescribeError(const Error& e) {
  return Html(e.description()) + " (" + std::to_string(e.number()) + ", " + Html(e.source()) + ")";
}

namespace {

// Encoded text whose line breaks, the library's "<br>" among them, show as breaks.
std::string WithBreaks(const Text& text) {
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

std::string Diagnostics(const Text& last_error, const Text& last_sql) {
  return "<section class=\"diagnostics\" aria-label=\"Diagnostics\">\n<h2>Diagnostics</h2>\n<h3>LastError</h3>\n"
         "<div class=\"last-error\">" +
         (last_error.empty() ? std::string("<i>(empty)</i>") : WithBreaks(last_error)) +
         "</div>\n<h3>LastSql</h3>\n<pre class=\"last-sql\">" +
         (last_sql.empty() ? std::string("<i>(empty)</i>") : Html(last_sql)) + "</pre>\n</section>\n";
}

std::string ValidationAlert(const Text& messages, const Text& validator) {
  struct Item {
    Text field, caption;
    bool used = false;
  };
  std::vector<Item> items;
  for (const Text& entry : Split(validator, u"|")) {
    if (entry.empty()) continue;
    const size_t comma = entry.find(u',');
    items.push_back(comma == Text::npos ? Item{entry, entry} : Item{entry.substr(0, comma), entry.substr(comma + 1)});
  }
  std::string list;
  for (const Text& message : Split(messages, u"|")) {
    if (message.empty()) continue;
    std::string field;
    for (Item& item : items) {
      if (!item.used && item.caption + u" is a mandatory field." == message) {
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
    body = "<p>There is no page at <code>" + Html(FromUtf8(path)) +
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
