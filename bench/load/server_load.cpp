// quillon_server_load: a small load generator for `quillon serve`, and the floor it is
// measured against.
//
//   quillon_server_load --port N [--host 127.0.0.1] [--path P] [--clients N] [--close]
//                       [--seconds S | --requests N] [--label TEXT] [--header]
//   quillon_server_load --in-process DATABASE [--path P] [--clients N] [--seconds S | --requests N]
//
// Over HTTP, each of N clients (one thread each) sends GET P, reads the whole answer
// and sends the next: on one kept-alive connection, or (--close) each on a connection
// of its own that asks "Connection: close" and must then be closed by the server.
// In process, N threads hand the same request text to the site's own request handling
// (routes, pages, the library, the written answer) with no socket at all: the page's
// cost without HTTP, the floor of the HTTP figures.
//
// Every answer is checked: status 200, a Content-Length and a body of that length, a
// page that ends (an HTML body holds "</html>"), and after --close the server's end of
// the connection. Failures are counted and the first one described. One line per run:
// requests per second and the latency (from sending, or connecting, to the last byte)
// at p50, p90, p99 and max.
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
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "site/site.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string path = "/person/4/address";  // a sample member's address form
  std::string in_process;                  // the database, when run without HTTP
  int clients = 1;
  bool keep_alive = true;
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

  void Fail(const std::string& why) {
    if (failures++ == 0) first_failure = why;
  }
};

// Decides whether a run goes on: by the clock or by a shared count of requests.
class Budget {
 public:
  explicit Budget(const Options& o) : requests_(o.requests) {
    deadline_ = Clock::now() + std::chrono::microseconds(static_cast<long>(o.seconds * 1e6));
  }
  bool Next() {
    if (requests_ > 0) return taken_.fetch_add(1) < requests_;
    return Clock::now() < deadline_;
  }

 private:
  const long requests_;
  std::atomic<long> taken_{0};
  Clock::time_point deadline_;
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An answer read from `buffer`, which `more` fills (false when no more bytes come).
// Empty when the answer is complete and good, else why not. Bytes after the answer
// stay in `buffer`.
std::string ReadAnswer(std::string& buffer, const std::function<bool(std::string&)>& more, bool& server_closes) {
  size_t head_end;
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > 64 * 1024) return "an answer's head of over 64 KiB";
    if (!more(buffer)) return buffer.empty() ? "no answer" : "an answer cut off in its head";
  }
  const std::string head = buffer.substr(0, head_end);
  if (head.compare(0, 9, "HTTP/1.1 ") != 0 && head.compare(0, 9, "HTTP/1.0 ") != 0) {
    return "not an HTTP answer: " + head.substr(0, 40);
  }
  const std::string status = head.substr(9, 3);
  long length = -1;
  std::string content_type;
  server_closes = false;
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
    if (name == "content-type") content_type = value;
    if (name == "connection" && Lower(value) == "close") server_closes = true;
  }
  if (length < 0) return "an answer without Content-Length (status " + status + ")";
  const size_t total = head_end + 4 + static_cast<size_t>(length);
  while (buffer.size() < total) {
    if (!more(buffer))
      return "a body cut off at " + std::to_string(buffer.size() - head_end - 4) + " of " + std::to_string(length) +
             " bytes";
  }
  const std::string_view body(buffer.data() + head_end + 4, static_cast<size_t>(length));
  std::string why;
  if (status != "200") {
    why = "status " + status;
  } else if (content_type.compare(0, 9, "text/html") == 0 && body.find("</html>") == std::string_view::npos) {
    why = "an HTML page without its end";
  }
  buffer.erase(0, total);
  return why;
}

std::string RequestText(const Options& o, int port) {
  return "GET " + o.path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nUser-Agent: quillon_server_load\r\n" + (o.keep_alive ? "" : "Connection: close\r\n") + "\r\n";
}

