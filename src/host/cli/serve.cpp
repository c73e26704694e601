// quillon serve: the demo members' area (host/site) on a local port.
//
//   quillon serve [--port N] [--host ADDRESS] [--database PATH] [--timeout SECONDS] [--debug]
//
// Listens on 127.0.0.1 unless told otherwise, on a socket bound here rather than by
// the HTTP library, so that the port is never shared with a second server (no
// SO_REUSEPORT) and the listen backlog holds a burst of clients. Slow clients are cut
// off: a request must arrive, and its answer be taken, within the timeout (10 s unless
// told), however the client spreads its bytes, so no client holds a worker for long;
// the page's own work is not timed. Bodies are limited in size whatever
// their type (413). One line per request goes to standard output (method, path
// without its query, status, size); nothing of a form's values is logged.
//
// --debug switches the library's debug trap on and shows LastError and LastSql under
// every save.
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/serve.h"
#include "host/site/site.h"
#include "platform/db/client.h"

namespace quillon::host {

namespace {

constexpr size_t kMaxBody = 256 * 1024;  // the largest body of any type the site reads
constexpr int kWorkers = 32;             // requests served at once; more wait in the queue

// The tables every page of the site reads: a database without them is not one of ours.
constexpr const char16_t* kSiteTables[] = {u"individual",  u"individual_loc", u"location", u"lookup",
                                           u"lookup_type", u"web_config",     u"web_text"};

int Refuse(const std::string& message) {
  std::fprintf(stderr, "quillon serve: %s\n", message.c_str());
  return 1;
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "quillon serve: %s (see quillon serve --help)\n", message.c_str());
  return 2;
}

// Empty when `path` is a quillon database, else why not.
std::string CheckDatabase(const std::string& path, const Text& connection_string) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    return "there is no database at " + path + " (create one with: quillon init-db " + path + ")";
  }
  if (!S_ISREG(st.st_mode)) return path + " is not a database file";
  try {
    auto connection = db::Open(connection_string);
    Text names;
    for (const char16_t* table : kSiteTables) names += (names.empty() ? u"'" : u", '") + Text(table) + u"'";
    auto cursor = connection->Execute(
        u"SELECT count(*) FROM sqlite_master WHERE type IN ('table', 'view') AND name IN (" + names + u")", {});
    if (cursor->Next() && cursor->Value(0).ToLong() == static_cast<int32_t>(std::size(kSiteTables))) {
      return std::string();
    }
    return path + " is not a quillon database: its tables are missing (replace it with: quillon init-db --force " +
           path + ")";
  } catch (const Error& e) {
    return path + " is not a quillon database: " + ToUtf8(e.description()) +
           " (replace it with: quillon init-db --force " + path + ")";
  }
}

