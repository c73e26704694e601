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

// The pager's data: "found" (the count as a sentence part), "pager" with previous,
// next and the page numbers around the current one (each a link keeping `fields`),
// and "first"/"last" of the rows shown.
Data PagerData(const std::string& path, const QueryFields& fields, const Paging& paging, const char* noun,
               const char* nouns);

// A sortable column's heading: its label, the link that sorts by it (keeping the
// search, back to page 1), and whether the list is sorted by it now (aria-sort).
Data SortHeading(const std::string& path, const QueryFields& search, const std::string& key, const std::string& label,
                 const std::string& current);

// The organisations list (/organisations).
void ShowOrganisationList(Page& page);

}  // namespace quillon::site