// One client over HTTP: its own thread, its own connection.
void HttpClient(const Options& o, const sockaddr_in& address, Budget& budget, Tally& tally) {
  const std::string request = RequestText(o, o.port);
  int fd = -1;
  std::string buffer;
  auto disconnect = [&] {
    if (fd >= 0) close(fd);
    fd = -1;
    buffer.clear();
  };
  auto more = [&](std::string& into) {
    char chunk[16384];
    for (;;) {
      const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n > 0) {
        into.append(chunk, static_cast<size_t>(n));
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      return false;  // the end, an error or the receive timeout
    }
  };
  while (budget.Next()) {
    const auto start = Clock::now();
    if (fd < 0) {
      fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const timeval timeout{30, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
      int yes = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        tally.Fail(std::string("cannot connect: ") + std::strerror(errno));
        disconnect();
        continue;
      }
    }
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      tally.Fail(std::string("cannot send: ") + std::strerror(errno));
      disconnect();
      continue;
    }
    bool server_closes = false;
    const std::string why = ReadAnswer(buffer, more, server_closes);
    const auto done = Clock::now();
    if (!why.empty()) {
      tally.Fail(why);
      disconnect();
      continue;
    }
    if (!o.keep_alive) {
      // Asked to close, the server says so and then ends the connection.
      std::string rest;
      errno = 0;
      if (!server_closes) {
        tally.Fail("an answer to \"Connection: close\" that does not say it closes");
      } else if (more(rest) || !buffer.empty()) {
        tally.Fail("bytes after the answer on a connection asked to close");
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        tally.Fail("the server left a connection asked to close open");
      }
    }
    tally.latencies_ms.push_back(std::chrono::duration<double, std::milli>(done - start).count());
    if (!o.keep_alive || server_closes) disconnect();
  }
  disconnect();
}

// The site's request handling without a socket: the request is read from a text (its
// line and its headers, as the server's parser hands them over) and the answer written
// to another as the server sends it.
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

void InProcessClient(const Options& o, const InProcessSite& site, Budget& budget, Tally& tally) {
  const std::string request = RequestText(o, 8080);
  while (budget.Next()) {
    const auto start = Clock::now();
    std::string buffer = site.Answer(request);
    bool server_closes = false;
    const std::string why = ReadAnswer(
        buffer, [](std::string&) { return false; }, server_closes);
    const auto done = Clock::now();
    if (!why.empty()) {
      tally.Fail(why);
    } else if (!buffer.empty()) {
      tally.Fail("bytes after the answer");
    } else {
      tally.latencies_ms.push_back(std::chrono::duration<double, std::milli>(done - start).count());
    }
  }
}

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
    std::printf("%-28s %7s %10s %8s %8s %9s %8s %8s %8s %8s\n", "case", "clients", "keep-alive", "requests", "failures",
                "req/s", "p50 ms", "p90 ms", "p99 ms", "max ms");
  }
  std::printf("%-28s %7d %10s %8zu %8ld %9.0f %8.2f %8.2f %8.2f %8.2f\n", (o.label.empty() ? o.path : o.label).c_str(),
              o.clients,
              !o.in_process.empty() ? "-"
              : o.keep_alive        ? "yes"
                                    : "no",
              all.size(), failures, static_cast<double>(all.size()) / elapsed_s, at(0.50), at(0.90), at(0.99),
              all.empty() ? 0.0 : all.back());
  if (failures > 0) std::printf("  first failure: %s\n", first.c_str());
  std::fflush(stdout);
}

int Usage(const char* why) {
  std::fprintf(
      stderr,
      "quillon_server_load: %s\n"
      "usage: quillon_server_load --port N [--host ADDRESS] [--path P] [--clients N] [--close]\n"
      "                           [--seconds S | --requests N] [--label TEXT] [--header]\n"
      "       quillon_server_load --in-process DATABASE [--path P] [--clients N] [--seconds S | --requests N]\n",
      why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--close") {
      o.keep_alive = false;
    } else if (arg == "--header") {
      o.header = true;
    } else if (!has_value) {
      return Usage(("unknown option or missing value: " + arg).c_str());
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
    } else {
      return Usage(("unknown option " + arg).c_str());
    }
  }
  if (o.clients < 1 || o.clients > 10000) return Usage("--clients takes a number from 1 to 10000");
  if (o.in_process.empty() && (o.port < 1 || o.port > 65535)) return Usage("--port takes a number from 1 to 65535");
  if (o.requests <= 0 && o.seconds <= 0) return Usage("--seconds or --requests must be positive");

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

  std::vector<Tally> tallies(static_cast<size_t>(o.clients));
  Budget budget(o);
  const auto start = Clock::now();
  {
    std::vector<std::thread> threads;
    threads.reserve(tallies.size());
    for (Tally& tally : tallies) {
      threads.emplace_back([&, t = &tally] {
        if (o.in_process.empty()) {
          HttpClient(o, address, budget, *t);
        } else {
          InProcessClient(o, in_process, budget, *t);
        }
      });
    }
    for (std::thread& t : threads) t.join();
  }
  Report(o, tallies, std::chrono::duration<double>(Clock::now() - start).count());
  long failures = 0;
  for (const Tally& t : tallies) failures += t.failures;
  return failures == 0 ? 0 : 1;
}
