// Fault simulation over every write of the contact records that runs more than one
// statement, in the manner of SQLite's fault tests: each write is run again and again
// with its 1st, 2nd, 3rd... statement failing, until it runs through without a fault.
// Every failing run must leave every table exactly as it was, tell the failure (raised,
// or in LastError), release every database handle and leave no transaction open; the
// run without a fault must change the tables. Both settings of the debug switch.
#include <gtest/gtest.h>

#include <functional>

#include "address/address.h"
#include "address/record_tables.h"
#include "general/session_state.h"
#include "support/test_database.h"

namespace quillon {
namespace {

using testing::AllTables;
using testing::TestDatabase;

// The test compares an escaped error's description and source with this one and looks for the
// description inside LastError. The wording must therefore be unlike a genuine error's, or a real
// failure during a write could pass for the injected one.
const Error kFault(5, u"the injected fault", u"fault simulation");

// Individuals 1 to 3, organisations 1 and 2, contact 1 (individual 1 at organisation
// 1) and contact 10 (individual 2 at organisation 1, main both ways); location 5
// linked to individual 1 (link 8), organisation 1 (link 3) and contact 1 (link 4), each
// its owner's main location; members without invoice locations; two numbers of
// individual 1.
const char* const kRows =
    "INSERT INTO lookup_type (lookup_type_ref, lookup_type_code) VALUES (1, 'CTRY'), (3, 'TELT');"
    "INSERT INTO lookup (lookup_ref, lookup_type_ref, lookup_code, lookup_full_desc) VALUES (1, 1, 'UK', 'United "
    "Kingdom'), (31, 3, 'TEL', 'Telephone'), (32, 3, 'MOB', 'Mobile'), (35, 3, 'FAX', 'Fax');"
    "INSERT INTO individual (individual_ref, surname, label_name) VALUES (1, 'One', 'Mr One'), (2, 'Two', 'Ms Two'), "
    "(3, 'Three', 'Dr Three');"
    "INSERT INTO organisation (organisation_ref, company_name) VALUES (1, 'Acme'), (2, 'Beta');"
    "INSERT INTO contact (contact_ref, organisation_ref, individual_ref) VALUES (1, 1, 1);"
    "INSERT INTO contact (contact_ref, organisation_ref, individual_ref, main_contact, main_organisation) VALUES (10, "
    "1, 2, 'Y', 'Y');"
    "INSERT INTO member (individual_ref) VALUES (1), (2), (3);"
    "INSERT INTO member (organisation_ref) VALUES (1), (2);"
    "INSERT INTO location (location_ref, display_name, address1, town, county, postcode, country, country_ref) VALUES "
    "(5, '1 High Street, York', '1 High Street', 'York', '', 'YO1 7HH', 'United Kingdom', 1);"
    "INSERT INTO individual_loc (ind_loc_ref, individual_ref, location_ref, type, differentiator, main_location, "
    "edit_link, valid_from) VALUES (8, 1, 5, 21, '', 'Y', 1, '2020-01-01');"
    "INSERT INTO organisation_loc (org_loc_ref, organisation_ref, location_ref, type, differentiator, main_location, "
    "edit_link) VALUES (3, 1, 5, 21, '', 'Y', 1);"
    "INSERT INTO contact_loc (cont_loc_ref, contact_ref, location_ref, type, differentiator, main_location, "
    "edit_link) VALUES (4, 1, 5, 21, '', 'Y', 1);"
    "INSERT INTO telephone (telephone_ref, individual_ref, type, number, main_number) VALUES (1, 1, 31, '111', 'Y'), "
    "(2, 1, 32, '222', 'N');";

// The arguments of an address write, as a page passes them (fresh for every run).
struct Location {
  // The defaults point at rows of kRows: owner 1 exists as an individual, an organisation and a
  // contact, and location 5 is linked to all three. The link stays 0 here because its number
  // depends on the kind of owner: 8 for the individual, 3 for the organisation, 4 for the contact.
  int32_t owner = 1, location = 5, link = 0;
  Text display, differentiator, address1 = u"2 Low Lane", address2, address3, town = u"Leeds", county, postcode,
                                country;
  int32_t country_ref = 1, type = 21, region1 = 0;
  int16_t region2 = 0;
  // Owner 1 already has a main location in kRows whichever kind it is, so storing another one
  // marked 'Y' makes the write deal with the existing marker as well as its own row.
  Text main = u"Y";
  uint8_t edit_link = 1;
  Boolean invoice = kTrue;
  Text comments, valid_from, valid_to = u"31/12/2030", connection;
};

// The defaults describe an amendment of individual 1 through link 8. A case that changes sys_ref
// or entity has to change ent_loc_ref with it, since link 8 belongs to that individual alone.
struct Amendment {
  Text entity = u"INDIVIDUAL";
  int32_t sys_ref = 1, ent_loc_ref = 8;
  Text display, differentiator, add1 = u"9 New Road", add2, add3, town = u"York", county, postcode = u"YO1 7HH",
                                country = u"United Kingdom";
  int32_t cref = 1;
  Text main = u"Y";
  int32_t type = 21;
  Text validator = u"Add1,Address:|";
  Boolean check_only, invoice = kTrue;
  // The cases named for an update in place set override_action to 1, while the one named for a
  // replacement keeps the 2 given here.
  int32_t link_ind = 2, link_org = 2, link_cont = 1, override_action = 2;
  Text comments, connection;

