// quillon_server_load: a small load generator for `quillon serve`, and the floor it is
// measured against.
//
//   quillon_server_load --port N [--host 127.0.0.1] [--path P] [--clients N] [--close]
//                       [--cookie] [--post unchanged|writing [--change FIELD]]
//                       [--seconds S | --requests N] [--label TEXT] [--header]
//   quillon_server_load --in-process DATABASE [--path P] [--clients N] [--cookie]
//                       [--post unchanged|writing [--change FIELD]] [--seconds S | --requests N]
//
// Over HTTP, each of N clients (one thread each) sends a request for P, reads the whole
// answer and sends the next: on one kept-alive connection, or (--close) each on a
// connection of its own that asks "Connection: close" and must then be closed by the
// server. In process, N threads hand the same request text to the site's own request
// handling (routes, pages, the library, the written answer) with no socket at all: the
// page's cost without HTTP, the floor of the HTTP figures.
//
// What a client sends:
// - by default GET P with no cookie, as a new visitor: every answer starts a session;
// - with --cookie, as a browser would after its first visit: it GETs P once before the
//   run and sends the session cookie it was given with every request;
// - with --post (a cookie too), the form P shows, posted back to its action as a browser
//   submits it: the fields as the page filled them, with the session's form token and
//   this site as the Origin. "unchanged" posts the form as shown (the stored address
//   again); "writing" gives the field --change (default Add3) a new value in every post.
//   The form's one-use token is left out, so that each post runs as a post of its own
//   (the site runs a post without one as it always has; with it, a second post would be
//   answered from the first).
//
// Every answer is checked. A page: status 200, a Content-Length and a body of that
// length, a page that ends (an HTML body holds "</html>") and shows its form; a new
// visitor's answer starts a session, a returning one's keeps it. A post: status 303 to
// the form's page (a refused form, an expired token or an error page is a failure);
// after the run each client reads the page once more and checks the notice of its last
// post (unchanged, or saved). After --close the server's end of the connection. Failures
// are counted and the first one described. One line per run: requests per second and
// the latency (from sending, or connecting, to the last byte) at p50, p90, p99, p99.9
// and max; the requests before and after the run are not counted.
//
// Thread safety: each client thread owns its connection and its samples; the samples
// are merged after every thread has ended.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "site/site.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Post { kNone, kUnchanged, kWriting };

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string path = "/person/4/address";  // a sample member's address form
  std::string in_process;                  // the database, when run without HTTP
  int clients = 1;
  bool keep_alive = true;
  bool cookie = false;
  Post post = Post::kNone;
  std::string change = "Add3";  // the field a writing post changes
  double seconds = 5;
  long requests = 0;  // when set, the run ends after this many instead of after `seconds`
  std::string label;
  bool header = false;
};

// What one client thread saw.
struct Tally {
  std::vector<double> latencies_ms;
  long failures = 0;
  std::string first_failure;
  Clock::time_point last_done{};  // the end of its last counted request

  void Fail(const std::string& why) {
    if (failures++ == 0) first_failure = why;
  }
};

// Decides whether a run goes on: by the clock or by a shared count of requests. The
// clock starts with Start, once every client is ready.
class Budget {
 public:
  explicit Budget(const Options& o) : requests_(o.requests), seconds_(o.seconds) {}
  void Start() { deadline_ = Clock::now() + std::chrono::microseconds(static_cast<long>(seconds_ * 1e6)); }
  bool Next() {
    if (requests_ > 0) return taken_.fetch_add(1) < requests_;
    return Clock::now() < deadline_;
  }

