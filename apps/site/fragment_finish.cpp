#include "site/fragment_finish.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <regex>
#include <set>
#include <utility>
#include <vector>

#include "site/site.h"

namespace quillon::site {

namespace {

// --- The markup as tokens ------------------------------------------------------------------

struct Attribute {
  std::string name;   // in lower case
  std::string raw;    // as written, with the white space before it
  std::string value;  // decoded
  bool removed = false;
};

enum class Kind { kText, kStart, kEnd, kOther };

// A piece of the markup: text, a start or end tag, or a comment or declaration. A token
// nobody changed is written back exactly as it came.
struct Token {
  Kind kind = Kind::kText;
  std::string raw;
  std::string name;  // a tag's, in lower case
  std::vector<Attribute> attributes;
  std::string tail;  // a start tag's text between its last attribute and '>' ("", " /")
  bool changed = false;
  bool dropped = false;
  bool labelled = false;      // a radio button made a label with its text
  size_t added = 0;           // attributes added
  std::string before, after;  // markup written around the token

  const Attribute* Find(std::string_view attribute) const {
    for (const Attribute& a : attributes)
      if (!a.removed && a.name == attribute) return &a;
    return nullptr;
  }
  bool Has(std::string_view attribute) const { return Find(attribute) != nullptr; }
  std::string Get(std::string_view attribute) const {
    const Attribute* a = Find(attribute);
    return a ? a->value : std::string();
  }
  // Sets an attribute to a text (encoded here), or to none for a bare one.
  void Set(const std::string& attribute, const std::optional<std::string>& value) {
    std::string raw = " " + attribute + (value ? "=\"" + Html(*value) + "\"" : std::string());
    changed = true;
    for (Attribute& a : attributes) {
      if (!a.removed && a.name == attribute) {
        a.raw = std::move(raw);
        a.value = value.value_or("");
        return;
      }
    }
    // A new attribute goes first, so the library's own stay together as it wrote them.
    attributes.insert(attributes.begin() + static_cast<std::ptrdiff_t>(added++),
                      Attribute{attribute, std::move(raw), value.value_or(""), false});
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

  std::string Written() const {
    if (dropped) return before + after;
    if (!changed) return before + raw + after;
    std::string out = before + "<";
    // The tag's name as written.
    const size_t end = raw.find_first_of(" \t\r\n/>", 1);
    out += raw.substr(1, end - 1);
    for (const Attribute& a : attributes)
      if (!a.removed) out += a.raw;
    return out + tail + ">" + after;
  }
};

Token Plain(Kind kind, std::string raw) {
  Token t;
  t.kind = kind;
  t.raw = std::move(raw);
  return t;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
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

// The elements whose content is text up to their end tag.
bool IsRawText(const std::string& name) {
  return name == "script" || name == "style" || name == "textarea" || name == "title";
}

bool IsVoid(const std::string& name) {
  static const std::set<std::string> kVoid = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                              "input", "link", "meta", "param", "source", "track", "wbr"};
  return kVoid.count(name) > 0;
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
  while (at < html.size()) {
    const size_t begin = at;
    while (at < html.size() && IsSpace(html[at])) ++at;
    if (at >= html.size()) break;
    if (TagEndsAt(html, at)) {
      token.tail = std::string(html.substr(begin, at - begin)) + (html[at] == '/' ? "/" : "");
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
      a.value = Decode(ReadValue(html, at));
    }
    if (at == name_begin) ++at;  // a character that starts nothing: taken with the attribute
    a.raw = std::string(html.substr(begin, at - begin));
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
  token.raw = std::string(html.substr(lt, at - lt));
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

std::vector<Token> Tokenize(std::string_view html) {
  std::vector<Token> tokens;
  size_t at = 0;
  auto text = [&](size_t end) {
    if (end > at) tokens.push_back(Plain(Kind::kText, std::string(html.substr(at, end - at))));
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
      tokens.push_back(Plain(Kind::kOther, std::string(html.substr(lt, end - lt))));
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
    const bool raw_text = tag->kind == Kind::kStart && IsRawText(tag->name);
    const std::string name = tag->name;
    tokens.push_back(std::move(*tag));
    if (raw_text) text(RawTextEnd(html, at, name));  // its content up to its end tag is text
  }
  return tokens;
}

std::string Write(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) out += t.Written();
  return out;
}

// --- The elements --------------------------------------------------------------------------

// An element: its start tag's token, the token where it ends (its end tag, or the tag
// that closed it; tokens.size() when nothing did), its parent and children.
struct Element {
  size_t start = 0, end = 0;
  int parent = -1;
  std::vector<int> children;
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
    for (size_t i = 0; i < elements.size(); ++i) {
      if (e >= 0 && (elements[i].start <= elements[e].start || elements[i].start >= elements[e].end)) continue;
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
    for (int c : elements[e].children)
      if (NameOf(c) == name) found.push_back(c);
    return found;
  }
  // The rows of a table (its own, through tbody/thead/tfoot), or the fragment's top rows (-1).
  std::vector<int> Rows(int table) {
    std::vector<int> rows;
    const std::vector<int>& kids = table < 0 ? TopLevel() : elements[table].children;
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
    elements.push_back(Element{i, tokens.size(), parent, {}});
    const int index = static_cast<int>(elements.size()) - 1;
    if (parent >= 0) elements[parent].children.push_back(index);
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

// The presentational attributes as the styles they stand for (cellpadding and a zero
// border are the page's look already).
void Restyle(Token& t) {
  std::string style;
  auto add = [&](const char* attribute, const std::string& css) {
    if (!t.Has(attribute)) return;
    std::string value = Lower(t.Get(attribute));
    if (!css.empty() && !value.empty()) {
      if (std::string(attribute) == "width" && value.find_first_not_of("0123456789") == std::string::npos)
        value += "px";
      style += css + ": " + value + "; ";
    }
    t.Remove(attribute);
  };
  if (t.name == "td" || t.name == "th") {
    add("align", "text-align");
    add("valign", "vertical-align");
    add("width", "width");
  } else if (t.name == "table") {
    add("width", "width");
    if (t.Has("cellspacing")) style += "border-spacing: " + t.Get("cellspacing") + "px; ";
    t.Remove("cellspacing");
    t.Remove("cellpadding");
    t.Remove("border");
  } else if (t.name == "img") {
    t.Remove("border");
  }
  if (style.empty()) return;
  style.pop_back();
  t.Set("style", t.Has("style") ? t.Get("style") + "; " + style : style);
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
    const std::string moved = input.Written();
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
    std::string raw = text.raw;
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
    text.raw = raw.substr(0, keep) + "</label>" + raw.substr(keep);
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
  const std::vector<int>& siblings = tree.elements[row].children;
  const auto at = std::find(siblings.begin(), siblings.end(), cell);
  if (at == siblings.begin() || at == siblings.end()) return "";
  const int before = *(at - 1);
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

// The input type, keyboard and autofill of the text boxes whose kind their name tells.
struct FieldKind {
  std::regex name;
  std::vector<std::pair<const char*, const char*>> attributes;
};

const std::vector<FieldKind>& FieldKinds() {
  static const std::vector<FieldKind> kKinds = [] {
    std::vector<FieldKind> kinds;
    auto add = [&](const char* name, std::vector<std::pair<const char*, const char*>> attributes) {
      kinds.push_back(FieldKind{std::regex(name), std::move(attributes)});
    };
    add("Title", {{"autocomplete", "honorific-prefix"}});
    add("Forenames?", {{"autocomplete", "given-name"}});
    add("Surname", {{"autocomplete", "family-name"}});
    add("Honours", {{"autocomplete", "honorific-suffix"}});
    add("Email(_\\w+)?", {{"autocomplete", "email"}, {"inputmode", "email"}});
    add("(Telephone|Fax)(_\\w+)?", {{"type", "tel"}, {"autocomplete", "tel"}, {"inputmode", "tel"}});
    add("(Telephone|Fax)Ext(_\\w+)?", {{"autocomplete", "tel-extension"}, {"inputmode", "tel"}});
    add("(Telephone|Fax)Std(_\\w+)?", {{"type", "tel"}, {"autocomplete", "tel-area-code"}, {"inputmode", "tel"}});
    add("Post_?[Cc]ode", {{"autocomplete", "postal-code"}});
    add("CompanyName", {{"autocomplete", "organization"}});
    add("oHeadCount", {{"inputmode", "numeric"}});
    add("NINumber", {{"autocomplete", "off"}, {"autocapitalize", "characters"}});
    return kinds;
  }();
  return kKinds;
}

void KindFields(Tree& tree) {
  for (int form : tree.Inside(-1, {"form"})) {
    const bool checked = tree.TagOf(form).Has("data-checked");
    for (int input : tree.Inside(form, {"input"})) {
      Token& t = tree.TagOf(input);
      if (checked) t.Remove("maxlength");
      if (Lower(t.Get("type")) != "text") continue;
      const std::string name = t.Get("name");
      for (const FieldKind& kind : FieldKinds()) {
        if (!std::regex_match(name, kind.name)) continue;
        for (const auto& [attribute, value] : kind.attributes)
          if (!t.Has(attribute) || std::string(attribute) == "type") t.Set(attribute, std::string(value));
      }
    }
  }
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
      tree.tokens[i] = Plain(Kind::kText, Html(text));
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
  if (next < tree.tokens.size() && tree.tokens[next].kind == Kind::kText && StartsWith(tree.tokens[next].raw, "\n"))
    tree.tokens[next].raw.erase(0, 1);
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
void PlaceMessages(Tree& tree) {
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
  std::vector<Token> tokens = Tokenize(html);
  Tree tree(tokens);
  for (Token& t : tokens)
    if (t.kind == Kind::kStart) Restyle(t);
  NameImages(tree);
  LabelRadios(tree);
  UniqueIds(tree, ids_);
  NameFields(tree);
  MoveHiddenInputs(tree);  // last: the inputs are moved as they are written
  return Write(tokens);
}

std::string FinishPage(std::string_view page) {
  std::string html = PageReferences(page);
  const bool kept = html.find("data-keep") != std::string::npos;
  const bool messages = html.find("data-field") != std::string::npos;
  const bool kinds = html.find("type=\"text\"") != std::string::npos;
  if (!kept && !messages && !kinds) return html;
  std::vector<Token> tokens = Tokenize(html);
  Tree tree(tokens);
  for (Token& t : tokens) t.dropped = false;  // the page's own markup is left as it is
  KindFields(tree);
  if (kept) KeepTyped(tree);
  if (messages) PlaceMessages(tree);
  return Write(tokens);
}

}  // namespace quillon::site
