#include "site/list_search.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace quillon::site {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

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

Data PageLink(const std::string& path, QueryFields fields, int page, int current, const QueryFields& via = {}) {
  if (page > 1) fields.emplace_back("page", std::to_string(page));
  for (const auto& field : via) fields.push_back(field);
  Data link;
  link.set("number", Grouped(page));
  link.set("href", path + QueryString(fields));
  link.set("current", page == current);
  return link;
}

// The key that signs the pager's links: made when the server starts, so a link outlives
// neither the server nor a change of it.
const std::string& LinkKey() {
  static const std::string key = RandomHex(32);
  return key;
}

std::string Hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kHexDigits[c >> 4]);
    out.push_back(kHexDigits[c & 15]);
  }
  return out;
}

std::optional<std::string> Unhex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const char* high = std::strchr(kHexDigits, hex[i]);
    const char* low = std::strchr(kHexDigits, hex[i + 1]);
    if (hex[i] == '\0' || hex[i + 1] == '\0' || high == nullptr || low == nullptr) return std::nullopt;
    out.push_back(static_cast<char>((high - kHexDigits) * 16 + (low - kHexDigits)));
  }
  return out;
}

// The first 128 bits of the HMAC-SHA-256 of `message`, in hexadecimal.
std::string Signature(const std::string& message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const std::string& key = LinkKey();
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), digest, &length);
  return Hex(std::string_view(reinterpret_cast<const char*>(digest), std::min(length, 16U)));
}

// A key as a link carries it: the part, then each value ("n" NULL, "i" and a whole
// number, "t" and the text's bytes in hexadecimal), dot-separated, then the signature of
// the list (`scope`), the direction, the page and all that before.
std::string SignedKey(const std::string& scope, const char* direction, int page, const ListKey& key) {
  std::string payload = std::to_string(key.part);
  for (const Value& v : key.values) {
    using Type = Value::Type;
    const Type type = v.type();
    if (v.IsNull() || type == Type::kEmpty) {
      payload += ".n";
    } else if (type == Type::kInteger || type == Type::kLong || type == Type::kByte) {
      payload += ".i" + std::to_string(v.ToLong());
    } else {
      payload += ".t" + Hex(v.ToText());
    }
  }
  return payload + "." + Signature(scope + "\n" + direction + "\n" + std::to_string(page) + "\n" + payload);
}

std::optional<int32_t> WholeNumber(std::string_view text) {
  int32_t n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return n;
}

// The key a link carries, when its signature checks and it fits the list's parts.
std::optional<ListKey> CheckedKey(const std::string& token, const std::string& scope, const char* direction, int page,
                                  const std::vector<KeyedPart>& parts) {
  const size_t dot = token.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string payload = token.substr(0, dot);
  const std::string expected = Signature(scope + "\n" + direction + "\n" + std::to_string(page) + "\n" + payload);
  if (token.size() - dot - 1 != expected.size() ||
      CRYPTO_memcmp(expected.data(), token.data() + dot + 1, expected.size()) != 0) {
    return std::nullopt;
  }
  const std::vector<std::string> pieces = Split(payload, ".");
  const std::optional<int32_t> part = WholeNumber(pieces[0]);
  if (!part || *part < 0 || static_cast<size_t>(*part) >= parts.size() ||
      pieces.size() != parts[*part].columns.size() + 1) {
    return std::nullopt;
  }
  ListKey key{static_cast<size_t>(*part), {}};
  for (size_t i = 1; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    if (piece == "n") {
      key.values.push_back(Value::Null());
    } else if (const auto n = piece.empty() || piece[0] != 'i' ? std::nullopt : WholeNumber(piece.substr(1))) {
      key.values.emplace_back(*n);
    } else if (const auto text = piece.empty() || piece[0] != 't' ? std::nullopt : Unhex(piece.substr(1))) {
      key.values.emplace_back(*text);
    } else {
      return std::nullopt;
    }
  }
  return key;
}