 private:
  const long requests_;
  const double seconds_;
  std::atomic<long> taken_{0};
  Clock::time_point deadline_;
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An answer as read: its status, the headers the checks look at and its body.
struct Answer {
  std::string status;
  std::string content_type;
  std::string location;
  std::string session;  // the value of the session cookie it sets, if it sets one
  bool server_closes = false;
  std::string body;
};

constexpr char kSessionCookie[] = "quillon_session";

// The session cookie's value in a Set-Cookie header's value; empty when it is another.
std::string SessionCookieOf(const std::string& set_cookie) {
  const std::string prefix = std::string(kSessionCookie) + "=";
  if (set_cookie.compare(0, prefix.size(), prefix) != 0) return std::string();
  const size_t end = set_cookie.find(';');
  return set_cookie.substr(prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size());
}

// An answer read from `buffer`, which `more` fills (false when no more bytes come).
// Empty when the answer is whole and well formed, else why not. Bytes after the answer
// stay in `buffer`.
std::string ReadAnswer(std::string& buffer, const std::function<bool(std::string&)>& more, Answer& answer) {
  size_t head_end;
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > 64 * 1024) return "an answer's head of over 64 KiB";
    if (!more(buffer)) return buffer.empty() ? "no answer" : "an answer cut off in its head";
  }
  const std::string head = buffer.substr(0, head_end);
  if (head.compare(0, 9, "HTTP/1.1 ") != 0 && head.compare(0, 9, "HTTP/1.0 ") != 0) {
    return "not an HTTP answer: " + head.substr(0, 40);
  }
  answer = Answer();
  answer.status = head.substr(9, 3);
  long length = -1;
  for (size_t at = head.find("\r\n"); at != std::string::npos;) {
    const size_t end = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
    at = end;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = Lower(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    if (name == "content-length") length = std::atol(value.c_str());
    if (name == "content-type") answer.content_type = value;
    if (name == "location") answer.location = value;
    if (name == "set-cookie" && answer.session.empty()) answer.session = SessionCookieOf(value);
    if (name == "connection" && Lower(value) == "close") answer.server_closes = true;
  }
  if (length < 0) return "an answer without Content-Length (status " + answer.status + ")";
  const size_t total = head_end + 4 + static_cast<size_t>(length);
  while (buffer.size() < total) {
    if (!more(buffer))
      return "a body cut off at " + std::to_string(buffer.size() - head_end - 4) + " of " + std::to_string(length) +
             " bytes";
  }
  answer.body.assign(buffer, head_end + 4, static_cast<size_t>(length));
  buffer.erase(0, total);
  return std::string();
}

// --- The form a post sends back --------------------------------------------------------

// `text` with the character references an attribute or a textarea may hold replaced.
std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t end = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
    if (end == std::string_view::npos || end - i > 8) {
      out.push_back(text[i]);
      continue;
    }
    const std::string_view name = text.substr(i + 1, end - i - 1);
    if (name == "amp")
      out.push_back('&');
    else if (name == "lt")
      out.push_back('<');
    else if (name == "gt")
      out.push_back('>');
    else if (name == "quot")
      out.push_back('"');
    else if (name == "nbsp")
      out += "\xC2\xA0";
    else if (name.size() > 1 && name[0] == '#' && name[1] != 'x')
      out.push_back(static_cast<char>(std::atoi(std::string(name.substr(1)).c_str())));
    else
      out.append(text.substr(i, end - i + 1));
    i = end;
  }
  return out;
}

// The attributes of a start tag (the text between its name and its ">"), names in lower
// case; values quoted or not; an attribute without a value has "".
std::vector<std::pair<std::string, std::string>> Attributes(std::string_view tag) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t i = 0;
  auto space = [&] {
    while (i < tag.size() && std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
  };
  for (;;) {
    space();
    const size_t start = i;
    while (i < tag.size() && tag[i] != '=' && tag[i] != '/' && !std::isspace(static_cast<unsigned char>(tag[i]))) ++i;
    if (i == start) {
      if (i >= tag.size()) return out;
      ++i;  // a "/" of a self-closing tag
      continue;
    }
    std::string name = Lower(std::string(tag.substr(start, i - start)));
    space();
    std::string value;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      space();
      const char quote = i < tag.size() && (tag[i] == '"' || tag[i] == '\'') ? tag[i] : 0;
      const size_t from = quote != 0 ? ++i : i;
      while (i < tag.size() && (quote != 0 ? tag[i] != quote : !std::isspace(static_cast<unsigned char>(tag[i])))) ++i;
      value = Unescape(tag.substr(from, i - from));
      if (quote != 0 && i < tag.size()) ++i;
    }
    out.emplace_back(std::move(name), std::move(value));
  }
}

