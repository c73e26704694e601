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
// Listens on 127.0.0.1 unless told otherwise, on a socket bound and accepted on here,
// each connection then handed to the HTTP library (libmicrohttpd), so that the port is
// never shared with a second server (no SO_REUSEPORT) and the listen backlog holds a
// burst of clients. The library
// parses every connection in its event loops, so a slow or half-sent request holds no
// thread; the checks a request's head must pass run before its body is read. Slow
// clients are cut off: a request must arrive, and its answer be taken, within the
// timeout (10 s unless told), however the client spreads its bytes; the page's own
// work is not timed. Bodies are limited in size whatever their type (413). One line
// per request goes to standard output (method, path without its query, status, size);
// nothing of a form's values is logged.
//
// --debug switches the library's debug trap on and shows LastError and LastSql under
// every save.
#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "serve.h"
#include "site/installed_files.h"
#include "site/label_cache.h"
#include "site/site.h"

namespace quillon::host {

namespace {

constexpr size_t kMaxBody = 256 * 1024;  // the largest body of any type the site reads

// The tables every page of the site reads: a database without them is not one of ours.
constexpr const char* kSiteTables[] = {"individual",  "individual_loc", "location", "lookup",
                                       "lookup_type", "web_config",     "web_text"};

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
std::string CheckDatabase(const std::string& path, const std::string& connection_string) {
  const std::string shown = path.empty() ? api::HidePasswords(connection_string, connection_string) : path;
  const std::string init = path.empty() ? "quillon init-db \"" + shown + "\"" : "quillon init-db " + path;
  if (!path.empty()) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return "there is no database at " + path + " (create one with: " + init + ")";
    if (!S_ISREG(st.st_mode)) return path + " is not a database file";
  }
  try {
    std::string names;
    for (const char* table : kSiteTables) names += (names.empty() ? "'" : ", '") + std::string(table) + "'";
    api::Rows rows = api::Query(
        connection_string,
        "SELECT count(DISTINCT table_name) FROM information_schema.columns WHERE table_name IN (" + names + ")");
    if (rows.Next() && rows[0].ToLong() == static_cast<int64_t>(std::size(kSiteTables))) return std::string();
    return shown + " is not a quillon database: its tables are missing (make them with: " +
           (path.empty() ? init : "quillon init-db --force " + path) + ")";
  } catch (const api::Error& e) {
    const std::string why = api::HidePasswords(e.description(), connection_string);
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

// The answer every response carries: no page of the site may be framed by another
// (frame-ancestors), nothing is taken for another type than it is sent as (nosniff),
// and scripts, styles and images come from the site itself. Scripts may also be
// inline: the library's address form calls its postcode lookup from an onclick
// attribute and a script block of its own, and its markup is the library's to keep.
constexpr char kContentSecurityPolicy[] =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self'; img-src 'self'; object-src 'none'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

using Clock = std::chrono::steady_clock;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Whether an answer with this status ends its connection: the request was malformed,
// too large or refused before its body was read, so what follows on the connection
// cannot be trusted to be a request.
bool StatusCloses(int status) {
  switch (status) {
    case 400:
    case 408:
    case 411:
    case 413:
    case 414:
    case 421:
    case 431: return true;
    default: return false;
  }
}

// A header name is a token: letters, digits and !#$%&'*+-.^_`|~ (RFC 9110).
bool IsToken(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// A header value holds no control character but the tab.
bool IsFieldValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 32 && c != '\t') || u == 127;
  });
}

// What the framing check found in a request's head.
struct Framing {
  bool malformed = false;
  int content_lengths = 0;
  bool length_digits = true;
  uint64_t content_length = 0;
};