  void Run(address& a) {
    a.AmmendLocation(entity, sys_ref, ent_loc_ref, display, differentiator, add1, add2, add3, town, county, postcode,
                     country, cref, main, type, validator, check_only, invoice, link_ind, link_org, link_cont,
                     override_action, comments, connection);
  }
};

// The name serves as the test's suffix and in the failure trace. GoogleTest accepts only letters,
// digits and underscores in such a suffix and needs it to be unique within the suite.
struct Write {
  const char* name;
  std::function<void(address&)> call;
};
// GoogleTest finds this overload by argument-dependent lookup when it describes a parameter.
// Without it the struct would be shown as raw bytes.
void PrintTo(const Write& write, std::ostream* out) { *out << write.name; }

// Each callable builds its arguments inside its own body, so a value changed by a failed run
// cannot reach the next one. A new entry must succeed on kRows, change at least one table and run
// more than one statement, because the test demands all three of the run without a fault.
const Write kWrites[] = {
    {"AddIndividual",
     [](address& a) {
       Text title = u"Mrs", forenames = u"Ann Marie", surname = u"Smith", gender, dob = u"01/02/1970", honours;
       Text comments, previous, overseas, exclude, ni, cs, salutation;
       int32_t status = 1, type = 0;
       a.AddIndividual(title, forenames, surname, gender, dob, honours, status, comments, previous, overseas, exclude,
                       type, ni, cs, salutation);
     }},
    {"AddOrganisation",
     [](address& a) {
       Text name = u"Gamma", trading, label, comments, overseas, head_office, exclude, cs;
       int32_t type = 0, status = 0;
       a.AddOrganisation(name, trading, label, type, status, comments, overseas, head_office, exclude, cs);
     }},
    {"AddContact",
     [](address& a) {
       int32_t organisation = 1, individual = 1, status = 0, type = 0;
       int16_t rank = 1;
       // Contact 10 already carries both main markers at organisation 1, so a new contact marked
       // 'Y' twice meets existing markers of both kinds.
       Text display, job, from, to = u"getdate()", main_contact = u"Y", main_organisation = u"Y", exclude, cs;
       a.AddContact(organisation, individual, display, job, status, type, from, to, main_contact, main_organisation,
                    exclude, rank, cs);
     }},
    {"InsertTelephoneNumber",
     [](address& a) {
       int32_t type = 32, individual = 1, organisation = 0, contact = 0;
       Text std, number = u"333", extension, main = u"Y", from, to, comments, cs;
       a.InsertTelephoneNumber(type, individual, organisation, std, number, extension, main, from, to, comments, cs,
                               contact);
     }},
    {"UpdateTelephoneNumber",
     [](address& a) {
       // Number 2 starts with main_number 'N' in kRows and is made main here, so the marker
       // changes along with the number.
       int32_t ref = 2, type = 32, individual = 1, organisation = -1;
       Text std = u"Blank", number = u"444", extension = u"Blank", main = u"Y", from, to, comments = u"Blank", cs;
       a.UpdateTelephoneNumber(ref, type, individual, organisation, std, number, extension, main, from, to, comments,
                               cs);
     }},
    {"InsertIndividualAddress",
     [](address& a) {
       Location x;
       a.InsertIndividualAddress(x.owner, x.display, x.differentiator, x.address1, x.address2, x.address3, x.town,
                                 x.county, x.postcode, x.country, x.country_ref, x.type, x.region1, x.region2, x.main,
                                 x.edit_link, x.invoice, x.comments, x.connection);
     }},
    {"InsertOrganisationAddress",
     [](address& a) {
       Location x;
       a.InsertOrganisationAddress(x.owner, x.display, x.differentiator, x.address1, x.address2, x.address3, x.town,
                                   x.county, x.postcode, x.country, x.country_ref, x.type, x.region1, x.region2, x.main,
                                   x.edit_link, x.invoice, x.comments, x.connection);
     }},
    {"InsertContactAddress",
     [](address& a) {
       Location x;
       a.InsertContactAddress(x.owner, x.display, x.differentiator, x.address1, x.address2, x.address3, x.town,
                              x.county, x.postcode, x.country, x.country_ref, x.type, x.region1, x.region2, x.main,
                              x.edit_link, x.comments, x.connection);
     }},
    {"CreateIndividualLinkAddress",
     [](address& a) {
       Location x;
       // Individual 2 has no link to location 5 yet; individual 1 has one already, as link 8.
       x.owner = 2;
       a.CreateIndividualLinkAddress(x.owner, x.location, x.type, x.main, x.edit_link, x.invoice, x.differentiator,
                                     x.connection);
     }},
    {"CreateOrganisationLinkAddress",
     [](address& a) {
       Location x;
       x.owner = 2;
       a.CreateOrganisationLinkAddress(x.owner, x.location, x.type, x.main, x.edit_link, x.invoice, x.differentiator,
                                       x.connection);
     }},
    {"CreateContactLinkAddress",
     [](address& a) {
       Location x;
       // Contacts in kRows are numbered 1 and 10, and contact 1 is already linked to location 5.
       // An owner of 2, as in the two cases above, would name no contact.
       x.owner = 10;
       a.CreateContactLinkAddress(x.owner, x.location, x.type, x.main, x.edit_link, x.differentiator, x.connection);
     }},
    {"UpdateIndividualAddress",
     [](address& a) {
       Location x;
       x.link = 8;
       a.UpdateIndividualAddress(x.location, x.link, x.display, x.differentiator, x.address1, x.address2, x.address3,
                                 x.town, x.county, x.postcode, x.country, x.country_ref, x.type, x.region1, x.region2,
                                 x.main, x.valid_from, x.valid_to, x.invoice, x.comments, x.connection);
     }},
    {"UpdateOrganisationAddress",
     [](address& a) {
       Location x;
       x.link = 3;
       a.UpdateOrganisationAddress(x.location, x.link, x.display, x.differentiator, x.address1, x.address2, x.address3,
                                   x.town, x.county, x.postcode, x.country, x.country_ref, x.type, x.region1, x.region2,
                                   x.main, x.valid_from, x.valid_to, x.invoice, x.comments, x.connection);
     }},
    {"UpdateContactAddress",
     [](address& a) {
       Location x;
       // The contact form of the update takes neither a location nor an invoice argument, so link
       // 4 alone tells it which address is meant.
       x.link = 4;
       a.UpdateContactAddress(x.link, x.display, x.differentiator, x.address1, x.address2, x.address3, x.town, x.county,
                              x.postcode, x.country, x.country_ref, x.type, x.region1, x.region2, x.main, x.valid_from,
                              x.valid_to, x.comments, x.connection);
     }},
    {"InvalidateLocation",
     [](address& a) {
       // These are the three links of location 5, one for each kind of owner, ended in a single
       // call. A failure between two of them must bring the earlier ones back.
       int32_t individual = 8, organisation = 3, contact = 4;
       a.InvalidateLocation(individual, organisation, contact);
     }},
    {"ChangeLocationOwner",
     [](address& a) {
       int32_t location = 5, link = 4;
       Text kind = u"Contact";
       a.ChangeLocationOwner(location, link, kind);
     }},
    {"AmmendLocationStoresANewAddressWithFurtherLinks",
     [](address& a) {
       Amendment s;
       // Individual 3 has no address in kRows, so the link goes to 0 to match; the default 8 would
       // name another individual's link.
       s.sys_ref = 3;
       s.ent_loc_ref = 0;
       s.Run(a);
     }},
    {"AmmendLocationStoresAnOrganisationsNewAddress",
     [](address& a) {
       Amendment s;
       // The entity is written in mixed case here and in capitals in the other amendments, so both
       // spellings are run.
       s.entity = u"Organisation";
       s.sys_ref = 2;
       s.ent_loc_ref = 0;
       s.link_org = 0;
       s.Run(a);
     }},
    {"AmmendLocationUpdatesInPlace",
     [](address& a) {
       Amendment s;
       s.override_action = 1;
       s.Run(a);
     }},
    {"AmmendLocationUpdatesAContactInPlace",
     [](address& a) {
       Amendment s;
       s.entity = u"CONTACT";
       // The inherited sys_ref of 1 now means contact 1, whose link to location 5 is number 4.
       s.ent_loc_ref = 4;
       s.override_action = 1;
       s.Run(a);
     }},
    {"AmmendLocationReplacesWithFurtherLinks", [](address& a) {
       Amendment s;
       s.Run(a);
     }}};

class FaultSimulation : public ::testing::TestWithParam<Write> {};

// One database serves all runs under one debug setting, which works only while each failed run
// restores it. A write of three statements takes four runs: nth = 1, 2 and 3 fail, and nth = 4
// gets through and supplies the count.
TEST_P(FaultSimulation, EveryFailingStatementUndoesTheWholeWrite) {
  const Write& write = GetParam();
  for (Boolean debug : {kFalse, kTrue}) {
    TestDatabase db;
    db.Use();
    db.Exec(kRows);
    Session().DebugMode = debug;
    const auto before = AllTables(db);
    // Idle pooled handles are closed before counting, here and after each run. The two counts then
    // differ only by handles that a write still holds, not by those the pool keeps for reuse.
    db::ClearPools();
    const int handles = db::OpenHandleCount();
    int64_t statements = 0;
    // The loop normally ends at the break. If the run without a fault counted no statements, the
    // break still ends it and the check after the loop reports the zero.
    for (int64_t nth = 1; statements == 0; ++nth) {
      SCOPED_TRACE(std::string(write.name) + ", statement " + std::to_string(nth) +
                   (debug.IsTrue() ? ", debug switch on" : ", debug switch off"));
      // A new object for each run keeps LastError from an earlier failure from satisfying the
      // check on this one.
      address a;
      bool raised_by_call = false;
      db::ArmStatementFault(nth, kFault);
      try {
        write.call(a);
      } catch (const Error& e) {
        raised_by_call = true;
        EXPECT_EQ(e.description(), kFault.description());
        EXPECT_EQ(e.source(), kFault.source());
      }
      // Whether the fault was reached is read first and the fault is then disarmed, so that the
      // table comparisons below run with nothing armed.
      const bool faulted = db::StatementFaultRaised();
      const int64_t counted = db::DisarmStatementFault();
      EXPECT_EQ(Session().transaction, nullptr);
      db::ClearPools();
      EXPECT_EQ(db::OpenHandleCount(), handles);
      if (!faulted) {
        // The run without a fault: the write is done.
        EXPECT_FALSE(raised_by_call);
        // A write that silently did nothing would pass all the undo checks above, so the
        // successful run has to show a difference.
        EXPECT_NE(AllTables(db), before);
        statements = counted;
        break;
      }
      EXPECT_EQ(AllTables(db), before);
      // A failure may come out as an exception or be trapped by the object. LastError is examined
      // only in the trapped case, where it is the caller's only sign that the write failed.
      if (!raised_by_call) {
        EXPECT_NE(a.LastError.find(kFault.description()), Text::npos) << ToUtf8(a.LastError);
      }
    }
    EXPECT_GT(statements, 1);  // a write of several statements
    // The two debug settings get separate keys because GoogleTest keeps one value per key, and the
    // second count would replace the first.
    RecordProperty(debug.IsTrue() ? "statements_debug_on" : "statements_debug_off", static_cast<int>(statements));
  }
}

INSTANTIATE_TEST_SUITE_P(ContactRecords, FaultSimulation, ::testing::ValuesIn(kWrites),
                         [](const ::testing::TestParamInfo<Write>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon
