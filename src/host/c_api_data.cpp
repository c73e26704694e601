// The C interface's statements, transactions and databases: what a page does with its
// database beside the classes, through the library's own leases, pool and translation.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "general/database.h"
#include "host/c_conversions.h"
#include "platform/db/client.h"
#include "platform/db/connection_string.h"
#include "platform/db/database_setup.h"
#include "quillon/quillon.h"

// A query's rows, read forward; the cursor keeps what it reads from alive.
struct quillon_rows {
  std::unique_ptr<quillon::db::Cursor> cursor;
  // Converted to UTF-8 once when the query opens, so quillon_rows_column_name can hand out
  // pointers that last until the rows are closed.
  std::vector<std::string> names;
  // False before the first quillon_rows_next and again after the last row; quillon_rows_value
  // refuses to read while it is.
  bool on_row = false;
};

namespace {

using quillon::Error;
using quillon::FromUtf8;
using quillon::Text;
using quillon::ToUtf8;
using quillon::Variant;
using namespace quillon::host::c;

// Null and empty both mean the connection string of the current session.
Text ConnectionStringOf(const char* connection_string) {
  if (connection_string == nullptr || *connection_string == '\0') return quillon::Session().ConnectionString;
  return FromUtf8(connection_string);
}

// The page's transaction on this thread, kept until its commit or rollback, or the
// thread's end (which rolls it back).
struct PageTransaction {
  // Null while no transaction is open; begin, commit and rollback all decide by this.
  std::unique_ptr<quillon::ThreadTransaction> transaction;
};

// Each thread has its own slot, so a transaction must be ended on the thread that began it; on
// another thread, commit and rollback find none open.
PageTransaction& ThreadPageTransaction() {
  quillon::Session();  // the session outlives the transaction kept beside it (made first, gone last)
  thread_local PageTransaction page;
  return page;
}

// An embedded database's file made afresh or completed (see quillon_database_create).
void CreateEmbedded(const std::string& path, bool sample, bool replace) {
  struct stat st {};
  // When stat fails, as it does for a path that does not exist, there is nothing to replace and
  // creation goes ahead directly.
  if (stat(path.c_str(), &st) == 0) {
    if (!replace) {
      throw Error(quillon::errors::kFileAlreadyExists, u"File already exists: " + FromUtf8(path));
    }
    // Checked before the first removal, so a directory or device given by mistake is refused
    // untouched.
    if (!S_ISREG(st.st_mode)) {
      throw Error(quillon::errors::kPathFileAccess, u"Path/File access error: " + FromUtf8(path) + u" is not a file");
    }
    // The database and the journal files beside it go together.
    for (const std::string& file : {path, path + "-wal", path + "-shm", path + "-journal"}) {
      // A file that is not there is fine, since the journal files need not exist. Any other
      // failure stops before creation, so a new database is not set beside an old journal.
      if (std::remove(file.c_str()) != 0 && errno != ENOENT) {
        throw Error(quillon::errors::kPathFileAccess, u"Path/File access error: cannot replace " + FromUtf8(file));
      }
    }
  }
  quillon::db::CreateEmbeddedDatabase(path, sample);
}

}  // namespace

