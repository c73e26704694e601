// The soak and kill tests of the contact records, run by `make soak` (not by `make
// test`: they run for a set time).
//
//   - Soak: 8 threads of mixed writes through the address object (people, contacts,
//     numbers, new addresses, replacements, updates in place, moves of the right to
//     edit) against one database file for QUILLON_SOAK_SECONDS (default 30). Then the
//     database must pass PRAGMA integrity_check, every write a call reported as done
//     must be there, and the invariants must hold: one main location per owner, at
//     most one main number per owner and family, at most one open link with the right
//     to edit per location, no location without a link, at most one main contact per
//     organisation and main organisation per individual.
//   - Kill: a writer process replaces addresses in a loop and is killed (SIGKILL) at a
//     random moment, QUILLON_SOAK_KILLS times (default 100). After every kill nothing
//     half-done may be visible: every individual has exactly one open address of its
//     own, every replacement's location has all its links, every replacement the
//     writer reported is there, and the database passes integrity_check.
//
// The figures are printed at the end of each test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "address/address.h"
#include "general/database.h"
#include "platform/db/client.h"
#include "support/test_database.h"

namespace quillon {
namespace {

using testing::TestDatabase;
using Rows = std::vector<std::vector<std::string>>;
using Clock = std::chrono::steady_clock;

// An unset or empty variable gives the fallback. Other text goes through atoi, so text that does
// not start with a number gives 0 and not the fallback.
int Setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0 ? std::atoi(value) : fallback;
}

// Set-up asserts that the references it gets back run from 1 to these counts, so a number drawn
// from 1 to n names an existing owner. Set-up contact i belongs to individual i, so kContacts must
// not exceed kIndividuals.
constexpr int kIndividuals = 24;
constexpr int kOrganisations = 6;
constexpr int kContacts = 12;

// --- Calls through the address object, with every argument a page would pass ----------

struct Amend {
  // The defaults describe a new address for an individual; a caller must at least set sys_ref and
  // add1, the line the checks later search for.
  Text entity = u"INDIVIDUAL";
  int32_t sys_ref = 0, ent_loc_ref = 0;
  Text display, differentiator, add1, add2, add3, town = u"York", county, postcode = u"YO1 7HH", country;
  int32_t cref = 0;
  Text main;
  int32_t type = 21;
  Text validator = u"Add1,Address:|";
  Boolean check_only, invoice;
  // The tests pass override_action 0 with ent_loc_ref 0 for a new address. With the reference of
  // an existing link they pass 2 to replace the address and 1 to update it in place.
  int32_t link_ind = 0, link_org = 0, link_cont = 0, override_action = 0;
  Text comments, connection;

