#include "platform/db/sqlite_handle.h"

#include <cstring>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <thread>

#include "platform/db/sqlite_collation.h"
#include "platform/db/sqlite_functions.h"
#include "platform/db/sqlite_schema.h"

namespace quillon::db::sqlite {

namespace {

constexpr int kBusyTimeoutMs = 30000;
// The longest wait between two tries while the file is busy: the step in which a writer
// of another process is noticed.
constexpr std::chrono::microseconds kBusyStep{2000};
// How long the first writer in line watches for the running one's end before it sleeps.
constexpr std::chrono::microseconds kWatch{200};
// The first part of it, spent spinning.
constexpr std::chrono::microseconds kSpin{50};
// How long the first in line lets writers that come after it go first (a writer that
// is running on goes on without handing the file over, which keeps the file busy);
// then the next turn is its.
constexpr std::chrono::microseconds kPatience{300};
constexpr size_t kMaxCachedBatches = 128;

// SQLite keeps memory statistics under one process-wide mutex taken on every
// allocation of every connection, so threads working on connections of their own
// still queue on it. Nothing here reads the statistics: they are turned off before
// SQLite's first use in the process (a call after that is refused and changes nothing).
const bool kMemoryStatisticsOff = [] { return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK; }();

// Run indexes this by the numeric value of Control, so both must keep the same order.
constexpr const char* kControlSql[] = {"BEGIN", "BEGIN IMMEDIATE", "COMMIT", "ROLLBACK"};

}  // namespace

// ---------------------------------------------------------------------------------
// Database.

Database::Database(const std::string& target, bool memory, bool create) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (create) flags |= SQLITE_OPEN_CREATE;
  if (memory) flags |= SQLITE_OPEN_URI | SQLITE_OPEN_CREATE;
  int rc = sqlite3_open_v2(target.c_str(), &db_, flags, nullptr);
  try {
    if (rc != SQLITE_OK) throw SqliteError(db_, rc, memory ? std::string(":memory:") : target);
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    if (!memory) Exec(db_, "PRAGMA journal_mode=WAL");
    Exec(db_, "PRAGMA synchronous=NORMAL");
    RegisterFunctions(db_, nullptr);
    RegisterCollation(db_);
  } catch (...) {
    sqlite3_close_v2(db_);
    throw;
  }
}

Database::~Database() { sqlite3_close_v2(db_); }

// ---------------------------------------------------------------------------------
// Write turns.

std::shared_ptr<WriteTurns> WriteTurns::For(std::pair<uint64_t, uint64_t> file) {
  static std::mutex files_mutex;
  static std::map<std::pair<uint64_t, uint64_t>, std::weak_ptr<WriteTurns>> files;
  const std::lock_guard lock(files_mutex);
  std::weak_ptr<WriteTurns>& slot = files[file];
  std::shared_ptr<WriteTurns> turns = slot.lock();
  if (!turns) {
    turns = std::make_shared<WriteTurns>();
    slot = turns;
  }
  return turns;
}

namespace {

// A hint to the processor that this thread is spinning.
inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Waits without sleeping until `done` or kWatch passes: spinning first (a transaction
// that ends within microseconds is not missed by a thread the scheduler moved away),
// then giving the processor up between looks.
template <typename Done>
void Watch(const Done& done) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; !done(); ++i) {
    if ((i & 63) == 0) {
      const auto spent = std::chrono::steady_clock::now() - start;
      if (spent >= kWatch) return;
      if (spent >= kSpin) std::this_thread::yield();
    }
    Pause();
  }
}

}  // namespace

void WriteTurns::End() {
  ended_.fetch_add(1);
  if (waiting_.load() == 0) return;  // a waiter counted after the end sees it before it waits
  const std::lock_guard lock(mutex_);
  // Only a first in line past its patience is woken: until then the writers that come
  // may go first (when it sleeps rather than watches).
  if (!line_.empty() && line_.front()->due) line_.front()->wake.notify_one();
}

