#include "dedupe/dedupe.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "general/database.h"
#include "general/session_state.h"
#include "platform/db/client.h"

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
  Text table, column;
};

// Table and column of a registry key: the parts before the first and second full
// stops (any further parts are ignored). A key without a full stop has no column.
KeyParts SplitKey(const Text& key) {
  std::vector<Text> parts = Split(key, u".");
  if (parts.size() < 2) {
    throw Error(errors::kSubscriptOutOfRange,
                u"Subscript out of range: the column key \"" + key + u"\" has no full stop (table.column)");
  }
  return {parts[0], parts[1]};
}

// A column name as the statement carries it: in brackets, a closing bracket doubled.
Text QuoteName(const Text& name) { return u"[" + ReplaceAll(name, u"]", u"]]") + u"]"; }

Text Alias(size_t number) { return u"a" + DecimalText(static_cast<int64_t>(number)); }

bool IsOneOf(const Text& type, std::initializer_list<const char16_t*> list) {
  return std::any_of(list.begin(), list.end(), [&](const char16_t* t) { return type == t; });
}

// The inner join of one table under its alias; empty for a table without a rule
// (member is the base table; location is joined apart, see LocationJoin).
Text JoinOf(const Text& table, const Text& alias) {
  auto on_owner = [&](const char16_t* owner_key) {
    const Text key = owner_key;
    return u" INNER JOIN " + table + u" AS " + alias + u" ON " + alias + u"." + key + u" = member." + key;
  };
  if (table == kOrganisation || table == kOrganisationLoc) return on_owner(u"organisation_ref");
  if (table == kIndividual || table == kIndividualLoc) return on_owner(u"individual_ref");
  if (table == kEmail) {
    // Web addresses share the e-mail table under types whose code begins with WWW.
    return on_owner(u"individual_ref") + u" INNER JOIN lookup AS e ON e.lookup_ref = " + alias +
           u".type AND e.lookup_code NOT LIKE 'WWW%'";
  }
  return Text();
}

// The join of location through the link tables of the map: one join whose condition
// names every link present, so a registry with both links still joins location once.
Text LocationJoin(const KeyedCollection<Text>& aliases) {
  const Text& alias = aliases.Item(kLocation);
  Text on;
  for (const Text& link : {kOrganisationLoc, kIndividualLoc}) {
    if (const Text* link_alias = aliases.Find(link)) {
      on += (on.empty() ? u" ON " : u" AND ") + alias + u".location_ref = " + *link_alias + u".location_ref";
    }
  }
  if (on.empty()) return Text();
  return u" INNER JOIN location AS " + alias + on;
}

}  // namespace

void dedupe::addColumns(Text& key, Text& Item) { columns_.Add(LowerCase(key), Item); }

Text dedupe::SearchSQL() { return buildSearchSQL().sql; }

Text dedupe::search() {
  std::unique_ptr<db::Connection> connection = db::Open(DNSConnectionString);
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
    const Text table = SplitKey(key).table;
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
  std::vector<Text> joins;
  size_t location_slot = 0, last_link_slot = 0;
  for (const auto& [table, alias] : aliases) {
    if (table == kLocation) {
      location_slot = joins.size();
      continue;
    }
    Text join = JoinOf(table, alias);
    if (join.empty()) continue;
    joins.push_back(std::move(join));
    if (table == kIndividualLoc || table == kOrganisationLoc) last_link_slot = joins.size();
  }
  if (aliases.Exists(kLocation)) {
    Text join = LocationJoin(aliases);
    if (!join.empty()) {
      joins.insert(joins.begin() + static_cast<std::ptrdiff_t>(std::max(location_slot, last_link_slot)),
                   std::move(join));
    }
  }

  Statement statement;
  statement.sql = u"SELECT member.member_ref, member.individual_ref FROM member";
  for (const Text& join : joins) statement.sql += join;

  // One condition per registered column, in registration order.
  Text conditions;
  for (const auto& [key, value] : columns_) {
    const KeyParts parts = SplitKey(key);
    statement.values.push_back(columnValue(key, value));
    const Text qualifier = parts.table == kMember ? kMember : aliases.Item(parts.table);
    conditions += (conditions.empty() ? u" WHERE " : u" AND ") + qualifier + u"." + QuoteName(parts.column) + u" = ?";
  }
  statement.sql += conditions;
  return statement;
}

Variant dedupe::columnValue(const Text& key, const Text& value) {
  const KeyParts parts = SplitKey(key);
  // The search's database becomes the thread's current one, empty or not.
  Session().ConnectionString = DNSConnectionString;
  const Variant found =
      LookupValue(u"SELECT data_type FROM information_schema.columns WHERE table_name = ? AND column_name = ?",
                  {Variant(parts.table), Variant(parts.column)});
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
  if (IsOneOf(type, {u"varchar", u"char", u"datetime", u"nvarchar", u"text"})) return Variant(value);
  if (IsNotFound(found)) {
    throw Error::InvalidProcedureCall(key + u" is not a column of the database searched");
  }
  throw Error::InvalidProcedureCall(key + u" has the data type " + type + u", which a duplicate search cannot compare");
}

}  // namespace quillon