// One header of the head as libmicrohttpd parsed it, in place in the bytes received:
// the name ends where its colon was (now a zero byte), and the value follows after
// optional blanks. A line folded onto the one before (obs-fold) is joined by the
// library onto the previous name, in memory of its own; a field whose name and value
// no longer lie side by side was made that way. Requests with such lines, names that
// are not tokens (a space before the colon), a zero byte in a name or value, or more
// than one Content-Length are refused: a proxy in front may read them otherwise.
enum MHD_Result CheckField(void* cls, enum MHD_ValueKind, const char* key, size_t key_size, const char* value,
                           size_t value_size) {
  auto& framing = *static_cast<Framing*>(cls);
  const std::string_view name(key, key_size);
  const std::string_view text(value, value_size);
  bool side_by_side = value > key + key_size && value - (key + key_size) <= 64;
  for (const char* at = key + key_size + 1; side_by_side && at < value; ++at) side_by_side = *at == ' ' || *at == '\t';
  if (!side_by_side || !IsToken(name) || !IsFieldValue(text) || std::strlen(key) != key_size ||
      std::strlen(value) != value_size) {
    framing.malformed = true;
    return MHD_NO;
  }
  if (site::http::SameName(name, "Content-Length")) {
    ++framing.content_lengths;
    framing.length_digits =
        !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string_view::npos;
    if (framing.length_digits) framing.content_length = std::stoull(std::string(text));
  }
  return MHD_YES;
}

// The client's numeric address ("" when unknown).
std::string ClientAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return std::string();
  char text[INET6_ADDRSTRLEN] = "";
  if (info->client_addr->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr, text, sizeof text);
  } else if (info->client_addr->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(info->client_addr)->sin6_addr, text, sizeof text);
  }
  return text;
}

// One line per request: time, client, method, path (never the query or the body,
// which may carry a form's token or values), status, size and the time taken from the
// request's first line to its answer being queued, in milliseconds.
void LogRequest(const site::http::Request& request, const site::http::Response& response,
                std::chrono::steady_clock::time_point started) {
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
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(stdout, "%s %s %s %s %d %zu %.1f ms\n", when, printable(request.remote_addr).c_str(),
               printable(request.method).c_str(), printable(request.path).c_str(), response.status,
               response.body.size(), ms);
  std::fflush(stdout);
}

// The site served by libmicrohttpd on a socket of our own.
//
// Run accepts the connections itself and hands each to the library, which reads and
// parses every connection in its event loops (a pool of threads, each with its own
// epoll set, about one a core), so a client that sends its request slowly, or half of
// it, holds no thread: it waits in the set like an idle one. (Given the listening
// socket, the library would watch it from every thread of the pool, and every new
// connection would wake them all: a third fewer pages a second for clients that
// connect for each request.) A
// request is handed to the site once its head has arrived (the checks that refuse it
// before its body is read) and again when its body has (the page); a page runs from
// start to end on the thread that owns its connection.
//
// Deadlines: a connection's first request must begin within the timeout of its
// opening and a kept-alive one's next within KeepAliveSeconds; from its first line a
// request must arrive in full within the timeout, and its answer be taken within the
// timeout, however the client spreads its bytes. The page's own work is not timed.
// The library's own timeout is an idle one (reset by every byte), so the deadlines
// are kept here: each connection's is a number its thread sets, and the sweep in Run
// shuts down the connections past theirs, which the library then closes.
class SiteServer {
 public:
  SiteServer(const site::http::Router& router, int seconds) : router_(router), seconds_(seconds) {
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  }
  ~SiteServer() {
    for (int fd : wake_) {
      if (fd >= 0) close(fd);
    }
  }
  SiteServer(const SiteServer&) = delete;
  SiteServer& operator=(const SiteServer&) = delete;

  static constexpr size_t kRequestsPerConnection = 100;
  // Threads of the pool. About one a core: a page is work for a processor, and more
  // threads than cores only contend for the same locks, which makes the slowest
  // answers slower (waiting connections hold no thread).
  static unsigned Workers() { return std::clamp(std::thread::hardware_concurrency(), 8u, 32u); }
  // How long an answered connection waits for its next request.
  static int KeepAliveSeconds(int seconds) { return std::min(seconds, 5); }