std::string AttributeOf(const std::vector<std::pair<std::string, std::string>>& attributes, const std::string& name,
                        bool* present = nullptr) {
  for (const auto& [n, v] : attributes) {
    if (n == name) {
      if (present != nullptr) *present = true;
      return v;
    }
  }
  if (present != nullptr) *present = false;
  return std::string();
}

// A page's first post form, as a browser would submit it without a change.
struct Form {
  std::string action;
  std::vector<std::pair<std::string, std::string>> fields;  // in the page's order
};

// The start tag at `at` ("<name ...>"): its name in lower case and its attributes' text;
// `at` moves past it.
bool NextTag(std::string_view page, size_t& at, std::string& name, std::string_view& attributes) {
  at = page.find('<', at);
  if (at == std::string_view::npos) return false;
  const size_t end = page.find('>', at);
  if (end == std::string_view::npos) return false;
  size_t name_end = at + 1;
  while (name_end < end && !std::isspace(static_cast<unsigned char>(page[name_end]))) ++name_end;
  name = Lower(std::string(page.substr(at + 1, name_end - at - 1)));
  attributes = page.substr(name_end, end - name_end);
  at = end + 1;
  return true;
}

// The fields of a select: the selected option's value, else the first one's.
void AddSelect(std::string_view page, size_t& at, const std::string& field, Form& form) {
  std::string tag, first, chosen;
  std::string_view attributes;
  bool any = false, selected = false;
  while (NextTag(page, at, tag, attributes) && tag != "/select") {
    if (tag != "option") continue;
    const auto a = Attributes(attributes);
    bool has_value = false;
    std::string value = AttributeOf(a, "value", &has_value);
    if (!has_value) {
      const size_t end = page.find('<', at);
      value = Unescape(page.substr(at, end - at));
    }
    if (!any) first = value;
    any = true;
    bool is_selected = false;
    AttributeOf(a, "selected", &is_selected);
    if (is_selected && !selected) chosen = value, selected = true;
  }
  if (any) form.fields.emplace_back(field, selected ? chosen : first);
}

// The fields of the first <form method="post"> of `page`; none when it has none.
std::optional<Form> PostForm(std::string_view page) {
  size_t at = 0;
  std::string tag;
  std::string_view attributes;
  std::optional<Form> form;
  while (NextTag(page, at, tag, attributes)) {
    if (!form) {
      if (tag == "form" && Lower(AttributeOf(Attributes(attributes), "method")) == "post") {
        form.emplace();
        form->action = AttributeOf(Attributes(attributes), "action");
      }
      continue;
    }
    if (tag == "/form") return form;
    const auto a = Attributes(attributes);
    const std::string name = AttributeOf(a, "name");
    if (name.empty()) continue;
    if (tag == "input") {
      const std::string type = Lower(AttributeOf(a, "type"));
      bool checked = false;
      AttributeOf(a, "checked", &checked);
      if ((type == "checkbox" || type == "radio") && !checked) continue;
      if (type == "submit" || type == "button" || type == "image" || type == "file") continue;
      form->fields.emplace_back(name, AttributeOf(a, "value"));
    } else if (tag == "textarea") {
      const size_t end = page.find("</textarea>", at);
      form->fields.emplace_back(name, Unescape(page.substr(at, end - at)));
    } else if (tag == "select") {
      AddSelect(page, at, name, *form);
    }
  }
  return std::nullopt;  // no form, or one that does not end
}