// A listening TCP socket on address:port, or -1 with `why` set.
int ListenOn(const std::string& address, int port, std::string& why) {
  const std::string numeric = address == "localhost" ? "127.0.0.1" : address;
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_INET;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, numeric.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, numeric.c_str(), &v6->sin6_addr) == 1) {
    family = AF_INET6;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v6;
  } else {
    why = "--host takes a numeric address (127.0.0.1, ::1, 0.0.0.0) or localhost, not " + address;
    return -1;
  }
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::string("cannot open a socket: ") + std::strerror(errno);
    return -1;
  }
  // SO_REUSEADDR lets a restarted server take its port back from connections still
  // closing; without SO_REUSEPORT a second live listener on the port is refused.
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    const int error = errno;
    close(fd);
    why = error == EADDRINUSE
              ? "port " + std::to_string(port) + " on " + address +
                    " is already in use (is another server running?); choose another with --port"
              : "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(error);
    return -1;
  }
  if (listen(fd, SOMAXCONN) != 0) {
    why = std::string("cannot listen: ") + std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

// Set by the logger when an answer ends the connection: one that says "Connection:
// close", or one to a request that was malformed, too large or refused before its
// body was read (what follows on the connection cannot be trusted to be a request).
thread_local bool t_answer_closes = false;

// A connection's socket as the HTTP library reads and writes it, under deadlines: a
// request must arrive in full within `seconds` of its first byte, and its answer be
// taken within `seconds` of the first byte written. A client sending or reading a
// byte at a time is cut off at the deadline, not at each byte's timeout.
class DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(int fd, int seconds) : fd_(fd), seconds_(seconds) {}

  void NewRequest() {
    writing_ = false;
    received_ = 0;
    overrun_ = false;
    deadline_ = Clock::now() + std::chrono::seconds(seconds_);
  }

  bool is_readable() const override { return Wait(POLLIN); }
  bool is_writable() const override { return Wait(POLLOUT); }

  // A request larger than any the site reads (its head and the largest body) ends
  // the connection, whatever the request says of its own length.
  ssize_t read(char* ptr, size_t size) override {
    if (received_ >= kMaxRequest) overrun_ = true;
    if (overrun_ || !Wait(POLLIN)) return -1;
    ssize_t n;
    do {
      n = recv(fd_, ptr, std::min(size, kMaxRequest - received_), 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0) received_ += static_cast<size_t>(n);
    return n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!writing_) {
      writing_ = true;
      deadline_ = Clock::now() + std::chrono::seconds(seconds_);
    }
    if (!Wait(POLLOUT)) return -1;
    ssize_t n;
    do {
      n = send(fd_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
  socket_t socket() const override { return fd_; }
  // True once a read or write found the deadline passed or the size limit reached.
  bool overrun() const { return overrun_; }

 private:
  using Clock = std::chrono::steady_clock;

  bool Wait(short events) const {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) {
        overrun_ = true;
        return false;
      }
      pollfd p{fd_, events, 0};
      const int ready = poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      return ready > 0 && (p.revents & (events | POLLHUP)) != 0;
    }
  }

  void Address(bool peer, std::string& ip, int& port) const {
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    auto* sa = reinterpret_cast<sockaddr*>(&storage);
    if ((peer ? getpeername(fd_, sa, &length) : getsockname(fd_, sa, &length)) != 0) return;
    char text[INET6_ADDRSTRLEN] = "";
    if (storage.ss_family == AF_INET) {
      const auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
      inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
      port = ntohs(v4->sin_port);
    } else if (storage.ss_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
      inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
      port = ntohs(v6->sin6_port);
    }
    ip = text;
  }

  static constexpr size_t kMaxRequest = kMaxBody + 64 * 1024;
  const int fd_;
  const int seconds_;
  size_t received_ = 0;
  bool writing_ = false;
  mutable bool overrun_ = false;
  Clock::time_point deadline_ = Clock::now();
};

// The HTTP library's request handling (routes, parsing, limits, the logger) on
// connections this server accepts itself, from a socket of its own.
//
// Workers serve requests, not connections: a kept-alive connection with nothing to
// read waits in the acceptor's poll set, not in a worker, and goes back to a worker
// only when its next request begins. So any number of kept-alive clients share the
// workers, and a worker is held only while a request arrives, runs and is answered
// (under the stream's deadlines). Accepted sockets send without delay (TCP_NODELAY):
// an answer written in two parts must not wait for the client's acknowledgement of
// the first.
class SiteServer : public httplib::Server {
 public:
  explicit SiteServer(int seconds) : seconds_(seconds) {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  }
  ~SiteServer() override {
    for (int fd : wake_) {
      if (fd >= 0) close(fd);
    }
  }

  static constexpr size_t kRequestsPerConnection = 100;
  // How long an answered connection waits for its next request.
  static int KeepAliveSeconds(int seconds) { return std::min(seconds, 5); }

  // Accepts and dispatches until Stop; false when accepting failed for another reason.
  bool Run(int listen_fd) {
    if (wake_[0] < 0) return false;
    listen_fd_ = listen_fd;
    // A client that gives up between the poll and the accept must not block the acceptor.
    fcntl(listen_fd, F_SETFL, fcntl(listen_fd, F_GETFL) | O_NONBLOCK);
    bool ok = true;
    {
      httplib::ThreadPool workers(kWorkers);
      std::vector<Waiting> waiting;
      std::vector<pollfd> polled;
      while (!stopping_) {
        polled.clear();
        polled.push_back({listen_fd, POLLIN, 0});
        polled.push_back({wake_[0], POLLIN, 0});
        for (const Waiting& w : waiting) polled.push_back({w.connection.fd, POLLIN, 0});
        const int ready = poll(polled.data(), polled.size(), 250);
        if (ready < 0 && errno != EINTR) {
          ok = false;
          break;
        }
        if (stopping_) break;
        const auto now = Clock::now();
        // Connections whose next request began go to a worker; the rest wait on,
        // up to their limit.
        std::vector<Waiting> still;
        for (size_t i = 0; i < waiting.size(); ++i) {
          if (polled[i + 2].revents != 0) {
            Connection c = waiting[i].connection;
            workers.enqueue([this, c] { Serve(c); });
          } else if (now < waiting[i].until) {
            still.push_back(waiting[i]);
          } else {
            Close(waiting[i].connection.fd);
          }
        }
        waiting.swap(still);
        if (polled[1].revents != 0) {
          char drained[256];
          while (read(wake_[0], drained, sizeof drained) > 0) {
          }
          std::lock_guard<std::mutex> lock(returned_lock_);
          for (const Connection& c : returned_) {
            waiting.push_back({c, now + std::chrono::seconds(KeepAliveSeconds(seconds_))});
          }
          returned_.clear();
        }
        if (polled[0].revents != 0 && !Accept(listen_fd, waiting, now)) {
          ok = false;
          break;
        }
      }
      for (const Waiting& w : waiting) Close(w.connection.fd);
      workers.shutdown();
    }
    std::lock_guard<std::mutex> lock(returned_lock_);
    for (const Connection& c : returned_) Close(c.fd);
    returned_.clear();
    close(listen_fd);
    return ok;
  }

  // Safe in a signal handler: the acceptor wakes and the workers finish.
  void Stop() {
    stopping_ = true;
    if (wake_[1] >= 0) {
      const char byte = 0;
      [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  // More idle kept-alive connections than this wait in the listen backlog instead.
  static constexpr size_t kMaxWaiting = 4096;

  struct Connection {
    int fd = -1;
    size_t served = 0;  // requests answered on it so far
  };
  struct Waiting {
    Connection connection;
    Clock::time_point until;  // closed when no request has begun by then
  };

  static void Close(int fd) {
    shutdown(fd, SHUT_RDWR);
    close(fd);
  }

  bool Accept(int listen_fd, std::vector<Waiting>& waiting, Clock::time_point now) {
    if (waiting.size() >= kMaxWaiting) return true;
    const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      int yes = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      waiting.push_back({Connection{fd, 0}, now + std::chrono::seconds(seconds_)});
      return true;
    }
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));  // out of descriptors: let some close
      return true;
    }
    return stopping_ || errno == EINTR || errno == EAGAIN || errno == ECONNABORTED || errno == EPROTO;
  }

  // Serves the requests that have arrived on the connection, then hands it back to
  // wait for the next one, or closes it.
  void Serve(Connection c) {
    DeadlineStream stream(c.fd, seconds_);
    for (;;) {
      stream.NewRequest();
      bool closed = false;
      const bool last = c.served + 1 == kRequestsPerConnection || stopping_;
      t_answer_closes = false;
      const bool answered = process_request(stream, last, closed, nullptr);
      ++c.served;
      if (!answered || closed || last || t_answer_closes || stream.overrun()) break;
      pollfd p{c.fd, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) {
        if ((p.revents & POLLIN) == 0) break;  // the client hung up
        continue;                              // the next request is already here
      }
      {
        std::lock_guard<std::mutex> lock(returned_lock_);
        returned_.push_back(c);
      }
      const char byte = 0;
      [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
      return;
    }
    Close(c.fd);
  }

  const int seconds_;
  int wake_[2] = {-1, -1};
  std::atomic<int> listen_fd_{-1};
  std::atomic<bool> stopping_{false};
  std::mutex returned_lock_;
  std::vector<Connection> returned_;
};

SiteServer* g_server = nullptr;

void Stop(int) {
  if (g_server != nullptr) g_server->Stop();
}

// The folder of the files the pages reference (images, scripts, the stylesheet).
std::string StaticDirectory() {
  const char* env = std::getenv("QUILLON_SITE_DIR");
  if (env != nullptr && *env != '\0') return env;
  struct stat st {};
  if (stat(QUILLON_SITE_SOURCE_DIR, &st) == 0 && S_ISDIR(st.st_mode)) return QUILLON_SITE_SOURCE_DIR;
  return QUILLON_SITE_INSTALL_DIR;
}

// One line per request: time, client, method, path (never the query or the body,
// which may carry a form's token or values), status and size.
void LogRequest(const httplib::Request& request, const httplib::Response& response) {
  char when[32];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &utc);
  auto printable = [](const std::string& text) {
    std::string out;
    for (char c : text) out += (static_cast<unsigned char>(c) <= 32 || c == 127) ? '?' : c;
    return out.empty() ? std::string("-") : out;
  };
  std::fprintf(stdout, "%s %s %s %s %d %zu\n", when, printable(request.remote_addr).c_str(),
               printable(request.method).c_str(), printable(request.path).c_str(), response.status,
               response.body.size());
  std::fflush(stdout);
  switch (response.status) {
    case 400:
    case 408:
    case 411:
    case 413:
    case 414:
    case 421:
    case 431: t_answer_closes = true; break;
    default: t_answer_closes = response.get_header_value("Connection") == "close";
  }
}

