// The demo members' area: the "site's own pages" around the library's fragments.
//
// The pages reach the library the way any page does, through its public interface
// (quillon/quillon.hpp): they create its classes by identifier and call members by
// name, handing over the session values first. Their own reads and writes (the list of
// members, a person's row) are parameterised statements through the library's query
// interface, on the pool and SQL translation the classes use, so the site runs the same
// on every database. Texts are UTF-8 throughout.
//
// A page area is one file of this folder (people_pages.cpp, report_pages.cpp, ...)
// with a Mount<Area>Pages function that adds its routes; site/page_areas.h lists the
// areas once. Every page gets a Page: the request, the response, the site's settings
// and the helpers below. A page's HTML comes from its templates (apps/site/templates,
// see Render). Every state-changing form's template carries the session's form token
// (form_token, which Page::Render adds); the router refuses a post without it, and one
// from another site. A form that stores something new also carries a one-use token of
// its own (once_token, see Routes::PostOnce), so posting it again stores nothing
// twice. A save that succeeds answers with Redirect, so a reload repeats nothing; the next page of the session shows
// its message once (TakeMessage; the message waits in the server, keyed by the session, not in a cookie).
//
// Thread safety: the server runs each request on one worker thread; a Page belongs
// to that thread. The Site is read-only once the server runs.
#pragma once

#include <kainjow/mustache.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillon/quillon.hpp"
#include "site/fragment_finish.h"
#include "site/http.h"

namespace quillon::site {

using api::Error;
using api::Object;
using api::Value;

// The site's settings, fixed when the server starts.
struct Site {
  std::string connection_string;  // of the members' database
  std::string database;           // its path, for an embedded database named by its file
  bool debug = false;             // the library's debug trap on, diagnostics shown under every save
  std::string static_dir;         // images, scripts and the stylesheet the pages reference
  std::string report_hash_key;    // the key of the report render addresses (QUILLON_REPORT_HASH_KEY)
  // The address and port the server listens on. Requests naming another host are
  // refused, so a page elsewhere cannot reach the site under a name of its own (a
  // wildcard address accepts any host name).
  std::string listen_address = "127.0.0.1";
  int port = 0;
  // The names (NAME or NAME:PORT) a reverse proxy in front forwards under: requests for
  // them are served as the site's own, and posts from pages under them (http or https)
  // are the site's.
  std::vector<std::string> public_hosts;
};

// `bytes` random bytes from the kernel's generator as lower-case hexadecimal (form and
// session tokens, temporary names).
std::string RandomHex(size_t bytes);

// The report hash key the server is started with: QUILLON_REPORT_HASH_KEY, or else the
// first line of the file QUILLON_REPORT_HASH_KEY_FILE names; empty (no report is
// rendered) when neither gives one. There is no default key.
std::string ReportHashKeyFromEnvironment();

using Row = std::vector<Value>;
using Rows = std::vector<Row>;
using Arguments = std::vector<Value>;

// Text for HTML, encoded as the library encodes the values of its own fragments: '"',
// '&', '<' and '>' as entities, every other character whose Windows-1252 code is below
// 32 or above 127 as "&#code;" (a character the code page lacks stays as it is), the UTF-8
// reading of a no-break space (U+00C2 U+00A0) as a space. The templates escape with it.
// Appends the character `c` to `out` in UTF-8.
void AppendUtf8(std::string& out, char32_t c);
std::string Html(std::string_view text);
inline std::string Html(const std::string& text) { return Html(std::string_view(text)); }
inline std::string Html(const char* text) { return Html(std::string_view(text)); }
std::string Html(const Value& value);  // Null and empty as the empty text
// The text of a database value (Null and empty as the empty text, else CStr).
std::string TextOf(const Value& value);

// The runtime's text helpers, on UTF-8: Trim takes spaces off both ends; Split cuts at
// every `separator` (one piece for the empty text); DigitsOnly keeps the digits.
std::string Trim(std::string_view text);
std::vector<std::string> Split(std::string_view text, std::string_view separator);
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);
std::string DigitsOnly(std::string_view text);
inline bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}
// The character of a Windows-1252 code (0..255), as UTF-8.
std::string AnsiCharacter(int code);
// Whether the runtime reads the text as a number (CDbl).
bool IsNumber(const std::string& text);
// A calendar date of the runtime's date serial (days since 30 December 1899).
struct DateParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
DateParts SplitDate(double serial);
// A date text as the runtime reads it (CDate, without the serial numbers CDate also
// takes), as its serial; nothing when the text is not a date.
std::optional<double> ParseDate(const std::string& text);

