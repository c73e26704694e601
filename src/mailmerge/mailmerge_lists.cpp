// The MailMerge object's session setters, its two lists, their loading for a merge
// group and the two option lists (merge fields, recipients).
#include <limits>
#include <memory>

#include "general/database.h"
#include "general/diagnostics.h"
#include "mailmerge/mailmerge.h"
#include "web/html.h"
#include "web/web_settings.h"

namespace quillon {

namespace {

const Text kMergeFieldsSql =
    u"SELECT m.merge_field, m.merge_description FROM web_mailmerge m INNER JOIN web_mailmerge_permission p ON "
    u"p.web_mailmerge_ref = m.web_mailmerge_ref AND p.web_mailmerge_group_ref = ? ORDER BY m.merge_description";

const Text kMergeStatementsSql =
    u"SELECT m.merge_field, m.merge_sql FROM web_mailmerge m INNER JOIN web_mailmerge_permission p ON "
    u"p.web_mailmerge_ref = m.web_mailmerge_ref AND p.web_mailmerge_group_ref = ? ORDER BY m.merge_description";

// The recipient list for `count` references. The row's text is put together here
// rather than in the statement, so one statement serves every backend (text
// concatenation is spelt differently on each). The sort key is lower-cased because an
// expression loses the columns' case-blind collation on the embedded database; the
// reference settles ties.
Text RecipientSql(size_t count) {
  Text markers;
  for (size_t i = 0; i < count; ++i) markers += i == 0 ? u"?" : u", ?";
  return u"SELECT o.company_name, i.forenames, i.surname, e.email_address FROM email e LEFT JOIN individual i ON "
         u"i.individual_ref = e.individual_ref LEFT JOIN organisation o ON o.organisation_ref = e.organisation_ref "
         u"WHERE e.email_ref IN (" +
         markers + u") ORDER BY lower(isNull(i.surname, o.company_name)), e.email_ref";
}

// One element of a reference list: a whole number, spaces around allowed. Anything
// else is a type mismatch; a number outside 32 bits an overflow.
int32_t ReferenceElement(const Text& element) {
  const Text text = Trim(element);
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) negative = text[at++] == u'-';
  if (at == text.size()) throw Error::TypeMismatch();
  int64_t value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < u'0' || text[at] > u'9') throw Error::TypeMismatch();
    value = value * 10 + (text[at] - u'0');
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) throw Error::Overflow();
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) throw Error::Overflow();
  return static_cast<int32_t>(value);
}

// A company name, forename or surname followed by a space; nothing for a NULL.
Text NamePart(const Variant& value) { return value.IsNull() ? Text() : value.ToText() + u" "; }

}  // namespace

void MailMerge::SysDebug(Boolean& bDebug) { Session().DebugMode = bDebug; }
void MailMerge::OnErrorOnly(Boolean& bErrOnly) { Session().ErrorOnlyMode = bErrOnly; }
void MailMerge::RemoteHostIP(Text& IPAddress) { Session().RemoteHostIP = IPAddress; }
void MailMerge::Connection(Text& connectionString) { Session().ConnectionString = connectionString; }
void MailMerge::TextID(int32_t& TxtID) { Session().TextID = TxtID; }

void MailMerge::addMergeField(Variant& Description, Variant& MergeField) { merge_list_.Add(MergeField, Description); }
void MailMerge::addSqlField(Variant& sql, Variant& MergeField) { sql_list_.Add(MergeField, sql); }
void MailMerge::ClearMergeList() { merge_list_.Clear(); }
void MailMerge::ClearSqlList() { sql_list_.Clear(); }

Text MailMerge::ReturnMergeOptionsList() {
  Text out;
  for (const auto& [identity, entry] : merge_list_) {
    const Text key = entry.key.ToText();
    // Keys and labels come from the merge definitions and the caller: both are encoded, so
    // a quote or a bracket in either stays text (an option's text holds no markup anyway).
    out += u"<option value=\"";
    AppendEncodedHtml(out, key);
    out += u"\">";
    AppendEncodedHtml(out, GetWebText(u"MailMerge", key, entry.item.ToText()));
    out += u"</option>";
  }
  return out;
}

void MailMerge::GetMergeFields(int32_t& group, Boolean& clear, Text& connectionString) {
  RunWithDebugTrap(
      [&] {
        if (clear.IsTrue()) {
          merge_list_.Clear();
          clearMergeObj = kTrue;
        }
        if (!clearMergeObj.IsTrue()) return;
        AdoptConnectionString(connectionString);
        ConnectionLease connection;
        std::unique_ptr<db::Cursor> rows = connection->Execute(kMergeFieldsSql, {Variant(group)});
        while (rows->Next()) merge_list_.Add(Variant(rows->Value(0).ToText()), Variant(rows->Value(1).ToText()));
      },
      [&](const Error& e) {
        LastError = CodeForm(e);
        LastSql = RenderSql(kMergeFieldsSql, {Variant(group)});
      });
}

void MailMerge::LoadMergeSql(int32_t group) {
  RunWithDebugTrap(
      [&] {
        if (!clearSqlMergeObj.IsTrue()) return;
        ConnectionLease connection;
        std::unique_ptr<db::Cursor> rows = connection->Execute(kMergeStatementsSql, {Variant(group)});
        while (rows->Next()) {
          const Variant key(rows->Value(0).ToText());
          if (sql_list_.Exists(key)) continue;  // a field already listed keeps its statement
          sql_list_.Add(key, Variant(rows->Value(1).ToText()));
        }
      },
      [&](const Error& e) {
        LastError = CodeForm(e);
        LastSql = RenderSql(kMergeStatementsSql, {Variant(group)});
      });
}

Text MailMerge::GetEmailAddresses(Text& emailRefs, Text& connectionString) {
  Text options;
  Text statement;
  Parameters refs;
  RunWithDebugTrap(
      [&] {
        merge_list_.Clear();
        if (emailRefs.size() < 2) {
          LastError = u"No email refs entered";
          return;
        }
        AdoptConnectionString(connectionString);
        const std::vector<Text> elements = Split(emailRefs, u",");
        statement = RecipientSql(elements.size());
        for (const Text& element : elements) refs.emplace_back(ReferenceElement(element));
        ConnectionLease connection;
        std::unique_ptr<db::Cursor> rows = connection->Execute(statement, refs);
        while (rows->Next()) {
          const Text line = NamePart(rows->Value(0)) + NamePart(rows->Value(1)) + NamePart(rows->Value(2)) + u"(" +
                            rows->Value(3).ToText() + u")";
          options += u"<option>" + EncodeHtml(line) + u"</option>";
        }
      },
      [&](const Error& e) {
        LastError = CodeForm(e);
        LastSql = RenderSql(statement, refs);
      });
  return options;
}

}  // namespace quillon
