/*
 * Connects HTTP requests to page handlers, and the handlers to the class registry and the
 * database. MountSite registers each page area's routes; Routes::Wrap then builds a Page for each
 * request, checks the form token on a POST, runs the handler and turns an escaping exception into
 * a 500 page. The token ties the parts together: the Page constructor keeps it in a cookie,
 * FormOpen repeats it in a hidden field, and Wrap compares the two. A message can cross a redirect
 * in a second cookie, written by Redirect and consumed by TakeMessage.
 */
#include "host/site/site.h"

#include <cstdio>
#include <random>

#include "general/database.h"
#include "host/site/page_areas.h"
#include "platform/db/client.h"
#include "web/html.h"

namespace quillon::site {

// Declares one mount function for each listed area; an entry People would give MountPeoplePages.
// MountSite calls them from the same list, so a listed area must define its function, even an
// empty one, or the program does not link.
#define QUILLON_DECLARE_PAGE_AREA(Area) void Mount##Area##Pages(Routes& routes);
QUILLON_PAGE_AREAS(QUILLON_DECLARE_PAGE_AREA)
#undef QUILLON_DECLARE_PAGE_AREA

namespace {

constexpr char kSessionCookie[] = "quillon_session";
constexpr char kMessageCookie[] = "quillon_message";
constexpr char kTokenField[] = "form_token";

// The value of one cookie of the request ("" when absent).
std::string Cookie(const httplib::Request& request, const std::string& name) {
  const std::string header = request.get_header_value("Cookie");
  size_t at = 0;
  while (at < header.size()) {
    size_t end = header.find(';', at);
    // The last pair has no semicolon after it, so it runs to the end of the header.
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(at, end - at);
    while (!pair.empty() && pair.front() == ' ') pair.erase(0, 1);
    const size_t eq = pair.find('=');
    // The split is at the first equals sign, so a value may contain more of them. When a name
    // occurs twice, the first one wins.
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
    // Each round writes 32 bits as eight zero-padded digits, and the ninth byte of the buffer
    // holds the terminator. Four rounds give the 32 lower-case hex characters that IsToken
    // requires, so the two must change together.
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

std::string UrlDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A percent sign without two characters after it is kept as it stands. In "%41", i is 0 and 0
    // + 2 < 3 holds, so the two digits are read as 65, the letter A.
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i] == '+' ? ' ' : text[i]);
    }
  }
  return out;
}

// Title and body are inserted unescaped, the title twice, so callers must pass finished HTML.
std::string Layout(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"en-GB\"><head><meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         title +
         " - quillon members' area</title>\n<link rel=\"stylesheet\" href=\"/static/site.css\">\n</head>\n<body>\n"
         "<header><nav aria-label=\"Site\"><a href=\"/\">Members</a> <a href=\"/organisations\">Organisations</a> "
         "<a href=\"/reports\">Reports</a> <a href=\"/mail\">E-mail</a> <a href=\"/members/new\">New member</a>"
         "</nav></header>\n<main>\n<h1>" +
         title + "</h1>\n" + body + "\n</main>\n</body></html>\n";
}

}  // namespace

std::string Html(const Text& text) { return ToUtf8(EncodeHtml(text)); }
std::string Html(const Variant& value) { return Html(TextOf(value)); }
std::string Utf8(const Text& text) { return ToUtf8(text); }
// Null and Empty are tested first and become empty text, so ToText is not called on them.
Text TextOf(const Variant& value) { return value.IsNull() || value.IsEmpty() ? Text() : value.ToText(); }

std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: a negative char would index outside kHex. Byte 0xC3 gives 12 and
  // 3, written as "%C3".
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
  // A missing or malformed cookie is replaced by a new token, which the forms on this same
  // response already carry.
  if (!IsToken(session_token_)) {
    session_token_ = RandomToken();
    response.set_header("Set-Cookie",
                        std::string(kSessionCookie) + "=" + session_token_ + "; Path=/; HttpOnly; SameSite=Strict");
  }
}

Text Page::Field(const std::string& name) const { return FromUtf8(request.get_param_value(name.c_str())); }

// Blank, absent and unconvertible fields all give 0, so a caller cannot tell them from a posted 0.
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
  // Index 0 is the whole matched path; the pattern's groups start at 1.
  if (index >= request.matches.size()) return 0;
  try {
    return Variant(FromUtf8(request.matches[index].str())).ToLong();
  } catch (const Error&) {
    return 0;
  }
}

ObjectRef Page::Create(const std::string& prog_id) const { return host::Registry::Instance().Create(prog_id); }

