// Telephone and fax numbers of individuals, organisations and contacts. A number's
// family (telephone or fax) follows its type: a TELT lookup whose code begins with
// FAX is a fax type. Each owner keeps at most one main number per family: the marker
// is taken from the others and given to the number in one transaction.
#include "address/address.h"
#include "address/location_rules.h"
#include "address/record_writes.h"
#include "general/database.h"

namespace quillon {

using location_rules::AsGivenOrNull;
using location_rules::DateValue;
using location_rules::NumberOrNull;

namespace {

// The owner of a number's marker: the individual when there is one, else the organisation.
struct NumberOwner {
  const char16_t* table;
  const char16_t* key;
  int32_t ref;
};
NumberOwner OwnerOf(int32_t individual, int32_t organisation) {
  if (individual > 0) return {u"individual", u"individual_ref", individual};
  return {u"organisation", u"organisation_ref", organisation};
}

// Locks the number's owner before its family's marker is looked at (LockRowForUpdate).
void LockNumberOwner(int32_t individual, int32_t organisation) {
  const NumberOwner owner = OwnerOf(individual, organisation);
  if (owner.ref > 0) LockRowForUpdate(owner.table, owner.key, owner.ref);
}

// The owner's other numbers of the same family lose their main marker; only the rows
// that are not 'N' already are written (a writer locks no row it does not change).
void TransferMainNumber(int32_t individual, int32_t organisation, bool fax) {
  const NumberOwner owner = OwnerOf(individual, organisation);
  ExecuteSql(Text(u"UPDATE telephone SET main_number = 'N' WHERE ") + owner.key +
                 u" = ? AND (main_number IS NULL OR main_number <> 'N') AND type IN (SELECT l.lookup_ref FROM lookup "
                 u"l, lookup_type lt WHERE l.lookup_type_ref = lt.lookup_type_ref AND lt.lookup_type_code = 'TELT' "
                 u"AND l.lookup_code " +
                 (fax ? u"LIKE" : u"NOT LIKE") + u" 'FAX%')",
             {Variant(owner.ref)});
}

const Text kBlank = u"Blank";

}  // namespace

Text address::InsertTelephoneNumber(int32_t& TeleType, int32_t& individualRef, int32_t& organisationRef, Text& STD,
                                    Text& Number, Text& Extension, Text& Main, Text& ValidFrom, Text& ValidTo,
                                    Text& Comments, Text& connectionString, int32_t& contactRef) {
  AdoptConnectionString(connectionString);
  // The family's marker is cleared and the number inserted in one transaction: a number
  // that is not stored leaves the owner's main number as it was.
  return record_writes::AllOrNothing(*this, Text(u"False"), [&] {
    const bool main = UpperCase(Main) == u"Y";
    if (main) {
      LockNumberOwner(individualRef, organisationRef);
      const Variant faxes = LookupValue(u"SELECT count(*) FROM lookup WHERE lookup_ref = ? AND lookup_code LIKE 'FAX%'",
                                        {Variant(TeleType)});
      TransferMainNumber(individualRef, organisationRef, faxes.ToLong() != 0);
    }
    Parameters values{NumberOrNull(individualRef),
                      NumberOrNull(organisationRef),
                      NumberOrNull(TeleType),
                      AsGivenOrNull(STD),
                      AsGivenOrNull(Number),
                      AsGivenOrNull(Extension),
                      main ? Variant(u"Y") : (Main.empty() ? Variant::Null() : Variant(u"N")),
                      AsGivenOrNull(Comments)};
    const Text from = DateValue(ValidFrom, values);
    const Text to = DateValue(ValidTo, values);
    values.push_back(NumberOrNull(contactRef));
    const Text insert =
        u"INSERT INTO telephone (individual_ref, organisation_ref, type, std_code, number, extension, main_number, "
        u"comments, valid_from, valid_to, Contact_Ref) VALUES (?, ?, ?, ?, ?, ?, ?, ?, " +
        from + u", " + to + u", ?)";
    const int32_t telephone = record_writes::InsertRow(*this, insert, values);
    LastSql = RenderSql(insert, values);
    return DecimalText(telephone);
  });
}

void address::UpdateTelephoneNumber(int32_t& TelephoneRef, int32_t& TeleType, int32_t& individualRef,
                                    int32_t& organisationRef, Text& STD, Text& Number, Text& Extension, Text& Main,
                                    Text& ValidFrom, Text& ValidTo, Text& Comments, Text& connectionString) {
  AdoptConnectionString(connectionString);
  Text assignments;
  Parameters values;
  auto assign = [&](const char16_t* column, const Variant& value) {
    assignments += (assignments.empty() ? Text() : Text(u", ")) + column + u" = ?";
    values.push_back(value);
  };
  // -1 and "Blank" leave a column as it is.
  if (individualRef != -1) assign(u"individual_ref", NumberOrNull(individualRef));
  if (organisationRef != -1) assign(u"organisation_ref", NumberOrNull(organisationRef));
  if (TeleType != -1) assign(u"type", NumberOrNull(TeleType));
  if (STD != kBlank) assign(u"std_code", AsGivenOrNull(STD));
  if (Number != kBlank) assign(u"number", AsGivenOrNull(Number));
  if (Extension != kBlank) assign(u"extension", AsGivenOrNull(Extension));
  const bool main = !Main.empty() && Main != kBlank && UpperCase(Main) == u"Y";
  if (!Main.empty() && Main != kBlank) assign(u"main_number", Variant(main ? u"Y" : u"N"));
  if (Comments != kBlank) assign(u"comments", AsGivenOrNull(Comments));
  for (auto [column, when] : {std::pair<const char16_t*, const Text*>{u"valid_from", &ValidFrom},
                              std::pair<const char16_t*, const Text*>{u"valid_to", &ValidTo}}) {
    if (when->empty() || *when == kBlank) continue;
    assignments += (assignments.empty() ? Text() : Text(u", ")) + column + u" = " + DateValue(*when, values);
  }
  // Nothing to assign: no statement (the database would refuse an empty one).
  if (assignments.empty()) return;
  // The family's marker moves with the update, or not at all.
  values.push_back(Variant(TelephoneRef));
  const Text update = u"UPDATE telephone SET " + assignments + u" WHERE telephone_ref = ?";
  InTransaction([&] {
    if (main) {
      LockNumberOwner(individualRef, organisationRef);
      const Variant fax = LookupValue(u"SELECT lookup_ref FROM lookup WHERE lookup_ref = ? AND lookup_code LIKE 'FAX%'",
                                      {Variant(TeleType)});
      TransferMainNumber(individualRef, organisationRef, !IsNotFound(fax));
    }
    LastSql = RenderSql(update, values);
    ExecuteSql(update, values);
  });
}

}  // namespace quillon
