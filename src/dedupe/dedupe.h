// dedupe (quillon.dedupe): finds the members whose stored details equal a set of
// given values, before a page stores a new member.
//
// The caller registers pairs of a table-qualified column name and the value it must
// equal (addColumns("individual.surname", "Hughes")); the object turns the registry
// into one select over `member` joining every table the columns belong to, and
// `search` answers "0" (no member), the one member's reference as text, or "-1"
// (several rows). Each column's data type is read from information_schema.columns:
// it decides whether the value is bound as a number or as a text, and it is what
// keeps a name the schema does not know out of the statement. Every value is a bound
// parameter (marker `?`); the column names that reach the statement are quoted.
//
// Joins, for the tables that have a rule (member is the base table):
//   organisation, organisation_loc   on member.organisation_ref
//   individual, individual_loc       on member.individual_ref
//   email                            on member.individual_ref, with its type's lookup
//                                    row (alias e) whose code does not begin with WWW
//   location                         through the link tables present; a registry with
//                                    individual (or else organisation) columns and no
//                                    link columns gets the link added. The location
//                                    join follows the link joins it refers to, and
//                                    with both link tables it is one join on both.
//
// An object is used by one thread at a time. Building the statement makes
// DNSConnectionString the thread's current connection string.
#pragma once

#include "core/variant.h"
#include "platform/collection.h"

namespace quillon {

class dedupe : public Object {
 public:
  // The connection string of the database searched; empty until set.
  Text DNSConnectionString;

  // Registers a column (key lower-cased, "table.column") and the value it must equal,
  // kept as given. A key already registered fails with error 457; the registry keeps
  // its first value.
  void addColumns(Text& key, Text& Item);

  // The statement the registry gives, with one `?` per registered column.
  Text SearchSQL();

  // Runs the statement: "0" for no row, the member_ref of a single row as text, "-1"
  // for more than one row. Failures (a key without a full stop, a column the schema
  // does not know or cannot compare, a non-number for a numeric column, the
  // connection, the statement) reach the caller as Error.
  Text search();

  // The statement and the values it binds, in registry order. (Not on the page
  // interface.)
  struct Statement {
    Text sql;
    std::vector<Variant> values;
  };
  Statement buildSearchSQL();

  // The value a registered column is compared with: a number (Null for an empty
  // value) for a numeric data type, the registered text for a text or date type (on
  // the embedded database, the date a date column's text names). (Not on the page
  // interface.)
  Variant columnValue(const Text& key, const Text& value);

 private:
  Variant DateValue(const Text& value) const;
  KeyedCollection<Text> columns_{KeyCompare::Exact};
};

}  // namespace quillon