// Creates a new object on each call and sets it up before the caller uses it, so no object state
// carries over between requests.
ObjectRef Page::Session(const std::string& prog_id) const {
  ObjectRef object = Create(prog_id);
  Call(object, "Connection", {Variant(site.connection_string)});
  Call(object, "RemoteHostIP", {Variant(FromUtf8(request.remote_addr))});
  Call(object, "TextID", {Variant(static_cast<int32_t>(1))});
  Call(object, "SysDebug", {Variant(Boolean::Of(site.debug))});
  return object;
}

Variant Page::Call(const ObjectRef& object, const std::string& member, host::Arguments& args) const {
  return host::Registry::Instance().Invoke(object, member, host::kMethod, args);
}

Variant Page::Call(const ObjectRef& object, const std::string& member, host::Arguments&& args) const {
  // The named parameter is an lvalue here, so this reaches the overload above and does not
  // recurse. It lets callers pass a braced list, whose written-back values are then discarded.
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
  // Each query asks for its own connection, so several queries on one page do not share a
  // transaction. The values are collected into rows because the cursor and connection end with
  // this function.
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

// Every form handled by a Post route needs this hidden field, or Wrap refuses it. The caller
// writes the closing form tag.
std::string Page::FormOpen(const std::string& action, const std::string& attributes) const {
  return "<form method=\"post\" action=\"" + action + "\"" + (attributes.empty() ? "" : " " + attributes) +
         ">\n<input type=\"hidden\" name=\"" + kTokenField + "\" value=\"" + session_token_ + "\">\n";
}

void Page::Show(const std::string& title, const std::string& body, int status) {
  response.status = status;
  response.set_content(Layout(title, body), "text/html; charset=utf-8");
}

void Page::Redirect(const std::string& location, const std::string& message) {
  if (!message.empty()) {
    response.set_header("Set-Cookie",
                        std::string(kMessageCookie) + "=" + UrlEncode(message) + "; Path=/; HttpOnly; SameSite=Strict");
  }
  // Status 303 makes the browser fetch the new location with GET, so reloading that page does not
  // post the form again.
  response.set_redirect(location.c_str(), 303);
}

std::string Page::TakeMessage() {
  // The text comes from the browser's cookie, so it is escaped before display. The path must match
  // the one Redirect set, or the browser would keep the old cookie.
  const std::string message = UrlDecode(Cookie(request, kMessageCookie));
  if (message.empty()) return std::string();
  response.set_header("Set-Cookie", std::string(kMessageCookie) + "=; Path=/; Max-Age=0; SameSite=Strict");
  return Notice(Html(FromUtf8(message)));
}

std::string Notice(const std::string& html) { return "<div class=\"note\" role=\"status\">" + html + "</div>\n"; }
std::string Alert(const std::string& html) { return "<div class=\"error\" role=\"alert\">" + html + "</div>\n"; }

std::string DescribeError(const Error& e) {
  return Html(e.description()) + " (" + std::to_string(e.number()) + ", " + Html(e.source()) + ")";
}

// GET requests skip the token check, so a handler that changes data belongs under Post.
void Routes::Get(const std::string& pattern, Handler handler) { server_.Get(pattern, Wrap(std::move(handler), false)); }

void Routes::Post(const std::string& pattern, Handler handler) {
  server_.Post(pattern, Wrap(std::move(handler), true));
}

httplib::Server::Handler Routes::Wrap(Handler handler, bool post) const {
  // The handler runs long after the Routes object in MountSite is gone, so it captures the Site
  // and not this. The Site must outlive the server.
  const Site& site = site_;
  return [&site, handler = std::move(handler), post](const httplib::Request& request, httplib::Response& response) {
    Page page(site, request, response);
    if (post) {
      // The cookie is read from the request again because the Page may just have made a new token,
      // which the browser has not sent.
      const std::string token = Cookie(request, kSessionCookie);
      const std::string origin = request.get_header_value("Origin");
      const std::string host = request.get_header_value("Host");
      const bool same_origin = origin.empty() || origin == "http://" + host;
      if (!IsToken(token) || request.get_param_value(kTokenField) != token || !same_origin) {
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
      // Show replaces the status and body, so a handler that failed late still ends in this page.
      page.Show("Something went wrong", Alert("The page could not be shown: " + DescribeError(e)), 500);
    }
  };
}

void MountSite(httplib::Server& server, const Site& site) {
  Routes routes(server, site);
#define QUILLON_MOUNT_PAGE_AREA(Area) Mount##Area##Pages(routes);
  QUILLON_PAGE_AREAS(QUILLON_MOUNT_PAGE_AREA)
#undef QUILLON_MOUNT_PAGE_AREA
  if (!site.static_dir.empty()) {
    // With an empty static_dir the paths below would become "/custom" and "/common" at the file
    // system's root, hence the test above.
    server.set_mount_point("/static", site.static_dir);
    server.set_mount_point("/custom", site.static_dir + "/custom");
    server.set_mount_point("/common", site.static_dir + "/common");
  }
}

}  // namespace quillon::site
