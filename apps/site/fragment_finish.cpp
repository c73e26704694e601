#include "site/fragment_finish.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "site/site.h"

namespace quillon::site {

namespace {

// --- The markup as tokens ------------------------------------------------------------------

struct Attribute {
  std::string name;            // in lower case
  std::string_view raw;        // as written, with the white space before it
  std::string_view raw_value;  // its value as written
  struct Own {
    std::string raw, value;
  };
  std::unique_ptr<Own> own;  // what it was set to here
  bool removed = false;

  std::string Value() const;  // decoded
  std::string_view Raw() const { return own ? std::string_view(own->raw) : raw; }
};

enum class Kind { kText, kStart, kEnd, kOther };

// A piece of the markup: text, a start or end tag, or a comment or declaration, viewed
// in the markup read. A token nobody changed is written back exactly as it came.
struct Token {
  Kind kind = Kind::kText;
  std::string_view raw;
  std::string name;  // a tag's, in lower case
  std::vector<Attribute> attributes;
  std::string_view tail;  // a start tag's text between its last attribute and '>' ("", " /")
  bool changed = false;
  bool dropped = false;
  bool labelled = false;            // a radio button made a label with its text
  size_t added = 0;                 // attributes added
  std::string before, after;        // markup written around the token
  std::optional<std::string> text;  // a text token's text as rewritten here

  const Attribute* Find(std::string_view attribute) const {
    for (const Attribute& a : attributes)
      if (!a.removed && a.name == attribute) return &a;
    return nullptr;
  }
  bool Has(std::string_view attribute) const { return Find(attribute) != nullptr; }
  std::string Get(std::string_view attribute) const {
    const Attribute* a = Find(attribute);
    return a ? a->Value() : std::string();
  }
  // Sets an attribute to a text (encoded here), or to none for a bare one.
  void Set(const std::string& attribute, const std::optional<std::string>& value) {
    std::string raw = " " + attribute + (value ? "=\"" + Html(*value) + "\"" : std::string());
    changed = true;
    for (Attribute& a : attributes) {
      if (!a.removed && a.name == attribute) {
        a.own = std::make_unique<Attribute::Own>(Attribute::Own{std::move(raw), value.value_or("")});
        return;
      }
    }
    // A new attribute goes first, so the library's own stay together as it wrote them.
    Attribute a;
    a.name = attribute;
    a.own = std::make_unique<Attribute::Own>(Attribute::Own{std::move(raw), value.value_or("")});
    attributes.insert(attributes.begin() + static_cast<std::ptrdiff_t>(added++), std::move(a));
  }
  void Remove(std::string_view attribute) {
    for (Attribute& a : attributes) {
      if (!a.removed && a.name == attribute) {
        a.removed = true;
        changed = true;
      }
    }
  }
  void AddClass(const std::string& name) { Set("class", Has("class") ? Get("class") + " " + name : name); }