  // Serves on `listen_fd` (which it takes) until Stop; false when the server could
  // not run or accepting failed for another reason than a passing one.
  bool Run(int listen_fd) {
    fcntl(listen_fd, F_SETFL, fcntl(listen_fd, F_GETFL) | O_NONBLOCK);
    // The library's own limit is above ours: it counts a connection before we do.
    MHD_Daemon* daemon = MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ITC, 0,
                                          nullptr, nullptr, &SiteServer::Access, this,                              //
                                          MHD_OPTION_THREAD_POOL_SIZE, Workers(),                                   //
                                          MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(2 * kMaxConnections),  //
                                          MHD_OPTION_CONNECTION_TIMEOUT, 0u,                                        //
                                          MHD_OPTION_STRICT_FOR_CLIENT, 1,                                          //
                                          MHD_OPTION_URI_LOG_CALLBACK, &SiteServer::Begin, this,                    //
                                          MHD_OPTION_NOTIFY_COMPLETED, &SiteServer::Completed, this,                //
                                          MHD_OPTION_NOTIFY_CONNECTION, &SiteServer::Notify, this,                  //
                                          MHD_OPTION_END);
    if (daemon == nullptr || wake_[0] < 0) {
      if (daemon != nullptr) MHD_stop_daemon(daemon);
      close(listen_fd);
      return false;
    }
    bool ok = true;
    int64_t swept = NowMs();
    while (!stopping_) {
      // At the limit the listening socket is not watched: new clients wait in the backlog.
      pollfd p[2] = {{wake_[0], POLLIN, 0}, {listen_fd, static_cast<short>(Full() ? 0 : POLLIN), 0}};
      if (poll(p, 2, 250) < 0 && errno != EINTR) break;
      if ((p[1].revents & POLLIN) != 0 && !Accept(daemon, listen_fd)) {
        ok = false;
        Stop();
      }
      if (NowMs() - swept >= 250) {
        Sweep();
        swept = NowMs();
      }
    }
    MHD_stop_daemon(daemon);
    close(listen_fd);
    return ok;
  }

  // Safe in a signal handler: Run stops the server, the pages in progress finishing.
  void Stop() {
    stopping_ = true;
    if (wake_[1] >= 0) {
      const char byte = 0;
      [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
    }
  }

 private:
  // More connections than this wait in the listen backlog until some close.
  static constexpr size_t kMaxConnections = 4096;

  // A request in progress, kept as the library's per-request context.
  struct Exchange {
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    site::http::Request request;
    bool head_seen = false;
    bool answered = false;
  };

  // A connection's state, kept as the library's socket context.
  struct Connection {
    int fd = -1;
    std::string client;
    size_t served = 0;                 // requests answered on it so far
    std::atomic<int64_t> deadline{0};  // steady clock ms; 0 while a page runs
    bool cut = false;                  // shut down by the sweep (under lock_)
    // The request in progress. Owned here rather than by the library's per-request
    // context: a request the library refuses itself (a malformed head) is never
    // reported complete, and the next request or the connection's end frees it.
    std::unique_ptr<Exchange> exchange;
  };

  void SetDeadline(Connection* c, int seconds) {
    if (c != nullptr) c->deadline = seconds > 0 ? NowMs() + seconds * 1000 : 0;
  }

  static Connection* ConnectionOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info == nullptr ? nullptr : static_cast<Connection*>(info->socket_context);
  }

  static void Notify(void* cls, MHD_Connection* connection, void** socket_context,
                     enum MHD_ConnectionNotificationCode code) {
    auto& server = *static_cast<SiteServer*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* c = new Connection;
      const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      c->fd = info == nullptr ? -1 : info->connect_fd;
      c->client = ClientAddress(connection);
      server.SetDeadline(c, server.seconds_);
      *socket_context = c;
      std::lock_guard<std::mutex> lock(server.lock_);
      server.connections_.insert(c);
      return;
    }
    auto* c = static_cast<Connection*>(*socket_context);
    if (c == nullptr) return;
    {
      // Before the library closes the socket: the sweep never shuts down another's.
      std::lock_guard<std::mutex> lock(server.lock_);
      server.connections_.erase(c);
    }
    delete c;
    *socket_context = nullptr;
  }

  // A request's first line has arrived: from now on it must arrive in full in time.
  static void* Begin(void* cls, const char* uri, MHD_Connection* connection) {
    auto& server = *static_cast<SiteServer*>(cls);
    Connection* c = ConnectionOf(connection);
    if (c == nullptr) return nullptr;  // which Access refuses
    server.SetDeadline(c, server.seconds_);
    c->exchange = std::make_unique<Exchange>();
    c->exchange->request.SetTarget(uri == nullptr ? std::string() : std::string(uri));
    return c->exchange.get();
  }

  static void Completed(void* cls, MHD_Connection* connection, void** context, enum MHD_RequestTerminationCode) {
    auto& server = *static_cast<SiteServer*>(cls);
    *context = nullptr;
    if (Connection* c = ConnectionOf(connection)) {
      c->exchange.reset();
      server.SetDeadline(c, KeepAliveSeconds(server.seconds_));
    }
  }

  static enum MHD_Result Access(void* cls, MHD_Connection* connection, const char*, const char* method, const char*,
                                const char* upload_data, size_t* upload_data_size, void** context) {
    auto& server = *static_cast<SiteServer*>(cls);
    auto* exchange = static_cast<Exchange*>(*context);
    if (exchange == nullptr) return MHD_NO;  // every request begins with Begin
    if (exchange->answered) {
      *upload_data_size = 0;
      return MHD_YES;
    }
    if (!exchange->head_seen) {
      exchange->head_seen = true;
      return server.Head(connection, *exchange, method);
    }
    if (*upload_data_size > 0) {
      site::http::Request& request = exchange->request;
      if (request.body.size() + *upload_data_size > kMaxBody) return server.Refuse(connection, *exchange, 413);
      request.body.append(upload_data, *upload_data_size);
      *upload_data_size = 0;
      return MHD_YES;
    }
    return server.Answer(connection, *exchange);
  }

  // The request's head has arrived: refuses it at once, before its body is read (no
  // "100 Continue" is sent then, and the connection ends after the answer), or waits
  // for its body. The library calls again when the body has arrived (at once when
  // there is none): an answer queued now would end the connection.
  enum MHD_Result Head(MHD_Connection* connection, Exchange& exchange, const char* method) {
    site::http::Request& request = exchange.request;
    request.method = method;
    if (Connection* c = ConnectionOf(connection)) request.remote_addr = c->client;
    Framing framing;
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &CheckField, &framing);
    if (framing.malformed || framing.content_lengths > 1 || !framing.length_digits) {
      return Refuse(connection, exchange, 400);
    }
    MHD_get_connection_values_n(
        connection, MHD_HEADER_KIND,
        [](void* cls, enum MHD_ValueKind, const char* key, size_t key_size, const char* value, size_t value_size) {
          static_cast<site::http::Headers*>(cls)->Add(std::string(key, key_size), std::string(value, value_size));
          return MHD_YES;
        },
        &request.headers);
    site::http::Response refusal;
    if (!router_.Admit(request, refusal)) return Send(connection, exchange, refusal);
    if (framing.content_length > kMaxBody) return Refuse(connection, exchange, 413);
    return MHD_YES;
  }

  enum MHD_Result Refuse(MHD_Connection* connection, Exchange& exchange, int status) {
    site::http::Response response;
    response.status = status;
    router_.FillErrorPage(exchange.request, response);
    return Send(connection, exchange, response);
  }

  // The request has arrived in full: the page runs, untimed, and its answer goes out.
  enum MHD_Result Answer(MHD_Connection* connection, Exchange& exchange) {
    SetDeadline(ConnectionOf(connection), 0);
    exchange.request.ReadForm();
    site::http::Response response;
    router_.Dispatch(exchange.request, response);
    return Send(connection, exchange, response);
  }

  enum MHD_Result Send(MHD_Connection* connection, Exchange& exchange, site::http::Response& response) {
    exchange.answered = true;
    Connection* c = ConnectionOf(connection);
    const bool last = c == nullptr || ++c->served >= kRequestsPerConnection || stopping_;
    if (last || StatusCloses(response.status)) response.set_header("Connection", "close");
    LogRequest(exchange.request, response, exchange.started);
    auto* body = new std::string(std::move(response.body));
    MHD_Response* answer = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), [](void* held) { delete static_cast<std::string*>(held); }, body);
    if (answer == nullptr) {
      delete body;
      return MHD_NO;
    }
    for (const auto& [name, value] : response.headers) MHD_add_response_header(answer, name.c_str(), value.c_str());
    if (!response.content_type.empty()) {
      MHD_add_response_header(answer, MHD_HTTP_HEADER_CONTENT_TYPE, response.content_type.c_str());
    }
    MHD_add_response_header(answer, "Content-Security-Policy", kContentSecurityPolicy);
    MHD_add_response_header(answer, "X-Content-Type-Options", "nosniff");
    const enum MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(response.status), answer);
    MHD_destroy_response(answer);
    SetDeadline(c, seconds_);
    return queued;
  }

  // Shuts down every connection past its deadline; the library sees it end and closes it.
  void Sweep() {
    const int64_t now = NowMs();
    std::lock_guard<std::mutex> lock(lock_);
    for (Connection* c : connections_) {
      const int64_t deadline = c->deadline;
      if (!c->cut && deadline != 0 && now >= deadline && c->fd >= 0) {
        c->cut = true;
        shutdown(c->fd, SHUT_RDWR);
      }
    }
  }

  bool Full() {
    std::lock_guard<std::mutex> lock(lock_);
    return connections_.size() >= kMaxConnections;
  }

  // Hands the connections waiting in the backlog to the library, up to the limit;
  // false when accepting failed for another reason than a passing one.
  bool Accept(MHD_Daemon* daemon, int listen_fd) {
    while (!Full()) {
      sockaddr_storage address{};
      socklen_t length = sizeof address;
      const int fd = accept4(listen_fd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;  // a client gave up
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));  // out of descriptors: let some close
          return true;
        }
        return error == EAGAIN || error == EWOULDBLOCK;
      }
      MHD_add_connection(daemon, fd, reinterpret_cast<sockaddr*>(&address), length);  // which closes it on failure
    }
    return true;
  }

  const site::http::Router& router_;
  const int seconds_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::mutex lock_;  // guards connections_ and each connection's `cut`
  std::unordered_set<Connection*> connections_;
};

