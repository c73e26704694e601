// The e-mail merge: one recipient's text with every merge field replaced by the value
// its statement gives for the recipient's member, and the small e-mail row reads the
// same pages use.
#include <memory>

#include "core/text_helpers.h"
#include "general/database.h"
#include "general/diagnostics.h"
#include "mailmerge/mailmerge.h"

namespace quillon {

namespace {

// The isNull calls turn a missing link into 0, which GetMemberRef's test for a reference above 0
// relies on.
const Text kEmailRowSql =
    u"SELECT isNull(individual_ref, 0), isNull(organisation_ref, 0) FROM email WHERE email_ref = ?";
const Text kIndividualMemberSql = u"SELECT member_ref FROM member WHERE individual_ref = ?";
const Text kOrganisationMemberSql = u"SELECT member_ref FROM member WHERE organisation_ref = ?";
const Text kIndividualRefSql = u"SELECT isNull(individual_ref, 0) FROM email WHERE email_ref = ?";
const Text kEmailAddressSql = u"SELECT isNull(email_address, '') FROM email WHERE email_ref = ?";

// Where a field's statement takes the recipient's member reference.
constexpr TextView kMemberMarker = u"[/MEM]";

}  // namespace

Boolean MailMerge::CheckEmailAddress(Text& emailAddress) { return IsValidEmail(emailAddress); }

// Runs without a trap, so a failed lookup reaches the caller and LastError stays as it was.
int32_t MailMerge::GetIndividualRef(int32_t& emailRef) {
  return LookupValue(kIndividualRefSql, {Variant(emailRef)}).ToLong();
}

Text MailMerge::GetEmailAddress(int32_t& emailRef) {
  Text result;
  RunWithDebugTrap(
      [&] {
        Text address = LookupValue(kEmailAddressSql, {Variant(emailRef)}).ToText();
        // An address that fails the shape test gives the empty text but is no error: LastError is
        // left alone.
        if (CheckEmailAddress(address).IsTrue()) result = address;
      },
      [&](const Error& e) {
        LastError = CodeForm(e);
        result.clear();
      });
  return result;
}

int32_t MailMerge::GetMemberRef(int32_t individualRef, int32_t organisationRef) {
  // The individual wins when both references are set; 0 or below falls through to the
  // organisation, so (0, 12) looks up organisation 12.
  const bool by_individual = individualRef > 0;
  const Text& statement = by_individual ? kIndividualMemberSql : kOrganisationMemberSql;
  const Parameters values{Variant(by_individual ? individualRef : organisationRef)};
  const int32_t member = LookupValue(statement, values).ToLong();
  // Reached only when the lookup succeeds; if it throws, LastSql keeps its earlier value.
  LastSql = RenderSql(statement, values);
  return member;
}

Text MailMerge::BuildEmailText(Text& emailBody, int32_t& emailRef, int32_t& group, Boolean& ReturnIfMergeValuesFalse,
                               Text& connectionString) {
  bool merged = true;
  RunWithDebugTrap(
      [&] {
        AdoptConnectionString(connectionString);
        bool found = false;
        int32_t individual = 0, organisation = 0;
        {
          // The e-mail row on a connection of its own, released before the fields run
          // so that their lookups reuse its handle.
          ConnectionLease connection;
          std::unique_ptr<db::Cursor> rows = connection->Execute(kEmailRowSql, {Variant(emailRef)});
          if (rows->Next()) {
            found = true;
            individual = rows->Value(0).ToLong();
            organisation = rows->Value(1).ToLong();
          }
        }
        // Without an e-mail row the merge still runs, with 0 as the member reference.
        const int32_t member = found ? GetMemberRef(individual, organisation) : 0;
        LoadMergeSql(group);
        const Text member_text = DecimalText(member);
        // Fields apply in list order to the text merged so far, so a key brought in by one field's
        // value is itself replaced if it comes later in the list.
        for (const auto& [identity, entry] : sql_list_) {
          const Text key = entry.key.ToText();
          // A field the text does not use costs no database lookup.
          if (!Contains(emailBody, key)) continue;
          // For member 42, "member_ref = [/MEM]" becomes "member_ref = 42".
          const Text statement = ReplaceAll(entry.item.ToText(), kMemberMarker, member_text);
          Text value = LookupValue(statement, {}).ToText();
          // The text "False" marks a statement that found nothing. Its key is still removed from
          // the text and the loop goes on, so emailBody ends up fully merged even when the empty
          // text is returned.
          if (value == u"False") {
            if (ReturnIfMergeValuesFalse.IsTrue()) merged = false;
            value.clear();
          }
          emailBody = ReplaceAll(emailBody, key, value);
        }
      },
      [&](const Error& e) {
        LastError = CodeForm(e);
        // Replacements made before the failure stay in emailBody, the caller's own text.
        merged = false;
      });
  return merged ? emailBody : Text();
}

}  // namespace quillon