std::string UrlEncoded(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

// --- Requests and their checks ---------------------------------------------------------

// What a client keeps between its requests.
struct Visitor {
  int id = 0;
  std::string session;      // the session cookie's value, once it has one
  Form form;                // the form it posts back
  bool shows_form = false;  // the page of its first visit had a form
  long posts = 0;
};

std::string RequestHead(const Options& o, int port, const std::string& method, const std::string& target) {
  return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nUser-Agent: quillon_server_load\r\n" + (o.keep_alive ? "" : "Connection: close\r\n");
}

std::string GetText(const Options& o, int port, const Visitor& v) {
  std::string text = RequestHead(o, port, "GET", o.path);
  if (!v.session.empty()) text += "Cookie: " + std::string(kSessionCookie) + "=" + v.session + "\r\n";
  return text + "\r\n";
}

// The form posted back: as shown, or with the changed field's new value.
std::string PostText(const Options& o, int port, Visitor& v) {
  std::string body;
  ++v.posts;
  for (const auto& [name, value] : v.form.fields) {
    if (name == "once_token") continue;
    const bool changed = o.post == Post::kWriting && name == o.change;
    const std::string sent = changed ? "Load " + std::to_string(v.id) + "." + std::to_string(v.posts) : value;
    body += (body.empty() ? "" : "&") + UrlEncoded(name) + "=" + UrlEncoded(sent);
  }
  return RequestHead(o, port, "POST", v.form.action) + "Cookie: " + kSessionCookie + "=" + v.session +
         "\r\nOrigin: http://127.0.0.1:" + std::to_string(port) +
         "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Why an answer is not the good answer to a GET (empty when it is). A page (an HTML
// answer) ends, starts a session for a new visitor and keeps a returning one's, and
// shows its form again when the first visit showed one.
std::string CheckPage(const Answer& a, const Visitor& v) {
  if (a.status != "200") return "status " + a.status + " for the page";
  if (a.content_type.compare(0, 9, "text/html") != 0) return std::string();  // a file: its length was checked
  if (a.body.find("</html>") == std::string::npos) return "an HTML page without its end";
  if (v.shows_form && a.body.find("name=\"form_token\"") == std::string::npos) return "a page without its form";
  if (v.session.empty() && a.session.empty()) return "a new visitor's page that starts no session";
  if (!v.session.empty() && !a.session.empty()) return "a returning visitor's session not kept";
  return std::string();
}

// Why an answer is not the good answer to a post (empty when it is).
std::string CheckPost(const Answer& a, const Visitor& v) {
  if (a.status != "303") {
    const size_t title = a.body.find("<title>");
    const std::string page = title == std::string::npos ? "" : a.body.substr(title + 7, 60);
    return "status " + a.status + " for a post (" + page + ")";
  }
  if (a.location != v.form.action) return "a post sent on to " + a.location;
  return std::string();
}

// The notice a post leaves for the next page of the session.
const char* ExpectedNotice(Post post) {
  return post == Post::kWriting ? "Your address has been saved." : "Your address is unchanged";
}

// --- Clients ---------------------------------------------------------------------------

// Sends one request and reads its answer: over a connection, or in process.
using Exchange = std::function<std::string(const std::string& request, Answer& answer)>;

// Before the run: the first visit, which gives the session and the form. Empty when it
// went well, else why not.
std::string FirstVisit(const Options& o, int port, const Exchange& exchange, Visitor& v) {
  if (!o.cookie && o.post == Post::kNone) return std::string();
  Answer a;
  std::string why = exchange(GetText(o, port, v), a);
  if (why.empty()) why = CheckPage(a, v);
  if (!why.empty()) return "the first visit: " + why;
  v.session = a.session;
  v.shows_form = a.body.find("name=\"form_token\"") != std::string::npos;
  if (o.post == Post::kNone) return std::string();
  std::optional<Form> form = PostForm(a.body);
  if (!form || form->action.empty()) return "the first visit: a page without a post form";
  bool has_change = false;
  for (const auto& field : form->fields) has_change = has_change || field.first == o.change;
  if (o.post == Post::kWriting && !has_change) return "the first visit: the form has no field " + o.change;
  v.form = std::move(*form);
  return std::string();
}

// After the run: the page the last post sent the client to shows what became of it.
std::string LastNotice(const Options& o, int port, const Exchange& exchange, Visitor& v) {
  if (o.post == Post::kNone || v.posts == 0) return std::string();
  Answer a;
  std::string why = exchange(GetText(o, port, v), a);
  if (why.empty()) why = CheckPage(a, v);
  if (why.empty() && a.body.find(ExpectedNotice(o.post)) == std::string::npos) {
    why = std::string("no notice \"") + ExpectedNotice(o.post) + "\"";
  }
  return why.empty() ? why : "the page after the last post: " + why;
}

// One client: its first visit, its counted requests until the budget ends, its check.
void RunClient(const Options& o, int port, const Exchange& exchange, int id, Budget& budget, std::latch& ready,
               std::latch& go, Tally& tally) {
  Visitor v;
  v.id = id;
  const std::string first = FirstVisit(o, port, exchange, v);
  ready.count_down();
  go.wait();
  if (!first.empty()) {
    tally.Fail(first);
    return;
  }
  const std::string get = GetText(o, port, v);
  while (budget.Next()) {
    const bool posting = o.post != Post::kNone;
    const std::string request = posting ? PostText(o, port, v) : get;
    const auto start = Clock::now();
    Answer a;
    std::string why = exchange(request, a);
    const auto done = Clock::now();
    if (why.empty()) why = posting ? CheckPost(a, v) : CheckPage(a, v);
    if (!why.empty()) {
      tally.Fail(why);
      continue;
    }
    tally.latencies_ms.push_back(std::chrono::duration<double, std::milli>(done - start).count());
    tally.last_done = done;
  }
  const std::string last = LastNotice(o, port, exchange, v);
  if (!last.empty()) tally.Fail(last);
}

// A client's connection to the server, opened when needed; the answer's checks of
// --close on top of ReadAnswer's.
class HttpConnection {
 public:
  HttpConnection(const Options& o, const sockaddr_in& address) : o_(o), address_(address) {}
  ~HttpConnection() { Disconnect(); }

  std::string Exchange(const std::string& request, Answer& answer) {
    if (fd_ < 0) {
      fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const timeval timeout{30, 0};
      setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
      int yes = 1;
      setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      if (connect(fd_, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) != 0) {
        std::string why = std::string("cannot connect: ") + std::strerror(errno);
        Disconnect();
        return why;
      }
    }
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      std::string why = std::string("cannot send: ") + std::strerror(errno);
      Disconnect();
      return why;
    }
    auto more = [this](std::string& into) { return More(into); };
    std::string why = ReadAnswer(buffer_, more, answer);
    if (why.empty() && !o_.keep_alive) why = Closed(answer);
    if (!why.empty() || !o_.keep_alive || answer.server_closes) Disconnect();
    return why;
  }

 private:
  bool More(std::string& into) {
    char chunk[16384];
    for (;;) {
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n > 0) {
        into.append(chunk, static_cast<size_t>(n));
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      return false;  // the end, an error or the receive timeout
    }
  }
  // Asked to close, the server says so and then ends the connection.
  std::string Closed(const Answer& answer) {
    std::string rest;
    errno = 0;
    if (!answer.server_closes) return "an answer to \"Connection: close\" that does not say it closes";
    if (More(rest) || !buffer_.empty()) return "bytes after the answer on a connection asked to close";
    if (errno == EAGAIN || errno == EWOULDBLOCK) return "the server left a connection asked to close open";
    return std::string();
  }
  void Disconnect() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    buffer_.clear();
  }

  const Options& o_;
  const sockaddr_in& address_;
  int fd_ = -1;
  std::string buffer_;
};

