// quillon serve: the demo members' area (host/site) on a local port.
//
//   quillon serve [--port N] [--host ADDRESS] [--database PATH | --connection CS]
//                 [--public-host NAME[:PORT]]... [--timeout SECONDS] [--debug]
//
// The members' database is an embedded file (--database, demo/members.db unless told)
// or any connection string the library takes (--connection): several servers can then
// share one server database. Behind a reverse proxy that keeps the public host name,
// --public-host names it, so requests under that name are served.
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
#include <sys/epoll.h>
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
#include <unordered_set>
#include <vector>

#include "quillon/serve.h"
#include "site/site.h"
#include "platform/db/client.h"
#include "platform/db/connection_string.h"

namespace quillon::host {

namespace {

constexpr size_t kMaxBody = 256 * 1024;  // the largest body of any type the site reads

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

// Empty when the database is a quillon database, else why not. `path` is the embedded
// database's file, empty for a database named by a connection string only.
std::string CheckDatabase(const std::string& path, const Text& connection_string) {
  const std::string shown = path.empty() ? ToUtf8(db::WithoutPasswordValues(connection_string)) : path;
  const std::string init = path.empty() ? "quillon init-db \"" + shown + "\"" : "quillon init-db " + path;
  if (!path.empty()) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return "there is no database at " + path + " (create one with: " + init + ")";
    if (!S_ISREG(st.st_mode)) return path + " is not a database file";
  }
  try {
    auto connection = db::Open(connection_string);
    Text names;
    for (const char16_t* table : kSiteTables) names += (names.empty() ? u"'" : u", '") + Text(table) + u"'";
    auto cursor = connection->Execute(
        u"SELECT count(DISTINCT table_name) FROM information_schema.columns WHERE table_name IN (" + names + u")", {});
    if (cursor->Next() && cursor->Value(0).ToLong() == static_cast<int32_t>(std::size(kSiteTables))) {
      return std::string();
    }
    return shown + " is not a quillon database: its tables are missing (make them with: " +
           (path.empty() ? init : "quillon init-db --force " + path) + ")";
  } catch (const Error& e) {
    const std::string why = ToUtf8(db::WithoutPasswordsIn(e.description(), connection_string));
    if (path.empty() && e.number() == 208) {  // no such table: not even the library's view of the schema
      return shown + " is not a quillon database: its tables are missing (make them with: " + init + ")";
    }
    if (path.empty()) return shown + " cannot serve the site: " + why + " (a new database is made with: " + init + ")";
    return path + " is not a quillon database: " + why + " (replace it with: quillon init-db --force " + path + ")";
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

  bool is_readable() const override { return Buffered() || Wait(POLLIN); }
  bool is_writable() const override { return Wait(POLLOUT); }

  // Read through a buffer: the HTTP library reads a request's head a byte at a time.
  // A request larger than any the site reads (its head and the largest body) ends
  // the connection, whatever the request says of its own length.
  ssize_t read(char* ptr, size_t size) override {
    if (received_ >= kMaxRequest) overrun_ = true;
    if (overrun_) return -1;
    if (!pending_.empty()) {
      // An interim answer ("100 Continue") goes out before the body is read, and the
      // answer proper gets a deadline of its own.
      if (!Flush()) return -1;
      writing_ = false;
    }
    if (!Buffered()) {
      const ssize_t n = Transfer(POLLIN, [this] { return recv(fd_, in_, sizeof in_, MSG_DONTWAIT); });
      if (n <= 0) return n;
      in_begin_ = 0;
      in_end_ = static_cast<size_t>(n);
    }
    const size_t n = std::min({size, in_end_ - in_begin_, kMaxRequest - received_});
    std::memcpy(ptr, in_ + in_begin_, n);
    in_begin_ += n;
    received_ += n;
    return static_cast<ssize_t>(n);
  }

  // True when bytes of the next request were read with this one's (a pipelined request).
  bool Buffered() const { return in_begin_ < in_end_; }

  // An answer's parts (its head, its body) are gathered and leave together at Flush,
  // so that the client gets one segment where one will do; a part that does not fit
  // the gathering limit is sent at once, after what was gathered.
  ssize_t write(const char* ptr, size_t size) override {
    if (!writing_) {
      writing_ = true;
      deadline_ = Clock::now() + std::chrono::seconds(seconds_);
    }
    if (pending_.size() + size <= kGathered) {
      pending_.append(ptr, size);
      return static_cast<ssize_t>(size);
    }
    if (!Flush()) return -1;
    return Send(ptr, size);
  }

  // Sends what was gathered; false when the client did not take it in time.
  bool Flush() {
    size_t at = 0;
    while (at < pending_.size()) {
      const ssize_t n = Send(pending_.data() + at, pending_.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    const bool sent = at == pending_.size();
    pending_.clear();
    return sent;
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

  ssize_t Send(const char* ptr, size_t size) {
    return Transfer(POLLOUT, [&] { return send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT); });
  }

  // A receive or send that does not block, retried when the socket is ready (poll is
  // called only when it was not), and refused once the deadline has passed.
  template <typename Call>
  ssize_t Transfer(short events, Call call) {
    for (;;) {
      if (Clock::now() >= deadline_) {
        overrun_ = true;
        return -1;
      }
      const ssize_t n = call();
      if (n >= 0 || errno == EINTR) {
        if (n >= 0) return n;
        continue;
      }
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !Wait(events)) return -1;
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
  static constexpr size_t kGathered = 256 * 1024;
  const int fd_;
  const int seconds_;
  size_t received_ = 0;
  bool writing_ = false;
  mutable bool overrun_ = false;
  Clock::time_point deadline_ = Clock::now();
  std::string pending_;  // written, not yet sent
  char in_[8192];        // read, not yet taken: in_[in_begin_, in_end_)
  size_t in_begin_ = 0;
  size_t in_end_ = 0;
};

// The HTTP library's request handling (routes, parsing, limits, the logger) on
// connections this server accepts itself, from a socket of its own.
//
// Workers serve requests, not connections. Every connection with nothing to read
// waits in one epoll set, armed for one event at a time (EPOLLONESHOT), and every
// worker waits on that set itself: the worker woken by a connection's next request
// serves it, then re-arms the connection and waits again. So a request costs one
// wake-up (no acceptor or queue in between), any number of kept-alive clients share the
// workers, and a worker is held only while a request arrives, runs and is answered
// (under the stream's deadlines). New connections are taken by whichever worker the
// listening socket wakes. A connection that waits past its limit (the timeout for a
// first request, KeepAliveSeconds for the next) is shut down by the sweep in Run and
// closed by the worker its hang-up wakes; only workers close connections, so none is
// freed under a worker that holds it. Accepted sockets send without delay
// (TCP_NODELAY), and an answer leaves in one write where it can (DeadlineStream).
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
  // Requests served at once; more wait, oldest first. About one a core: a page is
  // work for a processor, and more workers than cores only contend for the same
  // locks, which makes the slowest answers slower (the waiting connections hold
  // no worker).
  static int Workers() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 8u, 32u)); }
  // How long an answered connection waits for its next request.
  static int KeepAliveSeconds(int seconds) { return std::min(seconds, 5); }

