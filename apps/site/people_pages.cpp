// The members list and a person's address page: the address form of the library,
// posting back to a page that hands the fields to AmmendLocation, and the demo's
// postcode lookup that the form's "Find Address" button opens.
//
// A save that succeeds redirects to the address page, which shows the message once;
// a save that is refused or fails shows the form again with what the member typed.
#include <algorithm>

#include "site/list_search.h"
#include "site/site.h"

namespace quillon::site {

namespace {

// The members list: searched by surname, forenames, postcode, e-mail address and
// member number (each a separate field, all that are filled in must match), sorted by
// one of the columns shown, a page of Paging::kSize at a time (LIMIT and OFFSET, on the
// indexes of the sort; past the middle, backwards from the end). A person is one row,
// with the first of their member numbers. The refs of the page come first, from the
// fewest tables the search and the sort need; the page's names, numbers and addresses
// are read for those alone.
struct MemberSearch {
  std::string surname, forenames, postcode, email, number, sort;
  QueryFields Fields() const {
    return {
        {"surname", surname}, {"forenames", forenames}, {"postcode", postcode}, {"email", email}, {"number", number}};
  }
  bool empty() const {
    return surname.empty() && forenames.empty() && postcode.empty() && email.empty() && number.empty();
  }
};

constexpr char kPeople[] = " FROM individual i";
constexpr char kMainAddress[] =
    " LEFT JOIN individual_loc k ON k.individual_ref = i.individual_ref AND k.main_location = 'Y' AND k.valid_to IS "
    "NULL LEFT JOIN location l ON l.location_ref = k.location_ref";
// The same for a search by postcode, which only members with a main address can match
// (joined so, the search starts from the postcode's index).
constexpr char kWithMainAddress[] =
    " JOIN individual_loc k ON k.individual_ref = i.individual_ref AND k.main_location = 'Y' AND k.valid_to IS NULL "
    "JOIN location l ON l.location_ref = k.location_ref";
constexpr char kBySurname[] = "i.surname, i.forenames, i.individual_ref";

// An order of the list. One that sorts by another table's column reads the members who
// have a value there first, from that table in the order of its index (`first_from`,
// where `first` holds), and then the others (where `rest` holds) by surname: so the
// first pages are read from the index, not from a sort of every member.
struct MemberOrder {
  const char* key;
  const char* label;
  const char* order_by;
  const char* reversed = nullptr;    // the same order backwards, for the pages past the middle
  const char* first_from = nullptr;  // FROM of the members with a value, all of the list's aliases
  const char* first = nullptr;
  const char* rest = nullptr;
  bool address = false;  // the order reads the main address (l.town)
};

// The orders the list offers; the request only chooses one by its key.
constexpr MemberOrder kMemberOrders[] = {
    {"surname", "Surname", kBySurname, "i.surname DESC, i.forenames DESC, i.individual_ref DESC"},
    {"forenames", "Forenames", "i.forenames, i.surname, i.individual_ref",
     "i.forenames DESC, i.surname DESC, i.individual_ref DESC"},
    // A member is listed once, under the first of their member numbers.
    {"number", "Member number", "m.member_ref", nullptr,
     " FROM member m JOIN individual i ON i.individual_ref = m.individual_ref",
     "NOT EXISTS (SELECT 1 FROM member x WHERE x.individual_ref = m.individual_ref AND x.member_ref < m.member_ref)",
     "NOT EXISTS (SELECT 1 FROM member x WHERE x.individual_ref = i.individual_ref)"},
    {"town", "Town", "l.town, i.surname, i.forenames, i.individual_ref", nullptr,
     // CROSS JOIN keeps the embedded database's plan on the town's index (a join order
     // PostgreSQL is free to change).
     " FROM location l CROSS JOIN individual_loc k CROSS JOIN individual i",
     "k.location_ref = l.location_ref AND k.main_location = 'Y' AND k.valid_to IS NULL AND i.individual_ref = "
     "k.individual_ref AND l.town IS NOT NULL",
     "l.town IS NULL", true},
};

const MemberOrder& OrderOf(const std::string& key) {
  for (const MemberOrder& o : kMemberOrders) {
    if (key == o.key) return o;
  }
  return kMemberOrders[0];
}

ListFilter MemberFilter(const MemberSearch& s) {
  ListFilter filter;
  if (!s.surname.empty()) filter.StartsWith("i.surname", s.surname);
  if (!s.forenames.empty()) filter.StartsWith("i.forenames", s.forenames);
  if (!s.postcode.empty()) {
    filter.StartsWith("replace(upper(l.postcode), ' ', '')", CompactPostcode(s.postcode));
  }
  if (!s.email.empty()) {
    ListFilter email;
    email.StartsWith("e.email_address", s.email);
    filter.Add("i.individual_ref IN (SELECT e.individual_ref FROM email e WHERE e.valid_to IS NULL AND " +
                   email.conditions[0] + ")",
               email.params);
  }
  if (!s.number.empty()) {
    filter.Add("i.individual_ref IN (SELECT n.individual_ref FROM member n WHERE n.member_ref = ?)",
               {Value(static_cast<int32_t>(std::stol(s.number)))});
  }
  return filter;
}

// What was searched for, as the empty list's sentence names it.
std::string SearchedFor(const MemberSearch& s) {
  std::vector<std::pair<const char*, std::string>> parts{{"surname", s.surname},
                                                         {"forenames", s.forenames},
                                                         {"postcode", s.postcode},
                                                         {"e-mail address", s.email},
                                                         {"member number", s.number}};
  std::string text;
  for (const auto& [label, value] : parts) {
    if (value.empty()) continue;
    text += (text.empty() ? "" : " and ") + std::string(label) + " starting \u201c" + value + "\u201d";
  }
  return ReplaceAll(text, "member number starting", "member number");
}

// A page of refs: `count` rows from `offset` of the members `filter` (and `also`)
// finds in `from`, in `order_by`.
Rows PageOf(const Page& page, const std::string& from, ListFilter filter, const char* also, const char* order_by,
            int count, int offset) {
  if (also != nullptr) filter.Add(also, {});
  // The limit and offset are the page's own numbers, written in: a plan made for a
  // bound limit (PostgreSQL's generic plan of a prepared statement) sorts every row
  // rather than reading the first few from the sort's index.
  return page.Query("SELECT i.individual_ref" + from + filter.Where() + " ORDER BY " + order_by + " LIMIT " +
                        std::to_string(count) + " OFFSET " + std::to_string(offset),
                    filter.params);
}

// How many members the search finds.
int MemberCount(const Page& page, const MemberSearch& s, const ListFilter& filter) {
  const std::string address = s.postcode.empty() ? "" : kWithMainAddress;
  return page.Query("SELECT count(*)" + (kPeople + address) + filter.Where(), filter.params)[0][0].ToLong();
}

// A page of members (their refs) by its number, with LIMIT and OFFSET: a bare page
// number that is neither end (links carry keys instead).
Rows MemberPage(const Page& page, const MemberSearch& s, const MemberOrder& order, const ListFilter& filter,
                const Paging& paging) {
  const std::string address = s.postcode.empty() ? "" : kWithMainAddress;
  if (order.first_from == nullptr && paging.Offset() * 2 > paging.found) {
    // Past the middle, the page is read from the end: an offset from the end is shorter.
    const int count = std::min(Paging::kSize, paging.found - paging.Offset());
    Rows rows =
        PageOf(page, kPeople + address, filter, nullptr, order.reversed, count, paging.found - paging.Offset() - count);
    std::reverse(rows.begin(), rows.end());
    return rows;
  }
  if (order.first_from == nullptr) {
    return PageOf(page, kPeople + address, filter, nullptr, order.order_by, Paging::kSize, paging.Offset());
  }
  // The members with a value first; where they end, the others. How many have one is
  // counted only for a page past their end.
  const std::string first_from = order.first_from + (order.address ? "" : address);
  Rows rows = PageOf(page, first_from, filter, order.first, order.order_by, Paging::kSize, paging.Offset());
  if (static_cast<int>(rows.size()) == Paging::kSize) return rows;
  int with_value = paging.Offset() + static_cast<int>(rows.size());
  if (rows.empty()) {
    ListFilter counted = filter;
    counted.Add(order.first, {});
    with_value = page.Query("SELECT count(*)" + first_from + counted.Where(), counted.params)[0][0].ToLong();
  }
  const std::string rest_from = kPeople + (!address.empty() ? address : order.address ? kMainAddress : "");
  for (Row& r : PageOf(page, rest_from, filter, order.rest, kBySurname, Paging::kSize - static_cast<int>(rows.size()),
                       std::max(0, paging.Offset() - with_value))) {
    rows.push_back(std::move(r));
  }
  return rows;
}

std::vector<std::string> Columns(const char* order_by) { return Split(order_by, ", "); }

// The list in an order, as parts read by key: the members with a value in the order's
// column (from that column's index), then the others by surname.
KeyedList MemberList(const MemberSearch& s, const MemberOrder& order, ListFilter filter) {
  const std::string address = s.postcode.empty() ? "" : kWithMainAddress;
  KeyedList list{"i.individual_ref", {}, std::move(filter)};
  if (order.first_from == nullptr) {
    list.parts.push_back({kPeople + address, "", Columns(order.order_by)});
    return list;
  }
  list.parts.push_back({order.first_from + (order.address ? "" : address), order.first, Columns(order.order_by)});
  list.parts.push_back({kPeople + (!address.empty() ? address
                                   : order.address  ? kMainAddress
                                                    : ""),
                        order.rest, Columns(kBySurname)});
  return list;
}

// The rows shown for the page's members: full name, member number, town and address.
List MemberRows(const Page& page, const Rows& refs) {
  if (refs.empty()) return List();
  std::string marks;
  std::vector<Value> params;
  for (const Row& r : refs) {
    marks += marks.empty() ? "?" : ", ?";
    params.push_back(r[0]);
  }
  const Rows people = page.Query(
      "SELECT i.individual_ref, i.title, i.forenames, i.surname, l.town, l.display_name, (SELECT "
      "min(x.member_ref) FROM member x WHERE x.individual_ref = i.individual_ref) FROM individual i" +
          std::string(kMainAddress) + " WHERE i.individual_ref IN (" + marks + ")",
      params);
  List list;
  for (const Row& r : refs) {
    const auto found =
        std::find_if(people.begin(), people.end(), [&](const Row& p) { return p[0].ToLong() == r[0].ToLong(); });
    if (found == people.end()) continue;
    const Row& p = *found;
    std::string name;
    for (const Value& part : {p[1], p[2], p[3]}) {
      const std::string text = Trim(TextOf(part));
      if (!text.empty()) name += (name.empty() ? "" : " ") + text;
    }
    Data person;
    person.set("ref", p[0].ToText());
    person.set("name", name.empty() ? "(no name) " + p[0].ToText() : name);
    person.set("number", p[6].IsNull() ? std::string() : p[6].ToText());
    person.set("no_number", p[6].IsNull());
    person.set("town", TextOf(p[4]));
    person.set("address", TextOf(p[5]));
    list.push_back(person);
  }
  return list;
}

void ShowPeople(Page& page) {
  MemberSearch s{Trim(page.Field("surname")), Trim(page.Field("forenames")), Trim(page.Field("postcode")),
                 Trim(page.Field("email")),   Trim(page.Field("number")),    page.Field("sort")};
  const MemberOrder& order = OrderOf(s.sort);
  Data data;
  data.set("message", page.TakeMessage().html());
  for (const auto& [name, value] : s.Fields()) data.set(name, value);
  SetOrderChoices(data, "/", s.Fields(), kMemberOrders, order.key);
  data.set("searched", !s.empty());
  if (!s.number.empty() && !IsMemberNumber(s.number)) {
    data.set("number_error", true);
    page.Show("Members", page.Render("people", data), 422);
    return;
  }
  QueryFields kept = s.Fields();
  if (std::string(order.key) != kMemberOrders[0].key) kept.emplace_back("sort", order.key);
  const KeyedList list = MemberList(s, order, MemberFilter(s));
  KeyedPage read = ReadKeyedPage(page, list, "/" + QueryString(kept), MemberCount(page, s, list.filter));
  const Paging& paging = read.paging;
  Rows refs;
  if (read.middle) {
    refs = MemberPage(page, s, order, list.filter, paging);
  } else {
    for (const KeyedRow& r : read.rows) refs.push_back({r.row[0]});
  }
  const List people = MemberRows(page, refs);
  data.set("people", people);
  data.set("any", !people.empty());
  data.set("list", PagerData("/", kept, paging, "member", "members", &read, &list));
  if (people.empty() && !s.empty()) {
    data.set("no_match", true);
    data.set("searched_for", SearchedFor(s));
  } else if (people.empty()) {
    data.set("no_members", true);
  }
  page.Show(paging.page > 1 ? "Members, page " + std::to_string(paging.page) : std::string("Members"),
            page.Render("people", data));
}

// What the address form shows: the stored address, or what the member posted.
struct AddressValues {
  std::string display_name, differentiator, add1, add2, add3, town, county, postcode, country, country_ref, main,
      comments;
  int32_t type = 0;
  int32_t link = 0;
};

// Every field shown; town and postcode mandatory besides the first address line.
constexpr int16_t kShownFields = 4092;
constexpr int16_t kMandatoryFields = 64 | 512;

std::string AddressPath(int32_t person) { return "/person/" + std::to_string(person) + "/address"; }

// The member's label name; empty when there is no such member.
std::string MemberName(const Page& page, int32_t person) {
  Rows names = page.Query("SELECT label_name FROM individual WHERE individual_ref = ?", {Value(person)});
  return names.empty() ? std::string() : TextOf(names[0][0]);
}

// The location types the form offers, as the library's comma-separated list.
std::string LocationTypes(const Page& page) {
  std::string types;
  for (const Row& t : page.Query("SELECT l.lookup_ref FROM lookup l, lookup_type lt WHERE l.lookup_type_ref = "
                                 "lt.lookup_type_ref AND lt.lookup_type_code = 'LOCT' ORDER BY l.lookup_ref")) {
    types += (types.empty() ? std::string() : std::string(",")) + t[0].ToText();
  }
  return types;
}

// The person's current address, main first.
AddressValues StoredAddress(const Page& page, int32_t person, const std::string& types) {
  Rows stored = page.Query(
      "SELECT k.ind_loc_ref, k.type, k.differentiator, k.main_location, k.comments, l.display_name, l.address1, "
      "l.address2, l.address3, l.town, l.county, l.postcode, l.country, l.country_ref FROM individual_loc k, "
      "location l WHERE k.location_ref = l.location_ref AND k.individual_ref = ? AND k.valid_to IS NULL ORDER BY "
      "k.main_location DESC, k.ind_loc_ref",
      {Value(person)});
  AddressValues v;
  if (stored.empty()) {
    v.type = types.empty() ? 0 : Value(Split(types, ",")[0]).ToLong();
    return v;
  }
  const Row& row = stored[0];
  v.link = row[0].ToLong();
  v.type = row[1].IsNull() ? 0 : row[1].ToLong();
  v.differentiator = TextOf(row[2]);
  v.main = TextOf(row[3]);
  v.comments = TextOf(row[4]);
  v.display_name = TextOf(row[5]);
  v.add1 = TextOf(row[6]);
  v.add2 = TextOf(row[7]);
  v.add3 = TextOf(row[8]);
  v.town = TextOf(row[9]);
  v.county = TextOf(row[10]);
  v.postcode = TextOf(row[11]);
  v.country = TextOf(row[12]);
  v.country_ref = TextOf(row[13]);
  return v;
}

// The fields as the browser posted them, so a refused form comes back as typed.
AddressValues PostedAddress(const Page& page) {
  AddressValues v;
  v.display_name = page.Field("DisplayName");
  v.differentiator = page.Field("Differentiator");
  v.add1 = page.Field("Add1");
  v.add2 = page.Field("Add2");
  v.add3 = page.Field("Add3");
  v.town = page.Field("Town");
  v.county = page.Field("County");
  v.postcode = page.Field("Postcode");
  v.country = page.Field("Country");
  v.country_ref = page.Field("Cref");
  v.main = page.Field("main_loc");
  v.comments = page.Field("Comm");
  v.type = page.Number("LocType");
  v.link = page.Number("LocRef");
  return v;
}

// The address page: the library's form around `values`, under `notice`.
void ShowAddressForm(Page& page, int32_t person, const std::string& name, const AddressValues& values,
                     const std::string& types, const Markup& notice, int status = 200) {
  Object address = page.Session("quillon.address");
  Arguments args{Value(kShownFields),        Value(kMandatoryFields),
                 Value(values.display_name), Value(values.differentiator),
                 Value(values.add1),         Value(values.add2),
                 Value(values.add3),         Value(values.town),
                 Value(values.county),       Value(values.postcode),
                 Value(values.country),      Value(values.country_ref),
                 Value(values.type),         Value(types),
                 Value(values.main),         Value::Boolean(true),
                 Value("INDIVIDUAL"),        Value(person),
                 Value(values.link),         Value(""),
                 Value(values.comments),     Value("")};
  const std::string form = page.Call(address, "BuildAddress", args).ToText();
  Data data;
  data.set("links", MemberLinks(page, person, "address").html());
  data.set("notice", notice.html());
  data.set("action", AddressPath(person));
  data.set("form", page.Library(form).html());
  page.Show(name + ": address", page.Render("address", data), status);
}

void ShowAddress(Page& page) {
  const int32_t person = page.PathNumber();
  const std::string name = MemberName(page, person);
  if (name.empty()) {
    page.Show("Member not found", Alert(Render("no_member")), 404);
    return;
  }
  const std::string types = LocationTypes(page);
  ShowAddressForm(page, person, name, StoredAddress(page, person, types), types, page.TakeMessage());
}

// Sets the object's OnErrorOnly switch for one call, so that LastError holds only a
// failure; the switch is the worker thread's and is put back afterwards.
class ErrorOnlyScope {
 public:
  ErrorOnlyScope(const Page& page, const Object& object) : page_(page), object_(object) {
    page_.Call(object_, "OnErrorOnly", {Value::Boolean(true)});
  }
  ~ErrorOnlyScope() {
    try {
      page_.Call(object_, "OnErrorOnly", {Value::Boolean(false)});
    } catch (...) {
    }
  }

