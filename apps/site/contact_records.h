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

}  // namespace quillon::site
