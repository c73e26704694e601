// What the person and organisation pages of the demo site share: the code lists their
// forms offer, an owner's main e-mail address and main numbers, and the way a posted
// number or date is read back. Reads and writes of e-mail rows are the site's own;
// numbers are stored through the library's InsertTelephoneNumber and
// UpdateTelephoneNumber, as a site's pages do.
//
// Thread safety: as Page (one request, one thread).
#pragma once

#include <optional>

#include "site/site.h"

namespace quillon::site {

// The owner of e-mail addresses and numbers: its column and reference.
struct Owner {
  const char* column;  // "individual_ref" or "organisation_ref"
  int32_t ref;
};

// The valid lookup references of a code list ("CTRY", "EMLT", ...) as "ref,ref,...";
// the empty text when it has none.
std::string CodeList(const Page& page, const char* type_code);
// The telephone types (TELT) that are faxes (code beginning FAX) or that are not.
std::string TelephoneTypes(const Page& page, bool fax);
// The first reference of a list, or 0.
int32_t FirstOf(const std::string& list);

struct StoredEmail {
  int32_t ref = 0;  // 0: the owner has no current e-mail address
  std::string address;
  int32_t type = 0;
};
StoredEmail MainEmail(const Page& page, Owner owner);
// Stores the posted address as the owner's main one: a change updates it, a first one
// is added, an emptied one is closed (valid_to now).
void StoreMainEmail(const Page& page, Owner owner, const std::string& address, int32_t type);

struct StoredNumber {
  int32_t ref = 0;  // 0: no such number
  int32_t type = 0;
  std::string std, number, extension, main;
};
// The owner's current main telephone (fax false) or fax number.
StoredNumber MainNumber(const Page& page, Owner owner, bool fax);
// A current number of the owner by reference (ref 0 when it is not the owner's).
StoredNumber NumberOf(const Page& page, Owner owner, int32_t telephone_ref);

// The dialling code and number a form posted under `id` + `suffix`: the two boxes as
// they are; one box as it stands when it still shows `stored` joined by a space, else
// split at its first space (a box without a space is the number alone).
struct PostedNumber {
  std::string std, number;
};
PostedNumber ReadPostedNumber(const Page& page, const std::string& id, const std::string& suffix,
                              const StoredNumber& stored);

// Stores a number of the owner through the library: UpdateTelephoneNumber for a
// stored one (ref > 0), InsertTelephoneNumber otherwise (valid from now). `main` "Y"
// makes it the owner's main number of its family. False when the insert failed.
bool StoreNumber(const Page& page, const Object& address, Owner owner, int32_t ref, int32_t type,
                 const PostedNumber& posted, const std::string& extension, const std::string& main);

// A stored date as the forms show it ("23-Sep-1961"); the empty text for none.
std::string DateForForm(const Value& stored);
// A posted date as the database stores it (ISO text), Null for the empty text, nothing
// when it is not a date.
std::optional<Value> DateFromForm(const std::string& posted);

// The check of a posted form before anything of it is stored: each problem is tied to
// the field (its posted name) it is about, one per field, the first found. The page
// shows them with Alert and stores nothing while there is one.
class FormCheck {
 public:
  explicit FormCheck(const Page& page) : page_(page) {}

  bool ok() const { return problems_.empty(); }
  void Problem(const std::string& field, const std::string& message);
  // The same, with what was typed, for a field the form cannot show it in again (a
  // number box the library fills from the database): as Keep.
  void Problem(const std::string& field, const std::string& message, const std::string& typed);
  // What was typed in a field the refused form cannot show again: the page puts it back
  // in the field as it is sent (a text box, a list or a set of radio buttons; see
  // fragment_finish.h).
  void Keep(const std::string& field, const std::string& typed);

  // `text` left blank: "Please enter `what`."
  bool Required(const std::string& field, const std::string& text, const std::string& what);
  // `text` longer than the column table.column (as information_schema.columns gives its
  // length): "`caption` is too long: at most N characters (M typed)."
  // `typed`, when given, is put back in the field (as for Problem).
  bool Fits(const std::string& field, const std::string& text, const char* table, const char* column,
            const std::string& caption, const std::string& typed = std::string());
  // A filled-in e-mail address the library's rule refuses (quillon.MailMerge CheckEmailAddress).
  bool Email(const std::string& field, const std::string& text, const std::string& caption);
  // A filled-in telephone number that is not digits with the usual separators (+, spaces,
  // brackets, hyphens, dots) and at least kTelephoneDigits digits.
  bool Telephone(const std::string& field, const std::string& text, const std::string& caption);
  // A filled-in NI number not of two letters, six digits and a letter A to D (spaces
  // anywhere between).
  bool NiNumber(const std::string& field, const std::string& text);
  // A date of birth: a date as the regional setting reads it, from 1900 and not in the
  // future; Null for the empty text, nothing (and a problem) otherwise.
  std::optional<Value> BirthDate(const std::string& field, const std::string& text);
  // A whole number of 0 or more; nothing (and a problem) otherwise. The empty text is 0.
  std::optional<int32_t> Count(const std::string& field, const std::string& text, const std::string& caption);

  // The problems as an alert listing each one; the page shows each beside its field
  // (fragment_finish.h) and the site's script moves the focus to the first.
  Markup Alert() const;

  static constexpr int kTelephoneDigits = 6;

 private:
  const Page& page_;
  List problems_, kept_;
  std::vector<std::string> fields_;
};

// The length limit of a text column (information_schema.columns, read once per table
// and database); 0 when the column has none.
int ColumnLimit(const Page& page, const char* table, const char* column);
// The number of characters of a UTF-8 text.
size_t CharacterCount(std::string_view text);

}  // namespace quillon::site