// The site's request handling without a socket: the request is read from a text (its
// line, its headers and its body, as the server's parser hands them over) and the answer
// written to another as the server sends it.
class InProcessSite {
 public:
  explicit InProcessSite(const quillon::site::Site& site) { quillon::site::MountSite(router_, site); }

  // The answer to `text`, as the server would write it to its connection.
  std::string Answer(const std::string& text) const {
    namespace http = quillon::site::http;
    http::Request request;
    request.remote_addr = "127.0.0.1";
    size_t at = text.find("\r\n");
    const std::string line = text.substr(0, at);
    const size_t first = line.find(' ');
    const size_t last = line.rfind(' ');
    request.method = line.substr(0, first);
    request.SetTarget(line.substr(first + 1, last - first - 1));
    while (at != std::string::npos && at + 2 < text.size()) {
      const size_t end = text.find("\r\n", at + 2);
      const std::string field = text.substr(at + 2, end - at - 2);
      at = end;
      const size_t colon = field.find(':');
      if (colon == std::string::npos) break;
      request.headers.Add(field.substr(0, colon), field.substr(field.find_first_not_of(' ', colon + 1)));
    }
    const size_t body = text.find("\r\n\r\n");
    if (body != std::string::npos && body + 4 < text.size()) {
      request.body = text.substr(body + 4);
      request.ReadForm();
    }
    http::Response response;
    if (router_.Admit(request, response)) router_.Dispatch(request, response);
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " \r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "Content-Type: " + response.content_type + "\r\nContent-Length: " + std::to_string(response.body.size()) +
           "\r\nContent-Security-Policy: frame-ancestors 'none'\r\nX-Content-Type-Options: nosniff\r\n\r\n";
    out += response.body;
    return out;
  }