// The conditions of the rows after (or before) `values` in the order of `columns`,
// NULLs first: the rows equal on the first k - 1 columns and after on the k-th, for
// each k. `lead` adds the range of the first column (its own index finds the start).
void AddKeyCondition(ListFilter& filter, const std::vector<std::string>& columns, const std::vector<Value>& values,
                     bool before, bool lead) {
  std::vector<std::string> either;
  std::vector<Value> params;
  std::string equal;
  std::vector<Value> equal_params;
  for (size_t k = 0; k < columns.size(); ++k) {
    const std::string& c = columns[k];
    const Value& v = values[k];
    std::string beyond;
    std::vector<Value> beyond_params = equal_params;
    if (!before) {
      beyond = v.IsNull() ? c + " IS NOT NULL" : c + " > ?";
    } else if (!v.IsNull()) {
      beyond = "(" + c + " < ? OR " + c + " IS NULL)";
    }
    if (!v.IsNull() && !beyond.empty()) beyond_params.push_back(v);
    if (!beyond.empty()) {
      either.push_back(equal + beyond);
      for (Value& p : beyond_params) params.push_back(std::move(p));
    }
    equal += v.IsNull() ? c + " IS NULL AND " : c + " = ? AND ";
    if (!v.IsNull()) equal_params.push_back(v);
  }
  if (lead && !values[0].IsNull()) filter.Add(columns[0] + (before ? " <= ?" : " >= ?"), {values[0]});
  std::string condition;
  for (const std::string& e : either) condition += (condition.empty() ? "(" : " OR ") + e;
  filter.Add(either.empty() ? "1 = 0" : condition + ")", std::move(params));
}

// `count` rows of a part, from its start or after `key` (`before`: from its end, or
// before `key`, read backwards), in the order read.
std::vector<KeyedRow> ReadPart(const Page& page, const KeyedList& list, size_t at, const std::vector<Value>* key,
                               bool before, int count) {
  std::vector<KeyedRow> rows;
  const KeyedPart& part = list.parts[at];
  std::string columns, order;
  for (const std::string& c : part.columns) {
    columns += ", " + c;
    order += (order.empty() ? "" : ", ") + c + (before ? " DESC" : "");
  }
  auto read = [&](ListFilter filter, int wanted) {
    if (!part.condition.empty()) filter.Add(part.condition, {});
    // The limit is the page's own number, written in: a plan made for a bound limit
    // (PostgreSQL's generic plan of a prepared statement) sorts every row rather than
    // reading the first few from the sort's index.
    for (Row& r : page.Query("SELECT " + list.select + columns + part.from + filter.Where() + " ORDER BY " + order +
                                 " LIMIT " + std::to_string(wanted),
                             filter.params)) {
      rows.push_back(KeyedRow{at, std::move(r)});
    }
  };
  if (key == nullptr) {
    read(list.filter, count);
    return rows;
  }
  ListFilter filter = list.filter;
  AddKeyCondition(filter, part.columns, *key, before, true);
  read(filter, count);
  // Backwards from a key with a first value, the range of that value leaves out the rows
  // where the first column is NULL, which come before every other: they follow.
  if (before && !(*key)[0].IsNull() && static_cast<int>(rows.size()) < count) {
    ListFilter nulls = list.filter;
    nulls.Add(part.columns[0] + " IS NULL", {});
    read(nulls, count - static_cast<int>(rows.size()));
  }
  return rows;
}

// Reads the page a link's key asks for (`direction` "after" or "before" a row); false
// when the first page is to be shown instead: the key did not check (`stale` set), or
// rows were deleted since (nothing left after the row, or the start reached before it).
bool ReadByKey(const Page& page, const KeyedList& list, const std::string& scope, const char* direction,
               KeyedPage& read) {
  const int pages = read.paging.Pages();
  const int asked = page.Number("page");
  const bool after = direction[0] == 'a';
  const std::optional<ListKey> key = CheckedKey(page.Field(direction), scope, direction, asked, list.parts);
  // A page after a key is the second or later, one before a key before the last.
  if (!key || (after ? asked < 2 || asked > pages : asked < 1 || asked >= pages)) {
    read.stale = true;
    return false;
  }
  read.rows = after ? list.After(page, key, Paging::kSize) : list.Before(page, key, Paging::kSize);
  if (read.rows.empty()) read.stale = true;
  if (read.rows.empty() || (!after && static_cast<int>(read.rows.size()) < Paging::kSize)) return false;
  read.paging.page = asked;
  read.via = {{direction, page.Field(direction)}};
  return true;
}

}  // namespace

ListKey KeyedRow::Key(const std::vector<KeyedPart>& parts) const {
  const size_t n = parts[part].columns.size();
  return ListKey{part, std::vector<Value>(row.end() - static_cast<std::ptrdiff_t>(n), row.end())};
}

