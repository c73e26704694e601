// Location amendment: the one call a page makes when a user submits an address form.
// It checks the mandatory fields the page names, then stores a new address, updates
// the stored one in place, or replaces it (closing the old link and storing a new
// location and link, so the history of addresses survives), and can link a new
// location to further owners.
//
// The call is a sequence of named steps over the owner-kind table: validate, read the
// stored address, refuse a link that is not the owner's or no longer open, count the
// changes, choose the action, write. Everything from the first read to the last write
// is one transaction: a failure anywhere leaves every table as it was, and the values
// the write hands back (the new link, the display and country names used) reach the
// caller only once it is committed. An amendment that turns out to write nothing (the
// address as stored, a link it may not amend) is told first, on one read snapshot that
// takes no write lock, so that resubmitted forms do not queue behind writers; one that
// writes reads and decides again in the transaction.
#include <optional>

#include "address/address.h"
#include "address/location_rules.h"
#include "address/owner_kinds.h"
#include "address/record_writes.h"
#include "general/database.h"
#include "general/diagnostics.h"
#include "web/form_fragments.h"
#include "web/web_settings.h"

namespace quillon {

using address_owner::OwnerKind;
using location_rules::LocationInput;

namespace {

// What an amendment writes.
enum class Action {
  kStoreNew,       // the owner has no address here yet: a new location and link
  kUpdateInPlace,  // the stored location and link are rewritten
  kReplace,        // the old link is closed; a new location and link are stored
};

// The numbers of the two actions in the site settings and in OverrideAction.
constexpr int32_t kUpdateInPlaceNumber = 1;
constexpr int32_t kReplaceNumber = 2;

// Refusals, in the message format of the validation so that pages show them as they
// show a missing field.
const Text kNotTheOwnersLink = u"|This address does not belong to this record: nothing was changed.";
const Text kClosedLink =
    u"|This address was replaced after the form was shown: nothing was changed. Open the address again to change "
    u"it.";

// A setting read unconverted, compared with a number as the runtime compares: a
// missing setting reads 0, a text that is not a number equals no number.
bool SettingEquals(const Text& name, int value) {
  const Variant v = GetWebConfig(name, 0);
  if (IsNotFound(v)) return value == 0;
  if (auto n = ParseNumberText(v.ToText())) return *n == value;
  return false;
}

// The call's arguments, as the page posted them.
struct Submission {
  Text& sfEntityType;
  int32_t& sfSysRef;
  int32_t& sfEntLocRef;
  Text& sfDisplayName;
  Text& sfDifferentiator;
  Text& sfAddress1;
  Text& sfAddress2;
  Text& sfAddress3;
  Text& sfTown;
  Text& sfCounty;
  Text& sfPostcode;
  Text& sfCountry;
  int32_t& sfCRef;
  Text& sfMain;
  int32_t& sfType;
  Text& sfValidator;
  Boolean& sfCheckOnly;
  Boolean& sfInvoiceAddress;
  int32_t& sfLinkToIndRef;
  int32_t& sfLinkToOrgRef;
  int32_t& sfLinkToContRef;
  int32_t& OverrideAction;
  Text& sfComments;
  Text& connectionString;
};

// What the write hands back through the arguments: worked on as copies and handed
// back only once the write is committed.
struct HandedBack {
  explicit HandedBack(const Submission& in)
      : link(in.sfEntLocRef),
        display(in.sfDisplayName),
        country(in.sfCountry),
        main(in.sfMain),
        invoice(in.sfInvoiceAddress) {}
  void To(Submission& in) const {
    in.sfEntLocRef = link;
    in.sfDisplayName = display;
    in.sfCountry = country;
    in.sfMain = main;
    in.sfInvoiceAddress = invoice;
  }
  int32_t link;
  Text display, country, main;
  Boolean invoice;
};

// The stored address of a link, NULL texts read as empty and NULL numbers as 0, with
// the link's owner and whether the link is closed (its valid_to has passed).
struct StoredAddress {
  int32_t location_ref = 0, type = 0, country_ref = 0, owner = 0;
  bool closed = false;
  Text differentiator, display_name, main_location, address1, address2, address3, town, county, postcode, country,
      comments;
};

Text TextOf(const Variant& v) { return v.IsNull() ? Text() : v.ToText(); }
int32_t NumberOf(const Variant& v) { return v.IsNull() ? 0 : v.ToLong(); }

class Amendment {
 public:
  Amendment(address& self, Submission& in, Text& stage) : self_(self), in_(in), stage_(stage) {}