  void WriteTo(std::string& out) const {
    out += before;
    if (dropped) {
      out += after;
      return;
    }
    if (text) {
      out += *text;
    } else if (!changed) {
      out += raw;
    } else {
      // The tag's name as written, its attributes, its end.
      out += raw.substr(0, raw.find_first_of(" \t\r\n/>", 1));
      for (const Attribute& a : attributes)
        if (!a.removed) out += a.Raw();
      out += tail;
      out += '>';
    }
    out += after;
  }
};

Token Plain(Kind kind, std::string_view raw) {
  Token t;
  t.kind = kind;
  t.raw = raw;
  return t;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The code point of the first character of a UTF-8 text.
char32_t FirstCodePoint(std::string_view text) {
  if (text.empty()) return 0;
  const auto b = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  if (b(0) < 0x80) return b(0);
  if (b(0) < 0xE0 && text.size() >= 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (b(0) < 0xF0 && text.size() >= 3) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  if (text.size() >= 4) return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  return 0;
}

// Text as the library encodes it, decoded: the named entities it writes and numeric
// references (one below 256 a Windows-1252 code, as the library writes them).
std::string Decode(std::string_view text) {
  static const std::pair<std::string_view, std::string_view> kNamed[] = {
      {"&nbsp;", "\xC2\xA0"}, {"&amp;", "&"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&#39;", "'"}};
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t amp = text.find('&', at);
    out.append(text.substr(at, amp - at));
    if (amp == std::string_view::npos) break;
    at = amp;
    bool done = false;
    for (const auto& [entity, character] : kNamed) {
      if (text.compare(at, entity.size(), entity) == 0) {
        out.append(character);
        at += entity.size();
        done = true;
        break;
      }
    }
    if (done) continue;
    const size_t semicolon = text.find(';', at);
    if (text.compare(at, 2, "&#") == 0 && semicolon != std::string_view::npos && semicolon - at <= 9 &&
        semicolon > at + 2) {
      const std::string_view digits = text.substr(at + 2, semicolon - at - 2);
      if (std::all_of(digits.begin(), digits.end(),
                      [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        const unsigned long code = std::stoul(std::string(digits));
        if (code < 256) {
          out += AnsiCharacter(static_cast<int>(code));
        } else if (code <= 0x10FFFF) {
          AppendUtf8(out, static_cast<char32_t>(code));
        }
        at = semicolon + 1;
        continue;
      }
    }
    out.push_back('&');
    ++at;
  }
  return out;
}

std::string Attribute::Value() const { return own ? own->value : Decode(raw_value); }

// The elements whose content is text up to their end tag.
bool IsRawText(const std::string& name) {
  return name == "script" || name == "style" || name == "textarea" || name == "title";
}

bool IsVoid(std::string_view name) {
  static constexpr std::string_view kVoid[] = {"input", "br",   "img",   "hr",    "meta",   "link",  "col",
                                               "area",  "base", "embed", "param", "source", "track", "wbr"};
  return std::find(std::begin(kVoid), std::end(kVoid), name) != std::end(kVoid);
}

bool TagEndsAt(std::string_view html, size_t at) {
  return html[at] == '>' || (html[at] == '/' && at + 1 < html.size() && html[at + 1] == '>');
}

// An attribute's value from `at` (just after its '=' and the spaces after it), quoted or
// bare; leaves `at` after it.
std::string_view ReadValue(std::string_view html, size_t& at) {
  if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
    const size_t begin = at + 1;
    size_t end = html.find(html[at], begin);
    if (end == std::string_view::npos) end = html.size();
    at = std::min(end + 1, html.size());
    return html.substr(begin, end - begin);
  }
  const size_t begin = at;
  while (at < html.size() && !IsSpace(html[at]) && html[at] != '>') ++at;
  return html.substr(begin, at - begin);
}

// Reads a start tag's attributes from `at` (just after its name); leaves `at` after '>'.
void ReadAttributes(std::string_view html, size_t& at, Token& token) {
  // Room for as many attributes as there are '=' before the next '>' (a value holds no '>').
  const std::string_view rest = html.substr(at, html.find('>', at) - at);
  token.attributes.reserve(static_cast<size_t>(std::count(rest.begin(), rest.end(), '=')) + 1);
  while (at < html.size()) {
    const size_t begin = at;
    while (at < html.size() && IsSpace(html[at])) ++at;
    if (at >= html.size()) break;
    if (TagEndsAt(html, at)) {
      token.tail = html.substr(begin, at - begin + (html[at] == '/' ? 1 : 0));
      at += html[at] == '/' ? 2 : 1;
      return;
    }
    const size_t name_begin = at;
    while (at < html.size() && !IsSpace(html[at]) && html[at] != '=' && !TagEndsAt(html, at)) ++at;
    Attribute a;
    a.name = Lower(html.substr(name_begin, at - name_begin));
    size_t look = at;
    while (look < html.size() && IsSpace(html[look])) ++look;
    if (look < html.size() && html[look] == '=') {
      at = look + 1;
      while (at < html.size() && IsSpace(html[at])) ++at;
      a.raw_value = ReadValue(html, at);
    }
    if (at == name_begin) ++at;  // a character that starts nothing: taken with the attribute
    a.raw = html.substr(begin, at - begin);
    token.attributes.push_back(std::move(a));
  }
}

// The tag at `lt` (a '<' followed by a name, or '/' and a name), or nothing; `at` is
// left after it.
std::optional<Token> ReadTag(std::string_view html, size_t lt, size_t& at) {
  const bool end_tag = lt + 1 < html.size() && html[lt + 1] == '/';
  const size_t name_begin = lt + (end_tag ? 2 : 1);
  size_t name_end = name_begin;
  while (name_end < html.size() && std::isalnum(static_cast<unsigned char>(html[name_end]))) ++name_end;
  if (name_end == name_begin) return std::nullopt;
  Token token;
  token.kind = end_tag ? Kind::kEnd : Kind::kStart;
  token.name = Lower(html.substr(name_begin, name_end - name_begin));
  at = name_end;
  if (end_tag) {
    at = html.find('>', name_end);
    at = at == std::string_view::npos ? html.size() : at + 1;
  } else {
    ReadAttributes(html, at, token);
  }
  token.raw = html.substr(lt, at - lt);
  return token;
}

// Where the text of a raw text element (`name`, its start tag read up to `at`) ends.
size_t RawTextEnd(std::string_view html, size_t at, const std::string& name) {
  size_t close = at;
  while ((close = html.find("</", close)) != std::string_view::npos &&
         Lower(html.substr(close + 2, name.size())) != name)
    close += 2;
  return close == std::string_view::npos ? html.size() : close;
}

// The tokens of the markup; they view it, so it outlives them. With `lists_as_text` the
// options of each list are one text token (the fragments' finishing needs none of them).
std::vector<Token> Tokenize(std::string_view html, bool lists_as_text) {
  std::vector<Token> tokens;
  tokens.reserve(html.size() / 8);
  size_t at = 0;
  auto text = [&](size_t end) {
    if (end > at) tokens.push_back(Plain(Kind::kText, html.substr(at, end - at)));
    at = end;
  };
  while (at < html.size()) {
    const size_t lt = html.find('<', at);
    if (lt == std::string_view::npos) {
      text(html.size());
      break;
    }
    const char next = lt + 1 < html.size() ? html[lt + 1] : '\0';
    if (next == '!' || next == '?') {  // a comment or a declaration
      text(lt);
      const bool comment = html.compare(lt, 4, "<!--") == 0;
      size_t end = comment ? html.find("-->", lt + 4) : html.find('>', lt);
      end = end == std::string_view::npos ? html.size() : end + (comment ? 3 : 1);
      tokens.push_back(Plain(Kind::kOther, html.substr(lt, end - lt)));
      at = end;
      continue;
    }
    size_t end = lt;
    std::optional<Token> tag = ReadTag(html, lt, end);
    if (!tag) {  // a '<' that starts no tag is text
      text(lt + 1);
      continue;
    }
    text(lt);
    at = end;
    const bool raw_text =
        tag->kind == Kind::kStart && (IsRawText(tag->name) || (lists_as_text && tag->name == "select"));
    const std::string name = tag->name;
    tokens.push_back(std::move(*tag));
    if (raw_text) text(RawTextEnd(html, at, name));  // its content up to its end tag is text
  }
  return tokens;
}

std::string Write(const std::vector<Token>& tokens, size_t size) {
  std::string out;
  out.reserve(size + size / 8);
  for (const Token& t : tokens) t.WriteTo(out);
  return out;
}

// --- The elements --------------------------------------------------------------------------

// An element: its start tag's token, the token where it ends (its end tag, or the tag
// that closed it; tokens.size() when nothing did), its parent, its first and last
// children and its siblings before and after (-1 for none).
struct Element {
  size_t start = 0, end = 0;
  int parent = -1, first = -1, last = -1, previous = -1, next = -1;
};

// The open element a start tag closes first, as a browser does for the library's
// shapes: a row closes the open row of its table, a cell the open cell of its row, an
// option the open option. The name searched for, and where the search stops.
struct Closing {
  std::set<std::string> names, stops;
};

const Closing* ClosingOf(const std::string& starting) {
  static const Closing kRow{{"tr"}, {"table"}};
  static const Closing kCell{{"td", "th"}, {"tr", "table"}};
  static const Closing kOption{{"option"}, {"select", "optgroup", "datalist"}};
  if (starting == "tr") return &kRow;
  if (starting == "td" || starting == "th") return &kCell;
  if (starting == "option") return &kOption;
  return nullptr;
}

// Builds the elements of the tokens as a browser nests them for the library's shapes
// (a new row or cell closes the open one, a new option the open option) and drops each
// end tag that closes nothing.
class Tree {
 public:
  explicit Tree(std::vector<Token>& tokens) : tokens(tokens) {
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i].kind == Kind::kStart) Open(i);
      if (tokens[i].kind == Kind::kEnd) Close(i);
    }
    CloseTo(0, tokens.size());
  }

  std::vector<Token>& tokens;
  std::vector<Element> elements;

  Token& TagOf(int e) { return tokens[elements[e].start]; }
  const std::string& NameOf(int e) { return tokens[elements[e].start].name; }

  // The element's text, decoded.
  std::string TextOf(int e) {
    std::string text;
    for (size_t i = elements[e].start + 1; i < elements[e].end && i < tokens.size(); ++i)
      if (tokens[i].kind == Kind::kText && !tokens[i].dropped) text += Decode(tokens[i].raw);
    return text;
  }
  // Every element inside `e` (or in the whole tree for -1), in order, named one of `names`.
  std::vector<int> Inside(int e, std::initializer_list<const char*> names) {
    std::vector<int> found;
    // The elements are in the order they start, so those inside `e` follow it.
    const size_t first = e < 0 ? 0 : static_cast<size_t>(e) + 1;
    for (size_t i = first; i < elements.size(); ++i) {
      if (e >= 0 && elements[i].start >= elements[e].end) break;
      for (const char* name : names)
        if (NameOf(static_cast<int>(i)) == name) found.push_back(static_cast<int>(i));
    }
    return found;
  }
  // The nearest enclosing element named `name`, or -1.
  int Closest(int e, const std::string& name) {
    for (int p = elements[e].parent; p >= 0; p = elements[p].parent)
      if (NameOf(p) == name) return p;
    return -1;
  }
  // The children of `e` named `name`.
  std::vector<int> Children(int e, const std::string& name) {
    std::vector<int> found;
    for (int c = elements[e].first; c >= 0; c = elements[c].next)
      if (NameOf(c) == name) found.push_back(c);
    return found;
  }
  // The rows of a table (its own, through tbody/thead/tfoot), or the fragment's top rows (-1).
  std::vector<int> Rows(int table) {
    std::vector<int> rows;
    std::vector<int> kids;
    if (table < 0) {
      kids = TopLevel();
    } else {
      for (int c = elements[table].first; c >= 0; c = elements[c].next) kids.push_back(c);
    }
    for (int c : kids) {
      if (NameOf(c) == "tr") rows.push_back(c);
      if (NameOf(c) == "tbody" || NameOf(c) == "thead" || NameOf(c) == "tfoot")
        for (int r : Children(c, "tr")) rows.push_back(r);
    }
    return rows;
  }

 private:
  std::vector<int> open_;  // the elements open while the tree is built, outermost first
  std::vector<int> top_;

  void CloseTo(size_t depth, size_t at) {
    while (open_.size() > depth) {
      elements[open_.back()].end = at;
      open_.pop_back();
    }
  }
  // A start tag: it closes what it closes first, then its element opens (a void one
  // and a self-closed one at once).
  void Open(size_t i) {
    const Token& t = tokens[i];
    if (const Closing* closing = ClosingOf(t.name)) {
      for (size_t d = open_.size(); d > 0; --d) {
        const std::string& name = NameOf(open_[d - 1]);
        if (closing->names.count(name)) {
          CloseTo(d - 1, i);
          break;
        }
        if (closing->stops.count(name)) break;
      }
    }
    const int parent = open_.empty() ? -1 : open_.back();
    Element element;
    element.start = i;
    element.end = tokens.size();
    element.parent = parent;
    const int index = static_cast<int>(elements.size());
    if (parent >= 0) {
      element.previous = elements[parent].last;
      if (element.previous >= 0) elements[element.previous].next = index;
      if (elements[parent].first < 0) elements[parent].first = index;
      elements[parent].last = index;
    }
    elements.push_back(element);
    if (!IsVoid(t.name) && t.tail.find('/') == std::string::npos) open_.push_back(index);
  }
  // An end tag closes the open element of its name (not past a table for another name's
  // tag) and everything open inside it; one that closes nothing is dropped.
  void Close(size_t i) {
    Token& t = tokens[i];
    size_t d = open_.size();
    while (d > 0 && NameOf(open_[d - 1]) != t.name) {
      if (NameOf(open_[d - 1]) == "table") d = 1;
      --d;
    }
    if (d == 0)
      t.dropped = true;
    else
      CloseTo(d - 1, i);
  }
  const std::vector<int>& TopLevel() {
    top_.clear();
    for (size_t i = 0; i < elements.size(); ++i)
      if (elements[i].parent < 0) top_.push_back(static_cast<int>(i));
    return top_;
  }
};

// The row label as a member reads it: no-break spaces as spaces, runs of white space as
// one, no colon at the end.
std::string Clean(const std::string& text) {
  std::string spaced = ReplaceAll(text, "\xC2\xA0", " ");
  std::string out;
  for (char c : spaced) {
    if (IsSpace(c)) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (!out.empty() && out.back() == ':') out.pop_back();
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool IsField(const Token& t) {
  return t.name == "select" || t.name == "textarea" ||
         (t.name == "input" && Lower(t.Get("type")) != "hidden" && Lower(t.Get("type")) != "button" &&
          Lower(t.Get("type")) != "submit");
}

// --- Mending the markup ------------------------------------------------------------------

// The presentational attributes the library writes, as classes of the stylesheet that
// stand for them (the site's policy allows no style attribute): align and valign of a
// cell, a table's width of 100% and cellspacing of 0; its cellpadding (the stylesheet
// pads the cells) and a border of 0 (no table or image here has one) go. Any other value
// stays as it is, for the checker of the served pages to report.
void Restyle(Token& t) {
  struct Presentation {
    const char* tag;
    const char* attribute;
    const char* value;      // nullptr: any value
    const char* css_class;  // nullptr: the attribute just goes
  };
  static const Presentation kPresentations[] = {{"td", "align", "left", "align-left"},
                                                {"td", "align", "center", "align-center"},
                                                {"td", "align", "right", "align-right"},
                                                {"td", "valign", "top", "valign-top"},
                                                {"td", "valign", "middle", "valign-middle"},
                                                {"td", "valign", "bottom", "valign-bottom"},
                                                {"table", "width", "100%", "full-width"},
                                                {"table", "cellspacing", "0", "no-spacing"},
                                                {"table", "cellpadding", nullptr, nullptr},
                                                {"table", "border", "0", nullptr},
                                                {"img", "border", "0", nullptr}};
  for (const Presentation& p : kPresentations) {
    if (t.name != p.tag || !t.Has(p.attribute)) continue;
    if (p.value && Lower(Trim(t.Get(p.attribute))) != p.value) continue;
    t.Remove(p.attribute);
    if (p.css_class) t.AddClass(p.css_class);
  }
}

// Hidden inputs between a table's rows (where no input may stand) go at the end of the
// row before, or the start of the row after.
void MoveHiddenInputs(Tree& tree) {
  for (size_t e = 0; e < tree.elements.size(); ++e) {
    const int element = static_cast<int>(e);
    if (tree.NameOf(element) != "input") continue;
    // The table whose rows it stands between (-1: the fragment's own rows).
    int scope = tree.elements[element].parent;
    if (scope >= 0 && tree.NameOf(scope) == "tr") scope = tree.elements[scope].parent;
    if (scope >= 0 && tree.NameOf(scope) == "tbody") scope = tree.elements[scope].parent;
    if (scope >= 0 && tree.NameOf(scope) != "table") continue;
    Token& input = tree.TagOf(element);
    if (Lower(input.Get("type")) != "hidden") continue;
    int host = -1;  // the cell it goes in
    for (int row : tree.Rows(scope)) {
      const bool after = tree.elements[row].start > tree.elements[element].start;
      if (after && host >= 0) break;
      const std::vector<int> cells = tree.Children(row, "td");
      if (cells.empty()) continue;
      host = after ? cells.front() : cells.back();
      if (after) break;
    }
    if (host < 0) continue;
    std::string moved;
    input.WriteTo(moved);
    input.dropped = true;
    input.before.clear();
    input.after.clear();
    if (tree.elements[host].start < tree.elements[element].start) {
      // Before the cell's end tag, or the tag that closed it.
      const size_t end = tree.elements[host].end;
      if (end < tree.tokens.size())
        tree.tokens[end].before += moved;
      else
        tree.tokens.back().after += moved;
    } else {
      Token& cell = tree.TagOf(host);
      cell.after = moved + cell.after;
    }
  }
}

// The character references a page may not use, as the characters they stand for: a
// Windows-1252 code (&#128; to &#159;, as the library and Html write them) as the
// character's own reference, a carriage return (&#13;, before a line feed or alone) as
// the line feed the page's parser would make of it.
std::string PageReferences(std::string_view html) {
  std::string out;
  size_t at = 0;
  for (size_t amp = html.find("&#1", at); amp != std::string_view::npos; amp = html.find("&#1", at)) {
    const size_t semicolon = html.find(';', amp);
    const std::string_view digits =
        semicolon == std::string_view::npos ? std::string_view() : html.substr(amp + 2, semicolon - amp - 2);
    std::string replacement;
    size_t end = semicolon + 1;
    if (digits == "13") {
      replacement = "&#10;";
      if (html.compare(end, 5, "&#10;") == 0) end += 5;
    } else if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(),
                                                 [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      const int code = std::stoi(std::string(digits));
      if (code >= 128 && code <= 159)
        replacement = "&#" + std::to_string(static_cast<unsigned long>(FirstCodePoint(AnsiCharacter(code)))) + ";";
    }
    if (replacement.empty()) {
      out.append(html.substr(at, amp + 3 - at));
      at = amp + 3;
      continue;
    }
    out.append(html.substr(at, amp - at));
    out += replacement;
    at = end;
  }
  if (at == 0) return std::string(html);
  out.append(html.substr(at));
  return out;
}

// --- Naming the fields ---------------------------------------------------------------------

// A radio button followed by its text ("Male") becomes a label with it.
void LabelRadios(Tree& tree) {
  for (int radio : tree.Inside(-1, {"input"})) {
    Token& t = tree.TagOf(radio);
    if (Lower(t.Get("type")) != "radio" || tree.Closest(radio, "label") >= 0) continue;
    const size_t next = tree.elements[radio].start + 1;
    if (next >= tree.tokens.size() || tree.tokens[next].kind != Kind::kText) continue;
    Token& text = tree.tokens[next];
    // The label's text is the text's own, without the no-break spaces that part it from the next button.
    const std::string_view raw = text.raw;
    size_t keep = raw.size();
    for (;;) {
      if (keep > 0 && IsSpace(raw[keep - 1])) {
        --keep;
      } else if (keep >= 6 && raw.compare(keep - 6, 6, "&nbsp;") == 0) {
        keep -= 6;
      } else {
        break;
      }
    }
    if (Clean(Decode(raw.substr(0, keep))).empty()) continue;
    t.before = "<label>" + t.before;
    t.labelled = true;
    text.text = std::string(raw.substr(0, keep)) + "</label>" + std::string(raw.substr(keep));
  }
}

// Ids the page has given already are numbered (Gender, Gender_2...); a for= of the
// fragment follows the id it named.
void UniqueIds(Tree& tree, std::map<std::string, int>& given) {
  std::map<std::string, std::string> renamed;  // the fragment's first element of each id: its new id
  for (Token& t : tree.tokens) {
    if (t.kind != Kind::kStart || !t.Has("id")) continue;
    const std::string id = t.Get("id");
    auto seen = given.find(id);
    if (seen == given.end()) {
      given[id] = 1;
      renamed.emplace(id, id);
      continue;
    }
    int n = seen->second + 1;
    while (given.count(id + "_" + std::to_string(n))) ++n;
    seen->second = n;
    const std::string unique = id + "_" + std::to_string(n);
    given[unique] = 1;
    renamed.emplace(id, unique);
    t.Set("id", unique);
  }
  for (Token& t : tree.tokens) {
    if (t.kind != Kind::kStart || !t.Has("for")) continue;
    const auto found = renamed.find(t.Get("for"));
    if (found != renamed.end() && found->second != t.Get("for")) t.Set("for", found->second);
  }
}

// A box in a table of its own inside the entry cell (the telephone block's extension) is
// named by the text of the cell before its own, when that cell holds only text.
std::string OwnLabel(Tree& tree, int field, int entry) {
  const int cell = tree.Closest(field, "td");
  if (cell < 0 || cell == entry) return "";
  const int row = tree.elements[cell].parent;
  if (row < 0) return "";
  const int before = tree.elements[cell].previous;
  if (before < 0) return "";
  if (!tree.Inside(before, {"input", "select", "textarea"}).empty()) return "";
  return Clean(tree.TextOf(before));
}

bool Labelled(Tree& tree, int field) {
  const Token& t = tree.TagOf(field);
  return t.labelled || t.Has("aria-label") || tree.Closest(field, "label") >= 0;
}

void NameEntry(Tree& tree, int entry, const std::string& label, bool required) {
  for (int field : tree.Inside(entry, {"input", "select", "textarea"})) {
    Token& t = tree.TagOf(field);
    if (!IsField(t)) continue;
    if (!label.empty() && !Labelled(tree, field)) {
      const std::string own = OwnLabel(tree, field, entry);
      t.Set("aria-label", own.empty() ? label : own);
    }
    if (required) t.Set("aria-required", std::string("true"));
  }
}

// Each field of the fragment's rows named by its row's label: the three-cell rows
// (marker, label, entry) and the telephone block's two-cell ones (label, entry).
void NameFields(Tree& tree) {
  std::string previous;
  int line = 1;
  std::vector<int> rows;
  for (int table : tree.Inside(-1, {"table"}))
    if (tree.Closest(table, "td") < 0)
      for (int r : tree.Rows(table)) rows.push_back(r);
  for (int r : tree.Rows(-1)) rows.push_back(r);
  std::sort(rows.begin(), rows.end());
  for (int row : rows) {
    const std::vector<int> cells = tree.Children(row, "td");
    if (cells.size() == 2 && tree.Inside(cells[0], {"input", "select", "textarea"}).empty()) {
      const std::string label = Clean(tree.TextOf(cells[0]));
      if (!label.empty()) NameEntry(tree, cells[1], label, false);
      continue;
    }
    if (cells.size() < 3 || (" " + tree.TagOf(cells[1]).Get("class") + " ").find(" Text ") == std::string::npos)
      continue;
    std::string label = Clean(tree.TextOf(cells[1]));
    tree.TagOf(cells[0]).AddClass("marker");
    if (label.empty()) tree.TagOf(cells[1]).AddClass("blank-label");
    if (!label.empty()) {
      previous = label;
      line = 1;
    } else if (!previous.empty()) {
      ++line;  // an unlabelled row after a labelled one: its next line
      label = previous + " line " + std::to_string(line);
    }
    NameEntry(tree, cells[2], label, Trim(Clean(tree.TextOf(cells[0]))) == "*");
  }
}

// Every image has its text: the padlock its title (or "Read only"), the tick "Yes".
void NameImages(Tree& tree) {
  for (Token& t : tree.tokens) {
    if (t.kind != Kind::kStart || t.name != "img" || t.Has("alt")) continue;
    const std::string src = t.Get("src");
    const auto ends = [&](std::string_view file) {
      return src.size() >= file.size() && src.compare(src.size() - file.size(), file.size(), file) == 0;
    };
    if (ends("padlock.gif"))
      t.Set("alt", t.Has("title") ? t.Get("title") : std::string("Read only"));
    else if (ends("tickbox_on.gif"))
      t.Set("alt", std::string("Yes"));
    else
      t.Set("alt", std::string());
  }
}

// --- The page ------------------------------------------------------------------------------

// The input type, keyboard and autofill of the text boxes whose kind their name tells:
// one of `names`, or with `suffixed` one of them followed by '_' and a suffix (the
// telephone page's Telephone_12, Telephone_new).
struct FieldKind {
  std::vector<std::string_view> names;
  bool suffixed;
  std::vector<std::pair<const char*, const char*>> attributes;
};

const std::vector<FieldKind>& FieldKinds() {
  static const std::vector<FieldKind> kKinds = {
      {{"Title"}, false, {{"autocomplete", "honorific-prefix"}}},
      {{"Forename", "Forenames"}, false, {{"autocomplete", "given-name"}}},
      {{"Surname"}, false, {{"autocomplete", "family-name"}}},
      {{"Honours"}, false, {{"autocomplete", "honorific-suffix"}}},
      {{"Email"}, true, {{"autocomplete", "email"}, {"inputmode", "email"}}},
      {{"Telephone", "Fax"}, true, {{"type", "tel"}, {"autocomplete", "tel"}, {"inputmode", "tel"}}},
      {{"TelephoneExt", "FaxExt"}, true, {{"autocomplete", "tel-extension"}, {"inputmode", "tel"}}},
      {{"TelephoneStd", "FaxStd"}, true, {{"type", "tel"}, {"autocomplete", "tel-area-code"}, {"inputmode", "tel"}}},
      {{"Postcode", "PostCode", "Post_code", "Post_Code"}, false, {{"autocomplete", "postal-code"}}},
      {{"CompanyName"}, false, {{"autocomplete", "organization"}}},
      {{"oHeadCount"}, false, {{"inputmode", "numeric"}}},
      {{"NINumber"}, false, {{"autocomplete", "off"}, {"autocapitalize", "characters"}}}};
  return kKinds;
}

bool IsKind(const FieldKind& kind, std::string_view name) {
  for (std::string_view base : kind.names) {
    if (name == base) return true;
    if (kind.suffixed && name.size() > base.size() + 1 && StartsWith(name, base) && name[base.size()] == '_' &&
        std::all_of(name.begin() + static_cast<std::ptrdiff_t>(base.size()) + 1, name.end(),
                    [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
      return true;
  }
  return false;
}

// A text box of a form given its kind; in a form whose page checks lengths, no maxlength.
void KindField(Token& t, bool checked) {
  if (checked) t.Remove("maxlength");
  if (Lower(t.Get("type")) != "text") return;
  const std::string name = t.Get("name");
  for (const FieldKind& kind : FieldKinds()) {
    if (!IsKind(kind, name)) continue;
    for (const auto& [attribute, value] : kind.attributes)
      if (!t.Has(attribute) || std::string(attribute) == "type") t.Set(attribute, std::string(value));
  }
}

void KindFields(Tree& tree) {
  for (int form : tree.Inside(-1, {"form"})) {
    const bool checked = tree.TagOf(form).Has("data-checked");
    for (int input : tree.Inside(form, {"input"})) KindField(tree.TagOf(input), checked);
  }
}

// The same over a page read only as far as its forms' and inputs' tags: a page without
// messages or kept values needs no more.
std::string KindTextBoxes(std::string_view html) {
  std::string out;
  size_t copied = 0;
  bool form = false, checked = false;  // inside a form, and whether it is data-checked
  for (size_t lt = html.find('<'); lt != std::string_view::npos; lt = html.find('<', lt + 1)) {
    const std::string_view at = html.substr(lt, 10);
    if (!StartsWith(at, "<input") && !StartsWith(at, "<form") && !StartsWith(at, "</form") &&
        !StartsWith(at, "<script") && !StartsWith(at, "<textarea"))
      continue;
    size_t end = lt;
    std::optional<Token> tag = ReadTag(html, lt, end);
    if (!tag) continue;
    if (tag->kind == Kind::kStart && IsRawText(tag->name)) {  // its text holds no tags
      lt = RawTextEnd(html, end, tag->name);
      continue;
    }
    if (tag->name == "form") {
      form = tag->kind == Kind::kStart;
      checked = form && tag->Has("data-checked");
    }
    if (tag->name != "input" || tag->kind != Kind::kStart || !form) continue;
    KindField(*tag, checked);
    if (!tag->changed) continue;
    out.append(html.substr(copied, lt - copied));
    tag->WriteTo(out);
    copied = end;
    lt = end - 1;
  }
  if (copied == 0) return std::string(html);
  out.append(html.substr(copied));
  return out;
}

std::vector<int> Named(Tree& tree, const std::string& name) {
  std::vector<int> found;
  for (int field : tree.Inside(-1, {"input", "select", "textarea"}))
    if (tree.TagOf(field).Has("name") && tree.TagOf(field).Get("name") == name) found.push_back(field);
  return found;
}

// The content of an element (a text area's) replaced by text.
void SetContent(Tree& tree, int e, const std::string& text) {
  const Element& element = tree.elements[e];
  bool first = true;
  for (size_t i = element.start + 1; i < element.end && i < tree.tokens.size(); ++i) {
    tree.tokens[i].dropped = !first;
    if (first) {
      tree.tokens[i] = Plain(Kind::kText, std::string_view());
      tree.tokens[i].text = Html(text);
      first = false;
    }
  }
  if (first) tree.TagOf(e).after += Html(text);
}

// The option of a list whose value (its text when it has none) is `typed` becomes the
// selected one; a list with no such option stays as it is.
void SelectOption(Tree& tree, int select, const std::string& typed) {
  std::vector<std::pair<Token*, bool>> options;
  bool found = false;
  for (int option : tree.Inside(select, {"option"})) {
    Token& o = tree.TagOf(option);
    const bool chosen = (o.Has("value") ? o.Get("value") : Clean(tree.TextOf(option))) == typed;
    options.emplace_back(&o, chosen);
    found = found || chosen;
  }
  if (!found) return;
  for (auto& [o, chosen] : options) {
    if (chosen && !o->Has("selected")) o->Set("selected", std::nullopt);
    if (!chosen) o->Remove("selected");
  }
}

// What was typed, back in a field of its name (`alone`: the only field of that name).
void PutBack(Tree& tree, int field, const std::string& typed, bool alone) {
  Token& f = tree.TagOf(field);
  const std::string type = Lower(f.Get("type"));
  if (type == "radio" || type == "checkbox") {
    if (f.Get("value") == typed && !f.Has("checked")) f.Set("checked", std::nullopt);
    if (f.Get("value") != typed) f.Remove("checked");
    return;
  }
  if (type == "hidden" || !alone) return;
  if (f.name == "input") f.Set("value", typed);
  if (f.name == "textarea") SetContent(tree, field, typed);
  if (f.name == "select") SelectOption(tree, field, typed);
}

// An element left out, with its end tag and the line break after it.
void LeaveOut(Tree& tree, int e) {
  const Element& element = tree.elements[e];
  tree.tokens[element.start].dropped = true;
  if (element.end >= tree.tokens.size() || tree.tokens[element.end].kind != Kind::kEnd) return;
  tree.tokens[element.end].dropped = true;
  const size_t next = element.end + 1;
  if (next < tree.tokens.size() && tree.tokens[next].kind == Kind::kText && !tree.tokens[next].text &&
      StartsWith(tree.tokens[next].raw, "\n"))
    tree.tokens[next].raw.remove_prefix(1);
}

// What a refused form could not show again goes back in its field; the span that
// carried it goes.
void KeepTyped(Tree& tree) {
  for (int span : tree.Inside(-1, {"span"})) {
    const Token& t = tree.TagOf(span);
    if (!t.Has("data-keep")) continue;
    const std::string typed = t.Get("data-typed");
    const std::vector<int> fields = Named(tree, t.Get("data-keep"));
    for (int field : fields) PutBack(tree, field, typed, fields.size() == 1);
    LeaveOut(tree, span);
  }
}

// Each message tied to a field is shown beside the field, which it describes.
// The first such field takes the focus (autofocus), unless the page gives it elsewhere.
void PlaceMessages(Tree& tree) {
  bool focus = std::none_of(tree.tokens.begin(), tree.tokens.end(),
                            [](const Token& t) { return t.kind == Kind::kStart && t.Has("autofocus"); });
  int index = 0;
  for (int item : tree.Inside(-1, {"li"})) {
    Token& t = tree.TagOf(item);
    if (!t.Has("data-field")) continue;
    const std::string id = "message-" + std::to_string(index++);
    const std::vector<int> fields = Named(tree, t.Get("data-field"));
    if (fields.empty() || Lower(tree.TagOf(fields[0]).Get("type")) == "hidden") continue;
    Token& field = tree.TagOf(fields[0]);
    field.Set("aria-invalid", std::string("true"));
    field.Set("aria-describedby", id);
    if (focus) field.Set("autofocus", std::nullopt);
    focus = false;
    const std::string note = "<span class=\"field-message\" id=\"" + id + "\">" + Html(tree.TextOf(item)) + "</span>";
    const Element& e = tree.elements[fields[0]];
    if (field.name == "input" || e.end >= tree.tokens.size() || tree.tokens[e.end].kind != Kind::kEnd)
      field.after += note;
    else
      tree.tokens[e.end].after += note;
  }
}

}  // namespace

std::string FragmentFinish::Fragment(std::string_view html) {
  std::vector<Token> tokens = Tokenize(html, true);
  Tree tree(tokens);
  for (Token& t : tokens)
    if (t.kind == Kind::kStart) Restyle(t);
  NameImages(tree);
  LabelRadios(tree);
  UniqueIds(tree, ids_);
  NameFields(tree);
  MoveHiddenInputs(tree);  // last: the inputs are moved as they are written
  return Write(tokens, html.size());
}

std::string FinishPage(std::string_view page) {
  std::string html = PageReferences(page);
  const bool kept = html.find("data-keep") != std::string::npos;
  const bool messages = html.find("data-field") != std::string::npos;
  if (!kept && !messages) return html.find("type=\"text\"") == std::string::npos ? html : KindTextBoxes(html);
  std::vector<Token> tokens = Tokenize(html, false);
  Tree tree(tokens);
  for (Token& t : tokens) t.dropped = false;  // the page's own markup is left as it is
  KindFields(tree);
  if (kept) KeepTyped(tree);
  if (messages) PlaceMessages(tree);
  return Write(tokens, html.size());
}

}  // namespace quillon::site