// The values a template is rendered with (kainjow Mustache): texts, Booleans, lists
// and objects of them. Numbers go in as their text.
using Data = kainjow::mustache::data;
using List = kainjow::mustache::list;

// Markup the site vouches for: what one of its templates rendered, or a fragment the
// library built (a form's rows, an option list), taken as it is on purpose. Templates
// insert it with {{{...}}}; every other value goes in as text and is escaped (Html).
class Markup {
 public:
  Markup() = default;
  static Markup FromLibrary(std::string html) { return Markup(std::move(html)); }
  const std::string& html() const { return html_; }
  bool empty() const { return html_.empty(); }
  Markup& operator+=(const Markup& more) {
    html_ += more.html_;
    return *this;
  }
  friend Markup operator+(Markup a, const Markup& b) { return a += b; }

 private:
  friend Markup Render(const std::string& name, const Data& data);
  friend class Page;  // a redirect's detail, kept for the next page
  explicit Markup(std::string html) : html_(std::move(html)) {}
  std::string html_;
};

// Reads every template (NAME.mustache) of the site's templates folder once, before the
// server serves: QUILLON_SITE_TEMPLATES when set, else the folder `templates` beside the
// static files' folder (apps/site/templates in the tree, share/quillon/templates
// installed). Throws std::runtime_error naming the file when one is missing or does not
// parse. Later calls change nothing.
void LoadTemplates(const Site& site);
// Renders the template NAME with `data`, escaping every {{value}} with Html.
Markup Render(const std::string& name, const Data& data = Data());

class Page {
 public:
  Page(const Site& site, const http::Request& request, http::Response& response);

  const Site& site;
  const http::Request& request;
  http::Response& response;

  // A posted or query field as text (empty when absent) and as a whole number (0 when
  // absent or not a number).
  std::string Field(const std::string& name) const;
  int32_t Number(const std::string& name) const;
  bool Has(const std::string& name) const;
  // Every value of a field that may come several times (ticked boxes of one name).
  std::vector<std::string> FieldValues(const std::string& name) const;
  // The request's path (decoded, without its query) and its target (path and query as sent).
  const std::string& Path() const { return request.path; }
  const std::string& Target() const { return request.target; }
  // The n-th capture of the route pattern as a whole number (0 when it is not one).
  int32_t PathNumber(size_t index = 1) const;

  // A library object created by identifier; Session() adds this request's session
  // values (connection, remote address, text set, debug switch) for address and
  // MailMerge.
  Object Create(const std::string& prog_id) const;
  Object Session(const std::string& prog_id) const;
  // Calls a member by name (method, property get or put); every argument is passed by
  // reference and holds what the member left in it.
  Value Call(const Object& object, const std::string& member, Arguments& args) const;
  Value Call(const Object& object, const std::string& member, Arguments&& args = {}) const;
  Value Get(const Object& object, const std::string& member) const;
  void Put(const Object& object, const std::string& member, Value value) const;

  // The page's own database work: SQL Server's dialect, `?` markers bound in order.
  Rows Query(const std::string& sql, const std::vector<Value>& params = {}) const;
  void Execute(const std::string& sql, const std::vector<Value>& params = {}) const;

  // Renders a template of this page with `data` and the session's form token
  // (form_token), which every post form carries in a hidden field. A create form's
  // template also writes {{once_token}} into a hidden field once_token: each form
  // rendered gets a one-use token of its own (see Routes::PostOnce), unless `data` has
  // one already (a form shown again in answer to its own post keeps its token).
  Markup Render(const std::string& name, Data data = Data()) const;
  // A fragment the library built (a form's rows, a telephone block), finished for this
  // page (fragment_finish.h): valid markup, unique ids, every field named. Fragments
  // are finished in the order the page shows them.
  Markup Library(std::string_view html) const;
  // A new one-use form token of this session (what {{once_token}} writes).
  std::string OnceToken() const;
  // Writes the page: the site's layout around `body`, under the title (a text). The page
  // is sent Cache-Control: no-store unless the handler set a Cache-Control of its own.
  void Show(const std::string& title, const Markup& body, int status = 200);
  // Sends the browser on (post/redirect/get), with a message the next page shows once.
  void Redirect(const std::string& location, const std::string& message = std::string());
  // The same, with markup shown under the message (the diagnostics of the save).
  void Redirect(const std::string& location, const std::string& message, const Markup& detail);
  // The message a redirect left for this page, as a status box (empty when none).
  Markup TakeMessage();
  // Answers with a file to save rather than a page (never kept in a cache).
  void SendDownload(std::string bytes, const std::string& content_type, const std::string& filename);

 private:
  friend class Routes;  // replays a create form's answer (PostOnce)
  std::string session_token_;
  mutable FragmentFinish finish_;       // the ids this page's fragments have given
  mutable bool labels_handed_ = false;  // the page's first object had the cached labels (label_cache.h)
  // The redirect this page answered with, if any: where to, the message and its detail.
  std::string redirected_to_;
  std::string redirect_message_;
  Markup redirect_detail_;
};

// A message box: role "status" for news, "alert" for a failure; its text or markup.
Markup Notice(std::string_view text);
Markup Notice(const Markup& content);
Markup Alert(std::string_view text);
Markup Alert(const Markup& content);
// The library's failure as the page shows it: "description (number, source)".
std::string DescribeError(const Error& e);
// The debug box under a save: LastError with its line breaks ("<br>", CR LF) shown as
// breaks and everything else encoded, then LastSql.
Markup Diagnostics(const std::string& last_error, const std::string& last_sql);
// The validation messages of a form ("|caption is a mandatory field.|..." as the library
// writes them) as an alert listing each one. `validator` is the form's validation list
// ("Field,caption|..."): a message whose caption it names is tied to that field, and the
// page shows it beside the field's input (fragment_finish.h).
Markup ValidationAlert(const std::string& messages, const std::string& validator);

using Handler = std::function<void(Page&)>;

// The routes of the site; each area's Mount function adds its own.
class Routes {
 public:
  Routes(http::Router& router, const Site& site) : router_(router), site_(site) {}
  void Get(const std::string& pattern, Handler handler);
  // A post is refused (403) unless it carries the session's form token and, when the
  // browser names one, an Origin of this site.
  void Post(const std::string& pattern, Handler handler);
  // A create form's post: as Post, and a post carrying a one-use form token (once_token)
  // runs its handler once. When that run answered with a redirect (something stored), a
  // second post of the token with the same fields (Back then resubmit, a reload, a double
  // click, several at once) gets the same redirect and message without running the
  // handler again; posts arriving while the first runs wait for its answer. The same
  // form sent with other fields (Back, then something else typed) is a post of its own. A run that stored nothing (a
  // form sent back with its problems, a warning, a failure) leaves the token usable. A token this session was not
  // given, or that expired, is refused like a stale form token. A post without the field (not from one of the site's
  // forms) runs as any post.
  void PostOnce(const std::string& pattern, Handler handler);

 private:
  enum class Kind { kGet, kPost, kPostOnce };
  http::Handler Wrap(Handler handler, Kind kind) const;
  http::Router& router_;
  const Site& site_;
};

// The "CPD statement" link of a member's page (its download, /person/N/cpd), or
// nothing when the member has no CPD programme.
Markup CpdStatementLink(const Page& page, int32_t person);
// The links to a member's pages (details, telephone numbers, missing details, address,
// and the CPD statement when there is one), `current` ("details", "address", ...) marked.
Markup MemberLinks(const Page& page, int32_t person, const char* current);

// Adds every area's routes, the static files (also under ../custom/ and ../common/ of
// any page, as the library's fragments name them), the check of the Host header and
// the error pages (a 404 that helps the visitor on).
void MountSite(http::Router& router, const Site& site);
// The site's page for an error status (404, 413, ...) on `path`.
std::string ErrorPage(int status, const std::string& path);

}  // namespace quillon::site
