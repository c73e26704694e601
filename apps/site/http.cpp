/*
 * Turns the raw text of a request into fields that pages look up by name, and picks the handler
 * that answers it. SetTarget and ReadForm both append to the same field list through ParseFields,
 * so calling SetTarget first puts query values ahead of form values, and Field returns the
 * earliest. Dispatch then matches the decoded path against the routes in the order they were
 * added, stores the captures in the request and runs the first match. FillErrorPage comes last,
 * when the status and body are settled.
 */
#include "site/http.h"

#include <algorithm>
#include <cctype>

namespace quillon::site::http {

namespace {

// Outlives every call, so the lookups below can return a reference even when nothing is found.
const std::string kEmpty;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The characters of a pattern that make it more than a literal text.
bool IsPatternSyntax(char c) { return std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos; }

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The cast matters: tolower is undefined for a negative char, which a byte above 127
           // can be.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

const std::string& Headers::Get(std::string_view name) const {
  for (const Field& f : fields_) {
    if (SameName(f.first, name)) return f.second;
  }
  return kEmpty;
}

bool Headers::Has(std::string_view name) const { return Count(name) > 0; }

size_t Headers::Count(std::string_view name) const {
  return static_cast<size_t>(
      std::count_if(fields_.begin(), fields_.end(), [&](const Field& f) { return SameName(f.first, name); }));
}

void Headers::Add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

void Headers::Set(std::string_view name, std::string value) {
  // Earlier values all go, however many there were, and the new one takes the last place in the
  // order.
  std::erase_if(fields_, [&](const Field& f) { return SameName(f.first, name); });
  fields_.emplace_back(std::string(name), std::move(value));
}

std::string Decode(std::string_view text, bool plus_as_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A % without two hex digits after it is kept as it stands: "100%" stays "100%", while "%41"
    // becomes "A" (4 * 16 + 1 = 65).
    if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(plus_as_space && c == '+' ? ' ' : c);
    }
  }
  return out;
}

void ParseFields(std::string_view text, std::vector<std::pair<std::string, std::string>>& into) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('&', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view pair = text.substr(at, end - at);
    at = end + 1;
    // Skips the gaps that "a=1&&b=2" or a leading & leaves.
    if (pair.empty()) continue;
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
      into.emplace_back(Decode(pair, true), std::string());
    } else {
      // The split comes before decoding, so an encoded & or = stays inside its value: "a=b%3Dc=d"
      // gives a the value "b=c=d".
      into.emplace_back(Decode(pair.substr(0, eq), true), Decode(pair.substr(eq + 1), true));
    }
  }
}

const std::string& Request::Field(std::string_view name) const {
  for (const auto& f : fields) {
    if (f.first == name) return f.second;
  }
  return kEmpty;
}

std::vector<std::string> Request::FieldValues(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& f : fields) {
    if (f.first == name) values.push_back(f.second);
  }
  return values;
}

bool Request::HasField(std::string_view name) const {
  return std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; });
}

void Request::SetTarget(std::string raw_target) {
  target = std::move(raw_target);
  const size_t question = target.find('?');
  // Without a '?', question is npos and substr takes the whole target. A '+' in a path stays a
  // plus.
  path = Decode(std::string_view(target).substr(0, question), false);
  if (question != std::string::npos) ParseFields(std::string_view(target).substr(question + 1), fields);
}

void Request::ReadForm() {
  const std::string& type = Header("Content-Type");
  const std::string_view form = "application/x-www-form-urlencoded";
  // Parameters may follow the type, as in "; charset=UTF-8", but a longer type name that merely
  // starts the same is refused.
  if (type.size() >= form.size() && SameName(std::string_view(type).substr(0, form.size()), form) &&
      (type.size() == form.size() || type[form.size()] == ';' || type[form.size()] == ' ')) {
    ParseFields(body, fields);
  }
}

void Response::set_redirect(const std::string& location, int redirect_status) {
  status = redirect_status;
  set_header("Location", location);
}

void Router::Add(const char* method, const std::string& pattern, Handler handler) {
  // Counts the characters each match must start with: "/item/(\d+)" gives "/item/", and "/pages?"
  // gives "/page", as the s is optional.
  size_t literal = 0;
  while (literal < pattern.size() && !IsPatternSyntax(pattern[literal])) ++literal;
  // A literal followed by a quantifier is not part of every match, and with an
  // alternative anywhere no start is.
  if (literal < pattern.size() && literal > 0 && std::string_view("?*{").find(pattern[literal]) != std::string::npos)
    --literal;
  // With "/a|/b" the prefix "/a" would turn away "/b".
  if (pattern.find('|') != std::string::npos) literal = 0;
  routes_.push_back(Route{method, pattern.substr(0, literal), std::regex(pattern), std::move(handler)});
}

bool Router::Admit(const Request& request, Response& response) const {
  return !admission_ || admission_(request, response);
}

void Router::Dispatch(Request& request, Response& response) const {
  const std::string_view method = request.method == "HEAD" ? std::string_view("GET") : request.method;
  response.status = 404;
  for (const Route& route : routes_) {
    // The cheap prefix test spares most paths the regular expression.
    if (route.method != method || request.path.compare(0, route.prefix.size(), route.prefix) != 0) continue;
    std::smatch match;
    if (!std::regex_match(request.path, match, route.pattern)) continue;
    // Copies the captures as strings; a group that took no part becomes empty.
    request.matches.assign(match.begin(), match.end());
    // Set before the handler runs, so the handler can still choose another status.
    response.status = 200;
    route.handler(request, response);
    break;
  }
  FillErrorPage(request, response);
}

void Router::FillErrorPage(const Request& request, Response& response) const {
  if (response.status >= 400 && response.body.empty() && error_page_) error_page_(request, response);
}

}  // namespace quillon::site::http
