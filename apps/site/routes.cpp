// The members' area over HTTP: the session cookie and form token, the checks every
// request passes (its Host, a post's token and origin), the routes and the static files.
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "site/page_areas.h"
#include "site/site.h"

namespace quillon::site {

#define QUILLON_DECLARE_PAGE_AREA(Area) void Mount##Area##Pages(Routes& routes);
QUILLON_PAGE_AREAS(QUILLON_DECLARE_PAGE_AREA)
#undef QUILLON_DECLARE_PAGE_AREA

std::string RandomHex(size_t bytes) {
  // The kernel's generator, one call for the whole text: unguessable, and without the
  // spinning std::random_device's hardware source does when many threads ask at once.
  std::string raw(bytes, '\0');
  size_t filled = 0;
  while (filled < bytes) {
    const ssize_t got = getrandom(raw.data() + filled, bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("the kernel's random source cannot be read");
    }
    filled += static_cast<size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char c : raw) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

namespace {

constexpr char kSessionCookie[] = "quillon_session";
constexpr char kTokenField[] = "form_token";
constexpr char kOnceField[] = "once_token";

// The value of one cookie of the request ("" when absent).
std::string Cookie(const http::Request& request, const std::string& name) {
  const std::string& header = request.Header("Cookie");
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

std::string RandomToken() { return RandomHex(16); }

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

// What a create form's first post answered with, for the posts of the same form after it.
struct OnceAnswer {
  std::string location;
  std::string message;
  Markup detail;
};

// The one-use tokens of the rendered create forms, kept beside the session they were
// given to; shared by every worker thread. A post is known by its token and what it
// carries (a digest of its fields): the same form sent again with the same content
// gets the first answer, while a form from the history sent with other content (Back,
// then another person typed in) is a post of its own. A token lives for kLifetime after it was
// given out, used or not, so a Back or a reload the same working day still finds
// what the first post stored. The store is bounded: a session keeps its newest
// kPerSession tokens, and the whole store its newest kTotal (a token being run is
// never dropped).
class OnceTokens {
 public:
  enum class Claim { kUnknown, kRun, kReplay, kBusy };

  std::string Issue(const std::string& session) {
    std::lock_guard<std::mutex> lock(mutex_);
    Purge(Clock::now());
    std::deque<std::string>& own = by_session_[session];
    while (own.size() >= kPerSession) {
      const auto idle =
          std::find_if(own.begin(), own.end(), [&](const std::string& t) { return !entries_[t].running; });
      if (idle == own.end()) break;
      entries_.erase(*idle);
      own.erase(idle);
    }
    std::string token = RandomToken();
    entries_[token] = Entry{session, Clock::now(), false, {}};
    order_.push_back(token);
    own.push_back(token);
    return token;
  }

  // Takes the token for one post of `session`: kRun when this post is to run the
  // handler (Finish must follow), kReplay with the first post's answer, kUnknown for a
  // token the session was not given (or no longer has), kBusy when the first post
  // still runs after the wait.
  Claim Begin(const std::string& session, const std::string& token, size_t content, OnceAnswer& answer) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto until = Clock::now() + kWait;
    for (;;) {
      const auto it = entries_.find(token);
      if (it == entries_.end() || !SameToken(it->second.session, session)) return Claim::kUnknown;
      Entry& entry = it->second;
      for (const auto& [posted, given] : entry.answers) {
        if (posted != content) continue;
        answer = given;
        return Claim::kReplay;
      }
      if (!entry.running) {
        entry.running = true;
        return Claim::kRun;
      }
      if (finished_.wait_until(lock, until) == std::cv_status::timeout) return Claim::kBusy;
    }
  }

  // Ends a run: with the answer to give the posts after it, or with none (nothing was
  // stored), which leaves the token to be used again.
  void Finish(const std::string& token, size_t content, std::optional<OnceAnswer> answer) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto it = entries_.find(token);
      if (it != entries_.end()) {
        Entry& entry = it->second;
        entry.running = false;
        if (answer) {
          if (entry.answers.size() >= kAnswers) entry.answers.erase(entry.answers.begin());
          entry.answers.emplace_back(content, std::move(*answer));
        }
      }
    }
    finished_.notify_all();
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    std::string session;
    Clock::time_point given;
    bool running = false;
    std::vector<std::pair<size_t, OnceAnswer>> answers;  // by the digest of what was posted
  };
  static constexpr size_t kAnswers = 8;
  static constexpr size_t kPerSession = 200;
  static constexpr size_t kTotal = 20000;
  static constexpr auto kLifetime = std::chrono::hours(8);
  static constexpr auto kWait = std::chrono::seconds(60);

  // Forgets the tokens past their lifetime, and the oldest while the store is full.
  void Purge(Clock::time_point now) {
    while (!order_.empty()) {
      const auto it = entries_.find(order_.front());
      if (it != entries_.end()) {
        if (it->second.running || (entries_.size() < kTotal && now - it->second.given <= kLifetime)) break;
        Forget(it);
      }
      order_.pop_front();
    }
    // Tokens a session gave up stay named in the order until they reach its front.
    if (order_.size() > 2 * kTotal) {
      std::erase_if(order_, [&](const std::string& t) { return entries_.find(t) == entries_.end(); });
    }
  }

  void Forget(std::unordered_map<std::string, Entry>::iterator it) {
    const auto own = by_session_.find(it->second.session);
    if (own != by_session_.end()) {
      std::erase(own->second, it->first);
      if (own->second.empty()) by_session_.erase(own);
    }
    entries_.erase(it);
  }

  std::mutex mutex_;
  std::condition_variable finished_;
  std::unordered_map<std::string, Entry> entries_;
  std::deque<std::string> order_;  // by when given, oldest first; may name dropped tokens
  std::unordered_map<std::string, std::deque<std::string>> by_session_;
};

OnceTokens& Once() {
  static OnceTokens tokens;
  return tokens;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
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
bool FromThisSite(const Site& site, const http::Request& request) {
  const std::string host = Lower(request.Header("Host"));
  std::vector<std::string> here{"http://" + host};
  if (IsPublicHost(site, host)) here.push_back("https://" + host);
  auto is_here = [&](const std::string& url) {
    for (const std::string& h : here) {
      if (url == h || StartsWith(url, h + "/")) return true;
    }
    return false;
  };
  const std::string origin = Lower(request.Header("Origin"));
  if (!origin.empty()) return std::find(here.begin(), here.end(), origin) != here.end();
  const std::string& fetch_site = request.Header("Sec-Fetch-Site");
  if (!fetch_site.empty() && fetch_site != "same-origin" && fetch_site != "none") return false;
  const std::string referer = Lower(request.Header("Referer"));
  return referer.empty() || is_here(referer);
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
void ServeStatic(const Site& site, const std::string& folder, const std::string& name, http::Response& response) {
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

Page::Page(const Site& s, const http::Request& req, http::Response& res) : site(s), request(req), response(res) {
  session_token_ = Cookie(request, kSessionCookie);
  if (!IsToken(session_token_)) {
    session_token_ = RandomToken();
    response.set_header("Set-Cookie",
                        std::string(kSessionCookie) + "=" + session_token_ + "; Path=/; HttpOnly; SameSite=Strict");
  }
}

std::string Page::Field(const std::string& name) const { return request.Field(name); }

int32_t Page::Number(const std::string& name) const {
  try {
    const std::string text = Trim(Field(name));
    return text.empty() ? 0 : Value(text).ToLong();
  } catch (const Error&) {
    return 0;
  }
}

bool Page::Has(const std::string& name) const { return request.HasField(name); }

std::vector<std::string> Page::FieldValues(const std::string& name) const { return request.FieldValues(name); }

void Page::SendDownload(std::string bytes, const std::string& content_type, const std::string& filename) {
  response.set_header("Content-Disposition", "attachment; filename=\"" + filename + "\"");
  response.set_header("Cache-Control", "no-store");
  response.set_content(std::move(bytes), content_type);
}

int32_t Page::PathNumber(size_t index) const {
  if (index >= request.matches.size()) return 0;
  try {
    return Value(request.matches[index]).ToLong();
  } catch (const Error&) {
    return 0;
  }
}

std::string Page::OnceToken() const { return Once().Issue(session_token_); }

void Routes::Get(const std::string& pattern, Handler handler) {
  router_.Get(pattern, Wrap(std::move(handler), Kind::kGet));
}

void Routes::Post(const std::string& pattern, Handler handler) {
  router_.Post(pattern, Wrap(std::move(handler), Kind::kPost));
}

void Routes::PostOnce(const std::string& pattern, Handler handler) {
  router_.Post(pattern, Wrap(std::move(handler), Kind::kPostOnce));
}

namespace {

void ShowExpired(Page& page) {
  page.Show("Form expired",
            Alert("This form has expired or did not come from this site. Go back, reload the page and try again."),
            403);
}

// A digest of a post's fields, names and values in the order sent.
size_t PostedContent(const http::Request& request) {
  std::string all;
  for (const auto& [name, value] : request.fields) {
    all += name;
    all += '=';
    all += value;
    all += '&';
  }
  return std::hash<std::string>()(all);
}

void RunHandler(const Handler& handler, Page& page) {
  try {
    handler(page);
  } catch (const Error& e) {
    page.Show("Something went wrong", Alert("The page could not be shown: " + DescribeError(e)), 500);
  } catch (const std::exception& e) {
    page.Show("Something went wrong", Alert(std::string("The page could not be shown: ") + e.what()), 500);
  } catch (...) {
    page.Show("Something went wrong", Alert("The page could not be shown."), 500);
  }
}

}  // namespace

http::Handler Routes::Wrap(Handler handler, Kind kind) const {
  const Site& site = site_;
  return [&site, handler = std::move(handler), kind](const http::Request& request, http::Response& response) {
    Page page(site, request, response);
    if (kind == Kind::kGet) return RunHandler(handler, page);
    const std::string session = Cookie(request, kSessionCookie);
    if (!IsToken(session) || !SameToken(request.Field(kTokenField), session) || !FromThisSite(site, request)) {
      return ShowExpired(page);
    }
    const std::string& once = request.Field(kOnceField);
    if (kind == Kind::kPost || once.empty()) return RunHandler(handler, page);
    const size_t content = PostedContent(request);
    OnceAnswer answer;
    switch (Once().Begin(session, once, content, answer)) {
      case OnceTokens::Claim::kUnknown: return ShowExpired(page);
      case OnceTokens::Claim::kBusy:
        return page.Show("Still storing",
                         Alert("This form is still being stored. Wait a moment, then reload the page."), 503);
      case OnceTokens::Claim::kReplay: return page.Redirect(answer.location, answer.message, answer.detail);
      case OnceTokens::Claim::kRun: break;
    }
    RunHandler(handler, page);
    std::optional<OnceAnswer> stored;
    if (!page.redirected_to_.empty())
      stored = OnceAnswer{page.redirected_to_, page.redirect_message_, page.redirect_detail_};
    Once().Finish(once, content, std::move(stored));
  };
}

void MountSite(http::Router& router, const Site& site) {
  LoadTemplates(site);
  // Before any body is read: a request for another host name, and a body sent in
  // chunks (whose size the body limit cannot see in advance; browsers send forms
  // with their length), are answered at once and the connection closed.
  router.SetAdmission([&site](const http::Request& request, http::Response& response) {
    if (!HostAllowed(site, request.Header("Host"))) {
      response.status = 421;
    } else if (request.headers.Has("Transfer-Encoding")) {
      response.status = 411;
    } else {
      return true;
    }
    response.set_header("Connection", "close");
    response.set_content(ErrorPage(response.status, request.path), "text/html; charset=utf-8");
    return false;
  });
  // Every error status without a page of its own gets the site's page.
  router.SetErrorPage([](const http::Request& request, http::Response& response) {
    response.set_content(ErrorPage(response.status, request.path), "text/html; charset=utf-8");
  });
  Routes routes(router, site);
#define QUILLON_MOUNT_PAGE_AREA(Area) Mount##Area##Pages(routes);
  QUILLON_PAGE_AREAS(QUILLON_MOUNT_PAGE_AREA)
#undef QUILLON_MOUNT_PAGE_AREA
  if (site.static_dir.empty()) return;
  router.Get(R"(/static/([A-Za-z0-9_-]+\.[a-z]+))", [&site](const http::Request& request, http::Response& response) {
    ServeStatic(site, "", request.matches[1], response);
  });
  // The library's fragments name "../custom/padlock.gif" and "../common/paf.js": relative
  // to the page, so they are found under any folder of the site.
  router.Get(R"((?:/[^/]+)*/(custom|common)/([A-Za-z0-9_-]+\.[a-z]+))",
             [&site](const http::Request& request, http::Response& response) {
               ServeStatic(site, request.matches[1], request.matches[2], response);
             });
}

}  // namespace quillon::site