  // The result of AmmendLocation.
  int32_t Run() {
    AdoptConnectionString(in_.connectionString);
    if (SettingEquals(u"globalDisplayAsReadOnly", 0)) in_.sfDisplayName.clear();
    const Text messages = Validate();
    stage_ = u"2";
    if (!messages.empty()) {
      self_.LastError = messages;
      return -1;
    }
    if (in_.sfCheckOnly.IsTrue()) return 0;

    // An amendment that writes nothing is settled on one read snapshot, without the
    // write lock; the others are decided again under it.
    const Text given_main = in_.sfMain;
    if (const std::optional<int32_t> settled = SettledOnSnapshot()) return *settled;

    // One transaction, the connection every read and write of the call runs on; run
    // again from here when the server rolled it back for another writer.
    // What the write hands back reaches the caller once it is committed.
    std::optional<HandedBack> written;
    const int32_t result = InTransaction([&] {
      in_.sfMain = given_main;
      written.reset();
      return Write(written);
    });
    if (written) written->To(in_);
    return result;
  }

 private:
  // Everything from the first read to the last write; `written` receives what the
  // write hands back.
  int32_t Write(std::optional<HandedBack>& written) {
    stage_ = u"3";
    kind_ = address_owner::ByEntity(in_.sfEntityType);
    if (kind_ == nullptr) return in_.sfEntLocRef;  // no such kind: nothing to write

    At(u"4");
    location_rules::LockOwner(*kind_, in_.sfSysRef);  // the marker counted here stays this writer's to move
    if (!location_rules::HasMainLocation(*kind_, in_.sfSysRef)) in_.sfMain = u"Y";

    HandedBack& out = written.emplace(in_);
    if (in_.sfEntLocRef == 0) {
      At(u"5");
      StoreNew(out);
    } else {
      StoredAddress stored;
      int changes = 0;
      if (const std::optional<int32_t> settled = Compare(stored, changes)) {
        written.reset();
        return *settled;
      }
      if (ChooseAction(changes) == Action::kUpdateInPlace) {
        UpdateInPlace(stored.location_ref, out);
      } else {
        Replace(out);
      }
    }
    return out.link;
  }

  // The result of an amendment of a stored link that writes nothing (a refused link, an
  // unchanged address, an unknown kind), read on one snapshot without the write lock,
  // the reads and stages as Write makes them. None when it writes, or when no snapshot
  // could be had: Write then decides under the lock, so that a change another writer
  // commits after the snapshot is seen.
  std::optional<int32_t> SettledOnSnapshot() {
    if (in_.sfEntLocRef == 0) return std::nullopt;  // a new address is always stored
    ReadSnapshot snapshot;
    if (!snapshot.Open()) return std::nullopt;
    const std::optional<int32_t> settled = ReadWithoutLock();
    snapshot.End();
    return settled;
  }

  // Write's reads up to its decision, without LockOwner.
  std::optional<int32_t> ReadWithoutLock() {
    stage_ = u"3";
    kind_ = address_owner::ByEntity(in_.sfEntityType);
    if (kind_ == nullptr) return in_.sfEntLocRef;
    At(u"4");
    if (!location_rules::HasMainLocation(*kind_, in_.sfSysRef)) in_.sfMain = u"Y";
    StoredAddress stored;
    int changes = 0;
    return Compare(stored, changes);
  }

