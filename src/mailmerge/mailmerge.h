// MailMerge (quillon.MailMerge): the object behind the pages on which staff write
// e-mails to members.
//
// An e-mail text may hold merge fields: fixed texts (a field's key, such as
// [FIRSTNAME]) that are replaced, per recipient, by the value a stored statement
// computes for the recipient's member. The object keeps two lists of fields, both in
// insertion order with exact, kind-sensitive keys (see merge_list.h):
//   - the merge list (key -> description): the fields offered in the editor's option
//     list, loaded for a merge group by GetMergeFields;
//   - the SQL list (key -> statement): the fields BuildEmailText replaces, loaded for
//     a group from web_mailmerge (LoadMergeSql) or registered with addSqlField.
// A field's statement is the site's own data and runs as it stands; the only change
// made to it is that every "[/MEM]" becomes the member reference, as a decimal number.
// Every other value reaches a statement as a bound parameter.
//
// Everything else the object uses is the thread's SessionState, which the five setters
// write, and the database. LastSql and LastError follow the diagnostics trace
// (general/diagnostics.h): GetMergeFields, LoadMergeSql, GetEmailAddresses,
// GetEmailAddress and BuildEmailText have a debug trap; no method writes a success
// trace.
//
// Thread safety: one object is used by one thread at a time; objects on different
// threads are independent.
#pragma once

#include <cstdint>

#include "core/variant.h"
#include "mailmerge/merge_list.h"

namespace quillon {

class MailMerge : public Object {
 public:
  // Plain stored values: reading returns what was last written.
  Text LastSql;
  Text LastError;
  // True: every BuildEmailText loads its group's statements not yet in the SQL list.
  Boolean clearSqlMergeObj = kTrue;
  // True: GetMergeFields loads the merge list from the database.
  Boolean clearMergeObj = kTrue;

  // Session setters: each copies its argument into the thread's SessionState, unchecked.
  void SysDebug(Boolean& bDebug);
  void OnErrorOnly(Boolean& bErrOnly);
  void RemoteHostIP(Text& IPAddress);
  void Connection(Text& connectionString);
  void TextID(int32_t& TxtID);

  // --- The two lists (no trap: a key already present fails with error 457) --------
  void addMergeField(Variant& Description, Variant& MergeField);
  void addSqlField(Variant& sql, Variant& MergeField);
  void ClearMergeList();
  void ClearSqlList();
  // One <option value="key">label</option> per merge list entry, in order; the label
  // is the web text of area "MailMerge" for the key, defaulting to the description.
  // Neither is encoded here.
  Text ReturnMergeOptionsList();
  // Loads the merge list for a group (with `clear` True, emptied first and
  // clearMergeObj set True). Adds without looking: a field already listed fails.
  void GetMergeFields(int32_t& group, Boolean& clear, Text& connectionString);
  // One <option>text</option> per e-mail row of the comma-separated references: the
  // company name, forenames and surname (each followed by a space, when present) and
  // the address in brackets, encoded. Empties the merge list first.
  Text GetEmailAddresses(Text& emailRefs, Text& connectionString);

  // --- The e-mail merge -----------------------------------------------------------
  // The plain e-mail shape test of the address.
  Boolean CheckEmailAddress(Text& emailAddress);
  // The individual of the e-mail row; 0 when it has none or there is no such row.
  int32_t GetIndividualRef(int32_t& emailRef);
  // The e-mail row's address when it passes the shape test, else the empty text.
  Text GetEmailAddress(int32_t& emailRef);
  // Replaces, in `emailBody`, each key of the SQL list that it contains by the value
  // of the key's statement for the member of the e-mail row. Returns the merged text;
  // the empty text when ReturnIfMergeValuesFalse is True and a statement found
  // nothing (emailBody still holds the merged text), or when a trapped failure ended
  // the merge.
  Text BuildEmailText(Text& emailBody, int32_t& emailRef, int32_t& group, Boolean& ReturnIfMergeValuesFalse,
                      Text& connectionString);

  // --- Used by the merge; not on the page interface --------------------------------
  // Adds the group's statements whose keys the SQL list does not hold yet, when
  // clearSqlMergeObj is True. Its own trap: a failure leaves the list as far as it got.
  void LoadMergeSql(int32_t group);
  // The member of the individual when individualRef is above 0, else of the
  // organisation; 0 when none. Records its statement in LastSql.
  int32_t GetMemberRef(int32_t individualRef, int32_t organisationRef);

  const MergeList& merge_list() const { return merge_list_; }
  const MergeList& sql_list() const { return sql_list_; }

 private:
  MergeList merge_list_;
  MergeList sql_list_;
};

}  // namespace quillon
