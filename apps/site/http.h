// The members' area's side of HTTP: a request as the pages read it, the answer they
// write, and the router that picks a page by method and path.
//
// The server (apps/quillon/serve.cpp) parses the connection's bytes and fills a
// Request; the site never sees a socket. A Request is complete when a page runs: its
// head, its body (at most the server's limit) and the fields of its query and form.
// Names of headers compare without regard to letter case; a field may come several
// times (checkboxes of one name), in the order the query and then the form gave them.
//
// Thread safety: a Request and its Response belong to the thread serving them. A
// Router is filled before the server starts and only read after.
#pragma once

#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon::site::http {

// Header fields in the order they came or were set; names compare case-insensitively.
class Headers {
 public:
  // The first value of `name` ("" when absent).
  const std::string& Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  size_t Count(std::string_view name) const;
  void Add(std::string name, std::string value);
  // Replaces every value of `name` with this one.
  void Set(std::string_view name, std::string value);

  using Field = std::pair<std::string, std::string>;
  std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
  std::vector<Field>::const_iterator end() const { return fields_.end(); }

 private:
  std::vector<Field> fields_;
};

bool SameName(std::string_view a, std::string_view b);

struct Request {
  std::string method;       // as sent: GET, POST, HEAD...
  std::string target;       // the path and query as sent, still encoded
  std::string path;         // the target's path, percent-decoded
  std::string remote_addr;  // the client's numeric address
  Headers headers;
  std::string body;
  // The query's fields, then the form's (a body of application/x-www-form-urlencoded).
  std::vector<std::pair<std::string, std::string>> fields;
  // What the route's pattern captured: [0] is the whole path.
  std::vector<std::string> matches;

  const std::string& Header(std::string_view name) const { return headers.Get(name); }
  // The first value of a field ("" when absent), every value of it, and whether it came.
  const std::string& Field(std::string_view name) const;
  std::vector<std::string> FieldValues(std::string_view name) const;
  bool HasField(std::string_view name) const;

  // Splits `target` into the decoded path and the query's fields.
  void SetTarget(std::string raw_target);
  // Adds the body's fields when it is a form (by its Content-Type).
  void ReadForm();
};

// The answer. Members are named as the pages have always written them.
struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  std::string content_type;

  void set_header(std::string_view name, std::string value) { headers.Set(name, std::move(value)); }
  void set_content(std::string content, std::string type) {
    body = std::move(content);
    content_type = std::move(type);
  }
  // Sends the browser to `location` (303 after a post, so the next request is a GET).
  void set_redirect(const std::string& location, int redirect_status = 302);
};

// A form's or query's text (name=value&...) as fields, each name and value decoded
// ('+' as a space, %XX as its byte).
void ParseFields(std::string_view text, std::vector<std::pair<std::string, std::string>>& into);
// %XX as its byte; with `plus_as_space`, '+' as ' ' (a query or form, not a path).
std::string Decode(std::string_view text, bool plus_as_space);

using Handler = std::function<void(const Request&, Response&)>;

// The pages by method and path pattern (a regular expression over the whole decoded
// path; its groups are the request's matches). HEAD is answered as GET.
class Router {
 public:
  void Get(const std::string& pattern, Handler handler) { Add("GET", pattern, std::move(handler)); }
  void Post(const std::string& pattern, Handler handler) { Add("POST", pattern, std::move(handler)); }

  // The check every request's head passes before its body is read: it answers
  // `response` and returns false to refuse the request, or returns true.
  using Admission = std::function<bool(const Request&, Response&)>;
  void SetAdmission(Admission admission) { admission_ = std::move(admission); }
  bool Admit(const Request& request, Response& response) const;

  // The page of an error status the handler gave without a body of its own (404 for
  // a path no route takes, and any other status of 400 or more).
  using ErrorPage = std::function<void(const Request&, Response&)>;
  void SetErrorPage(ErrorPage page) { error_page_ = std::move(page); }

  // Runs the page the request's method and path choose, and fills in the error page.
  void Dispatch(Request& request, Response& response) const;
  // The error page for a response the server itself made (a refused request).
  void FillErrorPage(const Request& request, Response& response) const;

 private:
  struct Route {
    std::string method;
    std::string prefix;  // the pattern's literal start: a path without it cannot match
    std::regex pattern;
    Handler handler;
  };
  void Add(const char* method, const std::string& pattern, Handler handler);

  std::vector<Route> routes_;
  Admission admission_;
  ErrorPage error_page_;
};

}  // namespace quillon::site::http