  // Serves until Stop; false when the server could not run or accepting failed for
  // another reason than a passing one.
  bool Run(int listen_fd) {
    listen_fd_ = listen_fd;
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    // A client that gives up between the wake-up and the accept must not block a worker.
    fcntl(listen_fd, F_SETFL, fcntl(listen_fd, F_GETFL) | O_NONBLOCK);
    epoll_event listen_event{EPOLLIN | EPOLLONESHOT, {.ptr = &listen_tag_}};
    // The wake-up pipe stays readable once Stop wrote to it: every worker sees it.
    epoll_event wake_event{EPOLLIN, {.ptr = &wake_tag_}};
    bool ok = wake_[0] >= 0 && epoll_ >= 0 && epoll_ctl(epoll_, EPOLL_CTL_ADD, listen_fd, &listen_event) == 0 &&
              epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_[0], &wake_event) == 0;
    if (ok) {
      std::vector<std::thread> workers(static_cast<size_t>(Workers()));
      for (std::thread& worker : workers) worker = std::thread([this] { Work(); });
      // Shuts down the connections that waited too long, until Stop.
      while (!stopping_) {
        pollfd p{wake_[0], POLLIN, 0};
        if (poll(&p, 1, 250) < 0 && errno != EINTR) break;
        Sweep();
      }
      Stop();
      for (std::thread& worker : workers) worker.join();
      ok = !failed_;
    }
    for (Connection* c : connections_) {
      Close(c->fd);
      delete c;
    }
    connections_.clear();
    if (epoll_ >= 0) close(epoll_);
    close(listen_fd);
    return ok;
  }