  // Reads the stored address of the link into `stored` and settles what writes nothing:
  // -1 for a link that may not be amended (LastError says why), 0 for an unchanged
  // address. None when there are changes, their number in `changes`.
  std::optional<int32_t> Compare(StoredAddress& stored, int& changes) {
    At(u"6");
    stored = ReadStored();
    const Text refusal = Refusal(stored);
    if (!refusal.empty()) {
      self_.LastError = refusal;
      return -1;
    }
    changes = CountChanges(stored);
    if (changes != 0) return std::nullopt;
    At(u"7");
    return 0;
  }

  // The stage the trap reports: the individual's steps are numbered, the other kinds
  // stay at "3".
  void At(const char16_t* stage) {
    if (kind_->reports_stages) stage_ = stage;
  }

  // "|caption is a mandatory field." for each item of the validation list whose field
  // is missing; unknown keywords are ignored.
  Text Validate() const {
    Text messages;
    for (const forms::ValidationList::Item& item : forms::ValidationList::Read(in_.sfValidator)) {
      const Text keyword = UpperCase(item.name);
      bool missing = false;
      if (keyword == u"DISPLAYNAME")
        missing = in_.sfDisplayName.empty() && SettingEquals(u"globalDisplayAsReadOnly", 1);
      else if (keyword == u"DIFFERENTIATOR")
        missing = in_.sfDifferentiator.empty();
      else if (keyword == u"ADD1")
        missing = in_.sfAddress1.empty();
      else if (keyword == u"ADD2")
        missing = in_.sfAddress2.empty();
      else if (keyword == u"ADD3")
        missing = in_.sfAddress3.empty();
      else if (keyword == u"TOWN")
        missing = in_.sfTown.empty();
      else if (keyword == u"COUNTY")
        missing = in_.sfCounty.empty();
      else if (keyword == u"POSTCODE")
        missing = in_.sfPostcode.empty();
      else if (keyword == u"COUNTRY")
        missing = in_.sfCountry.empty();
      else if (keyword == u"CREF")
        missing = in_.sfCRef == 0;
      else if (keyword == u"COMM")
        missing = in_.sfComments.empty();
      if (missing) messages += u"|" + item.caption + u" is a mandatory field.";
    }
    return messages;
  }

  // The link row sfEntLocRef joined to its location; LastSql becomes the query.
  StoredAddress ReadStored() {
    const Text sql =
        u"SELECT l.location_ref, k.differentiator, l.display_name, k.main_location, k.type, l.address1, "
        u"l.address2, l.address3, l.town, l.county, l.postcode, l.country, l.country_ref, k.comments, k." +
        Text(kind_->owner_key) + u", CASE WHEN k.valid_to <= getdate() THEN 1 ELSE 0 END AS closed FROM " +
        kind_->link_table + u" k, location l WHERE k.location_ref = l.location_ref AND k." + kind_->link_key + u" = ?";
    const Parameters values{Variant(in_.sfEntLocRef)};
    self_.LastSql = RenderSql(sql, values);
    ConnectionLease reading;
    std::unique_ptr<db::Cursor> row = reading->Execute(sql, values);
    if (!row->Next()) {
      throw Error(errors::kNoCurrentRecord,
                  u"There is no stored address for link " + DecimalText(in_.sfEntLocRef) + u" of " + kind_->link_table);
    }
    StoredAddress stored;
    stored.location_ref = NumberOf(row->Value(0));
    stored.differentiator = TextOf(row->Value(1));
    stored.display_name = TextOf(row->Value(2));
    stored.main_location = TextOf(row->Value(3));
    stored.type = NumberOf(row->Value(4));
    stored.address1 = TextOf(row->Value(5));
    stored.address2 = TextOf(row->Value(6));
    stored.address3 = TextOf(row->Value(7));
    stored.town = TextOf(row->Value(8));
    stored.county = TextOf(row->Value(9));
    stored.postcode = TextOf(row->Value(10));
    stored.country = TextOf(row->Value(11));
    stored.country_ref = NumberOf(row->Value(12));
    stored.comments = TextOf(row->Value(13));
    stored.owner = NumberOf(row->Value(14));
    stored.closed = NumberOf(row->Value(15)) != 0;
    return stored;
  }