extern "C" {

// On success the caller owns `*rows` and must end it with quillon_rows_close; on failure `*rows`
// is null.
int quillon_query(const char* connection_string, const char* sql, const quillon_variant* params, int32_t param_count,
                  quillon_rows** rows, quillon_error* error) {
  if (rows != nullptr) *rows = nullptr;
  return Guard(error, [&] {
    if (sql == nullptr || rows == nullptr || param_count < 0 || (param_count > 0 && params == nullptr)) {
      throw Error::InvalidProcedureCall();
    }
    std::vector<Variant> values;
    values.reserve(static_cast<size_t>(param_count));
    // Parameters are converted before a connection is leased, so a bad one fails without taking a
    // connection.
    for (int32_t i = 0; i < param_count; ++i) values.push_back(FromC(params[i]));
    // Held by the unique_ptr until the very end, so a failure in the statement or in the column
    // names frees it; only the last step hands it to the caller.
    auto result = std::make_unique<quillon_rows>();
    {
      // The braces end the lease as soon as the statement has run; the rows are then read through
      // the cursor alone.
      quillon::ConnectionLease connection(ConnectionStringOf(connection_string), quillon::LeaseUse::kAny);
      result->cursor = connection->Execute(FromUtf8(sql), values);
    }
    for (int c = 0; c < result->cursor->ColumnCount(); ++c)
      result->names.push_back(ToUtf8(result->cursor->ColumnName(c)));
    *rows = result.release();
  });
}

// Has three results: 1 for a row, 0 at the end and -1 for a failure. Guard can only say whether it
// failed, so the row flag travels in `has_row`.
int quillon_rows_next(quillon_rows* rows, quillon_error* error) {
  int has_row = 0;
  if (Guard(error, [&] {
        if (rows == nullptr) throw Error::InvalidProcedureCall();
        rows->on_row = rows->cursor->Next();
        has_row = rows->on_row ? 1 : 0;
      }) != 0) {
    return -1;
  }
  return has_row;
}

int32_t quillon_rows_column_count(const quillon_rows* rows) {
  return rows != nullptr ? static_cast<int32_t>(rows->names.size()) : 0;
}

// The name belongs to `rows`, so it must not be freed or used after quillon_rows_close.
const char* quillon_rows_column_name(const quillon_rows* rows, int32_t column) {
  if (rows == nullptr || column < 0 || static_cast<size_t>(column) >= rows->names.size()) return nullptr;
  return rows->names[static_cast<size_t>(column)].c_str();
}

int quillon_rows_value(const quillon_rows* rows, int32_t column, quillon_variant* value, quillon_error* error) {
  return Guard(error, [&] {
    if (rows == nullptr || value == nullptr) throw Error::InvalidProcedureCall();
    if (!rows->on_row) throw Error::NoCurrentRecord();
    // ToC clears what `value` held, so it must be an initialised variant; reusing one for row
    // after row does not leak.
    ToC(rows->cursor->Value(column), value);
  });
}

// Also frees the column names handed out earlier; null is ignored.
void quillon_rows_close(quillon_rows* rows) { delete rows; }

int quillon_transaction_begin(const char* connection_string, quillon_error* error) {
  return Guard(error, [&] {
    PageTransaction& page = ThreadPageTransaction();
    if (page.transaction) {
      throw Error::InvalidProcedureCall(u"a transaction is already open on this thread: commit or roll it back first");
    }
    // The transaction's constructor takes no connection string, so the string has to be adopted
    // before the transaction is made.
    quillon::AdoptConnectionString(connection_string != nullptr ? FromUtf8(connection_string) : Text());
    // If this throws, the slot stays empty, and the thread can try to begin again.
    page.transaction = std::make_unique<quillon::ThreadTransaction>();
  });
}

int quillon_transaction_commit(quillon_error* error) {
  return Guard(error, [&] {
    PageTransaction& page = ThreadPageTransaction();
    if (!page.transaction) throw Error::InvalidProcedureCall(u"no transaction is open on this thread");
    // Committed or not, it ends here: a failed commit leaves nothing of it.
    std::unique_ptr<quillon::ThreadTransaction> ending = std::move(page.transaction);
    // The thread's slot was emptied by the move, so even when Commit throws, `ending` is destroyed
    // on the way out and a new transaction can begin.
    ending->Commit();
  });
}

// There is no explicit rollback call: destroying an uncommitted ThreadTransaction is what undoes
// it. The slot is empty afterwards, so a second rollback reports that none is open.
int quillon_transaction_rollback(quillon_error* error) {
  return Guard(error, [&] {
    PageTransaction& page = ThreadPageTransaction();
    if (!page.transaction) throw Error::InvalidProcedureCall(u"no transaction is open on this thread");
    page.transaction.reset();  // rolls back
  });
}

int quillon_database_create(const char* target, int flags, quillon_error* error) {
  return Guard(error, [&] {
    if (target == nullptr || *target == '\0') throw Error::InvalidProcedureCall(u"which database?");
    const bool sample = (flags & QUILLON_DATABASE_SAMPLE) != 0;
    const bool replace = (flags & QUILLON_DATABASE_REPLACE) != 0;
    const std::string given(target);
    // An equals sign alone tells a connection string from a path: "shop.db" is created as a file,
    // while "Provider=SQLite;Data Source=shop.db" goes on to the switch. A path that contains "="
    // must therefore be given inside a connection string.
    if (given.find('=') == std::string::npos) return CreateEmbedded(given, sample, replace);  // a file's path
    const Text cs = FromUtf8(given);
    switch (quillon::db::BackendOf(cs)) {
      case quillon::db::Backend::kPostgres: return quillon::db::CreatePostgresDatabase(cs, sample, replace);
      case quillon::db::Backend::kSqlite: {
        const auto source = quillon::db::FindConnectionValue(cs, u"Data Source");
        // Creation needs a file to write, so a missing or blank source and an in-memory database
        // are refused.
        if (!source || quillon::Trim(*source).empty() || *source == u":memory:") {
          throw Error::InvalidProcedureCall(u"the connection string names no database file: " +
                                            quillon::db::WithoutPasswordValues(cs));
        }
        return CreateEmbedded(ToUtf8(*source), sample, replace);
      }
      // Leaves the switch for the error below, as there is no creation path for this backend.
      case quillon::db::Backend::kOdbc: break;
    }
    // The message repeats the connection string to the caller, so its password values are removed
    // first.
    throw Error::InvalidProcedureCall(
        u"cannot create a database for " + quillon::db::WithoutPasswordValues(cs) +
        u": the library makes embedded databases (a file, or Provider=SQLite;Data Source=FILE) and PostgreSQL "
        u"databases (Provider=PostgreSQL;...); make a SQL Server database with the server's own tools");
  });
}

int quillon_hide_passwords(const char* text, const char* connection_string, quillon_variant* out) {
  if (out == nullptr) return 1;
  // Starts zeroed because Fill clears the struct before writing, which would otherwise free stray
  // pointers. The caller learns only that it failed, not why.
  quillon_error ignored = {0, nullptr, nullptr};
  const int failed = Guard(&ignored, [&] {
    const Text given = FromUtf8(text != nullptr ? text : "");
    const Text cs = FromUtf8(connection_string != nullptr ? connection_string : "");
    // When the text is the connection string itself, its password values are removed directly;
    // otherwise the passwords of `cs` are looked for inside the other text, such as an error
    // message that quotes them.
    const Text shown =
        given == cs ? quillon::db::WithoutPasswordValues(cs) : quillon::db::WithoutPasswordsIn(given, cs);
    ToC(Variant(shown), out);
  });
  // Frees the description and source that a failure left in the local struct.
  quillon_error_clear(&ignored);
  return failed;
}

}  // extern "C"