void WriteTurns::WaitPast(uint64_t ticket, uint64_t seen, std::chrono::microseconds longest,
                          std::chrono::steady_clock::time_point give_up,
                          std::optional<std::chrono::steady_clock::time_point>& first_since) {
  Waiter self{ticket, false, {}};
  std::unique_lock lock(mutex_);
  waiting_.fetch_add(1);
  const auto ended = [&] { return ended_.load() != seen; };
  if (!ended()) {
    line_.insert(
        std::upper_bound(line_.begin(), line_.end(), ticket, [](uint64_t t, const Waiter* w) { return t < w->ticket; }),
        &self);
    std::optional<std::chrono::steady_clock::time_point> deadline;
    for (;;) {
      if (!First(self)) {
        if (!self.wake.wait_until(lock, give_up, [&] { return First(self); })) break;
        continue;
      }
      const auto now = std::chrono::steady_clock::now();
      if (!first_since) first_since = now;
      if (now < *first_since + kPatience) {
        self.wake.wait_until(lock, *first_since + kPatience, [&] { return !First(self); });
        continue;
      }
      if (ended()) break;
      self.due = true;
      if (!deadline) {
        deadline = now + longest;
        // Watched without sleeping for a while: most write transactions end within it.
        lock.unlock();
        Watch(ended);
        lock.lock();
        continue;
      }
      if (self.wake.wait_until(lock, *deadline, ended) || std::chrono::steady_clock::now() >= *deadline) break;
    }
    const bool was_first = First(self);
    line_.erase(std::find(line_.begin(), line_.end(), &self));
    if (was_first && !line_.empty()) line_.front()->wake.notify_one();  // the next one is first now
  }
  waiting_.fetch_sub(1);
}

// ---------------------------------------------------------------------------------
// Column kinds.

ColumnKind KindOf(const char* decl) {
  // A result column that is an expression has no declared type. For the rest, "smalldatetime"
  // gives DateTime, "INTEGER" gives Long and "bigint" gives Generic.
  if (decl == nullptr) return ColumnKind::Generic;
  std::string d = AsciiLower(decl);
  if (d.find("date") != std::string::npos || d.find("time") != std::string::npos) return ColumnKind::DateTime;
  if (d.rfind("bit", 0) == 0) return ColumnKind::Bit;
  if (d.rfind("smallint", 0) == 0) return ColumnKind::Small;
  if (d.rfind("tinyint", 0) == 0) return ColumnKind::Tiny;
  if (d.rfind("int", 0) == 0 || d.rfind("integer", 0) == 0) return ColumnKind::Long;
  return ColumnKind::Generic;
}

// ---------------------------------------------------------------------------------
// Prepared statements.

namespace {

// The identities of the column lists read, in every handle of the process.
std::atomic<uint64_t> g_names_read{0};

void ReadColumns(PreparedStatement& p) {
  p.names_identity = ++g_names_read;
  p.kinds.clear();
  p.names.clear();
  for (int c = 0; c < p.stmt.column_count(); ++c) {
    p.kinds.push_back(KindOf(sqlite3_column_decltype(p.stmt.get(), c)));
    p.names.push_back(FromUtf8(sqlite3_column_name(p.stmt.get(), c)));
  }
}

}  // namespace