 private:
  quillon::site::http::Router router_;
};

void Report(const Options& o, std::vector<Tally>& tallies, double elapsed_s) {
  std::vector<double> all;
  long failures = 0;
  std::string first;
  for (Tally& t : tallies) {
    all.insert(all.end(), t.latencies_ms.begin(), t.latencies_ms.end());
    if (t.failures > 0 && first.empty()) first = t.first_failure;
    failures += t.failures;
  }
  std::sort(all.begin(), all.end());
  auto at = [&](double q) {
    if (all.empty()) return 0.0;
    return all[std::min(all.size() - 1, static_cast<size_t>(q * static_cast<double>(all.size())))];
  };
  if (o.header) {
    std::printf("%-34s %7s %6s %10s %8s %8s %9s %8s %8s %8s %8s %8s\n", "case", "clients", "cookie", "keep-alive",
                "requests", "failures", "req/s", "p50 ms", "p90 ms", "p99 ms", "p99.9 ms", "max ms");
  }
  std::printf("%-34s %7d %6s %10s %8zu %8ld %9.0f %8.2f %8.2f %8.2f %8.2f %8.2f\n",
              (o.label.empty() ? o.path : o.label).c_str(), o.clients, o.cookie ? "yes" : "no",
              !o.in_process.empty() ? "-"
              : o.keep_alive        ? "yes"
                                    : "no",
              all.size(), failures, elapsed_s > 0 ? static_cast<double>(all.size()) / elapsed_s : 0.0, at(0.50),
              at(0.90), at(0.99), at(0.999), all.empty() ? 0.0 : all.back());
  if (failures > 0) std::printf("  first failure: %s\n", first.c_str());
  std::fflush(stdout);
}

int Usage(const char* why) {
  std::fprintf(stderr,
               "quillon_server_load: %s\n"
               "usage: quillon_server_load --port N [--host ADDRESS] [--path P] [--clients N] [--close]\n"
               "                           [--cookie] [--post unchanged|writing [--change FIELD]]\n"
               "                           [--seconds S | --requests N] [--label TEXT] [--header]\n"
               "       quillon_server_load --in-process DATABASE [--path P] [--clients N] [--cookie]\n"
               "                           [--post unchanged|writing [--change FIELD]] [--seconds S | --requests N]\n",
               why);
  return 2;
}

// The options from the command line; a message in `why` when they are wrong.
Options ParseOptions(int argc, char** argv, std::string& why) {
  Options o;
  for (int i = 1; i < argc && why.empty(); ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--close") {
      o.keep_alive = false;
    } else if (arg == "--header") {
      o.header = true;
    } else if (arg == "--cookie") {
      o.cookie = true;
    } else if (!has_value) {
      why = "unknown option or missing value: " + arg;
    } else if (arg == "--port") {
      o.port = std::atoi(argv[++i]);
    } else if (arg == "--host") {
      o.host = argv[++i];
    } else if (arg == "--path") {
      o.path = argv[++i];
    } else if (arg == "--in-process") {
      o.in_process = argv[++i];
    } else if (arg == "--clients") {
      o.clients = std::atoi(argv[++i]);
    } else if (arg == "--seconds") {
      o.seconds = std::atof(argv[++i]);
    } else if (arg == "--requests") {
      o.requests = std::atol(argv[++i]);
    } else if (arg == "--label") {
      o.label = argv[++i];
    } else if (arg == "--change") {
      o.change = argv[++i];
    } else if (arg == "--post") {
      const std::string mode = argv[++i];
      o.post = mode == "unchanged" ? Post::kUnchanged : mode == "writing" ? Post::kWriting : Post::kNone;
      if (o.post == Post::kNone) why = "--post takes unchanged or writing";
      o.cookie = true;  // a post carries the session's token, so a session
    } else {
      why = "unknown option " + arg;
    }
  }
  if (!why.empty()) return o;
  if (o.clients < 1 || o.clients > 10000) why = "--clients takes a number from 1 to 10000";
  if (o.in_process.empty() && (o.port < 1 || o.port > 65535)) why = "--port takes a number from 1 to 65535";
  if (o.requests <= 0 && o.seconds <= 0) why = "--seconds or --requests must be positive";
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  const Options o = ParseOptions(argc, argv, why);
  if (!why.empty()) return Usage(why.c_str());

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(o.port));
  if (o.in_process.empty() && inet_pton(AF_INET, o.host.c_str(), &address.sin_addr) != 1) {
    return Usage("--host takes a numeric IPv4 address");
  }

  quillon::site::Site site;
  site.database = o.in_process;
  site.connection_string = "Provider=SQLite;Data Source=" + o.in_process;
  site.static_dir = QUILLON_SITE_SOURCE_DIR;
  site.port = 8080;
  const InProcessSite in_process(site);
  const int port = o.in_process.empty() ? o.port : site.port;

  std::vector<Tally> tallies(static_cast<size_t>(o.clients));
  Budget budget(o);
  std::latch ready(o.clients + 1);
  std::latch go(1);
  Clock::time_point start;
  {
    std::vector<std::thread> threads;
    threads.reserve(tallies.size());
    for (int c = 0; c < o.clients; ++c) {
      threads.emplace_back([&, c] {
        Tally& tally = tallies[static_cast<size_t>(c)];
        if (o.in_process.empty()) {
          HttpConnection connection(o, address);
          const Exchange exchange = [&](const std::string& request, Answer& answer) {
            return connection.Exchange(request, answer);
          };
          RunClient(o, port, exchange, c + 1, budget, ready, go, tally);
        } else {
          const Exchange exchange = [&](const std::string& request, Answer& answer) {
            std::string buffer = in_process.Answer(request);
            std::string why = ReadAnswer(
                buffer, [](std::string&) { return false; }, answer);
            if (why.empty() && !buffer.empty()) why = "bytes after the answer";
            return why;
          };
          RunClient(o, port, exchange, c + 1, budget, ready, go, tally);
        }
      });
    }
    ready.arrive_and_wait();
    start = Clock::now();
    budget.Start();
    go.count_down();
    for (std::thread& t : threads) t.join();
  }
  Clock::time_point end = start;
  for (const Tally& t : tallies) end = std::max(end, t.last_done);
  Report(o, tallies, std::chrono::duration<double>(end - start).count());
  long failures = 0;
  for (const Tally& t : tallies) failures += t.failures;
  return failures == 0 ? 0 : 1;
}
