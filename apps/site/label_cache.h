// The site's settings and labels, read from the database once for every page of the
// process and handed to the library's objects as their dictionaries.
//
// Without dictionaries the library looks up every setting and label of a form in
// web_config and web_text, one statement each. The cache loads both tables (web_text
// for the text set the site shows) into two dictionary objects (CaprockDCT.Dictionary)
// and hands them to every address object a page sets up, so a form's labels and
// settings cost no statement. A page sees exactly what it would see without the cache:
//
//  - a key the library finds in a dictionary gives what its database lookup would
//    give: the stored text trimmed, and False (the library's "not found") for a blank
//    or Null setting;
//  - a name or label that the database would match in more than one way (rows that
//    differ only in letter case or trailing spaces, non-ASCII names, an area and label
//    whose key another area's label could also spell) is left out, so the library asks
//    the database as it would without the cache;
//  - while label-editing mode may be on, the pages get empty dictionaries: every label
//    is looked up and a missing one inserted, as without the cache.
//
// Refresh: the schema keeps a change counter (web_change) that triggers on web_config
// and web_text bump, whoever writes them (the library's label-editing inserts, an
// administrator's UPDATE in the database's shell, another server on the same
// database). Each page reads the counter once, before its first object (one statement),
// and a new counter reloads the tables into new dictionaries, swapped in whole: a page
// sees every change committed before it, as it would without the cache, so editing a
// label and reloading the page shows the edit. A site that can show a change a moment
// late may read the counter once per interval instead (one thread checks when it is
// due; the other pages keep the dictionaries they have), and save that statement. A
// dictionary is never changed once a page may read it.
//
// Settings, from the environment when the first page is served:
//   QUILLON_LABEL_CACHE=off          no cache: every setting and label from the database
//   QUILLON_LABEL_CACHE_SECONDS=S    read the counter at most once in S seconds (default 0:
//                                    once a page)
// A database whose counter cannot be read when the server starts (PrepareLabels) or, in a
// process that does not call it, when the first page is served (one made before it) is
// served without the cache until the server restarts.
//
// Thread safety: one cache per connection string, shared by every worker thread; the
// dictionaries are only read once handed out (the dictionary takes its reader lock on
// every read) and an object handle of them is copied for each page.
#pragma once

#include <string>

#include "quillon/quillon.hpp"

namespace quillon::site {

// Hands the current settings and labels of the site's database to the thread's objects,
// through appDictWebConfig and appDictShowText of `object` (of quillon.address; for an
// object of another class, of an address object made for it): they are the thread's
// dictionaries, read by every object it uses. `first_of_page` for the first object a
// page sets up: the counter is read then (or when the interval is due). Does nothing
// when the cache is off; a failure to read the tables leaves the library to the
// database.
void HandLabels(const std::string& connection_string, const api::Object& object, bool first_of_page);

// Reads the counter and the tables once before the first page is served, outside any
// page's transaction: a database without the counter (one made before it) fails that
// first read, and on PostgreSQL a failed statement inside a page's transaction would
// spoil the page's writes. The server calls it once at start.
void PrepareLabels(const std::string& connection_string);

}  // namespace quillon::site