  // Passes the members themselves, and the tests build a fresh Amend for each call. Callers take a
  // result above 0 as stored and anything else as refused.
  int32_t Run(address& a) {
    return a.AmmendLocation(entity, sys_ref, ent_loc_ref, display, differentiator, add1, add2, add3, town, county,
                            postcode, country, cref, main, type, validator, check_only, invoice, link_ind, link_org,
                            link_cont, override_action, comments, connection);
  }
};

// Gives every argument a named variable of its own, with the surname copied because the parameter
// is const. Callers take a result above 0 as the new individual's reference.
int32_t AddPerson(address& a, const Text& surname) {
  Text title = u"Ms", forenames = u"Alex", s = surname, gender, dob, honours, comments, previous, overseas, exclude, ni,
       cs, salutation;
  int32_t status = 1, type = 0;
  return a.AddIndividual(title, forenames, s, gender, dob, honours, status, comments, previous, overseas, exclude, type,
                         ni, cs, salutation);
}

int32_t AddCompany(address& a, const Text& name) {
  Text n = name, trading, label, comments, overseas, head_office, exclude, cs;
  int32_t type = 0, status = 0;
  return a.AddOrganisation(n, trading, label, type, status, comments, overseas, head_office, exclude, cs);
}

// One flag sets both main_contact and main_organisation to Y. A single call therefore puts two
// invariants under pressure: one main contact per organisation and one main organisation per
// individual.
int32_t AddRole(address& a, int32_t organisation, int32_t individual, bool main) {
  int32_t status = 0, type = 0;
  int16_t rank = 1;
  Text display, job = u"Officer", from, to, main_contact = main ? u"Y" : u"", main_organisation = main ? u"Y" : u"",
                exclude, cs;
  return a.AddContact(organisation, individual, display, job, status, type, from, to, main_contact, main_organisation,
                      exclude, rank, cs);
}

// Every number asks to be the main one, so repeated calls for one individual compete for the
// single main number of a family. The result is text: the soak treats "False" as a refusal and
// converts anything else to the telephone reference.
Text AddNumber(address& a, int32_t individual, int32_t type, const Text& number) {
  int32_t t = type, ind = individual, none = 0;
  Text std, n = number, extension, main = u"Y", from, to, comments, cs;
  return a.InsertTelephoneNumber(t, ind, none, std, n, extension, main, from, to, comments, cs, none);
}

// The owner's newest open link it may edit (0 when it has none).
int32_t OpenOwnLink(const char16_t* table, const char16_t* link_key, const char16_t* owner_key, int32_t owner) {
  // Table and column names cannot be bound as parameters, so they are joined into the text and
  // must be fixed names from the code; the owner is bound. The descending order puts the newest
  // link first, and the lookup takes that one. Another thread may replace the link between this
  // read and its use.
  return LookupValue(u"SELECT " + Text(link_key) + u" FROM " + table + u" WHERE " + owner_key +
                         u" = ? AND valid_to IS NULL AND edit_link = 1 ORDER BY " + link_key + u" DESC",
                     {Variant(owner)})
      .ToLong();
}

std::string Str(int64_t n) { return std::to_string(n); }

// --- The invariants, read straight through SQLite -------------------------------------

// Every breach of the contact records' invariants, as readable lines.
std::vector<std::string> Breaches(const TestDatabase& db) {
  std::vector<std::string> found;
  // The query must select offending rows only: each row it returns becomes one breach, with its
  // columns appended to the label, as in "location without a link: 17".
  auto expect_none = [&](const std::string& what, const std::string& sql) {
    for (const auto& row : db.Rows(sql)) {
      std::string line = what + ":";
      for (const auto& v : row) line += " " + v;
      found.push_back(line);
    }
  };
  // A sound database gives exactly one row, "ok". Otherwise the first row is kept as the message,
  // or "?" when the query returned nothing.
  const Rows integrity = db.Rows("PRAGMA integrity_check");
  if (integrity != Rows{{"ok"}}) found.push_back("integrity_check: " + (integrity.empty() ? "?" : integrity[0][0]));
  for (auto [table, owner] :
       {std::pair{"individual_loc", "individual_ref"}, std::pair{"organisation_loc", "organisation_ref"},
        std::pair{"contact_loc", "contact_ref"}}) {
    // If main_location is NULL in all of an owner's rows, the sum is NULL, and "<> 1" would let
    // that owner through; IS NOT 1 catches it. Closed links are counted too. An owner with no link
    // at all forms no group and is not reported.
    expect_none(std::string("owner without exactly one main location in ") + table,
                std::string("SELECT ") + owner + ", sum(main_location = 'Y') FROM " + table + " GROUP BY " + owner +
                    " HAVING sum(main_location = 'Y') IS NOT 1");
  }
  // The second column splits numbers into two families, fax and everything else. With the test's
  // lookups, TEL and MOB share a family, so a main TEL and a main MOB for one individual are a
  // breach, while a main TEL and a main FAX are not.
  expect_none("more than one main number per owner and family",
              "SELECT t.individual_ref, substr(l.lookup_code, 1, 3) = 'FAX', count(*) FROM telephone t, lookup l "
              "WHERE l.lookup_ref = t.type AND t.main_number = 'Y' GROUP BY 1, 2 HAVING count(*) > 1");
  // UNION ALL keeps duplicates, which the count depends on. If location 5 has an open editable
  // link in both individual_loc and contact_loc, it appears twice and is reported; a plain UNION
  // would merge the two rows and hide the breach.
  expect_none("location with more than one open link that may edit it",
              "SELECT location_ref, count(*) FROM (SELECT location_ref FROM individual_loc WHERE edit_link = 1 AND "
              "valid_to IS NULL UNION ALL SELECT location_ref FROM organisation_loc WHERE edit_link = 1 AND valid_to "
              "IS NULL UNION ALL SELECT location_ref FROM contact_loc WHERE edit_link = 1 AND valid_to IS NULL) GROUP "
              "BY location_ref HAVING count(*) > 1");
  // Closed links count as links here, so a location whose links have all ended still passes.
  expect_none("location without a link",
              "SELECT location_ref FROM location WHERE location_ref NOT IN (SELECT location_ref FROM individual_loc "
              "UNION SELECT location_ref FROM organisation_loc UNION SELECT location_ref FROM contact_loc)");
  expect_none("organisation with more than one main contact",
              "SELECT organisation_ref, count(*) FROM contact WHERE main_contact = 'Y' GROUP BY 1 HAVING count(*) > 1");
  expect_none("individual with more than one main organisation",
              "SELECT individual_ref, count(*) FROM contact WHERE main_organisation = 'Y' GROUP BY 1 HAVING count(*) "
              "> 1");
  return found;
}

// Must run before any number is added: the soak uses types 31, 32 and 35, and the main-number
// check joins telephone to these lookup rows, so a number of an unknown type would drop out of
// that check.
void Lookups(const TestDatabase& db) {
  // The closing checks find a location by its address line for every reported address, which the
  // index keeps from scanning the whole table each time.
  db.Exec(
      "CREATE INDEX soak_location_address1 ON location (address1);"  // for the checks only
      "INSERT INTO lookup_type (lookup_type_ref, lookup_type_code) VALUES (3, 'TELT');"
      "INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code) VALUES (31, 3, 'TEL'), (32, 3, 'MOB'), (35, 3, "
      "'FAX');"
      "INSERT INTO web_config (global_config, setting) VALUES ('globalNewUpdate', '3')");
}

// --- Soak --------------------------------------------------------------------------------

// What one thread reported as done, to be found afterwards.
struct Reported {
  // Each thread fills only its own Reported, and the main thread reads it after the join, so no
  // lock is needed.
  std::vector<std::pair<int32_t, std::string>> individuals;  // reference, surname
  std::vector<int32_t> contacts;
  std::vector<std::pair<int32_t, std::string>> numbers;  // reference, number
  struct Address {
    std::string table, owner_key;
    int32_t owner;
    std::string address1;
    // Both are 0 when the call asked for no further links. They are set together, so testing the
    // individual alone tells whether to check both.
    int32_t further_individual, further_organisation;
  };
  std::vector<Address> addresses;  // stored or replaced: the location and its links
};

struct Tally {
  // Counts per kind of call, keyed by the name that is printed. A call that threw is in neither
  // map but in errors, and unlike a refusal it fails the test.
  std::map<std::string, int64_t> done, refused;
  std::vector<std::string> errors;
};

// One thread creates the owners, eight threads then write until a shared deadline, and the checks
// start only after all have been joined. The checks read through the test database's own SQLite
// connection, not through the address object.
TEST(Soak, EightThreadsOfMixedWrites) {
  const int seconds = Setting("QUILLON_SOAK_SECONDS", 30);
  constexpr int kThreads = 8;
  TestDatabase db;
  db.Use();
  Lookups(db);
  {
    address a;
    for (int i = 1; i <= kIndividuals; ++i) ASSERT_EQ(AddPerson(a, u"Person " + DecimalText(i)), i);
    for (int i = 1; i <= kOrganisations; ++i) ASSERT_EQ(AddCompany(a, u"Company " + DecimalText(i)), i);
    // Contact 7 gets organisation (7 - 1) % 6 + 1 = 1, so each organisation starts with two
    // contacts, for different individuals and with no main flag set.
    for (int i = 1; i <= kContacts; ++i) ASSERT_EQ(AddRole(a, (i - 1) % kOrganisations + 1, i, false), i);
  }
  struct Kind {
    const char16_t* entity;
    const char16_t* table;
    const char16_t* link_key;
    const char16_t* owner_key;
    // The upper bound for drawing an owner. Owners added during the soak are not drawn, so the
    // threads keep meeting on the same few rows.
    int owners;
  } const kinds[] = {{u"INDIVIDUAL", u"individual_loc", u"ind_loc_ref", u"individual_ref", kIndividuals},
                     {u"ORGANISATION", u"organisation_loc", u"org_loc_ref", u"organisation_ref", kOrganisations},
                     {u"CONTACT", u"contact_loc", u"cont_loc_ref", u"contact_ref", kContacts}};

  // Sized before the threads start and not resized afterwards, so the references each thread holds
  // to its own elements stay valid.
  std::vector<Reported> reported(kThreads);
  std::vector<Tally> tallies(kThreads);
  const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t. Everything else
    // is captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      // The current connection belongs to the calling thread, so the Use call made during set-up
      // does not serve this one.
      db.Use();
      // Fixed seeds 1000 to 1007 give each thread the same stream of numbers on every run, but how
      // the threads interleave still varies.
      std::mt19937 random(1000 + t);
      // The remainder lies in 0 to n - 1, so the result is a reference from 1 to n; n must be
      // above 0.
      auto pick = [&](int n) { return static_cast<int32_t>(random() % n) + 1; };
      address a;
      Reported& mine = reported[t];
      Tally& tally = tallies[t];
      for (int64_t n = 0; Clock::now() < end; ++n) {
        // Thread and round make the tag unique, as in "T3-17", so a stored row can be traced to
        // the one call that wrote it. The round also advances when an iteration is skipped.
        const std::string tag = "T" + Str(t) + "-" + Str(n);
        // Out of 100 draws about 8 add a person, 8 a contact and 14 a number; 15 add an address,
        // 30 replace one and 15 update one in place; 10 move the right to edit.
        const int op = static_cast<int>(random() % 100);
        std::string name;
        try {
          if (op < 8) {
            name = "AddIndividual";
            const int32_t ref = AddPerson(a, FromUtf8(tag));
            if (ref > 0) mine.individuals.push_back({ref, tag});
            (ref > 0 ? tally.done : tally.refused)[name]++;
          } else if (op < 16) {
            name = "AddContact";
            const int32_t ref = AddRole(a, pick(kOrganisations), pick(kIndividuals), random() % 2 == 0);
            if (ref > 0) mine.contacts.push_back(ref);
            (ref > 0 ? tally.done : tally.refused)[name]++;
          } else if (op < 30) {
            name = "InsertTelephoneNumber";
            const int32_t types[] = {31, 32, 35};
            const Text ref = AddNumber(a, pick(kIndividuals), types[random() % 3], FromUtf8(tag));
            if (ref != u"False") mine.numbers.push_back({Variant(ref).ToLong(), tag});
            (ref != u"False" ? tally.done : tally.refused)[name]++;
          } else if (op < 90) {
            const Kind& kind = kinds[random() % 3];
            Amend s;
            s.entity = kind.entity;
            s.sys_ref = pick(kind.owners);
            s.add1 = FromUtf8(tag);
            s.main = random() % 3 == 0 ? u"Y" : u"";
            if (op < 45) {
              name = "AmmendLocation (new address)";
            } else {
              s.ent_loc_ref = OpenOwnLink(kind.table, kind.link_key, kind.owner_key, s.sys_ref);
              // With reference 0 the call would look like the one for a new address, so an owner
              // without an open link of its own is skipped, and the round is not tallied.
              if (s.ent_loc_ref == 0) continue;
              name = op < 75 ? "AmmendLocation (replace)" : "AmmendLocation (update in place)";
              s.override_action = op < 75 ? 2 : 1;
              if (s.override_action == 1) {
                // The user changed the town only: the address line stays the stored one.
                s.add1 =
                    LookupValueOrEmpty(u"SELECT l.address1 FROM location l, " + Text(kind.table) +
                                           u" k WHERE l.location_ref = k.location_ref AND k." + kind.link_key + u" = ?",
                                       {Variant(s.ent_loc_ref)})
                        .ToText();
                // The tag goes into the town, so the update has something new to store while the
                // address line that an earlier report is searched by stays in place.
                s.town = FromUtf8(tag);
              }
            }
            // About half of the new and replaced addresses are also linked to a further individual
            // and organisation. These shared locations are what the ChangeLocationOwner branch
            // looks for.
            if (s.override_action != 1 && random() % 2 == 0) {
              s.link_ind = pick(kIndividuals);
              s.link_org = pick(kOrganisations);
            }
            const int32_t result = s.Run(a);
            if (result > 0) {
              // An update in place keeps an older address line, so there is no location under this
              // tag to look for and nothing is recorded.
              if (s.override_action != 1) {
                mine.addresses.push_back(
                    {ToUtf8(kind.table), ToUtf8(kind.owner_key), s.sys_ref, tag, s.link_ind, s.link_org});
              }
              tally.done[name]++;
            } else {
              tally.refused[name]++;  // a link replaced by another thread since it was read
            }
          } else {
            name = "ChangeLocationOwner";
            // A link of a location shared by several owners, chosen at random.
            const Variant link = LookupValue(
                u"SELECT ind_loc_ref FROM individual_loc WHERE valid_to IS NULL AND location_ref IN (SELECT "
                u"location_ref FROM organisation_loc WHERE valid_to IS NULL) ORDER BY ind_loc_ref DESC LIMIT 1 "
                u"OFFSET ?",
                {Variant(static_cast<int32_t>(random() % 20))});
            // The offset is drawn from 0 to 19, and there may be fewer shared links than that:
            // with 5 of them, offset 7 finds no row and the round is skipped.
            if (IsNotFound(link)) continue;
            int32_t link_ref = link.ToLong();
            int32_t location =
                LookupValue(u"SELECT location_ref FROM individual_loc WHERE ind_loc_ref = ?", {Variant(link_ref)})
                    .ToLong();
            Text kind = u"I";
            (a.ChangeLocationOwner(location, link_ref, kind).IsTrue() ? tally.done : tally.refused)[name]++;
          }
        } catch (const Error& e) {
          // The error is kept and the thread carries on; it becomes a test failure after the join.
          tally.errors.push_back(name + ": " + ToUtf8(e.description()));
        }
      }
    });
  }
  // The join must come before any reading of reported and tallies, which the threads fill without
  // a lock.
  for (auto& thread : threads) thread.join();

  // Every write reported as done is there.
  int64_t checked = 0;
  for (const Reported& r : reported) {
    for (const auto& [ref, surname] : r.individuals) {
      // Joining member makes the count 1 only when the individual and exactly one member row both
      // exist, so half a write would show up here.
      EXPECT_EQ(db.Scalar("SELECT count(*) FROM individual i, member m WHERE i.individual_ref = " + Str(ref) +
                          " AND i.surname = '" + surname + "' AND m.individual_ref = i.individual_ref"),
                "1");
      ++checked;
    }
    for (int32_t ref : r.contacts) {
      EXPECT_EQ(db.Scalar("SELECT count(*) FROM contact WHERE contact_ref = " + Str(ref)), "1");
      ++checked;
    }
    for (const auto& [ref, number] : r.numbers) {
      EXPECT_EQ(db.Scalar("SELECT number FROM telephone WHERE telephone_ref = " + Str(ref)), number);
      ++checked;
    }
    for (const auto& address : r.addresses) {
      // The location that call stored (a later update in place keeps its address line).
      const std::string location = "(SELECT location_ref FROM location WHERE address1 = '" + address.address1 + "')";
      // Any link to the location will do, open or closed, because a later call may have replaced
      // the address since. The comparison makes SQLite return "1" or "0".
      EXPECT_EQ(db.Scalar("SELECT count(*) > 0 FROM " + address.table + " WHERE " + address.owner_key + " = " +
                          Str(address.owner) + " AND location_ref IN " + location),
                "1")
          << address.address1;
      if (address.further_individual > 0) {
        EXPECT_EQ(db.Scalar("SELECT count(*) > 0 FROM individual_loc WHERE individual_ref = " +
                            Str(address.further_individual) + " AND location_ref IN " + location),
                  "1")
            << address.address1;
        EXPECT_EQ(db.Scalar("SELECT count(*) > 0 FROM organisation_loc WHERE organisation_ref = " +
                            Str(address.further_organisation) + " AND location_ref IN " + location),
                  "1")
            << address.address1;
      }
      ++checked;
    }
  }
  const std::vector<std::string> breaches = Breaches(db);
  for (const std::string& breach : breaches) ADD_FAILURE() << breach;

  std::map<std::string, int64_t> done, refused;
  int64_t total = 0, errors = 0;
  for (const Tally& tally : tallies) {
    // The comma joins two additions in one loop body: the count per name and the grand total.
    for (const auto& [name, count] : tally.done) done[name] += count, total += count;
    for (const auto& [name, count] : tally.refused) refused[name] += count, total += count;
    for (const std::string& e : tally.errors) ADD_FAILURE() << e;
    errors += static_cast<int64_t>(tally.errors.size());
  }
  // Calls that threw are in neither done nor refused, so errors are added to the total. Skipped
  // rounds are not counted.
  std::printf("soak: %d threads for %d s on %u cores: %lld calls (%.0f a second), %lld errors, %zu breaches\n",
              kThreads, seconds, std::thread::hardware_concurrency(), static_cast<long long>(total + errors),
              static_cast<double>(total + errors) / seconds, static_cast<long long>(errors), breaches.size());
  for (const auto& [name, count] : done) {
    // Indexing refused gives 0 for a call that was never refused.
    std::printf("  %-34s %8lld done %6lld refused\n", name.c_str(), static_cast<long long>(count),
                static_cast<long long>(refused[name]));
  }
  std::printf("  %lld reported writes found; rows: %s locations, %s individual links, %s numbers, %s contacts\n",
              static_cast<long long>(checked), db.Scalar("SELECT count(*) FROM location").c_str(),
              db.Scalar("SELECT count(*) FROM individual_loc").c_str(),
              db.Scalar("SELECT count(*) FROM telephone").c_str(), db.Scalar("SELECT count(*) FROM contact").c_str());
}

