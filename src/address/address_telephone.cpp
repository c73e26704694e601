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

// The owner's other numbers of the same family lose their main marker. The owner is
// the individual when there is one, else the organisation.
void TransferMainNumber(int32_t individual, int32_t organisation, bool fax) {
  const bool by_individual = individual > 0;
  ExecuteSql(Text(u"UPDATE telephone SET main_number = 'N' WHERE ") +
                 (by_individual ? u"individual_ref" : u"organisation_ref") +
                 u" = ? AND type IN (SELECT l.lookup_ref FROM lookup l, lookup_type lt WHERE l.lookup_type_ref = "
                 u"lt.lookup_type_ref AND lt.lookup_type_code = 'TELT' AND l.lookup_code " +
                 (fax ? u"LIKE" : u"NOT LIKE") + u" 'FAX%')",
             {Variant(by_individual ? individual : organisation)});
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
  ThreadTransaction transaction;
  if (main) {
    const Variant fax = LookupValue(u"SELECT lookup_ref FROM lookup WHERE lookup_ref = ? AND lookup_code LIKE 'FAX%'",
                                    {Variant(TeleType)});
    TransferMainNumber(individualRef, organisationRef, !IsNotFound(fax));
  }
  values.push_back(Variant(TelephoneRef));
  const Text update = u"UPDATE telephone SET " + assignments + u" WHERE telephone_ref = ?";
  LastSql = RenderSql(update, values);
  ExecuteSql(update, values);
  transaction.Commit();
}

}  // namespace quillon
