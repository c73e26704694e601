// The embedded database's connections: a raw connection opened with the settings every
// handle needs, and the pooled handle that keeps a connection's prepared batches (its
// statements are sqlite_statement.h's). A Handle is used by one thread at a time (the
// one holding it from the pool).
#pragma once

#include <sqlite3.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/text_hash.h"
#include "platform/db/pool.h"
#include "platform/db/sqlite_dialect.h"
#include "platform/db/sqlite_statement.h"

namespace quillon::db::sqlite {

// A raw connection, closed when the object goes.
class Database {
 public:
  // Opens the file (or a shared in-memory database, a URI) with WAL mode, a busy
  // timeout and the dialect's SQL functions. Fails with Error.
  Database(const std::string& target, bool memory, bool create);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// How a result column's value is read: from its declared type.
enum class ColumnKind { Generic, Long, Small, Tiny, Bit, DateTime };
ColumnKind KindOf(const char* declared_type);

// One statement of a prepared batch.
struct PreparedStatement {
  DialectStatement meta;
  Statement stmt;
  std::vector<ColumnKind> kinds;         // one per result column
  std::vector<Text> names;               // one per result column
  uint64_t names_identity = 0;           // new for every list of names read (Cursor::ColumnsIdentity)
  std::vector<Text> parameters;          // the parameter markers' names, "" for a `?`
  std::vector<std::string> bound_texts;  // the UTF-8 of the texts bound, one per marker (BindKept)
  // What running it may do beyond its rows (Handle::Running): change the procedures'
  // bodies (a write that names their table), begin or end a transaction.
  bool writes_procedures = false;
  bool controls_transaction = false;
  // A procedure's statement: the names of the parameter list it was last bound from, and
  // for each marker the position of its parameter in that list (a run of calls with
  // lists of the same names finds them once).
  std::vector<Text> bound_names;
  std::vector<size_t> bound_from;
};

// After a step: a statement SQLite prepared again for a changed schema may have other
// columns than the ones kept; they are read again then.
void KeepColumnsCurrent(PreparedStatement& st);

struct PreparedBatch {
  std::vector<PreparedStatement> statements;
  int parameter_count = 0;
  bool writes = false;  // a statement of it changes the database
  bool busy = false;    // a cursor still reads from it
};

// The entries of a map keyed by text last found, by the address and length of the text
// they were asked with: a text its caller keeps (most are literals) is found again
// without hashing it, once it compares equal. `Entry` is the map's element (its address
// outlives a rehash); an entry that leaves the map must be forgotten first.
template <typename Entry, size_t N>
class RecentByAddress {
 public:
  Entry* Find(TextView key) {
    const Slot& slot = SlotOf(key);
    if (slot.entry == nullptr || slot.data != key.data() || slot.size != key.size()) return nullptr;
    if (std::memcmp(slot.entry->first.data(), key.data(), key.size() * sizeof(char16_t)) != 0) return nullptr;
    return slot.entry;
  }
  void Remember(TextView key, Entry* entry) { SlotOf(key) = Slot{key.data(), key.size(), entry}; }
  void Forget() { slots_.fill(Slot()); }

 private:
  struct Slot {
    const char16_t* data = nullptr;
    size_t size = 0;
    Entry* entry = nullptr;
  };
  Slot& SlotOf(TextView key) { return slots_[(reinterpret_cast<uintptr_t>(key.data()) >> 4) % N]; }
  std::array<Slot, N> slots_{};
};

// The transaction statements a handle keeps prepared.
enum class Control { Begin, BeginImmediate, Commit, Rollback };

// The write transactions of one database file in this process, for its connections to
// wait on. SQLite lets one connection write at a time and tells another only that the
// file is busy; its own busy handler then sleeps 1, 2, 5, 10 ms and longer before trying
// again, however soon the writer is done, so a writer that came first may wait far
// longer than one that came later. A handle of this process that finds the file busy
// waits here instead, in the order the writers came; the others sleep until they are
// first. The first in line lets writers that come after it go first for a short
// patience (a writer that runs on keeps the file busy without handing it over, which
// costs a wake-up), then watches for the end of the running write transaction and
// tries again the moment it ends (a writer that ends soon is watched for without
// sleeping, so the file stays busy without a gap). A writer of another process, which
// this process does not hear, is noticed by the first in line trying again every 2 ms,
// within the handle's busy timeout.
class WriteTurns {
 public:
  // The turns of the file (device, inode), shared by every handle of the process on it.
  static std::shared_ptr<WriteTurns> For(std::pair<uint64_t, uint64_t> file);
  // The write transactions ended so far.
  uint64_t Ended() const { return ended_.load(); }
  // A place in the line: smaller ones came first.
  uint64_t Ticket() { return tickets_.fetch_add(1); }
  // A write transaction of this process ended: the first in line tries again.
  void End();
  // Waits in line by `ticket` until it is first and past its patience (counted from
  // `first_since`, set when it is first the first time), then until more than `seen`
  // write transactions have ended, or `longest` passes, or `give_up` comes; returns at
  // once when more than `seen` have ended already.
  void WaitPast(uint64_t ticket, uint64_t seen, std::chrono::microseconds longest,
                std::chrono::steady_clock::time_point give_up,
                std::optional<std::chrono::steady_clock::time_point>& first_since);