// --- Kill ----------------------------------------------------------------------------------

// The writer process: replaces individuals' own addresses, each time linking the new
// location to a further individual and organisation, and reports each replacement on
// stdout once the call returned it. Runs until it is killed.
int RunReplaceWriter(const std::string& path, unsigned seed) {
  // The writer opens the parent's database by its path. A TestDatabase here would create a file of
  // its own instead.
  Session().ConnectionString = u"Provider=SQLite;Data Source=" + FromUtf8(path);
  std::mt19937 random(seed);
  address a;
  for (int64_t n = 0;; ++n) {
    Amend s;
    s.sys_ref = static_cast<int32_t>(random() % kIndividuals) + 1;
    // Only one writer runs at a time, so nothing can replace this link between the read and the
    // call.
    s.ent_loc_ref = OpenOwnLink(u"individual_loc", u"ind_loc_ref", u"individual_ref", s.sys_ref);
    // The process id keeps writers apart, because n starts at 0 again in each of them.
    s.add1 = FromUtf8("K" + Str(getpid()) + "-" + Str(n));
    s.override_action = 2;
    // Picks the next individual, with 24 wrapping round to 1, so it is never the owner. Each
    // replacement should therefore have exactly two individual links, which the check after each
    // kill counts.
    s.link_ind = s.sys_ref % kIndividuals + 1;
    s.link_org = static_cast<int32_t>(random() % kOrganisations) + 1;
    if (s.Run(a) > 0) {
      std::printf("%s %d %d %d\n", ToUtf8(s.add1).c_str(), s.sys_ref, s.link_ind, s.link_org);
      // Output to a pipe is buffered in blocks. Without the flush, finished replacements would be
      // lost with the process, and the parent would wait much longer for its first line.
      std::fflush(stdout);
    }
  }
}

