// The address object's telephone, person, organisation and quick-details forms.
//
// They are made of the fragments of web/form_fragments.h and share, written once
// here: the field openings and labels of the person fields, the e-mail and telephone
// rules that decide what an update may change, the number rows around the telephone
// block, and the type rows (a select list, or the type as a hidden field).
//
// None of them traps a failure: a database error or a setting that is not a number
// ends the call and no text is returned. They write no LastSql or LastError; of the
// caller's values only readOnly (person and organisation forms) and sSalutation (the
// person form) are written back.
#include <memory>
#include <optional>

#include "address/address.h"
#include "address/address_forms.h"
#include "core/text_helpers.h"
#include "general/database.h"
#include "web/form_fragments.h"
#include "web/html.h"

namespace quillon {

using namespace std::string_view_literals;

namespace {

using namespace forms;

// --- Person fields shared by the person and quick-details forms ----------------------

struct PersonField {
  TextView label_key, label_default;
  TextView opening;  // the input up to its value
};

constexpr PersonField kTitle{
    u"Title", u"Title:",
    u"<input class=\"AnswerYesNo\" type=\"text\" id=\"Title\" name=\"Title\" maxlength=40 size=4 value=\""};
constexpr PersonField kForename{
    u"Forename", u"Forename(s):",
    u"<input class=\"AnswerText\" type=\"text\" id=\"Forename\" name=\"Forename\" maxlength=40 size=40 value=\""};
constexpr PersonField kSurname{
    u"Surname", u"Surname:",
    u"<input class=\"AnswerText\" type=\"text\" id=\"Surname\" name=\"Surname\" maxlength=40 size=40 value=\""};
constexpr PersonField kHonours{
    u"Honours", u"Honours:",
    u"<input class=\"AnswerText\" type=\"text\" id=\"Honours\" name=\"Honours\" maxlength=40 size=40 value=\""};
constexpr PersonField kEmail{u"Email", u"Email:", kEmailInput};
constexpr PersonField kGender{u"Gender", u"Gender:", u""};  // its entry is the gender choice
// The person form and the quick form differ in these openings.
constexpr PersonField kUserSalutation{
    u"Salutation", u"Salutation:",
    u"<input class=\"AnswerText\" type=\"text\" id=\"Salutation\" name=\"Salutation\" maxlength=40 size=40 value=\""};
constexpr PersonField kGrabSalutation{
    u"Salutation", u"Salutation:",
    u"<input class=\"AnswerText\" type=\"text\" id=\"salutation\" name=\"salutation\" maxlength=40 size=40 value=\""};
constexpr PersonField kUserDob{
    u"DOB", u"Date Of Birth:",
    u"<input class=\"AnswerMoney\" type=\"text\" id=\"DOB\" name=\"DOB\" maxlength=11 size=11 value=\""};
constexpr PersonField kGrabDob{
    u"DOB", u"Date Of Birth:",
    u"<input class=\"AnswerMoney\" type=\"text\" id=\"DOB\" name=\"DOB\" maxlength=10 size=10 value=\""};
constexpr PersonField kUserNiNumber{
    u"NiNumber", u"NI Number:",
    u"<input class=\"AnswerText\" type=\"text\" id=\"NINumber\" name=\"NINumber\" maxlength=40 size=40 value=\""};
constexpr PersonField kGrabNiNumber{
    u"NiNumber", u"NI Number:",
    u"<input class=\"AnswerText\" type=\"text\" id=\"NINumber\" name=\"NINumber\" maxlength=10 size=10 value=\""};

constexpr TextView kGenderInput = u"<input class=\"AnswerCheckbox\" type=\"";

// The entry of a person field: the input with its encoded value and lock attribute,
// then `after` (the date mask label of the date of birth).
Text PersonEntry(const PersonField& field, TextView value, TextView lock, TextView after = TextView()) {
  Text entry = EntryInput(field.opening, value, lock);
  entry += after;
  return entry;
}

// The date of birth's entry: the box, one space and the mask label.
Text DobEntry(const PersonField& field, TextView value, TextView lock) {
  return PersonEntry(field, value, lock, u" " + Label(u"DOBMask", u"(dd-mmm-yyyy)"));
}

// A standard field row ending with the flush row close; the label is read before the
// entry is built, as the row is written.
template <typename EntryFn>
void AppendPersonRow(Text& out, TextView marker, const PersonField& field, EntryFn&& entry) {
  const Text label = Label(field.label_key, field.label_default);
  AppendFieldRow(out, marker, label, entry(), RowEnd::kFlush);
}

// The two radio buttons, the one whose value `gender` is exactly checked.
Text GenderChoice(const Text& gender) {
  Text entry;
  for (const char16_t* value : {u"M", u"F"}) {
    const bool male = value[0] == u'M';
    if (!male) entry += u"&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;"sv;
    entry += kGenderInput;
    entry += u"radio\" id=\"Gender\" name=\"Gender\" value=\""sv;
    entry += value;
    entry += u'"';
    if (gender == value) entry += u" checked"sv;
    entry += u"> "sv;
    entry += male ? Label(u"GenderMale", u"Male") : Label(u"GenderFemale", u"Female");
  }
  return entry;
}

// A locked gender: the label of the stored gender and the gender as a hidden input;
// nothing for a value other than exactly "M" or "F".
Text LockedGender(const Text& gender) {
  if (gender != u"M" && gender != u"F") return Text();
  Text entry = gender == u"M" ? Label(u"GenderMale", u"Male") : Label(u"GenderFemale", u"Female");
  entry += kGenderInput;
  entry += u"hidden\" id=\"Gender\" name=\"Gender\" value=\""sv;
  entry += gender;
  entry += u"\">"sv;
  return entry;
}

// --- What an update may change ---------------------------------------------------------

constexpr int16_t kCustomEmailBit = 256;
constexpr TextView kEmailLock = u" ReadOnly";

// `readOnly` as the forms read it: " ReadOnly" for "readonly" in any case with spaces
// around, else the empty text.
void RewriteReadOnly(Text& readOnly) {
  readOnly = LowerCase(Trim(readOnly)) == u"readonly" ? Text(kEmailLock) : Text();
}

// A new record shows everything; an update only what the site lets members change
// (the setting at 1) or what the page overrides. Any non-zero IsUpdate is an update.
bool UpdateMayChange(const Boolean& IsUpdate, TextView setting, const Boolean& Override) {
  return IsUpdate.value == 0 || SettingNumber(setting) == 1 || Override.IsTrue();
}

// The e-mail rule: as above with globalEmailUpd, except that a custom selection
// (sfCustom True) without the e-mail bit leaves the e-mail part out.
bool EmailPartShown(int16_t details, const Boolean& IsUpdate, const Boolean& Override, const Boolean& sfCustom) {
  if (sfCustom.IsTrue() && !IsSet(details, kCustomEmailBit)) return false;
  return UpdateMayChange(IsUpdate, u"globalEmailUpd", Override);
}

bool TelephonePartShown(const Boolean& IsUpdate, const Boolean& Override) {
  return UpdateMayChange(IsUpdate, u"globalTeleUpd", Override);
}

// Whether the number rows show a box for the dialling code and one for the number.
bool SplitNumberBoxes() { return SettingNumber(u"globalTelNoDisp") != 0; }

// --- Number and type rows -----------------------------------------------------------

// A number row's kind: the ids of its boxes, its label, and the id and label of the
// type row beneath it on the person and organisation forms.
struct NumberKind {
  TelephoneIds ids;
  TextView label_key, single_default, split_default;
  TextView type_id, type_default;
};
constexpr NumberKind kTelephoneKind{kTelephoneIds,      u"Telephone",     u"Telephone:",
                                    u"Tel STD/Number:", u"TelephoneType", u"Telephone Type"};
constexpr NumberKind kFaxKind{kFaxIds, u"Fax", u"Fax:", u"Fax STD/Number:", u"FaxType", u"Fax Type"};

// Row open, the marker cell (when there is a marker), the label cell, the telephone
// block and the flush row close.
void AppendNumberRow(Text& out, const NumberKind& kind, std::optional<TextView> marker, const TelephoneBlock& block) {
  AppendRowOpen(out);
  if (marker) AppendCell(out, *marker);
  AppendLabelCell(out, Label(kind.label_key, block.split ? kind.split_default : kind.single_default));
  AppendTelephoneBlock(out, block);
  AppendRowClose(out, RowEnd::kFlush);
}

// The type row under an e-mail or number row: the select list `id` (labelled by the
// key `id`) when there are types to offer and one is chosen, else the type as the
// hidden field `id`.
void AppendTypeRow(Text& out, address& owner, TextView marker, TextView id, TextView label_default, const Text& list,
                   int32_t type, TextView left_out = TextView()) {
  if (list.empty() || type <= 0) {
    AppendHiddenH2(out, id, DecimalText(type));
    return;
  }
  const Text label = Label(id, label_default);
  AppendFieldRow(out, marker, label, address_forms::TypeList(owner, list, type, id, left_out));
}

// A number row of `kind` (the block's ids are the kind's) and its type row beneath.
void AppendNumberAndTypeRows(Text& out, address& owner, const NumberKind& kind, std::optional<TextView> marker,
                             TelephoneBlock block, const Text& type_list, int32_t type) {
  block.ids = kind.ids;
  AppendNumberRow(out, kind, marker, block);
  AppendTypeRow(out, owner, kTypeRowMarker, kind.type_id, kind.type_default, type_list, type);
}

constexpr TextView kEmailTypeMarker = u"   *";  // three spaces, then the star
constexpr TextView kWebAddressCodes = u"WWW";   // e-mail types of web addresses

// --- The stand-alone telephone form -----------------------------------------------------

// A number's dialling code, number, extension and main flag.
struct NumberParts {
  Text std, number, extension, main;
};

// The four parts as the stored row joins them ("std|number|extension|main", NULL as
// empty, spaces around the whole removed) and splits them again at every "|", so a
// "|" inside a value shifts the later parts. A reference without a row is Subscript
// out of range.
NumberParts StoredNumber(int32_t telephone_ref) {
  Text joined;
  {
    ConnectionLease connection(LeaseUse::kRead);
    std::unique_ptr<db::Cursor> rows =
        connection->Execute(u"SELECT std_code, number, extension, main_number FROM telephone WHERE telephone_ref = ?",
                            {Variant(telephone_ref)});
    if (!rows->Next()) {
      throw Error(errors::kSubscriptOutOfRange,
                  u"Subscript out of range: there is no telephone number " + DecimalText(telephone_ref));
    }
    for (int column = 0; column < 4; ++column) {
      const Variant value = rows->Value(column);
      if (column > 0) joined += u'|';
      if (!value.IsNull()) joined += value.ToText();
    }
  }
  const std::vector<Text> parts = Split(Trim(joined), u"|");
  return {parts[0], parts[1], parts[2], parts[3]};
}

// A fax block when the type's lookup code begins with FAX in any case.
bool IsFaxType(const Text& statement, int32_t reference) {
  const Variant code = LookupValue(statement, {Variant(reference)});
  return !IsNotFound(code) && UpperCase(code.ToText().substr(0, 3)) == u"FAX";
}

}  // namespace

Variant address::BuildTelephone(int32_t& TelephoneRef, Boolean& IsNew, int32_t& AddType, Text& IsMain,
                                Text& sfEmailTypeList, Text& connectionString, Text& HTMLNameDifferentiator,
                                Boolean& mainTurnOffTickBoxOption) {
  CallScope call;  // one connection and one snapshot for the whole form
  AdoptConnectionString(connectionString);
  const bool is_new = IsNew.IsTrue();
  bool fax = false;
  NumberParts parts;
  if (is_new) {
    fax = IsFaxType(u"SELECT lookup_code FROM lookup WHERE lookup_ref = ?", AddType);
    parts.main = Split(IsMain, u"|")[0];  // a "|" in the flag cuts it short
  } else {
    fax = IsFaxType(
        u"SELECT lookup_code FROM lookup WHERE lookup_ref = (SELECT type FROM telephone WHERE telephone_ref = ?)",
        TelephoneRef);
    parts = StoredNumber(TelephoneRef);
  }
  const TextView suffix = HTMLNameDifferentiator;

  Text out = u"<table>\r\n";
  TelephoneBlock block{.suffix = suffix,
                       .std = parts.std,
                       .number = parts.number,
                       .extension = parts.extension,
                       .split = SplitNumberBoxes(),
                       .table_on_own_lines = false};
  // The kind changes only the label; the boxes keep the telephone ids.
  AppendNumberRow(out, fax ? kFaxKind : kTelephoneKind, std::nullopt, block);

  const Text type = DecimalText(AddType);
  if (mainTurnOffTickBoxOption.value != 0) {
    // Every block of a page posts its own fields: the number as the default one.
    AppendHiddenH1(out, u"main" + Text(suffix), u"Y");
    out += kCrLf;
    AppendHiddenH2(out, u"TelType" + Text(suffix), type);
  } else {
    AppendRowOpen(out);
    AppendDefaultTick(out, u"", Label(u"TelephoneDefault", u"Default Number:"), u"main", UpperCase(parts.main) == u"Y");
    out += u" </td>\r\n"sv;
    if (!sfEmailTypeList.empty() && AddType > 0) {
      // The type row opens inside the default-number row, as the form always had it.
      const Text label = Label(u"PhoneType", u"Telephone Type");
      AppendLabelledRow(out, label, address_forms::TypeList(*this, sfEmailTypeList, AddType, u"TelType"));
    } else {
      AppendHiddenH2(out, u"TelType", type);
    }
    AppendRowClose(out, RowEnd::kFlush);
  }
  out += u"</table>\r\n"sv;
  return Variant(std::move(out));
}

Variant address::BuildUser(int16_t& detailsbitwise, int16_t& mandatorybitwise, Boolean& IsUpdate, Text& readOnly,
                           Text& sfTitle, Text& sfForename, Text& sfSurname, Text& sfDOB, Text& sfGender, Text& sfEmail,
                           Text& sfTelSTD, Text& sfTelNo, Text& sfTelExt, Text& sfFaxSTD, Text& sfFaxNo, Text& sfFaxExt,
                           int16_t& readonlybitwise, Boolean& Override, int32_t& sfEmailType, Text& sfEmailTypeList,
                           int32_t& sfTelephoneType, Text& sfTelephoneTypeList, int32_t& sfFaxType, Text& sfFaxTypeList,
                           Text& sfNINumber, Boolean& sfCustom, Text& connectionString, Text& sSalutation,
                           Text& sHonours, int16_t& iAlternateMandBitwise, int16_t& iAlternateViewBitwise,
                           int16_t& iAlternateROBitwise) {
  CallScope call;  // one connection and one snapshot for the whole form
  RewriteReadOnly(readOnly);
  AdoptConnectionString(connectionString);
  Text out;
  out.reserve(forms::kFormCapacity);

  // A field is locked when it has a value and its read-only bit is set.
  auto locked = [](const Text& test, int16_t read_only_mask, int16_t bit) {
    return !test.empty() && IsSet(read_only_mask, bit);
  };
  // Rows 1 to 7 and 10: shown by their view bit, marked and locked by their bits.
  auto field = [&](int16_t view, int16_t mandatory, int16_t read_only, int16_t bit, const PersonField& f,
                   const Text& test, const Text& value) {
    if (!IsSet(view, bit)) return;
    const bool lock = locked(test, read_only, bit);
    AppendPersonRow(out, Marker(IsSet(mandatory, bit), lock), f,
                    [&] { return PersonEntry(f, value, LockAttribute(lock)); });
  };

  field(detailsbitwise, mandatorybitwise, readonlybitwise, 2, kTitle, sfTitle, sfTitle);
  field(detailsbitwise, mandatorybitwise, readonlybitwise, 4, kForename, sfForename, sfForename);
  {
    const bool lock = locked(sfSurname, readonlybitwise, 128);  // always shown, always mandatory
    AppendPersonRow(out, Marker(true, lock), kSurname,
                    [&] { return PersonEntry(kSurname, sfSurname, LockAttribute(lock)); });
  }
  if (IsSet(iAlternateViewBitwise, 1024) && sSalutation.empty()) {
    Text initials = GetInitials(sfForename);
    Text no_connection_string;
    sSalutation =
        EscapeSql(GetSalutationName(sfTitle, sfSurname, sfForename, sHonours, initials, no_connection_string));
  }
  field(iAlternateViewBitwise, iAlternateMandBitwise, iAlternateROBitwise, 1024, kUserSalutation, sfForename,
        sSalutation);
  field(iAlternateViewBitwise, iAlternateMandBitwise, iAlternateROBitwise, 2048, kHonours, sfForename, sHonours);
  if (IsSet(detailsbitwise, 64)) {
    const bool lock = locked(sfDOB, readonlybitwise, 64);
    AppendPersonRow(out, Marker(IsSet(mandatorybitwise, 64), lock), kUserDob,
                    [&] { return DobEntry(kUserDob, sfDOB, LockAttribute(lock)); });
  }
  if (IsSet(detailsbitwise, 8)) {
    const bool lock = locked(sfGender, readonlybitwise, 8);
    AppendPersonRow(out, Marker(IsSet(mandatorybitwise, 8), lock), kGender,
                    [&] { return lock ? LockedGender(sfGender) : GenderChoice(sfGender); });
  }

  if (EmailPartShown(detailsbitwise, IsUpdate, Override, sfCustom)) {
    const bool lock = locked(sfEmail, readonlybitwise, 256);
    if (lock) readOnly = kEmailLock;  // the e-mail box always carries readOnly
    const Text marker = lock ? Text(kPadlock) : Text(u"   ") + Text(Marker(IsSet(mandatorybitwise, 256)));
    AppendPersonRow(out, marker, kEmail, [&] { return PersonEntry(kEmail, sfEmail, readOnly); });
    AppendTypeRow(out, *this, kEmailTypeMarker, u"EmailType", u"Email Type", sfEmailTypeList, sfEmailType,
                  kWebAddressCodes);
  }

  field(detailsbitwise, mandatorybitwise, readonlybitwise, 512, kUserNiNumber, sfNINumber, sfNINumber);

  if (TelephonePartShown(IsUpdate, Override)) {
    bool split = SplitNumberBoxes();
    if (IsSet(detailsbitwise, 16)) {
      const bool lock = locked(sfTelNo, readonlybitwise, 16);
      AppendNumberAndTypeRows(
          out, *this, kTelephoneKind, Marker(IsSet(mandatorybitwise, 16), lock),
          {.std = sfTelSTD, .number = sfTelNo, .extension = sfTelExt, .lock = LockAttribute(lock), .split = split},
          sfTelephoneTypeList, sfTelephoneType);
    }
    split = SplitNumberBoxes();
    if (IsSet(detailsbitwise, 32)) {
      const bool lock = locked(sfFaxNo, readonlybitwise, 32);
      AppendNumberAndTypeRows(
          out, *this, kFaxKind, Marker(IsSet(mandatorybitwise, 32), lock),
          {.std = sfFaxSTD, .number = sfFaxNo, .extension = sfFaxExt, .lock = LockAttribute(lock), .split = split},
          sfFaxTypeList, sfFaxType);
    }
  }
  return Variant(std::move(out));
}

Variant address::BuildCompany(int16_t& detailsbitwise, int16_t& mandatorybitwise, Boolean& IsUpdate, Text& readOnly,
                              Text& sfCompanyName, Text& sfEmail, Text& sfTelSTD, Text& sfTelNo, Text& sfTelExt,
                              Text& sfFaxSTD, Text& sfFaxNo, Text& sfFaxExt, int16_t& readonlybitwise,
                              Boolean& Override, int32_t& sfEmailType, Text& sfEmailTypeList, int32_t& sfTelephoneType,
                              Text& sfTelephoneTypeList, int32_t& sfFaxType, Text& sfFaxTypeList, Boolean& sfCustom,
                              Text& sfParentName, int32_t& ParentRef, Text& sfOrgType, Text& sfOrgTypeList,
                              int32_t& sfOrgTypeRef, Text& sfOrgSts, Text& sfOrgStsList, int32_t& sfOrgStsRef,
                              Text& connectionString, int32_t& showParent, int32_t& iHeadCount) {
  CallScope call;  // one connection and one snapshot for the whole form
  RewriteReadOnly(readOnly);
  AdoptConnectionString(connectionString);
  Text out;
  out.reserve(forms::kFormCapacity);

  // This form locks a field whose read-only bit is set, unless the field is mandatory
  // and still empty: an optional field is locked even when empty.
  auto locked = [&](int16_t bit, const Text& value) {
    return IsSet(readonlybitwise, bit) && !(IsSet(mandatorybitwise, bit) && value.empty());
  };

  {
    const bool lock = locked(128, sfCompanyName);
    const Text label = Label(u"CompanyNameLabel", u"Company/Organisation Name:", u"Update");
    AppendFieldRow(out, Marker(true, lock), label,
                   EntryInput(u"<input class=\"AnswerText\" type=\"text\" id=\"CompanyName\" name=\"CompanyName\" "
                              u"maxlength=40 size=40 value=\"",
                              sfCompanyName, LockAttribute(lock)),
                   RowEnd::kFlush);
  }

  if (EmailPartShown(detailsbitwise, IsUpdate, Override, sfCustom)) {
    const bool lock = locked(256, sfEmail);
    if (lock) readOnly = kEmailLock;
    AppendPersonRow(out, Marker(IsSet(mandatorybitwise, 256), lock), kEmail,
                    [&] { return PersonEntry(kEmail, sfEmail, readOnly); });
    AppendTypeRow(out, *this, kTypeRowMarker, u"EmailType", u"Email Type", sfEmailTypeList, sfEmailType);
  }

  if (TelephonePartShown(IsUpdate, Override)) {
    if (IsSet(detailsbitwise, 16)) {
      const bool lock = locked(16, sfTelNo);
      AppendNumberAndTypeRows(out, *this, kTelephoneKind, Marker(IsSet(mandatorybitwise, 16), lock),
                              {.std = sfTelSTD,
                               .number = sfTelNo,
                               .extension = sfTelExt,
                               .lock = LockAttribute(lock),
                               .split = SplitNumberBoxes(),
                               .with_extension = !IsSet(detailsbitwise, 512)},
                              sfTelephoneTypeList, sfTelephoneType);
    }
    if (IsSet(detailsbitwise, 32)) {
      const bool lock = locked(32, sfFaxNo);
      AppendNumberAndTypeRows(out, *this, kFaxKind, Marker(IsSet(mandatorybitwise, 32), lock),
                              {.std = sfFaxSTD,
                               .number = sfFaxNo,
                               .extension = sfFaxExt,
                               .lock = LockAttribute(lock),
                               .split = SplitNumberBoxes(),
                               .with_extension = !IsSet(detailsbitwise, 8)},
                              sfFaxTypeList, sfFaxType);
    }
  }

  // The parent is shown, never edited; its reference always travels with the form.
  if (IsSet(detailsbitwise, 64) && showParent == 1) {
    const Text label = Label(u"OrgParentTitle", u"Parent");
    AppendStackedFieldRow(out, u"   " + Text(kPadlock), label,
                          u"   <input type=\"text\" readonly class=\"AnswerText\" id=parent name=parent value=\"" +
                              EncodeHtml(sfParentName) + u"\">\r\n",
                          kCellOpen, kCellClose, RowEnd::kIndented);
  }
  out += u"   <input type=\"hidden\" id=\"parentref\" name=\"parentref\" value=\""sv;
  out += DecimalText(ParentRef);
  out += u"\">\r\n"sv;

  // Type, status and head count: the second cell style, each with its own lock test.
  const Text padlock = u"        " + Text(kPadlock);
  auto marker = [&](bool lock, int16_t mandatory_bit) {
    return lock ? padlock : Text(Marker(IsSet(mandatorybitwise, mandatory_bit)));
  };
  if (IsSet(detailsbitwise, 2)) {
    const bool lock = sfOrgTypeList.empty() || IsSet(readonlybitwise, 2);
    const Text label = Label(u"OrgTypeTitle", u"Type");
    const Text entry = lock ? u"<input type=\"text\" class=\"AnswerText\" readonly id=otype name=otype" + readOnly +
                                  u" value=\"" + EncodeHtml(sfOrgType) + u"\">\r\n"
                            : address_forms::TypeList(*this, sfOrgTypeList, sfOrgTypeRef, u"OrgType");
    AppendStackedFieldRow(out, marker(lock, 2), label, entry);
  }
  if (IsSet(detailsbitwise, 2048)) {
    const bool lock = sfOrgStsList.empty() || IsSet(readonlybitwise, 4);
    const Text label = Label(u"OrgStatusTitle", u"Status");
    const Text entry = lock ? u"<input type=\"text\" class=\"AnswerText\" readonly id=osts name=osts value=\"" +
                                  EncodeHtml(sfOrgSts) + u"\">\r\n"
                            : address_forms::TypeList(*this, sfOrgStsList, sfOrgStsRef, u"OrgStatus");
    AppendStackedFieldRow(out, marker(lock, 4), label, entry);
  }
  if (IsSet(detailsbitwise, 4096)) {
    // Locked unless the read-only bit 1024 opens it.
    const bool lock = !IsSet(readonlybitwise, 1024);
    const Text label = Label(u"OrgHeadCount", u"Head Count");
    AppendStackedFieldRow(out, marker(lock, 64), label,
                          u"<input type=\"text\" class=\"AnswerText\" id=oHeadCount " + Text(LockAttribute(lock)) +
                              u" name=oHeadCount value=\"" + EncodeHtml(DecimalText(iHeadCount)) + u"\">\r\n");
  }
  return Variant(std::move(out));
}

Variant address::BuildGrabDetails(int16_t& detailsbitwise, int16_t& emptybitwise, Text& sfTitle, Text& sfForename,
                                  Text& sfSurname, Text& sfDOB, Text& sfGender, Text& sfEmail, Text& sfTelSTD,
                                  Text& sfTelNo, Text& sfTelExt, Text& sfFaxSTD, Text& sfFaxNo, Text& sfFaxExt,
                                  Text& sfNINumber, int32_t& sfEmailType, Text& sfEmailTypeList,
                                  int32_t& sfTelephoneType, Text& sfTelephoneTypeList, int32_t& sfFaxType,
                                  Text& sfFaxTypeList, Text& connectionString, Text& sfSalutation, Text& sfHonours,
                                  int16_t& detailsbitwise1, int16_t& emptybitwise1) {
  CallScope call;  // one connection and one snapshot for the whole form
  AdoptConnectionString(connectionString);
  Text out;
  out.reserve(forms::kFormCapacity);

  // A field is shown when its view bit is set and, if its only-when-missing bit is set
  // too, its stored value is missing: empty, or "FALSE" in any case ("FALSE" exactly
  // for the fax number).
  auto shown = [](int16_t view, int16_t only_missing, int16_t bit, const Text& value, bool exact_false = false) {
    if (!IsSet(view, bit)) return false;
    if (!IsSet(only_missing, bit)) return true;
    return value.empty() || (exact_false ? value == u"FALSE" : EqualsIgnoreCase(value, u"FALSE"));
  };
  // Every row shown is mandatory and none is locked.
  auto row = [&](const PersonField& field, auto&& entry) { AppendPersonRow(out, kTypeRowMarker, field, entry); };
  auto text_row = [&](int16_t view, int16_t only_missing, int16_t bit, const PersonField& field, const Text& value) {
    if (shown(view, only_missing, bit, value)) row(field, [&] { return PersonEntry(field, value, TextView()); });
  };

  text_row(detailsbitwise, emptybitwise, 2, kTitle, sfTitle);
  text_row(detailsbitwise, emptybitwise, 4, kForename, sfForename);
  text_row(detailsbitwise, emptybitwise, 256, kSurname, sfSurname);
  text_row(detailsbitwise1, emptybitwise1, 2, kGrabSalutation, sfSalutation);
  text_row(detailsbitwise1, emptybitwise1, 4, kHonours, sfHonours);
  if (shown(detailsbitwise, emptybitwise, 64, sfDOB)) row(kGrabDob, [&] { return DobEntry(kGrabDob, sfDOB, {}); });
  if (shown(detailsbitwise, emptybitwise, 8, sfGender)) {
    row(kGender, [&] { return GenderChoice(sfGender); });
  }
  if (shown(detailsbitwise, emptybitwise, 128, sfEmail)) {
    row(kEmail, [&] { return PersonEntry(kEmail, sfEmail, TextView()); });
    AppendTypeRow(out, *this, kEmailTypeMarker, u"EmailType", u"Email Type", sfEmailTypeList, sfEmailType,
                  kWebAddressCodes);
  }
  text_row(detailsbitwise, emptybitwise, 2048, kGrabNiNumber, sfNINumber);
  if (shown(detailsbitwise, emptybitwise, 16, sfTelNo)) {
    AppendNumberAndTypeRows(out, *this, kTelephoneKind, kTypeRowMarker,
                            {.std = sfTelSTD, .number = sfTelNo, .extension = sfTelExt, .split = SplitNumberBoxes()},
                            sfTelephoneTypeList, sfTelephoneType);
  }
  if (shown(detailsbitwise, emptybitwise, 32, sfFaxNo, true)) {
    AppendNumberAndTypeRows(out, *this, kFaxKind, kTypeRowMarker,
                            {.std = sfFaxSTD, .number = sfFaxNo, .extension = sfFaxExt, .split = SplitNumberBoxes()},
                            sfFaxTypeList, sfFaxType);
  }
  return out.empty() ? Variant() : Variant(std::move(out));
}

}  // namespace quillon