 private:
  struct Waiter {
    uint64_t ticket;
    bool due;  // first in line and past its patience: the next turn is its
    std::condition_variable wake;
  };
  bool First(const Waiter& w) const { return !line_.empty() && line_.front() == &w; }

  std::atomic<uint64_t> ended_{0};
  std::atomic<uint64_t> tickets_{0};
  std::atomic<int> waiting_{0};
  std::mutex mutex_;
  std::vector<Waiter*> line_;  // by ticket, under mutex_
};

// A pooled connection with its cache of prepared batches and what the dialect keeps
// per connection (the batch's identity, the schema view's version).
class Handle : public NativeHandle {
 public:
  Handle(const std::string& target, bool memory);
  ~Handle() override;

  sqlite3* db() const { return database_.get(); }
  // The identity of the running batch's last insert (SCOPE_IDENTITY()).
  std::optional<int64_t> scope_identity;

  bool PrepareForReuse() override;
  // False once the file at the handle's path is no longer the one it opened (a restore
  // or a new database moved in): the handle would read and write the old, unlinked one.
  bool StillSound() override;
  // Before a write outside a transaction, and at a transaction's start: fails, writing
  // nothing, when the file at the path is no longer the one the handle opened (the next
  // connection taken opens the new one).
  void RequireCurrentFile();

  // The prepared form of a batch, from the cache when it is there and free; a private
  // one (owned by the caller) when the cached one is still being read. The cache is
  // keyed by the batch's text as the caller gave it: only a batch not seen before is
  // converted to UTF-8 and translated.
  std::shared_ptr<PreparedBatch> Prepare(TextView batch_sql);

  // Runs BEGIN, BEGIN IMMEDIATE, COMMIT or ROLLBACK through a statement kept prepared.
  // Fails with Error.
  void Run(Control control);

  // The body of the stored procedure `name`, read through a statement kept prepared;
  // nullptr when there is no such procedure. The text stays valid until the next call.
  // Inside a transaction a body read earlier in it stands, until the connection runs a
  // statement that may change the bodies or ends the transaction: the transaction's
  // snapshot (read or write) shows no other connection's change, so a run of calls
  // reads each body once.
  const Text* ProcedureBody(TextView name);
  // Before a statement of a batch runs: what it may do to the bodies kept.
  void Running(const PreparedStatement& st) {
    if (st.writes_procedures) ++procedure_writes_;
    if (st.controls_transaction) ++transaction_marks_;
  }

  // Brings information_schema.columns up to date with the schema, when it changed.
  void RefreshInformationSchema();
  // After a rollback: the view may have been filled inside the transaction undone.
  void RolledBack() { information_schema_version_ = -1; }

 private:
  struct CacheEntry {
    std::shared_ptr<PreparedBatch> batch;
    std::list<Text>::iterator position;
  };
  // A procedure's body as last read: the text kept beside its bytes, so an unchanged
  // body costs a comparison, not a conversion.
  struct ProcedureText {
    std::string utf8;
    Text text;
    // Read inside a transaction, and the handle's counts then: the body stands while
    // they are the same and the transaction is open.
    bool in_transaction = false;
    uint64_t transaction_marks = 0;
    uint64_t procedure_writes = 0;
  };
  // Transactions begun or ended (by Run, a statement, a rollback before reuse), and
  // statements run that may change the procedures' bodies.
  uint64_t transaction_marks_ = 0;
  uint64_t procedure_writes_ = 0;

  std::shared_ptr<PreparedBatch> Build(const std::string& batch_sql);
  void Evict();
  void DropIdleBatches();
  // Whether a column is a datetime column, from a map kept in step with the schema.
  bool IsDateColumn(const std::string& table, const std::string& column);
  // The main database's schema version, through a statement kept prepared: every
  // statement that reads the information schema asks it.
  int64_t SchemaVersion();

  Database database_;

  // Waiting for the file's writers of this process (none for a database in memory):
  // the ends counted before the last try, the statement's place in line and since when
  // it has waited.
  static int BusyWait(void* handle, int count);
  std::shared_ptr<WriteTurns> turns_;
  uint64_t turns_seen_ = 0;
  uint64_t turns_ticket_ = 0;
  std::optional<std::chrono::steady_clock::time_point> turns_first_since_;
  std::chrono::steady_clock::time_point busy_since_;

  // The path and the file it named when the handle opened it (device, inode); none for
  // a database in memory.
  std::string path_;
  std::optional<std::pair<uint64_t, uint64_t>> file_identity_;
  static constexpr std::chrono::milliseconds kFileCheckInterval{200};
  std::chrono::steady_clock::time_point file_checked_;
  bool replaced_ = false;
  bool FileReplaced();
  Statement schema_version_;
  Statement controls_[4];  // by Control
  Statement procedure_body_;
  std::unordered_map<Text, ProcedureText, TextHash, TextEqual> procedures_;      // never erased from
  RecentByAddress<std::pair<const Text, ProcedureText>, 16> recent_procedures_;  // the procedures last found
  std::unordered_map<Text, CacheEntry, TextHash, TextEqual> cache_;
  std::list<Text> lru_;
  // The batches last found; emptied whenever an entry leaves the cache.
  RecentByAddress<std::pair<const Text, CacheEntry>, 32> recent_;
  void ForgetRecent() { recent_.Forget(); }
  int64_t information_schema_version_ = -1;
  int64_t date_columns_version_ = -1;
  std::unordered_set<std::string> date_columns_;  // "table.column", lower case
};

}  // namespace quillon::db::sqlite