bool ParsePositive(const std::string& text, int max, int& out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || value <= 0 || value > max) return false;
  out = static_cast<int>(value);
  return true;
}

}  // namespace

int Serve(const std::vector<std::string>& args) {
  int port = 8080;
  int timeout = 10;
  site::Site site;
  site.database = "demo/members.db";
  for (size_t i = 0; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--port" && has_value) {
      if (!ParsePositive(args[++i], 65535, port)) return UsageError("--port takes a number from 1 to 65535");
    } else if (args[i] == "--host" && has_value) {
      site.listen_address = args[++i];
    } else if (args[i] == "--database" && has_value) {
      site.database = args[++i];
    } else if (args[i] == "--timeout" && has_value) {
      if (!ParsePositive(args[++i], 3600, timeout)) return UsageError("--timeout takes a number of seconds");
    } else if (args[i] == "--debug") {
      site.debug = true;
    } else {
      return UsageError("unknown option " + args[i]);
    }
  }
  site.port = port;
  site.connection_string = u"Provider=SQLite;Data Source=" + FromUtf8(site.database);
  site.static_dir = StaticDirectory();
  site.report_hash_key = site::ReportHashKeyFromEnvironment();

  const std::string problem = CheckDatabase(site.database, site.connection_string);
  if (!problem.empty()) return Refuse(problem);
  std::string why;
  const int fd = ListenOn(site.listen_address, port, why);
  if (fd < 0) return Refuse(why);

  SiteServer server(timeout);
  server.set_payload_max_length(kMaxBody);
  server.set_keep_alive_max_count(SiteServer::kRequestsPerConnection);
  server.set_keep_alive_timeout(SiteServer::KeepAliveSeconds(timeout));
  server.set_logger(LogRequest);
  site::MountSite(server, site);
  g_server = &server;
  std::signal(SIGINT, Stop);
  std::signal(SIGTERM, Stop);
  std::signal(SIGPIPE, SIG_IGN);
  std::printf("quillon demo members' area on http://%s:%d/ (database %s)%s; Ctrl-C stops it\n",
              site.listen_address.find(':') != std::string::npos ? ("[" + site.listen_address + "]").c_str()
                                                                 : site.listen_address.c_str(),
              port, site.database.c_str(), site.debug ? ", debug on" : "");
  std::fflush(stdout);
  const bool served = server.Run(fd);
  g_server = nullptr;
  if (!served) return Refuse("the server stopped on an error");
  return 0;
}

}  // namespace quillon::host