namespace {

// Whether a statement may change the procedures' bodies: one that writes and names their
// table (the library's own tables have no trigger that writes it).
bool WritesProcedures(const PreparedStatement& p) {
  return sqlite3_stmt_readonly(p.stmt.get()) == 0 && AsciiLower(p.meta.sql).find("sql_procedure") != std::string::npos;
}

// Whether a statement begins or ends a transaction (or a savepoint): its first word, past
// spaces and comments.
bool ControlsTransaction(const std::string& sql) {
  size_t i = 0;
  for (;;) {
    while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i])) != 0) ++i;
    if (sql.compare(i, 2, "--") == 0) {
      i = sql.find('\n', i);
      if (i == std::string::npos) return false;
    } else if (sql.compare(i, 2, "/*") == 0) {
      i = sql.find("*/", i + 2);
      if (i == std::string::npos) return false;
      i += 2;
    } else {
      break;
    }
  }
  size_t end = i;
  while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end])) != 0) ++end;
  const std::string word = AsciiLower(std::string_view(sql).substr(i, end - i));
  return word == "begin" || word == "commit" || word == "end" || word == "rollback" || word == "savepoint" ||
         word == "release";
}

}  // namespace

// SQLite may recompile a statement while stepping it after a schema change. A SELECT * prepared
// over 3 columns can then return 4, and the differing count triggers a fresh read.
void KeepColumnsCurrent(PreparedStatement& st) {
  if (static_cast<size_t>(st.stmt.column_count()) != st.names.size()) ReadColumns(st);
}

// ---------------------------------------------------------------------------------
// Handle.

