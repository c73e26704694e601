#include "dedupe/dedupe.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "general/database.h"
#include "general/session_state.h"
#include "platform/db/client.h"
#include "platform/db/server_dates.h"

namespace quillon {

namespace {

const Text kMember = u"member";
const Text kIndividual = u"individual";
const Text kIndividualLoc = u"individual_loc";
const Text kOrganisation = u"organisation";
const Text kOrganisationLoc = u"organisation_loc";
const Text kLocation = u"location";
const Text kEmail = u"email";

struct KeyParts {
  TextView table, column;
};

// Table and column of a registry key: the parts before the first and second full
// stops (any further parts are ignored). A key without a full stop has no column.
KeyParts SplitKey(const Text& key) {
  const size_t dot = key.find(u'.');
  if (dot == Text::npos) {
    throw Error(errors::kSubscriptOutOfRange,
                u"Subscript out of range: the column key \"" + key + u"\" has no full stop (table.column)");
  }
  const size_t end = key.find(u'.', dot + 1);
  const TextView view(key);
  return {view.substr(0, dot), view.substr(dot + 1, end == Text::npos ? Text::npos : end - dot - 1)};
}

Text Alias(size_t number) { return u"a" + DecimalText(static_cast<int64_t>(number)); }

bool IsOneOf(const Text& type, std::initializer_list<const char16_t*> list) {
  return std::any_of(list.begin(), list.end(), [&](const char16_t* t) { return type == t; });
}

// Appends `alias`.`column`, the column in brackets with a closing bracket doubled.
void AppendColumn(Text& sql, const Text& qualifier, TextView column) {
  sql += qualifier;
  sql += u".[";
  for (char16_t c : column) {
    sql += c;
    if (c == u']') sql += c;
  }
  sql += u']';
}

// Appends " INNER JOIN table AS alias ON alias.key = member.key".
void AppendOwnerJoin(Text& sql, const Text& table, const Text& alias, TextView owner_key) {
  sql.append(u" INNER JOIN ").append(table).append(u" AS ").append(alias).append(u" ON ").append(alias);
  sql.append(u".").append(owner_key).append(u" = member.").append(owner_key);
}

// Appends the inner join of one table under its alias; false for a table without a
// rule (member is the base table; location is joined apart, see AppendLocationJoin).
bool AppendJoin(Text& sql, const Text& table, const Text& alias) {
  if (table == kOrganisation || table == kOrganisationLoc) {
    AppendOwnerJoin(sql, table, alias, u"organisation_ref");
  } else if (table == kIndividual || table == kIndividualLoc) {
    AppendOwnerJoin(sql, table, alias, u"individual_ref");
  } else if (table == kEmail) {
    // Web addresses share the e-mail table under types whose code begins with WWW.
    AppendOwnerJoin(sql, table, alias, u"individual_ref");
    sql.append(u" INNER JOIN lookup AS e ON e.lookup_ref = ").append(alias);
    sql.append(u".type AND e.lookup_code NOT LIKE 'WWW%'");
  } else {
    return false;
  }
  return true;
}

// Appends the join of location through the link tables of the map: one join whose
// condition names every link present, so a registry with both links still joins
// location once. Nothing when the map holds neither link.
void AppendLocationJoin(Text& sql, const KeyedCollection<Text>& aliases) {
  const Text& alias = aliases.Item(kLocation);
  bool first = true;
  for (const Text* link : {&kOrganisationLoc, &kIndividualLoc}) {
    const Text* link_alias = aliases.Find(*link);
    if (link_alias == nullptr) continue;
    if (first) sql.append(u" INNER JOIN location AS ").append(alias);
    sql.append(first ? u" ON " : u" AND ").append(alias).append(u".location_ref = ");
    sql.append(*link_alias).append(u".location_ref");
    first = false;
  }
}

}  // namespace

void dedupe::addColumns(Text& key, Text& Item) { columns_.Add(LowerCase(key), Item); }

Text dedupe::SearchSQL() { return buildSearchSQL().sql; }

Text dedupe::search() {
  ConnectionLease connection(DNSConnectionString, LeaseUse::kRead);
  const Statement statement = buildSearchSQL();
  std::unique_ptr<db::Cursor> rows = connection->Execute(statement.sql, statement.values);
  // Only the number of rows up to two matters: none, one (its reference), several.
  if (!rows->Next()) return u"0";
  const Variant member_ref = rows->Value(0);
  if (rows->Next()) return u"-1";
  return member_ref.ToText();
}

dedupe::Statement dedupe::buildSearchSQL() {
  // Aliases: a table takes the position of its first registered column.
  KeyedCollection<Text> aliases(KeyCompare::Exact);
  size_t position = 0;
  for (const auto& [key, value] : columns_) {
    const Text table(SplitKey(key).table);
    if (!aliases.Exists(table)) aliases.Add(table, Alias(position));
    ++position;
  }

  // A location needs its owner's link table: added (numbered past the registry) and
  // location moved behind it. The individual rule wins over the organisation one.
  const size_t count = columns_.Count();
  if (aliases.Exists(kLocation)) {
    const Text* link = nullptr;
    if (aliases.Exists(kIndividual)) {
      link = &kIndividualLoc;
    } else if (aliases.Exists(kOrganisation)) {
      link = &kOrganisationLoc;
    }
    if (link != nullptr && !aliases.Exists(*link)) {
      aliases.Remove(kLocation);
      aliases.Add(*link, Alias(count));
      aliases.Add(kLocation, Alias(count + 1));
    }
  }

  // Joins in map order, except that location comes after the link joins it refers
  // to (a location column may be registered before its link table's columns).
  Statement statement;
  Text& sql = statement.sql;
  sql.reserve(160 + 90 * aliases.Count() + 30 * count);
  sql = u"SELECT member.member_ref, member.individual_ref FROM member";
  size_t location_at = Text::npos;  // where the location join goes while links follow
  for (const auto& [table, alias] : aliases) {
    if (table == kLocation) {
      location_at = sql.size();
    } else if (AppendJoin(sql, table, alias) && (table == kIndividualLoc || table == kOrganisationLoc) &&
               location_at != Text::npos) {
      location_at = sql.size();
    }
  }
  if (location_at != Text::npos) {
    Text join;
    AppendLocationJoin(join, aliases);
    sql.insert(location_at, join);
  }

  // One condition per registered column, in registration order.
  statement.values.reserve(count);
  bool first = true;
  for (const auto& [key, value] : columns_) {
    const KeyParts parts = SplitKey(key);
    statement.values.push_back(columnValue(key, value));
    sql += first ? u" WHERE " : u" AND ";
    AppendColumn(sql, parts.table == kMember ? kMember : aliases.Item(Text(parts.table)), parts.column);
    sql += u" = ?";
    first = false;
  }
  return statement;
}

// A date column's value: the text as given, which the server reads as it reads a date
// it is handed; the embedded database compares texts, so there the text is read here,
// as its writes read it, and compared as the date it names. A text that is no date
// fails as it fails on the server.
Variant dedupe::DateValue(const Text& value) const {
  if (db::BackendOf(DNSConnectionString) != db::Backend::kSqlite) return Variant(value);
  const std::optional<Date> date = db::ReadServerDateText(ToUtf8(value));
  if (!date) throw Error(db::kServerDateConversionNumber, FromUtf8(db::kServerDateConversionFailed), u"quillon.db");
  return Variant(*date);
}

Variant dedupe::columnValue(const Text& key, const Text& value) {
  const KeyParts parts = SplitKey(key);
  // The search's database becomes the thread's current one, empty or not.
  Session().ConnectionString = DNSConnectionString;
  const Variant found =
      LookupValue(u"SELECT data_type FROM information_schema.columns WHERE table_name = ? AND column_name = ?",
                  {Variant(Text(parts.table)), Variant(Text(parts.column))});
  const Text type = LowerCase(found.ToText());
  if (IsOneOf(type, {u"int", u"smallint", u"decimal", u"float", u"numeric", u"tinyint", u"bit", u"image", u"real"})) {
    if (value.empty()) return Variant::Null();
    double number = 0;
    try {
      number = Variant(value).ToDouble();
    } catch (const Error& e) {
      throw Error(e.number(),
                  e.description() + u": the value \"" + value + u"\" for " + key + u" (" + type + u") is not a number");
    }
    if (number == std::trunc(number) && number >= std::numeric_limits<int32_t>::min() &&
        number <= std::numeric_limits<int32_t>::max()) {
      return Variant(static_cast<int32_t>(number));
    }
    return Variant(number);
  }
  if (type == u"datetime") return DateValue(value);
  if (IsOneOf(type, {u"varchar", u"char", u"nvarchar", u"text"})) return Variant(value);
  if (IsNotFound(found)) {
    throw Error::InvalidProcedureCall(key + u" is not a column of the database searched");
  }
  throw Error::InvalidProcedureCall(key + u" has the data type " + type + u", which a duplicate search cannot compare");
}

}  // namespace quillon
