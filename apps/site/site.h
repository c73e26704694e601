// The demo members' area: the "site's own pages" around the library's fragments.
//
// The pages reach the library the way any page does: they create its classes by
// identifier through the host registry and call members by name, handing over the
// session values first. Their own reads and writes (the list of members, a person's
// row) go straight to the database, as a real site's pages do.
//
// A page area is one file of this folder (people_pages.cpp, report_pages.cpp, ...)
// with a Mount<Area>Pages function that adds its routes; site/page_areas.h lists the
// areas once. Every page gets a Page: the request, the response, the site's settings
// and the helpers below. Every state-changing form is opened with Page::FormOpen,
// which carries the session's form token; the router refuses a post without it, and
// one from another site. A save that succeeds answers with Redirect, so a reload
// repeats nothing; the next page of the session shows its message once (TakeMessage;
// the message waits in the server, keyed by the session, not in a cookie).
//
// Thread safety: the server runs each request on one worker thread; a Page belongs
// to that thread. The Site is read-only once the server runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/variant.h"
#include "host/registry.h"
#include "site/http.h"

namespace quillon::site {

// The site's settings, fixed when the server starts.
struct Site {
  Text connection_string;  // of the members' database
  std::string database;    // its path, for an embedded database named by its file
  bool debug = false;      // the library's debug trap on, diagnostics shown under every save
  std::string static_dir;  // images, scripts and the stylesheet the pages reference
  Text report_hash_key;    // the key of the report render addresses (QUILLON_REPORT_HASH_KEY)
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

// The report hash key the server is started with: QUILLON_REPORT_HASH_KEY, or else the
// first line of the file QUILLON_REPORT_HASH_KEY_FILE names; empty (no report is
// rendered) when neither gives one. There is no default key.
Text ReportHashKeyFromEnvironment();

using Row = std::vector<Variant>;
using Rows = std::vector<Row>;

// Text for HTML: encoded with the library's own encoder, as UTF-8.
std::string Html(const Text& text);
std::string Html(const Variant& value);  // Null and empty as the empty text
std::string Utf8(const Text& text);
// The text of a database value (Null as the empty text).
Text TextOf(const Variant& value);
// A query-string or form value, percent-encoded.
std::string UrlEncode(const std::string& text);

class Page {
 public:
  Page(const Site& site, const http::Request& request, http::Response& response);

  const Site& site;
  const http::Request& request;
  http::Response& response;

  // A posted or query field as text (empty when absent) and as a whole number (0 when
  // absent or not a number).
  Text Field(const std::string& name) const;
  int32_t Number(const std::string& name) const;
  bool Has(const std::string& name) const;
  // Every value of a field that may come several times (ticked boxes of one name).
  std::vector<Text> FieldValues(const std::string& name) const;
  // The request's path (decoded, without its query) and its target (path and query as sent).
  const std::string& Path() const { return request.path; }
  const std::string& Target() const { return request.target; }
  // The n-th capture of the route pattern as a whole number (0 when it is not one).
  int32_t PathNumber(size_t index = 1) const;

  // A library object created by identifier; Session() adds this request's session
  // values (connection, remote address, text set, debug switch) for address and
  // MailMerge.
  ObjectRef Create(const std::string& prog_id) const;
  ObjectRef Session(const std::string& prog_id) const;
  // Calls a member by name (method, property get or put).
  Variant Call(const ObjectRef& object, const std::string& member, host::Arguments& args) const;
  Variant Call(const ObjectRef& object, const std::string& member, host::Arguments&& args = {}) const;
  Variant Get(const ObjectRef& object, const std::string& member) const;
  void Put(const ObjectRef& object, const std::string& member, const Variant& value) const;

  // The page's own database work.
  Rows Query(const Text& sql, const std::vector<Variant>& params = {}) const;
  void Execute(const Text& sql, const std::vector<Variant>& params = {}) const;

  // The opening tag of a post form, with the session's form token in a hidden field.
  std::string FormOpen(const std::string& action, const std::string& attributes = std::string()) const;

  // Writes the page: the site's layout around `body`.
  void Show(const std::string& title, const std::string& body, int status = 200);
  // Sends the browser on (post/redirect/get), with a message the next page shows once.
  void Redirect(const std::string& location, const std::string& message = std::string());
  // The same, with markup shown under the message (the diagnostics of the save).
  void Redirect(const std::string& location, const std::string& message, const std::string& detail_html);
  // The message a redirect left for this page, as a status box (empty when none).
  std::string TakeMessage();
  // Answers with a file to save rather than a page (never kept in a cache).
  void SendDownload(std::string bytes, const std::string& content_type, const std::string& filename);

 private:
  std::string session_token_;
};

// A message box: role "status" for news, "alert" for a failure.
std::string Notice(const std::string& html);
std::string Alert(const std::string& html);
// The library's failure as the page shows it.
std::string DescribeError(const Error& e);
// The debug box under a save: LastError with its line breaks ("<br>", CR LF) shown as
// breaks and everything else encoded, then LastSql.
std::string Diagnostics(const Text& last_error, const Text& last_sql);
// The validation messages of a form ("|caption is a mandatory field.|..." as the library
// writes them) as an alert listing each one. `validator` is the form's validation list
// ("Field,caption|..."): a message whose caption it names is tied to that field, and the
// site's script shows it beside the field's input.
std::string ValidationAlert(const Text& messages, const Text& validator);

using Handler = std::function<void(Page&)>;

// The routes of the site; each area's Mount function adds its own.
class Routes {
 public:
  Routes(http::Router& router, const Site& site) : router_(router), site_(site) {}
  void Get(const std::string& pattern, Handler handler);
  // A post is refused (403) unless it carries the session's form token and, when the
  // browser names one, an Origin of this site.
  void Post(const std::string& pattern, Handler handler);

 private:
  http::Handler Wrap(Handler handler, bool post) const;
  http::Router& router_;
  const Site& site_;
};

// The "CPD statement" link of a member's page (its download, /person/N/cpd), or
// nothing when the member has no CPD programme.
std::string CpdStatementLink(const Page& page, int32_t person);
// The links to a member's pages (details, telephone numbers, missing details, address,
// and the CPD statement when there is one), `current` ("details", "address", ...) marked.
std::string MemberLinks(const Page& page, int32_t person, const char* current);

// Adds every area's routes, the static files (also under ../custom/ and ../common/ of
// any page, as the library's fragments name them), the check of the Host header and
// the error pages (a 404 that helps the visitor on).
void MountSite(http::Router& router, const Site& site);
// The site's page for an error status (404, 413, ...) on `path`.
std::string ErrorPage(int status, const std::string& path);

}  // namespace quillon::site