// Path of the running test binary, set in main before the tests run; the kill test starts its
// writers from it.
std::string self_path;

// Each round starts a writer process, waits for its first report, kills it and checks the database
// at once. The reports of all rounds are checked again at the end, so later writers must not have
// undone earlier replacements.
TEST(Kill, AWriterKilledInTheMiddleOfReplacementsLeavesNothingHalfDone) {
  const int kills = Setting("QUILLON_SOAK_KILLS", 100);
  TestDatabase db;
  db.Use();
  Lookups(db);
  {
    address a;
    for (int i = 1; i <= kIndividuals; ++i) {
      ASSERT_EQ(AddPerson(a, u"Person " + DecimalText(i)), i);
      Amend s;
      s.sys_ref = i;
      s.add1 = u"First " + DecimalText(i);
      // Every individual starts with one open address of its own, so the writer always has a link
      // to replace and the check for exactly one holds from the first kill.
      ASSERT_GT(s.Run(a), 0);
    }
    for (int i = 1; i <= kOrganisations; ++i) ASSERT_EQ(AddCompany(a, u"Company " + DecimalText(i)), i);
  }
  // From here on the parent makes no calls through the address object: the child processes write,
  // and the parent reads through db's own connection.
  db::ClearPools();
  std::mt19937 random(7);
  std::vector<std::string> reported;
  const Clock::time_point start = Clock::now();
  int killed = 0;
  for (int k = 0; k < kills; ++k) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Makes the pipe the child's standard output, which survives the exec. The two original
      // descriptors are then no longer needed.
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      const std::string seed = Str(k + 1);
      // Starting the binary afresh gives the writer a process of its own, free of the connections
      // and test state copied by fork. The four arguments are what main tests for.
      execl(self_path.c_str(), self_path.c_str(), "--replace-writer", db.path().c_str(), seed.c_str(), nullptr);
      // Reached only when the exec failed. _exit skips the destructors and buffer flushes that
      // belong to the parent, and the normal exit then trips the WIFSIGNALED check.
      _exit(127);
    }
    // The parent must give up its copy of the write end, or the read loop after the kill would
    // never see the end of the pipe and would block.
    close(out[1]);
    // Wait for the first replacement, then kill at a random moment of the ones after.
    std::string text;
    char buffer[4096];
    // A read may return part of a line, so it repeats until a newline arrives or the pipe ends.
    // The kill thus falls after at least one reported replacement and not during start-up.
    while (text.find('\n') == std::string::npos) {
      const ssize_t got = read(out[0], buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
    }
    // Between 0 and 29,999 microseconds, so just under 30 ms at most.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Bytes written before the kill stay in the pipe after the writer's death and are collected
    // here until the end of the pipe.
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    close(out[0]);
    // The writer's loop has no exit, so a normal end means that it could not be started or did not
    // do its work.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";
    ++killed;
    // Whole lines only: the kill may cut the last one.
    size_t line_start = 0;
    for (size_t nl; (nl = text.find('\n', line_start)) != std::string::npos; line_start = nl + 1) {
      reported.push_back(text.substr(line_start, nl - line_start));
    }
    std::vector<std::string> breaches = Breaches(db);
    // An individual with no open link forms no group and would be missed here, so the distinct
    // count below is compared with kIndividuals as well.
    for (const auto& row : db.Rows("SELECT individual_ref, count(*) FROM individual_loc WHERE valid_to IS NULL AND "
                                   "edit_link = 1 GROUP BY 1 HAVING count(*) <> 1")) {
      breaches.push_back("individual without exactly one open address of its own: " + row[0]);
    }
    if (db.Scalar(
            "SELECT count(DISTINCT individual_ref) FROM individual_loc WHERE valid_to IS NULL AND edit_link = 1") !=
        Str(kIndividuals)) {
      breaches.push_back("an individual lost its open address");
    }
    // The expected 2 and 1 are the owner plus the further individual, and the organisation. The
    // set-up addresses begin with "First" and have the owner's link alone, so the K pattern leaves
    // them out.
    for (const auto& row : db.Rows("SELECT l.address1 FROM location l WHERE l.address1 LIKE 'K%' AND ((SELECT count(*) "
                                   "FROM individual_loc i WHERE i.location_ref = l.location_ref) <> 2 OR (SELECT "
                                   "count(*) FROM organisation_loc o WHERE o.location_ref = l.location_ref) <> 1)")) {
      breaches.push_back("replacement without all its links: " + row[0]);
    }
    for (const std::string& b : breaches) ADD_FAILURE() << "after kill " << k + 1 << ": " << b;
    // Stops at the first bad state, since every later round would report it again; the closing
    // check and the printed figures still run.
    if (!breaches.empty()) break;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Every replacement the writers reported survived their deaths, with its links.
  int64_t missing = 0;
  for (const std::string& line : reported) {
    char add1[64];
    int owner = 0, further_individual = 0, organisation = 0;
    // The width 63 leaves room for the terminator in add1. The address line holds no spaces, so a
    // line such as "K4711-12 5 6 2" splits into four fields.
    if (std::sscanf(line.c_str(), "%63s %d %d %d", add1, &owner, &further_individual, &organisation) != 4) continue;
    const std::string location = "(SELECT location_ref FROM location WHERE address1 = '" + std::string(add1) + "')";
    // The owner must hold the link with the right to edit, the further individual one without it,
    // and the organisation one link. Whether they are still open is not asked, since a later
    // replacement may have closed them.
    if (db.Scalar("SELECT count(*) FROM individual_loc WHERE individual_ref = " + Str(owner) +
                  " AND edit_link = 1 AND location_ref = " + location) != "1" ||
        db.Scalar("SELECT count(*) FROM individual_loc WHERE individual_ref = " + Str(further_individual) +
                  " AND edit_link = 0 AND location_ref = " + location) != "1" ||
        db.Scalar("SELECT count(*) FROM organisation_loc WHERE organisation_ref = " + Str(organisation) +
                  " AND location_ref = " + location) != "1") {
      ADD_FAILURE() << "reported but not found: " << line;
      ++missing;
    }
  }
  // This may exceed the number reported: a writer can die after a replacement was stored but
  // before its whole line reached the pipe.
  const std::string stored = db.Scalar("SELECT count(*) FROM location WHERE address1 LIKE 'K%'");
  std::printf("kill: %d kills in %.1f s; %zu replacements reported, %s stored, %lld missing\n", killed, seconds,
              reported.size(), stored.c_str(), static_cast<long long>(missing));
}

}  // namespace
}  // namespace quillon

int main(int argc, char** argv) {
  // Tested before GoogleTest starts, so a process launched as a writer runs no tests.
  if (argc == 4 && std::string(argv[1]) == "--replace-writer") {
    return quillon::RunReplaceWriter(argv[2], static_cast<unsigned>(std::atoi(argv[3])));
  }
  char resolved[4096];
  const ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
  // readlink returns a length and adds no terminator, so the string is built from that length. If
  // the link cannot be read, argv[0] is used.
  quillon::self_path = n > 0 ? std::string(resolved, static_cast<size_t>(n)) : std::string(argv[0]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