  // Safe in a signal handler: the workers finish what they serve and Run returns.
  void Stop() {
    stopping_ = true;
    if (wake_[1] >= 0) {
      const char byte = 0;
      [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
    }
  }

 private:
  using Clock = std::chrono::steady_clock;
  // More connections than this wait in the listen backlog until some close.
  static constexpr size_t kMaxConnections = 4096;

  struct Connection {
    int fd = -1;
    size_t served = 0;        // requests answered on it so far
    bool waiting = true;      // in the epoll set with nothing read, not in a worker
    bool expired = false;     // shut down by the sweep: the worker it wakes closes it
    Clock::time_point until;  // while waiting: shut down when no request has begun by then
  };

  static void Close(int fd) {
    shutdown(fd, SHUT_RDWR);
    close(fd);
  }

  void Work() {
    while (void* event = NextEvent()) {
      if (event == &listen_tag_) {
        Accept();
        continue;
      }
      auto* c = static_cast<Connection*>(event);
      bool expired;
      {
        std::lock_guard<std::mutex> lock(lock_);
        c->waiting = false;
        expired = c->expired;
      }
      if (expired || !Serve(*c)) Remove(c);
    }
  }

  // The next ready connection (or the listening socket); null once stopping.
  void* NextEvent() {
    for (;;) {
      if (stopping_) return nullptr;
      epoll_event event{};
      const int n = epoll_wait(epoll_, &event, 1, -1);
      if (n < 0 && errno != EINTR) {
        failed_ = true;
        Stop();
      }
      if (n == 1) return event.data.ptr == &wake_tag_ ? nullptr : event.data.ptr;
    }
  }

  // Takes the connections waiting in the backlog, up to the limit, then listens on.
  void Accept() {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(lock_);
        if (connections_.size() >= kMaxConnections) {
          listen_paused_ = true;  // Remove listens again
          return;
        }
      }
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;  // a client gave up
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));  // out of descriptors: let some close
        } else if (error != EAGAIN && error != EWOULDBLOCK && !stopping_) {
          failed_ = true;
          Stop();
          return;
        }
        break;
      }
      int yes = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      auto* c = new Connection{fd, 0, true, false, Clock::now() + std::chrono::seconds(seconds_)};
      {
        std::lock_guard<std::mutex> lock(lock_);
        connections_.insert(c);
      }
      epoll_event event{EPOLLIN | EPOLLONESHOT, {.ptr = c}};
      if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) Remove(c);
    }
    Listen();
  }

  void Listen() {
    epoll_event event{EPOLLIN | EPOLLONESHOT, {.ptr = &listen_tag_}};
    epoll_ctl(epoll_, EPOLL_CTL_MOD, listen_fd_, &event);
  }

  void Remove(Connection* c) {
    bool listen = false;
    {
      std::lock_guard<std::mutex> lock(lock_);
      connections_.erase(c);
      listen = listen_paused_;
      listen_paused_ = false;
    }
    Close(c->fd);  // which also takes it out of the epoll set
    delete c;
    if (listen) Listen();
  }

  // Shuts down every connection that waited past its limit; the hang-up wakes a
  // worker, which closes it.
  void Sweep() {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(lock_);
    for (Connection* c : connections_) {
      if (c->waiting && !c->expired && now >= c->until) {
        c->expired = true;
        shutdown(c->fd, SHUT_RDWR);
      }
    }
  }

  // Serves the requests that have arrived on the connection; true when it then waits
  // for the next one (armed again in the epoll set), false when it is to be closed.
  bool Serve(Connection& c) {
    DeadlineStream stream(c.fd, seconds_);
    for (;;) {
      stream.NewRequest();
      bool closed = false;
      const bool last = c.served + 1 == kRequestsPerConnection || stopping_;
      t_answer_closes = false;
      const bool answered = process_request(stream, last, closed, nullptr);
      const bool written = stream.Flush();
      ++c.served;
      if (!answered || !written || closed || last || t_answer_closes || stream.overrun()) return false;
      if (stream.Buffered()) continue;  // the next request came with this one
      {
        std::lock_guard<std::mutex> lock(lock_);
        c.waiting = true;
        c.until = Clock::now() + std::chrono::seconds(KeepAliveSeconds(seconds_));
      }
      // Once armed, another worker may have it.
      epoll_event event{EPOLLIN | EPOLLONESHOT, {.ptr = &c}};
      return epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &event) == 0;
    }
  }

  const int seconds_;
  int wake_[2] = {-1, -1};
  int epoll_ = -1;
  int listen_fd_ = -1;
  char listen_tag_ = 0;  // the epoll events of the listening socket and the wake-up pipe
  char wake_tag_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> failed_{false};
  std::mutex lock_;  // guards connections_, listen_paused_ and each connection's waiting/expired/until
  std::unordered_set<Connection*> connections_;
  bool listen_paused_ = false;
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
  bool database_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--port" && has_value) {
      if (!ParsePositive(args[++i], 65535, port)) return UsageError("--port takes a number from 1 to 65535");
    } else if (args[i] == "--host" && has_value) {
      site.listen_address = args[++i];
    } else if (args[i] == "--database" && has_value) {
      if (!site.connection_string.empty()) return UsageError("--database and --connection name one database twice");
      site.database = args[++i];
      database_given = true;
    } else if (args[i] == "--connection" && has_value) {
      if (database_given) return UsageError("--database and --connection name one database twice");
      site.connection_string = args[++i];
      site.database.clear();
      if (Trim(FromUtf8(site.connection_string)).empty()) return UsageError("--connection takes a connection string");
    } else if (args[i] == "--public-host" && has_value) {
      const std::string& name = args[++i];
      if (name.empty() || name.find_first_of(" /\t") != std::string::npos) {
        return UsageError("--public-host takes a host name, optionally with :PORT, not " + name);
      }
      site.public_hosts.push_back(name);
    } else if (args[i] == "--timeout" && has_value) {
      if (!ParsePositive(args[++i], 3600, timeout)) return UsageError("--timeout takes a number of seconds");
    } else if (args[i] == "--debug") {
      site.debug = true;
    } else {
      return UsageError("unknown option " + args[i]);
    }
  }
  site.port = port;
  if (site.connection_string.empty()) site.connection_string = "Provider=SQLite;Data Source=" + site.database;
  site.static_dir = StaticDirectory();
  site.report_hash_key = site::ReportHashKeyFromEnvironment();

  const std::string problem = CheckDatabase(site.database, FromUtf8(site.connection_string));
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
  const std::string database =
      site.database.empty() ? ToUtf8(db::WithoutPasswordValues(FromUtf8(site.connection_string))) : site.database;
  std::printf("quillon demo members' area on http://%s:%d/ (database %s)%s; Ctrl-C stops it\n",
              site.listen_address.find(':') != std::string::npos ? ("[" + site.listen_address + "]").c_str()
                                                                 : site.listen_address.c_str(),
              port, database.c_str(), site.debug ? ", debug on" : "");
  std::fflush(stdout);
  const bool served = server.Run(fd);
  g_server = nullptr;
  if (!served) return Refuse("the server stopped on an error");
  return 0;
}

}  // namespace quillon::host