std::vector<KeyedRow> KeyedList::After(const Page& page, const std::optional<ListKey>& key, int count) const {
  std::vector<KeyedRow> rows;
  for (size_t at = key ? key->part : 0; at < parts.size() && static_cast<int>(rows.size()) < count; ++at) {
    const bool from_key = key && at == key->part;
    for (KeyedRow& r :
         ReadPart(page, *this, at, from_key ? &key->values : nullptr, false, count - static_cast<int>(rows.size()))) {
      rows.push_back(std::move(r));
    }
  }
  return rows;
}

std::vector<KeyedRow> KeyedList::Before(const Page& page, const std::optional<ListKey>& key, int count) const {
  std::vector<KeyedRow> rows;
  for (size_t at = key ? key->part + 1 : parts.size(); at-- > 0 && static_cast<int>(rows.size()) < count;) {
    const bool from_key = key && at == key->part;
    for (KeyedRow& r :
         ReadPart(page, *this, at, from_key ? &key->values : nullptr, true, count - static_cast<int>(rows.size()))) {
      rows.push_back(std::move(r));
    }
  }
  std::reverse(rows.begin(), rows.end());
  return rows;
}

KeyedPage ReadKeyedPage(const Page& page, const KeyedList& list, const std::string& scope, int found) {
  KeyedPage read;
  read.paging.found = found;
  const int pages = read.paging.Pages();
  const int asked = page.Number("page");
  const char* direction = page.Has("after") ? "after" : page.Has("before") ? "before" : nullptr;
  if (direction != nullptr) {
    if (ReadByKey(page, list, scope, direction, read)) return read;
  } else if (asked > 1 && asked < pages) {
    read.middle = true;
    read.paging.page = asked;
    return read;
  } else if (asked >= pages && pages > 1) {
    read.paging.page = pages;
    read.rows = list.Before(page, std::nullopt, found - (pages - 1) * Paging::kSize);
    return read;
  }
  read.paging.page = 1;
  read.rows = list.After(page, std::nullopt, Paging::kSize);
  return read;
}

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
               const char* nouns, const KeyedPage* keyed, const KeyedList* list) {
  Data data;
  const int pages = paging.Pages();
  data.set("found", Grouped(paging.found) + " " + (paging.found == 1 ? noun : nouns));
  data.set("first", Grouped(paging.found == 0 ? 0 : paging.Offset() + 1));
  data.set("last", Grouped(std::min(paging.found, paging.Offset() + Paging::kSize)));
  data.set("page", Grouped(paging.page));
  data.set("pages", Grouped(pages));
  data.set("stale", keyed != nullptr && keyed->stale);
  if (pages <= 1) return data;
  // The pages on either side: by the key of this page's first or last row when it has
  // them (the first page and the last are their bare numbers, read from their ends).
  const std::string scope = path + QueryString(fields);
  auto beside = [&](int n) {
    const bool keys = keyed != nullptr && list != nullptr && !keyed->rows.empty() && n != 1 && n != pages;
    if (!keys) return PageLink(path, fields, n, paging.page);
    const bool after = n > paging.page;
    const KeyedRow& row = after ? keyed->rows.back() : keyed->rows.front();
    const char* direction = after ? "after" : "before";
    return PageLink(path, fields, n, paging.page, {{direction, SignedKey(scope, direction, n, row.Key(list->parts))}});
  };
  Data pager;
  if (paging.page > 1) pager.set("previous", beside(paging.page - 1));
  if (paging.page < pages) pager.set("next", beside(paging.page + 1));
  // The first and last pages, and the ones on either side of this one (two on either
  // side when paged by number), with gaps marked.
  const int around = keyed != nullptr ? 1 : 2;
  List numbers;
  int shown = 0;
  for (int n = 1; n <= pages; ++n) {
    if (n != 1 && n != pages && (n < paging.page - around || n > paging.page + around)) continue;
    if (shown != 0 && n > shown + 1) numbers.push_back(Data("gap", true));
    if (n == paging.page && keyed != nullptr) {
      numbers.push_back(PageLink(path, fields, n, paging.page, keyed->via));
    } else {
      numbers.push_back(n == paging.page - 1 || n == paging.page + 1 ? beside(n)
                                                                     : PageLink(path, fields, n, paging.page));
    }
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