  // Why the link may not be amended: it is another owner's (or of another kind), or it
  // was closed, so the form that shows it is stale (a second post of a replaced
  // address would replace it again). Empty when it may.
  Text Refusal(const StoredAddress& stored) const {
    if (stored.owner != in_.sfSysRef) return kNotTheOwnersLink;
    if (stored.closed) return kClosedLink;
    return Text();
  }

  // The fields that differ from the stored ones, each counted once, compared exactly.
  int CountChanges(const StoredAddress& stored) const {
    int changes = 0;
    if (GetWebConfig(u"globalDisplayAsReadOnly", kConfigInteger).ToInteger() == 1 &&
        in_.sfDisplayName != stored.display_name) {
      ++changes;
    }
    changes += in_.sfMain != stored.main_location;
    changes += in_.sfDifferentiator != stored.differentiator;
    changes += in_.sfType != stored.type;
    changes += in_.sfAddress1 != stored.address1;
    changes += in_.sfAddress2 != stored.address2;
    changes += in_.sfAddress3 != stored.address3;
    changes += in_.sfTown != stored.town;
    changes += in_.sfCounty != stored.county;
    changes += in_.sfPostcode != stored.postcode;
    if (in_.sfCountry != stored.country) {
      // A country text that differs but names the stored country code's country is no change.
      const Variant named =
          LookupValue(u"SELECT lookup_full_desc FROM lookup WHERE lookup_ref = ?", {Variant(in_.sfCRef)});
      if (IsNotFound(named) || named.ToText() != stored.country) ++changes;
    }
    changes += in_.sfCRef != stored.country_ref;
    changes += in_.sfComments != stored.comments;
    return changes;
  }

  // The per-type setting (for the kinds that have one), then an owner that may not edit
  // the shared location, then the caller's override; any other number lets the count
  // of changes decide against the threshold globalNewUpdate.
  Action ChooseAction(int changes) {
    int32_t number = 0;
    if (kind_->action_by_type) {
      number = GetWebConfig(u"globalLocationUpdate_" + DecimalText(in_.sfType), kConfigInteger).ToInteger();
    }
    At(u"8");
    if (in_.sfEntLocRef > 0 && MayNotEdit()) number = kReplaceNumber;
    if (in_.OverrideAction > 0) number = in_.OverrideAction;
    if (number == kUpdateInPlaceNumber) return Action::kUpdateInPlace;
    if (number == kReplaceNumber) return Action::kReplace;
    return changes < GetWebConfig(u"globalNewUpdate", kConfigInteger).ToInteger() ? Action::kUpdateInPlace
                                                                                  : Action::kReplace;
  }

  // True when the link row has edit_link 0: its owner gets a new location instead.
  bool MayNotEdit() const {
    return LookupValue(u"SELECT count(*) FROM " + Text(kind_->link_table) + u" WHERE " + kind_->link_key +
                           u" = ? AND edit_link = 0",
                       {Variant(in_.sfEntLocRef)})
               .ToLong() > 0;
  }

  // --- Writes -------------------------------------------------------------------------

  void StoreNew(HandedBack& out) {
    Text computed;  // the kinds whose new address always gets the computed display name
    const int32_t location = Store(kind_->new_display_computed ? computed : out.display, out);
    At(u"9");
    out.link = NewLink(location);
    LinkFurtherOwners(location);
  }

  void UpdateInPlace(int32_t location, HandedBack& out) {
    LocationInput in = Input(out.display, out);
    location_rules::UpdateOwnerAddress(self_, *kind_, location, in_.sfEntLocRef, in, in_.sfDifferentiator, in_.sfType,
                                       out.main, Text(), Text(), kind_->has_members ? &out.invoice : nullptr,
                                       in_.sfComments);
  }

  void Replace(HandedBack& out) {
    location_rules::CloseLink(*kind_, in_.sfEntLocRef);
    LinkFurtherOwners(Store(out.display, out));
  }

  // A new location and link for the owner, which may edit it. Result: the location.
  int32_t Store(Text& display, HandedBack& out) {
    LocationInput in = Input(display, out);
    uint8_t edit_link = 1;
    Text insert_stage;  // the insert's own stages are not the amendment's
    return location_rules::InsertOwnerAddress(self_, *kind_, in_.sfSysRef, in, in_.sfDifferentiator, in_.sfType,
                                              out.main, edit_link, kind_->has_members ? &out.invoice : nullptr,
                                              in_.sfComments, insert_stage);
  }

  // The address as the writes take it; an amendment never carries regions.
  LocationInput Input(Text& display, HandedBack& out) {
    region1_ = 0;
    region2_ = 0;
    return LocationInput{display,        in_.sfAddress1, in_.sfAddress2, in_.sfAddress3, in_.sfTown, in_.sfCounty,
                         in_.sfPostcode, out.country,    in_.sfCRef,     region1_,       region2_};
  }

  // The link that now attaches the new location to the owner.
  int32_t NewLink(int32_t location) const {
    return LookupValue(u"SELECT " + Text(kind_->link_key) + u" FROM " + kind_->link_table +
                           u" WHERE location_ref = ? ORDER BY " + kind_->link_key,
                       {Variant(location)})
        .ToLong();
  }

  // Further owners get links to the new location, without the right to edit it; a
  // contact's is asked to be its main location.
  void LinkFurtherOwners(int32_t location) {
    const struct {
      const OwnerKind& kind;
      int32_t owner;
      const char16_t* main;
    } further[] = {
        {address_owner::kIndividual, in_.sfLinkToIndRef, u"N"},
        {address_owner::kOrganisation, in_.sfLinkToOrgRef, u"N"},
        {address_owner::kContact, in_.sfLinkToContRef, u"Y"},
    };
    for (const auto& f : further) {
      if (f.owner <= 0) continue;
      Text main = f.main;
      Boolean no_invoice = kFalse;
      location_rules::CreateOwnerLink(self_, f.kind, f.owner, location, in_.sfType, main, 0,
                                      f.kind.has_members ? &no_invoice : nullptr, in_.sfDifferentiator);
    }
  }

  address& self_;
  Submission& in_;
  Text& stage_;
  const OwnerKind* kind_ = nullptr;
  int32_t region1_ = 0;
  int16_t region2_ = 0;
};

}  // namespace

int32_t address::AmmendLocation(Text& sfEntityType, int32_t& sfSysRef, int32_t& sfEntLocRef, Text& sfDisplayName,
                                Text& sfDifferentiator, Text& sfAddress1, Text& sfAddress2, Text& sfAddress3,
                                Text& sfTown, Text& sfCounty, Text& sfPostcode, Text& sfCountry, int32_t& sfCRef,
                                Text& sfMain, int32_t& sfType, Text& sfValidator, Boolean& sfCheckOnly,
                                Boolean& sfInvoiceAddress, int32_t& sfLinkToIndRef, int32_t& sfLinkToOrgRef,
                                int32_t& sfLinkToContRef, int32_t& OverrideAction, Text& sfComments,
                                Text& connectionString) {
  Submission submission{sfEntityType,    sfSysRef,       sfEntLocRef,      sfDisplayName,   sfDifferentiator,
                        sfAddress1,      sfAddress2,     sfAddress3,       sfTown,          sfCounty,
                        sfPostcode,      sfCountry,      sfCRef,           sfMain,          sfType,
                        sfValidator,     sfCheckOnly,    sfInvoiceAddress, sfLinkToIndRef,  sfLinkToOrgRef,
                        sfLinkToContRef, OverrideAction, sfComments,       connectionString};
  int32_t result = 0;
  Text stage = u"1";
  RunWithDebugTrap([&] { result = Amendment(*this, submission, stage).Run(); },
                   [&](const Error& e) { LastError = StepForm(e, stage); });
  return result;
}

}  // namespace quillon