 private:
  const Page& page_;
  const Object& object_;
};

// The receiving page: the posted fields go to AmmendLocation, with the form's own
// validation list.
void SaveAddress(Page& page) {
  const int32_t person = page.PathNumber();
  const std::string name = MemberName(page, person);
  if (name.empty()) {
    page.Show("Member not found", Alert(Render("no_member")), 404);
    return;
  }
  if (page.Number("SysRef") != person || page.Field("EntityType") != "INDIVIDUAL") {
    page.Show("Form does not match", Alert(Render("form_mismatch", Data("path", AddressPath(person)))), 400);
    return;
  }
  const AddressValues posted = PostedAddress(page);
  const std::string types = LocationTypes(page);
  Object address = page.Session("quillon.address");
  auto field = [&](const char* name) { return Value(page.Field(name)); };
  Arguments args{Value("INDIVIDUAL"),
                 Value(person),
                 Value(posted.link),
                 Value(posted.display_name),
                 Value(posted.differentiator),
                 Value(posted.add1),
                 Value(posted.add2),
                 Value(posted.add3),
                 Value(posted.town),
                 Value(posted.county),
                 Value(posted.postcode),
                 Value(posted.country),
                 Value(page.Number("Cref")),
                 Value(posted.main),
                 Value(posted.type),
                 field("AddValidate"),
                 Value::Boolean(false),
                 Value::Boolean(false),
                 Value(static_cast<int32_t>(0)),
                 Value(static_cast<int32_t>(0)),
                 Value(static_cast<int32_t>(0)),
                 Value(static_cast<int32_t>(0)),
                 Value(posted.comments),
                 Value("")};
  int32_t result = 0;
  std::string last_error, last_sql;
  try {
    ErrorOnlyScope errors_only(page, address);
    result = page.Call(address, "AmmendLocation", args).ToLong();
    last_error = page.Get(address, "LastError").ToText();
    last_sql = page.Get(address, "LastSql").ToText();
  } catch (const Error& e) {
    ShowAddressForm(
        page, person, name, posted, types,
        Alert("Your address could not be saved: " + DescribeError(e) + ". What you typed is still in the form below."),
        500);
    return;
  }
  const Markup diagnostics = page.site.debug ? Diagnostics(last_error, last_sql) : Markup();
  if (result == -1) {
    ShowAddressForm(page, person, name, posted, types,
                    ValidationAlert(last_error, page.Field("AddValidate")) + diagnostics, 422);
    return;
  }
  // With the debug switch on, a failure is caught inside the library and reported
  // only in LastError (which, with OnErrorOnly, holds nothing after a success).
  if (page.site.debug && !last_error.empty()) {
    ShowAddressForm(page, person, name, posted, types,
                    Alert("Your address could not be saved. What you typed is still in the form below; the "
                          "diagnostics say why.") +
                        diagnostics,
                    500);
    return;
  }
  if (result == 0) {
    page.Redirect(AddressPath(person), "Your address is unchanged: it is the one we already hold.", diagnostics);
    return;
  }
  // A replaced address closes the old link; an update in place leaves it open.
  bool replaced = false;
  if (posted.link > 0) {
    Rows closed = page.Query("SELECT count(*) FROM individual_loc WHERE ind_loc_ref = ? AND valid_to IS NOT NULL",
                             {Value(posted.link)});
    replaced = !closed.empty() && closed[0][0].ToLong() > 0;
  }
  page.Redirect(AddressPath(person),
                replaced ? "Your new address replaces the old one from today." : "Your address has been saved.",
                diagnostics);
}

// The demo's postcode lookup: the sample addresses whose postcode starts with what
// the member typed (spaces and letter case aside), and, given a house number, whose
// first line starts with it. Choosing one fills the form that opened the window.
void ShowPostcodeLookup(Page& page) {
  const std::string postcode = CompactPostcode(page.Field("postcode"));
  const std::string house = Trim(page.Field("house"));
  Data data;
  data.set("postcode", page.Field("postcode"));
  data.set("house", house);
  if (postcode.empty()) {
    data.set("message", Notice("Type a postcode, for example HG2 0LB, and choose Find address.").html());
    page.Show("Find an address", page.Render("postcode_lookup", data));
    return;
  }
  // What was typed is taken literally: LIKE's wild cards in it match only themselves.
  Rows found = page.Query(
      "SELECT DISTINCT address1, address2, address3, town, county, postcode, country, country_ref FROM location "
      "WHERE replace(upper(postcode), ' ', '') LIKE ? ESCAPE '\\' AND (? = '' OR address1 LIKE ? ESCAPE '\\') "
      "ORDER BY postcode, address1",
      {Value(LikePrefix(postcode)), Value(house), Value(LikePrefix(house))});
  if (found.empty()) {
    data.set("message", Alert("No address was found for " + page.Field("postcode") +
                              ". Check the postcode, or close this window and type the address yourself.")
                            .html());
    page.Show("Find an address", page.Render("postcode_lookup", data));
    return;
  }
  data.set("message", Notice(std::to_string(found.size()) + (found.size() == 1 ? " address" : " addresses") +
                             " found. Choose yours to fill in the form.")
                          .html());
  static const char* const kKeys[] = {"add1", "add2", "add3", "town", "county", "postcode", "country", "cref"};
  List addresses;
  for (const Row& r : found) {
    List fields;
    std::string shown;
    for (size_t i = 0; i < 8; ++i) {
      Data field;
      field.set("key", kKeys[i]);
      field.set("value", TextOf(r[i]));
      fields.push_back(field);
      if (i < 6 && !TextOf(r[i]).empty()) shown += (shown.empty() ? "" : ", ") + TextOf(r[i]);
    }
    Data address;
    address.set("fields", fields);
    address.set("shown", shown);
    addresses.push_back(address);
  }
  data.set("found", true);
  data.set("addresses", addresses);
  page.Show("Find an address", page.Render("postcode_lookup", data));
}

}  // namespace

void MountPeoplePages(Routes& routes) {
  routes.Get("/", ShowPeople);
  routes.Get(R"(/person/(\d+)/address)", ShowAddress);
  routes.PostOnce(R"(/person/(\d+)/address)", SaveAddress);
  routes.Get("/postcode-lookup", ShowPostcodeLookup);
}

}  // namespace quillon::site
