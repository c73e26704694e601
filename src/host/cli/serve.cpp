// The demo members' area: a list of people, and for each an address page whose form
// body is the address object's own form, posting back to a page that amends the
// address. The pages reach the library the way any page does: they create
// quillon.address by identifier and call its members by name, handing over the
// session values first. Labels and settings come from the demo database, so editing
// web_text or web_config there changes the pages at once.
//
//   quillon serve [--port N] [--database PATH] [--debug]
//
// Listens on 127.0.0.1 only. --debug switches the library's debug trap on and shows
// LastError and LastSql under every amendment.
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "general/database.h"
#include "core/text_helpers.h"
#include "web/html.h"
#include "host/registry.h"
#include "host/serve.h"

namespace quillon::host {

namespace {

struct Site {
  Text connection_string;
  bool debug = false;
};

Text Html(const Text& text) { return EncodeHtml(text); }
std::string Utf8(const Text& text) { return ToUtf8(text); }

// A page's own reads (the list of people, the stored address) go straight to the
// database, as the site's pages do.
std::vector<std::vector<Variant>> Query(const Site& site, const Text& sql, const Parameters& params) {
  std::vector<std::vector<Variant>> rows;
  auto connection = db::Open(site.connection_string);
  auto cursor = connection->Execute(sql, params);
  while (cursor->Next()) {
    std::vector<Variant> row;
    for (int i = 0; i < cursor->ColumnCount(); ++i) row.push_back(cursor->Value(i));
    rows.push_back(std::move(row));
  }
  return rows;
}

Text TextOf(const Variant& v) { return v.IsNull() ? Text() : v.ToText(); }

// Creates the address object and hands it this request's session values.
ObjectRef AddressFor(const Site& site, const httplib::Request& req) {
  Registry& r = Registry::Instance();
  ObjectRef a = r.Create("quillon.address");
  Arguments cs{Variant(site.connection_string)};
  r.Invoke(a, "Connection", kMethod, cs);
  Arguments ip{Variant(FromUtf8(req.remote_addr))};
  r.Invoke(a, "RemoteHostIP", kMethod, ip);
  Arguments text_id{Variant(static_cast<int32_t>(1))};
  r.Invoke(a, "TextID", kMethod, text_id);
  Arguments debug{Variant(Boolean::Of(site.debug))};
  r.Invoke(a, "SysDebug", kMethod, debug);
  return a;
}

std::string Layout(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
         "</title>\n<style>body{font-family:sans-serif;margin:2em;max-width:60em}td.Text{padding:.2em .5em}"
         ".AnswerText,.AnswerMoney{width:22em}.note{background:#eef;padding:.6em}.error{background:#fee;padding:.6em}"
         "pre{white-space:pre-wrap}</style></head>\n<body>\n<p><a href=\"/\">Members</a></p>\n<h1>" +
         title + "</h1>\n" + body + "\n</body></html>\n";
}

void ShowPeople(const Site& site, const httplib::Request&, httplib::Response& res) {
  auto people = Query(site,
      u"SELECT i.individual_ref, i.label_name, l.display_name FROM individual i LEFT JOIN individual_loc k ON "
      u"k.individual_ref = i.individual_ref AND k.main_location = 'Y' AND k.valid_to IS NULL LEFT JOIN location l ON "
      u"l.location_ref = k.location_ref ORDER BY i.surname, i.forenames",
      {});
  std::string body = "<table>\n";
  for (const auto& p : people) {
    const std::string ref = Utf8(p[0].ToText());
    body += "<tr><td><a href=\"/person/" + ref + "/address\">" + Utf8(Html(TextOf(p[1]))) + "</a></td><td>" +
            Utf8(Html(TextOf(p[2]))) + "</td></tr>\n";
  }
  body += "</table>\n";
  res.set_content(Layout("Members", body), "text/html; charset=utf-8");
}

int32_t PersonOf(const httplib::Request& req) {
  try {
    return Variant(FromUtf8(req.matches[1].str())).ToLong();
  } catch (const Error&) {
    return 0;
  }
}

// The address page: the person's current main address in the library's form.
void ShowAddress(const Site& site, const httplib::Request& req, httplib::Response& res, const std::string& notice) {
  const int32_t person = PersonOf(req);
  ObjectRef a = AddressFor(site, req);
  auto names = Query(site, u"SELECT label_name FROM individual WHERE individual_ref = ?", {Variant(person)});
  if (names.empty()) {
    res.status = 404;
    res.set_content(Layout("Not found", "<p>There is no such member.</p>"), "text/html; charset=utf-8");
    return;
  }
  auto stored = Query(site,
      u"SELECT k.ind_loc_ref, k.type, k.differentiator, k.main_location, k.comments, l.display_name, l.address1, "
      u"l.address2, l.address3, l.town, l.county, l.postcode, l.country, l.country_ref FROM individual_loc k, "
      u"location l WHERE k.location_ref = l.location_ref AND k.individual_ref = ? AND k.valid_to IS NULL ORDER BY "
      u"k.main_location DESC, k.ind_loc_ref",
      {Variant(person)});
  std::vector<Variant> row = stored.empty() ? std::vector<Variant>(14, Variant::Null()) : stored[0];
  Text types;
  for (const auto& t : Query(site, u"SELECT l.lookup_ref FROM lookup l, lookup_type lt WHERE l.lookup_type_ref = "
                             u"lt.lookup_type_ref AND lt.lookup_type_code = 'LOCT' ORDER BY l.lookup_ref",
                             {})) {
    types += (types.empty() ? Text() : Text(u",")) + t[0].ToText();
  }
  const int32_t default_type = row[1].IsNull() ? (types.empty() ? 0 : Variant(Split(types, u",")[0]).ToLong())
                                               : row[1].ToLong();
  // Every field shown; town and postcode mandatory besides the first address line.
  Arguments args{Variant(static_cast<int16_t>(4092)),  Variant(static_cast<int16_t>(64 | 512)),
                 Variant(TextOf(row[5])),              Variant(TextOf(row[2])),
                 Variant(TextOf(row[6])),              Variant(TextOf(row[7])),
                 Variant(TextOf(row[8])),              Variant(TextOf(row[9])),
                 Variant(TextOf(row[10])),             Variant(TextOf(row[11])),
                 Variant(TextOf(row[12])),             Variant(TextOf(row[13])),
                 Variant(default_type),                Variant(types),
                 Variant(TextOf(row[3])),              Variant(kTrue),
                 Variant(u"INDIVIDUAL"),               Variant(person),
                 Variant(row[0].IsNull() ? 0 : row[0].ToLong()), Variant(u""),
                 Variant(TextOf(row[4])),              Variant(u"")};
  const Text form = Registry::Instance().Invoke(a, "BuildAddress", kMethod, args).ToText();
  std::string body = notice;
  body += "<form method=\"post\" action=\"/person/" + std::to_string(person) + "/address\">\n<table>\n" + Utf8(form) +
          "</table>\n<p><input type=\"submit\" value=\"Save address\"></p>\n</form>\n";
  res.set_content(Layout(Utf8(Html(TextOf(names[0][0]))) + ": address", body), "text/html; charset=utf-8");
}

// The receiving page: the posted fields go to AmmendLocation, with the form's own
// validation list.
void SaveAddress(const Site& site, const httplib::Request& req, httplib::Response& res) {
  Registry& r = Registry::Instance();
  ObjectRef a = AddressFor(site, req);
  auto field = [&](const char* name) { return Variant(FromUtf8(req.get_param_value(name))); };
  auto number = [&](const char* name) -> Variant {
    try {
      return Variant(field(name).ToText().empty() ? 0 : field(name).ToLong());
    } catch (const Error&) {
      return Variant(static_cast<int32_t>(0));
    }
  };
  Arguments args{field("EntityType"), number("SysRef"),   number("LocRef"),   field("DisplayName"),
                 field("Differentiator"), field("Add1"),  field("Add2"),      field("Add3"),
                 field("Town"),       field("County"),    field("Postcode"),  field("Country"),
                 number("Cref"),      field("main_loc"),  number("LocType"),  field("AddValidate"),
                 Variant(kFalse),     Variant(kFalse),    Variant(static_cast<int32_t>(0)),
                 Variant(static_cast<int32_t>(0)), Variant(static_cast<int32_t>(0)),
                 Variant(static_cast<int32_t>(0)), field("Comm"), Variant(u"")};
  std::string notice;
  try {
    const int32_t result = r.Invoke(a, "AmmendLocation", kMethod, args).ToLong();
    Arguments none;
    const Text last_error = r.Invoke(a, "LastError", kPropertyGet, none).ToText();
    const Text last_sql = r.Invoke(a, "LastSql", kPropertyGet, none).ToText();
    if (result == -1) {
      // The messages come as "|message|message": one line each.
      std::string lines;
      for (const Text& message : Split(last_error, u"|")) {
        if (!message.empty()) lines += (lines.empty() ? "" : "<br>") + Utf8(Html(message));
      }
      notice = "<div class=\"error\">" + lines + "</div>\n";
    } else if (result == 0) {
      notice = "<div class=\"note\">Nothing to change: the address on record is the one submitted.</div>\n";
    } else {
      notice = "<div class=\"note\">Address saved (link " + std::to_string(result) + ").</div>\n";
    }
    if (site.debug) {
      notice += "<div class=\"note\"><b>LastError</b><pre>" + Utf8(Html(last_error)) + "</pre><b>LastSql</b><pre>" +
                Utf8(Html(last_sql)) + "</pre></div>\n";
    }
  } catch (const Error& e) {
    notice = "<div class=\"error\">The address could not be saved: " + Utf8(Html(e.description())) + " (" +
             std::to_string(e.number()) + ", " + Utf8(Html(e.source())) + ")</div>\n";
  }
  ShowAddress(site, req, res, notice);
}

int Usage() {
  std::fprintf(stderr, "usage: quillon serve [--port N] [--database PATH] [--debug]\n");
  return 2;
}

httplib::Server* g_server = nullptr;

void Stop(int) {
  if (g_server != nullptr) g_server->stop();
}

}  // namespace

int Serve(const std::vector<std::string>& args) {
  int port = 8080;
  std::string database = "demo/members.db";
  Site site;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--port" && i + 1 < args.size()) {
      port = std::atoi(args[++i].c_str());
    } else if (args[i] == "--database" && i + 1 < args.size()) {
      database = args[++i];
    } else if (args[i] == "--debug") {
      site.debug = true;
    } else {
      return Usage();
    }
  }
  if (port <= 0 || port > 65535) return Usage();
  site.connection_string = u"Provider=SQLite;Data Source=" + FromUtf8(database);

  httplib::Server server;
  auto guarded = [&site](auto handler) {
    return [&site, handler](const httplib::Request& req, httplib::Response& res) {
      try {
        handler(site, req, res);
      } catch (const Error& e) {
        res.status = 500;
        res.set_content(Layout("Error", "<div class=\"error\">" + Utf8(Html(e.description())) + " (" +
                                            std::to_string(e.number()) + ", " + Utf8(Html(e.source())) + ")</div>"),
                        "text/html; charset=utf-8");
      }
    };
  };
  server.Get("/", guarded(ShowPeople));
  server.Get(R"(/person/(\d+)/address)", guarded([](const Site& s, const httplib::Request& q, httplib::Response& r) {
               ShowAddress(s, q, r, std::string());
             }));
  server.Post(R"(/person/(\d+)/address)", guarded(SaveAddress));
  g_server = &server;
  std::signal(SIGINT, Stop);
  std::signal(SIGTERM, Stop);
  std::printf("quillon demo members' area on http://127.0.0.1:%d/ (database %s); Ctrl-C stops it\n", port,
              database.c_str());
  std::fflush(stdout);
  const bool listened = server.listen("127.0.0.1", port);
  g_server = nullptr;
  if (!listened) {
    std::fprintf(stderr, "quillon serve: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  return 0;
}

}  // namespace quillon::host