SiteServer* g_server = nullptr;

void Stop(int) {
  if (g_server != nullptr) g_server->Stop();
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder of the files the pages reference (images, scripts, the stylesheet):
// QUILLON_SITE_DIR when set, the source tree's for the build tree's command, else the
// installed one beside the command, else the configured install's.
std::string StaticDirectory() {
  const char* env = std::getenv("QUILLON_SITE_DIR");
  if (env != nullptr && *env != '\0') return env;
  if (site::RunsFromBuildTree() && IsDirectory(QUILLON_SITE_SOURCE_DIR)) return QUILLON_SITE_SOURCE_DIR;
  std::string beside = site::BesideProgram(QUILLON_SHARE_FROM_BINDIR "/site");
  if (!beside.empty() && IsDirectory(beside)) return beside;
  return QUILLON_SITE_INSTALL_DIR;
}

bool ParsePositive(const std::string& text, int max, int& out) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || value <= 0 || value > max) return false;
  out = static_cast<int>(value);
  return true;
}

// Reads the options into `site` and `timeout`; the usage error's exit status, or 0.
int ReadOptions(const std::vector<std::string>& args, site::Site& site, int& timeout) {
  bool database_given = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--port" && has_value) {
      if (!ParsePositive(args[++i], 65535, site.port)) return UsageError("--port takes a number from 1 to 65535");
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
      if (site::Trim(site.connection_string).empty()) return UsageError("--connection takes a connection string");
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
  return 0;
}

}  // namespace

int Serve(const std::vector<std::string>& args) {
  int timeout = 10;
  site::Site site;
  site.database = "demo/members.db";
  site.port = 8080;
  if (const int status = ReadOptions(args, site, timeout); status != 0) return status;
  const int port = site.port;
  if (site.connection_string.empty()) site.connection_string = "Provider=SQLite;Data Source=" + site.database;
  site.static_dir = StaticDirectory();
  site.report_hash_key = site::ReportHashKeyFromEnvironment();

  const std::string problem = CheckDatabase(site.database, site.connection_string);
  if (!problem.empty()) return Refuse(problem);
  std::string why;
  const int fd = ListenOn(site.listen_address, port, why);
  if (fd < 0) return Refuse(why);

  site::http::Router router;
  try {
    site::MountSite(router, site);
  } catch (const std::exception& e) {  // the templates missing or unreadable
    return Refuse(e.what());
  }
  site::PrepareLabels(site.connection_string);
  SiteServer server(router, timeout);
  g_server = &server;
  std::signal(SIGINT, Stop);
  std::signal(SIGTERM, Stop);
  std::signal(SIGPIPE, SIG_IGN);
  const std::string database =
      site.database.empty() ? api::HidePasswords(site.connection_string, site.connection_string) : site.database;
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
