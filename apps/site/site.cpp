#include "site/site.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <unordered_map>

#include "general/database.h"
#include "site/page_areas.h"
#include "platform/db/client.h"
#include "web/html.h"

namespace quillon::site {

#define QUILLON_DECLARE_PAGE_AREA(Area) void Mount##Area##Pages(Routes& routes);
QUILLON_PAGE_AREAS(QUILLON_DECLARE_PAGE_AREA)
#undef QUILLON_DECLARE_PAGE_AREA

namespace {

constexpr char kSessionCookie[] = "quillon_session";
constexpr char kTokenField[] = "form_token";

// The value of one cookie of the request ("" when absent).
std::string Cookie(const httplib::Request& request, const std::string& name) {
  const std::string header = request.get_header_value("Cookie");
  size_t at = 0;
  while (at < header.size()) {
    size_t end = header.find(';', at);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(at, end - at);
    while (!pair.empty() && pair.front() == ' ') pair.erase(0, 1);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    at = end + 1;
  }
  return std::string();
}

std::string RandomToken() {
  static thread_local std::random_device device;
  std::string out;
  char buffer[9];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(buffer, sizeof buffer, "%08x", static_cast<unsigned>(device()));
    out += buffer;
  }
  return out;
}

bool IsToken(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Compares without stopping at the first difference, so the time taken tells nothing
// about how much of a guessed token was right.
bool SameToken(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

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

// The host part of a Host header, without its port, and the port ("" when none).
void SplitHost(const std::string& header, std::string& name, std::string& port) {
  const size_t colon = header.rfind(':');
  const size_t bracket = header.rfind(']');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    name = header.substr(0, colon);
    port = header.substr(colon + 1);
  } else {
    name = header;
    port.clear();
  }
  name = Lower(name);
}

bool IsWildcard(const std::string& address) { return address == "0.0.0.0" || address == "::" || address.empty(); }

// A whole IPv4 loopback address (127.x.y.z, every part a number up to 255): a name
// that merely begins like one (127.0.0.1.example.org) is another host.
bool IsLoopbackV4(const std::string& name) {
  if (!StartsWith(name, "127.")) return false;
  int parts = 0;
  size_t at = 0;
  while (at <= name.size()) {
    const size_t dot = std::min(name.find('.', at), name.size());
    const std::string part = name.substr(at, dot - at);
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(part) > 255) {
      return false;
    }
    ++parts;
    at = dot + 1;
  }
  return parts == 4;
}

bool IsLoopback(const std::string& address) {
  return address == "::1" || address == "localhost" || IsLoopbackV4(address);
}

// Whether a Host header names one of the public host names a proxy forwards under
// (a name without a port stands for any port).
bool IsPublicHost(const Site& site, const std::string& header) {
  std::string name, port;
  SplitHost(header, name, port);
  for (const std::string& listed : site.public_hosts) {
    std::string listed_name, listed_port;
    SplitHost(listed, listed_name, listed_port);
    if (name == listed_name && (listed_port.empty() || listed_port == port)) return true;
  }
  return false;
}

// A request is for this site when its Host names the address the server listens on
// (any loopback name when that is a loopback address) and its port, or one of the
// public host names. A page of another site that has its own name point at this
// machine is refused that way.
bool HostAllowed(const Site& site, const std::string& header) {
  if (header.empty() || IsWildcard(site.listen_address)) return true;
  if (IsPublicHost(site, header)) return true;
  std::string name, port;
  SplitHost(header, name, port);
  if (site.port > 0 && port != std::to_string(site.port) && !(port.empty() && site.port == 80)) return false;
  const std::string own = Lower(site.listen_address);
  if (name == own || name == "[" + own + "]") return true;
  return IsLoopback(own) && (name == "localhost" || name == "[::1]" || IsLoopbackV4(name));
}

// A post comes from one of this site's own pages when the browser says so: the Origin
// is this site, or, from a browser that sends no Origin, the fetch metadata and the
// Referer do not name another site. Under a public host name the page may have been
// served over https by the proxy.
bool FromThisSite(const Site& site, const httplib::Request& request) {
  const std::string host = Lower(request.get_header_value("Host"));
  std::vector<std::string> here{"http://" + host};
  if (IsPublicHost(site, host)) here.push_back("https://" + host);
  auto is_here = [&](const std::string& url) {
    for (const std::string& h : here) {
      if (url == h || StartsWith(url, h + "/")) return true;
    }
    return false;
  };
  const std::string origin = Lower(request.get_header_value("Origin"));
  if (!origin.empty()) return std::find(here.begin(), here.end(), origin) != here.end();
  const std::string fetch_site = request.get_header_value("Sec-Fetch-Site");
  if (!fetch_site.empty() && fetch_site != "same-origin" && fetch_site != "none") return false;
  const std::string referer = Lower(request.get_header_value("Referer"));
  return referer.empty() || is_here(referer);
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

// The files the pages and the library's fragments reference, by folder.
struct StaticFile {
  const char* extension;
  const char* content_type;
};
constexpr StaticFile kStaticTypes[] = {{".css", "text/css; charset=utf-8"},
                                       {".js", "text/javascript; charset=utf-8"},
                                       {".gif", "image/gif"},
                                       {".png", "image/png"},
                                       {".svg", "image/svg+xml"}};

// Serves one file of the static folder; the route's pattern admits no path
// separator and no "..", so nothing outside the folder is reachable.
void ServeStatic(const Site& site, const std::string& folder, const std::string& name, httplib::Response& response) {
  const StaticFile* type = nullptr;
  for (const StaticFile& t : kStaticTypes) {
    const std::string extension = t.extension;
    if (name.size() > extension.size() &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
      type = &t;
  }
  std::ifstream file(site.static_dir + "/" + folder + (folder.empty() ? "" : "/") + name, std::ios::binary);
  if (type == nullptr || !file) {
    response.status = 404;
    return;
  }
  std::ostringstream content;
  content << file.rdbuf();
  response.set_header("Cache-Control", "no-cache");
  response.set_content(content.str(), type->content_type);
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

Page::Page(const Site& s, const httplib::Request& req, httplib::Response& res) : site(s), request(req), response(res) {
  session_token_ = Cookie(request, kSessionCookie);
  if (!IsToken(session_token_)) {
    session_token_ = RandomToken();
    response.set_header("Set-Cookie",
                        std::string(kSessionCookie) + "=" + session_token_ + "; Path=/; HttpOnly; SameSite=Strict");
  }
}

Text Page::Field(const std::string& name) const { return FromUtf8(request.get_param_value(name.c_str())); }

int32_t Page::Number(const std::string& name) const {
  try {
    const Text text = Trim(Field(name));
    return text.empty() ? 0 : Variant(text).ToLong();
  } catch (const Error&) {
    return 0;
  }
}

bool Page::Has(const std::string& name) const { return request.has_param(name.c_str()); }

int32_t Page::PathNumber(size_t index) const {
  if (index >= request.matches.size()) return 0;
  try {
    return Variant(FromUtf8(request.matches[index].str())).ToLong();
  } catch (const Error&) {
    return 0;
  }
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

void Routes::Get(const std::string& pattern, Handler handler) { server_.Get(pattern, Wrap(std::move(handler), false)); }

void Routes::Post(const std::string& pattern, Handler handler) {
  server_.Post(pattern, Wrap(std::move(handler), true));
}

httplib::Server::Handler Routes::Wrap(Handler handler, bool post) const {
  const Site& site = site_;
  return [&site, handler = std::move(handler), post](const httplib::Request& request, httplib::Response& response) {
    Page page(site, request, response);
    if (post) {
      const std::string token = Cookie(request, kSessionCookie);
      if (!IsToken(token) || !SameToken(request.get_param_value(kTokenField), token) || !FromThisSite(site, request)) {
        page.Show("Form expired",
                  Alert("This form has expired or did not come from this site. Go back, reload the page and try "
                        "again."),
                  403);
        return;
      }
    }
    try {
      handler(page);
    } catch (...) {
      const Error e = CurrentExceptionAsError();
      page.Show("Something went wrong", Alert("The page could not be shown: " + DescribeError(e)), 500);
    }
  };
}

void MountSite(httplib::Server& server, const Site& site) {
  server.set_pre_routing_handler([&site](const httplib::Request& request, httplib::Response& response) {
    // Before any body is read: a request for another host name, and a body sent in
    // chunks (whose size the body limit cannot see in advance; browsers send forms
    // with their length), are answered at once and the connection closed.
    int status = 0;
    if (!HostAllowed(site, request.get_header_value("Host"))) {
      status = 421;
    } else if (request.has_header("Transfer-Encoding")) {
      status = 411;
    } else {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    response.status = status;
    response.set_header("Connection", "close");
    response.set_content(ErrorPage(status, request.path), "text/html; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  });
  // Every error status without a page of its own gets the site's page.
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request& request, httplib::Response& response) {
        if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        response.set_content(ErrorPage(response.status, request.path), "text/html; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      }));
  Routes routes(server, site);
#define QUILLON_MOUNT_PAGE_AREA(Area) Mount##Area##Pages(routes);
  QUILLON_PAGE_AREAS(QUILLON_MOUNT_PAGE_AREA)
#undef QUILLON_MOUNT_PAGE_AREA
  if (site.static_dir.empty()) return;
  server.Get(R"(/static/([A-Za-z0-9_-]+\.[a-z]+))",
             [&site](const httplib::Request& request, httplib::Response& response) {
               ServeStatic(site, "", request.matches[1].str(), response);
             });
  // The library's fragments name "../custom/padlock.gif" and "../common/paf.js": relative
  // to the page, so they are found under any folder of the site.
  server.Get(R"((?:/[^/]+)*/(custom|common)/([A-Za-z0-9_-]+\.[a-z]+))",
             [&site](const httplib::Request& request, httplib::Response& response) {
               ServeStatic(site, request.matches[1].str(), request.matches[2].str(), response);
             });
}

}  // namespace quillon::site
