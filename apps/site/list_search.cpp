#include "site/list_search.h"

#include <algorithm>

namespace quillon::site {

namespace {

// The greatest code point: every text that begins with a prefix sorts below the prefix
// followed by it, in the case-insensitive order of the text columns.
constexpr char kLastCharacter[] = "\xF4\x8F\xBF\xBF";

void AppendQueryEncoded(std::string& out, const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
}

// A count as the lists show it: 100,010.
std::string Grouped(int n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

Data PageLink(const std::string& path, QueryFields fields, int page, int current) {
  if (page > 1) fields.emplace_back("page", std::to_string(page));
  Data link;
  link.set("number", Grouped(page));
  link.set("href", path + QueryString(fields));
  link.set("current", page == current);
  return link;
}

}  // namespace

std::string ListFilter::Where() const {
  std::string where;
  for (const std::string& c : conditions) where += (where.empty() ? " WHERE " : " AND ") + c;
  return where;
}

void ListFilter::StartsWith(const std::string& column, const std::string& text) {
  Add(column + " >= ? AND " + column + " < ? AND " + column + " LIKE ? ESCAPE '\\'",
      {Value(text), Value(text + kLastCharacter), Value(LikePrefix(text))});
}

void ListFilter::Add(std::string condition, std::vector<Value> values) {
  conditions.push_back(std::move(condition));
  for (Value& v : values) params.push_back(std::move(v));
}

bool IsMemberNumber(const std::string& text) { return !text.empty() && text.size() <= 9 && DigitsOnly(text) == text; }

std::string LikePrefix(const std::string& text) {
  std::string pattern;
  for (char c : text) {
    if (c == '%' || c == '_' || c == '[' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  return pattern + "%";
}

std::string CompactPostcode(const std::string& text) {
  std::string compact;
  for (char c : text) {
    if (c != ' ') compact.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return compact;
}

std::string QueryString(const QueryFields& fields) {
  std::string query;
  for (const auto& [name, value] : fields) {
    if (value.empty()) continue;
    query += query.empty() ? "?" : "&";
    AppendQueryEncoded(query, name);
    query += "=";
    AppendQueryEncoded(query, value);
  }
  return query;
}

Data PagerData(const std::string& path, const QueryFields& fields, const Paging& paging, const char* noun,
               const char* nouns) {
  Data data;
  const int pages = paging.Pages();
  data.set("found", Grouped(paging.found) + " " + (paging.found == 1 ? noun : nouns));
  data.set("first", Grouped(paging.found == 0 ? 0 : paging.Offset() + 1));
  data.set("last", Grouped(std::min(paging.found, paging.Offset() + Paging::kSize)));
  data.set("page", Grouped(paging.page));
  data.set("pages", Grouped(pages));
  if (pages <= 1) return data;
  Data pager;
  if (paging.page > 1) pager.set("previous", PageLink(path, fields, paging.page - 1, paging.page));
  if (paging.page < pages) pager.set("next", PageLink(path, fields, paging.page + 1, paging.page));
  // The first and last pages, and two on either side of this one, with gaps marked.
  List numbers;
  int shown = 0;
  for (int n = 1; n <= pages; ++n) {
    if (n != 1 && n != pages && (n < paging.page - 2 || n > paging.page + 2)) continue;
    if (shown != 0 && n > shown + 1) numbers.push_back(Data("gap", true));
    numbers.push_back(PageLink(path, fields, n, paging.page));
    shown = n;
  }
  pager.set("numbers", numbers);
  data.set("pager", pager);
  return data;
}

Data SortHeading(const std::string& path, const QueryFields& search, const std::string& key, const std::string& label,
                 const std::string& current) {
  QueryFields fields = search;
  fields.emplace_back("sort", key);
  Data heading;
  heading.set("label", label);
  heading.set("href", path + QueryString(fields));
  heading.set("sorted", key == current);
  return heading;
}

}  // namespace quillon::site
