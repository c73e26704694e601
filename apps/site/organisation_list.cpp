// The organisations list: searched by name, postcode, e-mail address and member number
// (all the fields filled in must match), sorted by one of the columns shown, a page at
// a time, as the members list is (people_pages.cpp).
#include <algorithm>

#include "site/list_search.h"

namespace quillon::site {

namespace {

// ShowOrganisationList fills this by position, in the order name, postcode, email, number, with
// each value already trimmed. A box holding only spaces therefore counts as not filled in.
struct OrganisationSearch {
  std::string name, postcode, email, number;
  // The keys are the names of the request's fields as well as of the template's values, so the
  // same list refills the search form and builds the links that repeat the search.
  QueryFields Fields() const { return {{"name", name}, {"postcode", postcode}, {"email", email}, {"number", number}}; }
  bool empty() const { return name.empty() && postcode.empty() && email.empty() && number.empty(); }
};

// The text of order_by is pasted into the SQL as it stands, so it must come from kOrders and never
// from the request.
struct OrganisationOrder {
  const char* key;
  const char* label;
  const char* order_by;
};

// The orders the list offers; the request only chooses one by its key. An organisation
// with several member numbers is a row for each: the member number ends every order,
// which the pages are read by (their key, see KeyedList).
constexpr OrganisationOrder kOrders[] = {
    {"name", "Name", "o.company_name, o.organisation_ref, m.member_ref"},
    {"number", "Member number", "CASE WHEN m.member_ref IS NULL THEN 1 ELSE 0 END, m.member_ref, o.organisation_ref"},
    {"town", "Town",
     "CASE WHEN l.town IS NULL THEN 1 ELSE 0 END, l.town, o.company_name, o.organisation_ref, m.member_ref"},
};

// An empty or unknown key falls back to the first entry, so a sort of "xyz" lists by name. The
// reference stays valid because kOrders is a constant of the file.
const OrganisationOrder& OrderOf(const std::string& key) {
  for (const OrganisationOrder& o : kOrders) {
    if (key == o.key) return o;
  }
  return kOrders[0];
}

// The conditions use the aliases o, l and m of the FROM text in ShowOrganisationList, so the two
// must change together. The number must have passed IsMemberNumber first, since std::stol throws
// on text that is not a number.
ListFilter Filter(const OrganisationSearch& s) {
  ListFilter filter;
  if (!s.name.empty()) filter.StartsWith("o.company_name", s.name);
  if (!s.postcode.empty()) {
    // The column is compared in upper case without spaces, so the typed postcode has to be put in
    // the same form. An organisation with no current main location has a null postcode here and
    // cannot match.
    filter.StartsWith("replace(upper(l.postcode), ' ', '')", CompactPostcode(s.postcode));
  }
  if (!s.email.empty()) {
    // A filter of its own is used just to build the one StartsWith condition, which is then
    // wrapped in the subquery and added with its parameters.
    ListFilter email;
    email.StartsWith("e.email_address", s.email);
    // A subquery rather than a join keeps an organisation with several matching addresses from
    // being listed several times. Addresses with a valid_to date are left out.
    filter.Add("o.organisation_ref IN (SELECT e.organisation_ref FROM email e WHERE e.valid_to IS NULL AND " +
                   email.conditions[0] + ")",
               email.params);
  }
  // This tests the joined member row itself, so an organisation with several numbers is listed
  // only under the one searched for.
  if (!s.number.empty()) filter.Add("m.member_ref = ?", {Value(static_cast<int32_t>(std::stol(s.number)))});
  return filter;
}

// A name of Acme and a number of 12 give: a name starting “Acme” and member number “12”. Fields
// left empty add nothing, not even the joining word.
std::string SearchedFor(const OrganisationSearch& s) {
  std::string text;
  for (const auto& [label, value] :
       std::vector<std::pair<std::string, std::string>>{{"a name starting", s.name},
                                                        {"a postcode starting", s.postcode},
                                                        {"an e-mail address starting", s.email},
                                                        {"member number", s.number}}) {
    if (!value.empty()) text += (text.empty() ? "" : " and ") + label + " \u201c" + value + "\u201d";
  }
  return text;
}

// The columns are read by position, in the order of the select list in ShowOrganisationList: a
// column added there in the middle moves the ones after it here.
Data ShownRow(const Row& r) {
  Data organisation;
  organisation.set("ref", r[0].ToText());
  organisation.set("name", TextOf(r[1]));
  organisation.set("parent", TextOf(r[2]));
  organisation.set("type", TextOf(r[3]));
  organisation.set("status", TextOf(r[4]));
  organisation.set("number", r[5].IsNull() ? std::string() : r[5].ToText());
  organisation.set("no_number", r[5].IsNull());
  organisation.set("town", TextOf(r[6]));
  return organisation;
}

}  // namespace

void ShowOrganisationList(Page& page) {
  const OrganisationSearch s{Trim(page.Field("name")), Trim(page.Field("postcode")), Trim(page.Field("email")),
                             Trim(page.Field("number"))};
  const OrganisationOrder& order = OrderOf(page.Field("sort"));
  Data data;
  data.set("message", page.TakeMessage().html());
  for (const auto& [name, value] : s.Fields()) data.set(name, value);
  SetOrderChoices(data, "/organisations", s.Fields(), kOrders, order.key);
  data.set("searched", !s.empty());
  // This must come before Filter is called, which converts the number without checking it. The
  // typed values are already in data, so the refused search comes back filled in.
  if (!s.number.empty() && !IsMemberNumber(s.number)) {
    data.set("number_error", true);
    page.Show("Organisations", page.Render("organisations", data), 422);
    return;
  }
  QueryFields kept = s.Fields();
  // The default order is left out of the links, and an unknown sort is dropped too, because the
  // chosen order's key is used and not the request's. The std::string makes this a comparison of
  // text, not of pointers.
  if (std::string(order.key) != kOrders[0].key) kept.emplace_back("sort", order.key);
  // Organisations are fewer than members: the count reads the same tables as the page.
  const std::string from =
      " FROM organisation o LEFT JOIN member m ON m.organisation_ref = o.organisation_ref LEFT JOIN organisation_loc "
      "k ON k.organisation_ref = o.organisation_ref AND k.main_location = 'Y' AND k.valid_to IS NULL LEFT JOIN "
      "location l ON l.location_ref = k.location_ref LEFT JOIN organisation p ON p.organisation_ref = o.parent_ref "
      "LEFT JOIN lookup t ON t.lookup_ref = o.type LEFT JOIN lookup s ON s.lookup_ref = o.status";
  // The order is split at each comma and space into its key columns: the town order gives five,
  // the CASE expression being the first. An expression with a comma and space inside it would be
  // cut in two.
  const KeyedList keyed{
      "o.organisation_ref, o.company_name, p.company_name, t.lookup_full_desc, s.lookup_full_desc, m.member_ref, "
      "l.town",
      {{from, "", Split(order.order_by, ", ")}},
      Filter(s)};
  // The count uses the same joins and filter as the page, so it counts rows, not organisations:
  // one with three member numbers adds three.
  const KeyedPage read =
      ReadKeyedPage(page, keyed, "/organisations" + QueryString(kept),
                    page.Query("SELECT count(*)" + from + keyed.filter.Where(), keyed.filter.params)[0][0].ToLong());
  const Paging& paging = read.paging;
  Rows rows;
  if (read.middle) {
    // A bare page number between the ends.
    std::vector<Value> params = keyed.filter.params;
    // The limit and then the offset go after the filter's parameters, because their placeholders
    // are the last in the statement.
    params.emplace_back(static_cast<int32_t>(Paging::kSize));
    params.emplace_back(static_cast<int32_t>(paging.Offset()));
    rows = page.Query(
        "SELECT " + keyed.select + from + keyed.filter.Where() + " ORDER BY " + order.order_by + " LIMIT ? OFFSET ?",
        params);
  } else {
    for (const KeyedRow& r : read.rows) rows.push_back(r.row);
  }
  List list;
  for (const auto& r : rows) list.push_back(ShownRow(r));
  data.set("organisations", list);
  data.set("any", !list.empty());
  data.set("list", PagerData("/organisations", kept, paging, "organisation", "organisations", &read, &keyed));
  // An empty list has two messages: one repeats what was searched for, the other is for a list
  // with no search.
  if (list.empty() && !s.empty()) {
    data.set("no_match", true);
    data.set("searched_for", SearchedFor(s));
  } else if (list.empty()) {
    data.set("no_organisations", true);
  }
  page.Show(paging.page > 1 ? "Organisations, page " + std::to_string(paging.page) : std::string("Organisations"),
            page.Render("organisations", data));
}

}  // namespace quillon::site
