// The staff lists' search, sort and paging (the members and the organisations): what
// the query string asks for, the conditions it adds to a list's statement, and the
// links of the pager and the column headings.
//
// Every value from the request reaches the statement bound to a `?`; the sort comes
// from the list's own fixed table of orders, chosen by its key; a text searched for is
// taken literally (LIKE's wild cards, the escape character and SQL Server's bracket in
// it match only themselves). A search matches the start of a value, so the index on the
// column finds it: the condition carries the range of texts that begin with it besides
// the LIKE that decides.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "site/site.h"

namespace quillon::site {

// The conditions of a list's statement (ANDed) and their bound values, in order.
struct ListFilter {
  std::vector<std::string> conditions;
  std::vector<Value> params;
  bool empty() const { return conditions.empty(); }
  // " WHERE a AND b", or nothing.
  std::string Where() const;
  // `column` begins with `text` (compared as the column compares: letter case and
  // trailing spaces aside).
  void StartsWith(const std::string& column, const std::string& text);
  void Add(std::string condition, std::vector<Value> values);
};

// Whether a member number is one: digits only, short enough to be a reference.
bool IsMemberNumber(const std::string& text);

// A LIKE pattern of the texts that begin with `text`, its wild cards escaped for ESCAPE '\'.
std::string LikePrefix(const std::string& text);
// A postcode as it is compared: upper case, without spaces.
std::string CompactPostcode(const std::string& text);

// The page of a list the request asks for (1 when none or not a number), and the
// number of pages for `found` rows.
struct Paging {
  static constexpr int kSize = 25;
  int page = 1;
  int found = 0;
  int Pages() const { return found == 0 ? 1 : (found + kSize - 1) / kSize; }
  int Offset() const { return (page - 1) * kSize; }
};

// The fields of a list's query string, as they are kept in its links (search, sort).
using QueryFields = std::vector<std::pair<std::string, std::string>>;
// "?a=1&b=x%20y" of the fields that are not empty ("" when none is).
std::string QueryString(const QueryFields& fields);

// Paging by the sort key. A list in a sort is read in parts, one after the other (the
// members with a town, then those without one); each part is its rows in the order of
// its key columns, ascending with NULLs first, the last column unique within the part.
// A page is the rows after the last row of the page before it (or before the first row
// of the page after it), read from the index of the sort however deep the page is: no
// OFFSET walks the rows in front of it.
struct KeyedPart {
  std::string from;                  // " FROM ..." with its joins
  std::string condition;             // which rows of the FROM are the part's (none when empty)
  std::vector<std::string> columns;  // the sort key
};

// A row's place in a list: its part and the values of that part's key columns.
struct ListKey {
  size_t part = 0;
  std::vector<Value> values;
};

// A row read: the selected values, then the part's key columns.
struct KeyedRow {
  size_t part = 0;
  Row row;
  ListKey Key(const std::vector<KeyedPart>& parts) const;
};

// What every page of a list reads: its selected columns, parts and search.
struct KeyedList {
  std::string select;  // "i.individual_ref"
  std::vector<KeyedPart> parts;
  ListFilter filter;
  // Up to `count` rows after `key` (from the start when there is none), in order.
  std::vector<KeyedRow> After(const Page& page, const std::optional<ListKey>& key, int count) const;
  // Up to `count` rows before `key` (from the end when there is none), in order.
  std::vector<KeyedRow> Before(const Page& page, const std::optional<ListKey>& key, int count) const;
};

// The page of a keyed list a request asks for. Links of the pager carry the key of the
// row the page follows (after=) or precedes (before=) with the page's number, signed
// with the server's own key so that neither can be changed or made up: a link that
// does not check (changed, or from before the server started) shows the first page and
// says so. A bare page number is served from the ends (page 1, the last page) by key,
// and `middle` is left true for one between them (read by OFFSET by the caller).
struct KeyedPage {
  std::vector<KeyedRow> rows;
  Paging paging;
  bool stale = false;   // the link's key did not check: this is the first page
  bool middle = false;  // a bare page number between the ends: rows not read
  QueryFields via;      // the key field that asked for this page (its own link), if any
};
// `scope` is the list's address with its search and sort (a key is good for that one).
KeyedPage ReadKeyedPage(const Page& page, const KeyedList& list, const std::string& scope, int found);

// The pager's data: "found" (the count as a sentence part), "pager" with previous,
// next and the page numbers around the current one (each a link keeping `fields`),
// and "first"/"last" of the rows shown. With `keyed`, the links of the pages on either
// side carry the keys of its first and last rows, and "stale" is set when it is one.
Data PagerData(const std::string& path, const QueryFields& fields, const Paging& paging, const char* noun,
               const char* nouns, const KeyedPage* keyed = nullptr, const KeyedList* list = nullptr);

// A sortable column's heading: its label, the link that sorts by it (keeping the
// search, back to page 1), and whether the list is sorted by it now (aria-sort).
Data SortHeading(const std::string& path, const QueryFields& search, const std::string& key, const std::string& label,
                 const std::string& current);

// A list's orders as its page offers them: "orders" (the sort field's options, `chosen`
// selected) and "sort_<key>" (each sortable column's heading, SortHeading). `Order` has a
// `key` and a `label`.
template <typename Order, size_t N>
void SetOrderChoices(Data& data, const std::string& path, const QueryFields& search, const Order (&orders)[N],
                     const char* chosen) {
  List options;
  for (const Order& o : orders) {
    Data option;
    option.set("key", o.key);
    option.set("label", o.label);
    option.set("selected", std::string(o.key) == chosen);
    options.push_back(option);
    data.set(std::string("sort_") + o.key, SortHeading(path, search, o.key, o.label, chosen));
  }
  data.set("orders", options);
}

// The organisations list (/organisations).
void ShowOrganisationList(Page& page);

}  // namespace quillon::site
