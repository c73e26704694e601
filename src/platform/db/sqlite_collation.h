// The embedded database's comparison of texts in the columns the schema marks
// case-insensitive (COLLATE quillon_ci), as SQL Server's default collation compares
// them: letter case ignored beyond ASCII (É equals é; accents still count), trailing
// spaces ignored ("Thornton " equals "Thornton"). It is a total order, so indexes on
// such columns stay usable.
//
// Every connection to a database made by quillon needs it before it compares, sorts or
// indexes those columns: the library's own connections register it, and so must any
// other program that opens the file (the sqlite3 shell cannot; Python's sqlite3 can,
// with create_collation).
#pragma once

struct sqlite3;

namespace quillon::db::sqlite {

inline constexpr char kCaseInsensitiveCollation[] = "quillon_ci";

// Adds the collation to a connection (failures are SQLite's, and leave the
// connection as it was).
void RegisterCollation(sqlite3* db);

// The comparison itself, on UTF-8 texts: negative, zero or positive.
int CompareCaseInsensitive(const unsigned char* a, int a_size, const unsigned char* b, int b_size);

}  // namespace quillon::db::sqlite