namespace {

// The device and inode of the file at `path`; none when there is none.
std::optional<std::pair<uint64_t, uint64_t>> FileIdentity(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::make_pair(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
}

}  // namespace

Handle::Handle(const std::string& target, bool memory) : database_(target, memory, false) {
  // Read just after the open: the open file holds its inode, so a file moved in later
  // can never show the same one.
  if (!memory) {
    path_ = target;
    file_identity_ = FileIdentity(target);
    file_checked_ = std::chrono::steady_clock::now();
  }
  if (file_identity_) {
    turns_ = WriteTurns::For(*file_identity_);
    sqlite3_busy_handler(db(), &Handle::BusyWait, this);  // in place of the sleeping busy timeout
  }
  RegisterFunctions(db(), &scope_identity);
  CreateInformationSchema(db());
  EnsureDateTriggers(db());
}

Handle::~Handle() {
  // A file replaced under the path: closing the last connection of the old one would
  // delete the write-ahead log by its name, which is now the new database's (and with it
  // what was written there and not yet copied into the file). The old one's log stays.
  if (file_identity_ && FileIdentity(path_) != file_identity_) {
    int keep = 1;
    sqlite3_file_control(db(), "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
  }
  // Statements first: the connection closes once none is left.
  ForgetRecent();
  cache_.clear();
  lru_.clear();
  schema_version_ = Statement();
  for (Statement& s : controls_) s = Statement();
  procedure_body_ = Statement();
}

int Handle::BusyWait(void* handle, int count) {
  Handle& h = *static_cast<Handle*>(handle);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) {
    h.busy_since_ = now;
    h.turns_ticket_ = h.turns_->Ticket();  // its place in line, kept until it gets its turn
    h.turns_first_since_.reset();
  }
  if (now - h.busy_since_ >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;  // SQLITE_BUSY after all
  // The count read before the try that found the file busy: a writer that ended since
  // then is not waited for. A try whose count was not read (outside BEGIN IMMEDIATE)
  // has an older one, and at worst tries once more at once.
  h.turns_->WaitPast(h.turns_ticket_, h.turns_seen_, kBusyStep,
                     h.busy_since_ + std::chrono::milliseconds(kBusyTimeoutMs), h.turns_first_since_);
  h.turns_seen_ = h.turns_->Ended();
  return 1;
}

bool Handle::FileReplaced() {
  if (!replaced_ && file_identity_) replaced_ = FileIdentity(path_) != file_identity_;
  return replaced_;
}

bool Handle::StillSound() {
  if (!file_identity_) return true;
  // Looking the path up costs more than a small read: a handle taken again and again is
  // checked once per interval, and before every write (RequireCurrentFile).
  const auto now = std::chrono::steady_clock::now();
  if (now - file_checked_ < kFileCheckInterval && !replaced_) return true;
  file_checked_ = now;
  return !FileReplaced();
}

void Handle::RequireCurrentFile() {
  if (!file_identity_ || sqlite3_get_autocommit(db()) == 0) return;  // a transaction checked at its start
  if (!FileReplaced()) return;
  throw Error(SQLITE_READONLY_DBMOVED,
              FromUtf8("the database file " + path_ +
                       " was replaced after this connection opened it; nothing was written (try again)"),
              kSource);
}

bool Handle::PrepareForReuse() {
  ++transaction_marks_;
  if (sqlite3_get_autocommit(db()) == 0) {
    const bool writing = sqlite3_txn_state(db(), nullptr) == SQLITE_TXN_WRITE;
    sqlite3_exec(db(), "ROLLBACK", nullptr, nullptr, nullptr);
    RolledBack();
    if (writing && turns_) turns_->End();
  }
  scope_identity.reset();
  return sqlite3_get_autocommit(db()) != 0;
}

std::shared_ptr<PreparedBatch> Handle::Prepare(TextView batch_sql) {
  std::pair<const Text, CacheEntry>* found = recent_.Find(batch_sql);
  if (found == nullptr) {
    if (auto it = cache_.find(batch_sql); it != cache_.end()) {
      found = &*it;
      recent_.Remember(batch_sql, found);
    }
  }
  if (found != nullptr) {
    CacheEntry& entry = found->second;
    if (entry.position != lru_.begin()) lru_.splice(lru_.begin(), lru_, entry.position);
    if (!entry.batch->busy) return entry.batch;
    return Build(ToUtf8(batch_sql));
  }
  std::shared_ptr<PreparedBatch> batch = Build(ToUtf8(batch_sql));
  lru_.emplace_front(batch_sql);
  cache_.emplace(lru_.front(), CacheEntry{batch, lru_.begin()});
  if (cache_.size() > kMaxCachedBatches) Evict();
  return batch;
}

void Handle::Run(Control control) {
  ++transaction_marks_;
  Statement& s = controls_[static_cast<int>(control)];
  if (s.empty()) s = Statement(db(), kControlSql[static_cast<int>(control)], SQLITE_PREPARE_PERSISTENT);
  if (!turns_) {
    ResetGuard reset(s);
    s.Finish();
    return;
  }
  if (control == Control::BeginImmediate) turns_seen_ = turns_->Ended();
  const bool ends_write = (control == Control::Commit || control == Control::Rollback) &&
                          sqlite3_txn_state(db(), nullptr) == SQLITE_TXN_WRITE;
  {
    ResetGuard reset(s);
    s.Finish();
  }
  if (ends_write && sqlite3_txn_state(db(), nullptr) != SQLITE_TXN_WRITE) turns_->End();
}

const Text* Handle::ProcedureBody(TextView name) {
  // The entry last found for a name at this address (callers name their procedures with
  // literals) is found again without hashing the name, once it compares equal.
  std::pair<const Text, ProcedureText>* entry = recent_procedures_.Find(name);
  if (entry == nullptr) {
    if (auto it = procedures_.find(name); it != procedures_.end()) {
      entry = &*it;
      recent_procedures_.Remember(name, entry);
    }
  }
  const bool in_transaction = sqlite3_get_autocommit(db()) == 0;
  if (entry != nullptr && in_transaction) {
    const ProcedureText& kept = entry->second;
    if (kept.in_transaction && kept.transaction_marks == transaction_marks_ &&
        kept.procedure_writes == procedure_writes_) {
      return &kept.text;
    }
  }
  if (procedure_body_.empty()) {
    procedure_body_ =
        Statement(db(), "SELECT procedure_body FROM sql_procedure WHERE procedure_name = ?", SQLITE_PREPARE_PERSISTENT);
  }
  ResetGuard reset(procedure_body_);
  procedure_body_.BindText(1, ToUtf8(name));
  if (!procedure_body_.Step()) return nullptr;
  sqlite3_stmt* s = procedure_body_.get();
  const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  const std::string_view body(bytes != nullptr ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(s, 0)));
  if (entry == nullptr) {
    entry = &*procedures_.emplace(Text(name), ProcedureText()).first;  // never erased: the address stays
    recent_procedures_.Remember(name, entry);
  }
  ProcedureText& kept = entry->second;
  if (kept.utf8 != body || kept.text.empty()) {
    kept.utf8.assign(body);
    kept.text = FromUtf8(kept.utf8);
  }
  kept.in_transaction = in_transaction;
  kept.transaction_marks = transaction_marks_;
  kept.procedure_writes = procedure_writes_;
  return &kept.text;
}

bool Handle::IsDateColumn(const std::string& table, const std::string& column) {
  // Keys are lowercased "table.column", as Build inserts them: "Orders" and "ShipDate" look up
  // "orders.shipdate".
  return date_columns_.count(AsciiLower(table) + "." + AsciiLower(column)) != 0;
}

int64_t Handle::SchemaVersion() {
  if (schema_version_.empty()) {
    schema_version_ = Statement(db(), "PRAGMA main.schema_version", SQLITE_PREPARE_PERSISTENT);
  }
  ResetGuard reset(schema_version_);
  return schema_version_.Step() ? sqlite3_column_int64(schema_version_.get(), 0) : 0;
}

std::shared_ptr<PreparedBatch> Handle::Build(const std::string& batch_sql) {
  const int64_t version = SchemaVersion();
  if (version != date_columns_version_) {
    // Batches prepared before a schema change were translated for the old columns.
    if (date_columns_version_ != -1) DropIdleBatches();
    date_columns_.clear();
    for (const auto& [table, column] : ReadDateColumns(db())) date_columns_.insert(AsciiLower(table + "." + column));
    date_columns_version_ = version;
  }
  auto batch = std::make_shared<PreparedBatch>();
  auto is_date = [this](const std::string& table, const std::string& column) { return IsDateColumn(table, column); };
  for (auto& st : TranslateBatch(batch_sql, is_date)) {
    PreparedStatement p;
    p.meta = std::move(st);
    p.stmt = Statement(db(), p.meta.sql, SQLITE_PREPARE_PERSISTENT);
    if (p.stmt.empty()) continue;  // only a comment
    ReadColumns(p);
    for (int k = 1; k <= p.stmt.parameter_count(); ++k) {
      const char* name = sqlite3_bind_parameter_name(p.stmt.get(), k);
      p.parameters.push_back(FromUtf8(name != nullptr ? name : ""));
    }
    batch->parameter_count += p.stmt.parameter_count();
    batch->writes = batch->writes || sqlite3_stmt_readonly(p.stmt.get()) == 0;
    p.writes_procedures = WritesProcedures(p);
    p.controls_transaction = ControlsTransaction(p.meta.sql);
    batch->statements.push_back(std::move(p));
  }
  return batch;
}

void Handle::DropIdleBatches() {
  ForgetRecent();
  for (auto it = lru_.begin(); it != lru_.end();) {
    auto entry = cache_.find(*it);
    if (entry->second.batch->busy) {
      ++it;
      continue;
    }
    cache_.erase(entry);
    it = lru_.erase(it);
  }
}

void Handle::Evict() {
  ForgetRecent();
  for (auto it = std::prev(lru_.end());; --it) {
    auto entry = cache_.find(*it);
    if (!entry->second.batch->busy) {
      cache_.erase(entry);
      lru_.erase(it);
      return;
    }
    if (it == lru_.begin()) return;
  }
}

void Handle::RefreshInformationSchema() {
  const int64_t version = SchemaVersion();
  if (version == information_schema_version_) return;
  FillInformationSchema(db());
  // Recorded only after the fill succeeds, so a fill that throws is tried again on the next call.
  information_schema_version_ = version;
}

}  // namespace quillon::db::sqlite
