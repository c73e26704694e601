// The address object's form builders: the lookup select list, the e-mail block and
// the postal-address form. Every row, cell, marker and hidden field comes from
// form_fragments.h, so the forms share one set of fragments.
//
// AddressDropDownList and BuildEmail run under the debug trap: with the thread's
// debug switch on, a failure is written to LastError (code form, then the query or
// parameter dump) and the call returns what it had built; on success, unless
// error-only mode is on, the dump alone is written. BuildAddress traps nothing: any
// failure ends the call and no text is returned.
#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

#include "address/address_forms.h"
#include "core/text_helpers.h"
#include "general/database.h"
#include "general/diagnostics.h"
#include "platform/db/connection_string.h"
#include "web/form_fragments.h"
#include "web/html.h"

namespace quillon {

using namespace std::string_view_literals;

namespace {

using namespace forms;

// --- The lookup select list ------------------------------------------------------------

// One element of a lookup reference list as the integer it is bound as: optional
// spaces around an optionally signed run of decimal digits that fits 32 bits.
int32_t LookupReference(TextView element, const Text& list) {
  const Text item = Trim(element);
  const bool negative = !item.empty() && item[0] == u'-';
  const size_t digits = !item.empty() && (negative || item[0] == u'+') ? 1 : 0;
  bool whole = digits < item.size();
  for (size_t k = digits; whole && k < item.size(); ++k) whole = item[k] >= u'0' && item[k] <= u'9';
  if (!whole) {
    if (Trim(list).empty()) throw Error(errors::kTypeMismatch, u"Type mismatch: the lookup reference list is empty");
    throw Error(errors::kTypeMismatch, u"Type mismatch: the lookup reference list \"" + list +
                                           u"\" holds an element that is not a whole number: \"" + Text(element) +
                                           u"\"");
  }
  constexpr int64_t kBeyond = int64_t{std::numeric_limits<int32_t>::max()} + 2;  // out of range either way
  int64_t value = 0;
  for (size_t k = digits; k < item.size(); ++k) value = std::min(kBeyond, value * 10 + (item[k] - u'0'));
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    throw Error(errors::kOverflow, u"Overflow: the lookup reference \"" + Text(element) + u"\" is out of range");
  }
  return static_cast<int32_t>(value);
}

// The code filter's LIKE pattern: the prefix taken literally, then "%". The pattern
// characters %, _ and [ (a character class on SQL Server) and the escape character
// itself are escaped with a backslash; `escaped` tells whether any was, so that the
// statement names the escape character only when the pattern needs it.
Text LiteralPrefixPattern(const Text& prefix, bool& escaped) {
  Text pattern;
  escaped = false;
  for (char16_t c : prefix) {
    if (c == u'%' || c == u'_' || c == u'[' || c == u'\\') {
      pattern.push_back(u'\\');
      escaped = true;
    }
    pattern.push_back(c);
  }
  pattern.push_back(u'%');
  return pattern;
}

// The lookup rows of `count` references, with the code filter when there is one,
// ordered by description. Parameters: the references in order, then the code pattern.
Text LookupListStatement(size_t count, bool filtered, bool keep_matching, bool escaped) {
  Text sql = u"SELECT lookup_ref, lookup_full_desc FROM lookup WHERE lookup_ref IN (";
  for (size_t i = 0; i < count; ++i) sql += i == 0 ? u"?" : u", ?";
  sql += u")"sv;
  if (filtered) {
    // A type without a code does not begin with the prefix: it stays when the prefix is
    // left out (NOT LIKE alone is NULL for it, which would drop it).
    sql += keep_matching ? u" AND lookup_code LIKE ?" : u" AND (lookup_code IS NULL OR lookup_code NOT LIKE ?";
    if (escaped) sql += u" ESCAPE '\\'"sv;
    if (!keep_matching) sql += u')';
  }
  sql += u" ORDER BY lookup_full_desc"sv;
  return sql;
}

// Room for a select list of a handful of options, reserved once it has its first.
constexpr size_t kListCapacity = 480;  // under 1 KB: a small-bin request, which leaves malloc's fast bins be

Text TrueFalse(const Boolean& b) { return b.IsTrue() ? u"True" : u"False"; }

// LastError's query dump: the statement with the values bound so far, the code
// filter and whether it keeps (True) or leaves out (False) the matching codes.
Text QueryDump(const Text& statement, const Parameters& parameters, const Text& contains, const Boolean& keep) {
  return u"Query:" + RenderSql(statement, parameters) + u"<br>Contains:" + contains + u"<br>Contains Bool:" +
         TrueFalse(keep);
}

// --- The address form ----------------------------------------------------------------

// Rows 1 to 9 of the address form, in emission order.
struct AddressField {
  int16_t bit;         // 0: always shown and always mandatory (address line 1)
  TextView opening;    // the entry input up to its value
  TextView label_key;  // label: GetWebText("General", label_key, label_default)
  TextView label_default;
  TextView validation_name;  // the item's name in the validation list
  TextView validation_key;   // the label key of the item's label (same default)
  TextView hidden_id;        // hidden shape H1 when the view bit is clear; empty: nothing
  // The display name: its input carries the display-name lock attribute, and its
  // hidden field no value, so that the amendment computes the name from the address
  // it is given instead of keeping one that no longer matches it.
  bool is_display_name;
};

constexpr AddressField kAddressFields[] = {
    {4,
     u"<input class=\"AnswerText\" type=\"text\" id=\"DisplayName\" name=\"DisplayName\" maxlength=40 size=40 "
     u"value=\"",
     u"Display Name", u"Display Name:", u"DisplayName", u"DisplayName", u"DisplayName", true},
    {8,
     u"<input class=\"AnswerText\" type=\"text\" id=\"Differentiator\" name=\"Differentiator\" maxlength=40 size=40 "
     u"value=\"",
     u"Differentiator", u"Differentiator:", u"Differentiator", u"Differentiator", u"Differentiator", false},
    {0, u"<input class=\"AnswerText\" type=\"text\" id=\"Add1\" name=\"Add1\" maxlength=40 size=40 value=\"",
     u"Address1", u"Address:", u"Add1", u"Address1", u"", false},
    {16, u"<input class=\"AnswerText\" type=\"text\" id=\"Add2\" name=\"Add2\" maxlength=40 size=40 value=\"",
     u"Address2", u"", u"Add2", u"Address2", u"Add2", false},
    {32, u"<input class=\"AnswerText\" type=\"text\" id=\"Add3\" name=\"Add3\" maxlength=40 size=40 value=\"",
     u"Address3", u"", u"Add3", u"Address3", u"Add3", false},
    {64, u"<input class=\"AnswerText\" type=\"text\" id=\"Town\" name=\"Town\" maxlength=40 size=40 value=\"", u"Town",
     u"Town", u"Town", u"Town", u"", false},
    {128, u"<input class=\"AnswerText\" type=\"text\" id=\"County\" name=\"County\" maxlength=40 size=40 value=\"",
     u"County", u"County", u"County", u"County", u"", false},
    {512, u"<input class=\"AnswerMoney\" type=\"text\" id=\"PostCode\" name=\"Postcode\" maxlength=15 size=40 value=\"",
     u"PostCode", u"PostCode", u"Postcode", u"PostCode", u"", false},
    {256, u"<input class=\"AnswerText\" type=\"text\" id=\"Country\" name=\"Country\" maxlength=40 size=40 value=\"",
     u"Country", u"Country", u"Country", u"Country", u"", false},
};

constexpr int16_t kCountryListBit = 1024;
constexpr int16_t kCommentsBit = 2048;

// The default country, and the valid countries by description (both constant).
constexpr char16_t kDefaultCountrySql[] =
    u"SELECT l.lookup_ref AS lr FROM lookup l, lookup_type lt WHERE l.lookup_type_ref = lt.lookup_type_ref AND "
    u"lt.lookup_type_code = 'CTRY' AND l.lookup_code = 'UK'";
constexpr char16_t kCountryListSql[] =
    u"SELECT isNull(l.lookup_full_desc, '') AS lfd, l.lookup_ref AS lr FROM lookup l, lookup_type lt WHERE "
    u"l.lookup_type_ref = lt.lookup_type_ref AND lt.lookup_type_code = 'CTRY' AND (l.valid_to is null OR l.valid_to "
    u"> getdate()) ORDER BY l.lookup_full_desc";

constexpr TextView kAddressLineMarkerCell = u"   <td class=\"Text\">*</td>";
constexpr TextView kCountrySelectOpen = u"     <select name=\"Cref\" id=\"Cref\" class=\"AnswerText\">";
constexpr TextView kCountrySelectClose = u"     </select>";
constexpr TextView kCommentsLabelCell = u"   <td class=\"Text\" valign=\"top\">";
constexpr TextView kCommentsArea = u"       <textarea rows=\"4\" class=\"AnswerText\" id=\"Comm\" name=\"Comm\">";
constexpr TextView kMainLocationIndent = u"     ";
constexpr TextView kMainLocationMarker = u"         ";  // nine spaces: the row is never mandatory
constexpr TextView kPafRowCell = u"   <td class=\"Text\" colspan=3>";
constexpr TextView kPafTextDefault =
    u"Please enter the house number into address line 1 and the postcode and click 'find address'.";
constexpr TextView kPafButtonDefault =
    u"<div align=center><input class=\"AnswerButton\" id=\"PafButton\" name=\"PafButton\" value=\"Find Address\" "
    u"type=\"Button\" onclick=\"javascript: openPafWindow(this);\"></div>";
constexpr TextView kPafInclude =
    u"<script src=\"../common/paf.js\" language=\"JavaScript\" type=\"text/javascript\"></script>\r\n";

// Row 10: the country select list, when the database has valid countries. Fills in
// the caller's country reference with the UK's when it is empty ("False" when there
// is no UK country). The connection and its rows are released on every path.
void AppendCountryList(Text& out, bool mandatory, Text& country_ref, ValidationList& validation) {
  if (country_ref.empty()) country_ref = LookupValue(kDefaultCountrySql, {}).ToText();
  ConnectionLease connection(LeaseUse::kRead);
  std::unique_ptr<db::Cursor> rows = connection->Execute(kCountryListSql, {});
  bool any = false;
  Text description;  // one buffer for every row's
  while (rows->Next()) {
    if (!any) {
      any = true;
      AppendRowOpen(out);
      AppendCell(out, Marker(mandatory));
      TextRange label;
      AppendLabelCell(out, LabelOf{u"Country", u"Country", kGeneralArea, &label});
      if (mandatory) validation.Add(u"Cref", label.In(out));
      out += kCellOpen;
      out += kCountrySelectOpen;
      if (!mandatory) {
        out += u"<option value=\"-1\">"sv;
        AppendLabel(out, u"NoCountryList", u"[Not Specified]");
        out += u"</option>"sv;
      }
    }
    rows->ReadText(0, description);
    const Text reference = DecimalText(rows->Value(1).ToLong());
    out += u"<option value=\""sv;
    out += reference;
    out += u'"';
    if (reference == country_ref) out += u" selected"sv;
    out += u'>';
    AppendLabel(out, reference, description, kLookupArea);
    out += u"</option>"sv;
    out += kCrLf;
  }
  if (!any) return;
  out += kCountrySelectClose;
  out += kCellClose;
  out += kCrLf;
  AppendRowClose(out);
}

void AppendPafScript(Text& out, const Text& prefix) {
  out += u"<script onerror=\"null\" language=\"JavaScript\">\r\n"sv;
  out += u"        prefix = '"sv;
  out += EscapeScriptString(prefix);  // the page's own field prefix, kept inside the string
  out += u"';\r\n"sv;
  out += u"\r\n"sv;
  out += u"       //get the form object\r\n"sv;
  out += u"        myForm=getFormName(prefix);\r\n"sv;
  out += u"\r\n"sv;
  out += u"        //prepare the address information\r\n"sv;
  out += u"        prepareAddressForPaf('', myForm);\r\n"sv;
  out += u"\r\n"sv;
  out += u"</script>\r\n"sv;
}

}  // namespace

Text address_forms::TypeList(address& owner, Text list, int32_t selected, TextView select_id, TextView left_out) {
  Text id(select_id);
  Boolean keep_matching = kFalse;
  Text prefix(left_out);
  Text no_connection_string;
  return owner.AddressDropDownList(list, selected, id, keep_matching, prefix, no_connection_string).ToText();
}

Variant address::AddressDropDownList(Text& AddressTypes, int32_t& DefaultID, Text& SelectID, Boolean& ContainsBoolean,
                                     Text& ContainsLookupType, Text& connectionString) {
  CallScope call;  // one connection and one snapshot for the whole form
  Text list;       // the select text as far as it is built
  bool started = false;
  Text statement;
  Parameters parameters;
  RunWithDebugTrap(
      [&] {
        AdoptConnectionString(connectionString);
        // The comma-separated elements (an empty list has one, empty).
        const TextView references = AddressTypes;
        const size_t count = 1 + static_cast<size_t>(std::count(references.begin(), references.end(), u','));
        const bool filtered = !ContainsLookupType.empty();
        bool escaped = false;
        const Text pattern = filtered ? LiteralPrefixPattern(ContainsLookupType, escaped) : Text();
        statement = LookupListStatement(count, filtered, ContainsBoolean.IsTrue(), escaped);
        parameters.reserve(count + 1);
        for (size_t start = 0;;) {
          const size_t comma = references.find(u',', start);
          parameters.emplace_back(LookupReference(references.substr(start, comma - start), AddressTypes));
          if (comma == TextView::npos) break;
          start = comma + 1;
        }
        if (filtered) parameters.emplace_back(pattern);
        {
          ConnectionLease connection(LeaseUse::kRead);
          std::unique_ptr<db::Cursor> rows = connection->Execute(statement, parameters);
          Text description;  // one buffer for every row's
          while (rows->Next()) {
            if (!started) {
              started = true;
              const Text id = EncodeHtml(SelectID);
              list.reserve(kListCapacity);
              list += u"<select class=\"AnswerText\" id=\""sv;
              list += id;
              list += u"\" name=\""sv;
              list += id;
              list += u"\">\r\n"sv;
            }
            // The option is added whole: a failure inside it leaves the list as it was.
            const size_t option_start = list.size();
            try {
              const int32_t reference = rows->Value(0).ToLong();
              const Text key = DecimalText(reference);
              list += u"\t<option value=\""sv;
              list += key;
              list += u'"';
              if (reference == DefaultID) list += u" selected"sv;
              list += u'>';
              // A lookup without a description is offered with an empty text.
              rows->ReadText(1, description);
              AppendLabel(list, key, description, kLookupArea);
              list += u"</option>\r\n"sv;
            } catch (...) {
              list.resize(option_start);
              throw;
            }
          }
        }
        if (started) list += u"</select>"sv;
        if (SuccessTraceOn()) LastError = QueryDump(statement, parameters, ContainsLookupType, ContainsBoolean);
      },
      [&](const Error& e) {
        LastError = CodeForm(e) + u"\r\n" + QueryDump(statement, parameters, ContainsLookupType, ContainsBoolean);
      });
  return started ? Variant(std::move(list)) : Variant();
}

Text address::BuildEmail(Text& sfEmail, Boolean& Main, Boolean& readOnly, int32_t& sfEmailType, Text& sfEmailTypeList,
                         Boolean& NoMain, Boolean& sfContainsBoolean, Text& sfContainsLookupType,
                         Text& connectionString) {
  CallScope call;  // one connection and one snapshot for the whole form
  Text out;
  auto dump = [&] {
    return u"sfEmail: " + sfEmail + u"\r\nMain: " + TrueFalse(Main) + u"\r\nReadOnly: " + TrueFalse(readOnly) +
           u"\r\nsfEmailType: " + DecimalText(sfEmailType) + u"\r\nsfEmailTypeList: " + sfEmailTypeList +
           u"\r\nNoMain: " + TrueFalse(NoMain) + u"\r\nsfContainsBoolean: " + TrueFalse(sfContainsBoolean) +
           u"\r\nsfContainsLookupType: " + sfContainsLookupType + u"\r\nConnectionString: " +
           db::WithoutPasswordValues(connectionString);
  };
  RunWithDebugTrap(
      [&] {
        AdoptConnectionString(connectionString);

        // The address row: two cells, the padlock before the label when read-only.
        const bool locked = readOnly.IsTrue();
        AppendRowOpen(out);
        out += kCellOpen;
        if (locked) {
          out += kPadlock;
          out += u' ';
        }
        out += Label(u"Email", u"Email:");
        out += kLabelSpacer;
        out += kCellClose;
        out += kCrLf;
        AppendCell(out, EntryInput(kEmailInput, sfEmail, LockAttribute(locked)));
        AppendRowClose(out, RowEnd::kFlush);

        // The type row, or the type as a hidden field.
        if (!sfEmailTypeList.empty() && sfEmailType > 0) {
          const Text label = Label(u"EmailType", u"Email Type");
          Text select_id = u"EmailType";
          Text no_connection_string;
          AppendLabelledRow(out, label,
                            AddressDropDownList(sfEmailTypeList, sfEmailType, select_id, sfContainsBoolean,
                                                sfContainsLookupType, no_connection_string)
                                .ToText());
        } else {
          AppendHiddenH2(out, u"EmailType", DecimalText(sfEmailType));
        }

        // The default-address row, or "not the default" as a hidden field.
        if (NoMain.IsTrue()) {
          out += u" <input type=\"hidden\" id=\"main\" name=\"main\" value=\"N\">\r\n"sv;
        } else {
          AppendRowOpen(out);
          AppendDefaultTick(out, u" ", Label(u"EmailDefault", u"Default Email:"), u"main", Main.IsTrue());
          out += kCellClose;
          out += kCrLf;
          AppendRowClose(out, RowEnd::kFlush);
        }

        if (SuccessTraceOn()) LastError = dump();
      },
      [&](const Error& e) { LastError = CodeForm(e) + u"\r\n" + dump(); });
  return out;
}

Variant address::BuildAddress(int16_t& detailsbitwise, int16_t& mandatorybitwise, Text& sfDisplayName,
                              Text& sfDifferentiator, Text& sfAdd1, Text& sfAdd2, Text& sfAdd3, Text& sfTown,
                              Text& sfCounty, Text& sfPostcode, Text& sfCountry, Text& sfCountryRef,
                              int32_t& sfDefaultAddrssType, Text& sfAddressTypeList, Text& sfMain, Boolean& sfShowMain,
                              Text& sfEntityType, int32_t& sfSysRef, int32_t& sfLocRef, Text& sfPafPrefix,
                              Text& sfComments, Text& connectionString) {
  CallScope call;  // one connection and one snapshot for the whole form
  // The two settings come from the connection in force before the argument's.
  const bool paf = SettingOn(u"globalEnablePaf");
  const TextView display_lock = SettingNumber(u"globalDisplayAsReadOnly") == 1 ? TextView() : u" ReadOnly";
  AdoptConnectionString(connectionString);

  Text out;
  out.reserve(forms::kFormCapacity);
  ValidationList validation;

  if (paf) {
    AppendRowOpen(out);
    out += kPafRowCell;
    out += kCrLf;
    AppendLabel(out, u"PAFText", kPafTextDefault);
    out += kCrLf;
    AppendLabel(out, u"PAFButton", kPafButtonDefault);
    out += kCrLf;
    out += kCellClose;
    out += kCrLf;
    AppendRowClose(out);
  }

  const Text* const values[] = {&sfDisplayName, &sfDifferentiator, &sfAdd1,     &sfAdd2,   &sfAdd3,
                                &sfTown,        &sfCounty,         &sfPostcode, &sfCountry};
  static_assert(std::size(values) == std::size(kAddressFields));
  for (size_t i = 0; i < std::size(kAddressFields); ++i) {
    const AddressField& field = kAddressFields[i];
    const Text& value = *values[i];
    const bool shown = field.bit == 0 || IsSet(detailsbitwise, field.bit);
    if (!shown) {
      if (!field.hidden_id.empty()) {
        AppendHiddenH1(out, field.hidden_id, field.is_display_name ? TextView() : TextView(value));
      }
      continue;
    }
    const bool mandatory = field.bit == 0 || IsSet(mandatorybitwise, field.bit);
    TextRange label;
    const LabelOf row_label{field.label_key, field.label_default, kGeneralArea, &label};
    const EntryOf entry{field.opening, value, field.is_display_name ? display_lock : TextView()};
    if (field.bit == 0) {
      AppendRowOpen(out);
      out += kAddressLineMarkerCell;
      out += kCrLf;
      AppendLabelCell(out, row_label);
      AppendCell(out, entry);
      AppendRowClose(out);
    } else {
      AppendFieldRow(out, Marker(mandatory), row_label, entry);
    }
    if (!mandatory) continue;
    // The item names the field by its label; most fields' item label is the row's own.
    if (field.validation_key == field.label_key) {
      validation.Add(field.validation_name, label.In(out));
    } else {
      validation.Add(field.validation_name, Label(field.validation_key, field.label_default));
    }
  }

  if (IsSet(detailsbitwise, kCountryListBit)) {
    AppendCountryList(out, IsSet(mandatorybitwise, kCountryListBit), sfCountryRef, validation);
  }

  if (!sfAddressTypeList.empty() && sfDefaultAddrssType > 0) {
    AppendRowOpen(out);
    AppendCell(out, kTypeRowMarker);
    AppendLabelCell(out, LabelOf{u"LocType", u"Location Type"});
    AppendCell(out, address_forms::TypeList(*this, sfAddressTypeList, sfDefaultAddrssType, u"LocType"));
    AppendRowClose(out);
  } else {
    AppendHiddenH2(out, u"LocType", DecimalText(sfDefaultAddrssType));
  }

  // Any value but False shows the row.
  if (sfShowMain.value != 0) {
    AppendRowOpen(out);
    AppendCell(out, kMainLocationMarker);
    AppendLabelCell(out, LabelOf{u"MainLocation", u"Main Location:"});
    out += kCellOpen;
    AppendMainTick(out, kMainLocationIndent, u"main_loc", u" class=\"AnswerCheckBox\"", UpperCase(sfMain) == u"Y");
    out += kCellClose;
    out += kCrLf;
    AppendRowClose(out);
  } else {
    out += kMainLocationIndent;
    AppendHiddenH1(out, u"main_loc", sfMain);
    out += kCrLf;
  }

  if (IsSet(detailsbitwise, kCommentsBit)) {
    const bool mandatory = IsSet(mandatorybitwise, kCommentsBit);
    AppendRowOpen(out);
    AppendCell(out, Marker(mandatory));
    out += kCommentsLabelCell;
    const TextRange label = AppendLabel(out, u"LocationComments", u"Comments:");
    if (mandatory) validation.Add(u"Comm", label.In(out));
    out += kLabelSpacer;
    out += kCellClose;
    out += kCrLf;
    out += kCellOpen;
    out += kCrLf;
    out += kCommentsArea;
    AppendEncodedHtml(out, sfComments);
    out += u"</textarea>"sv;
    out += kCrLf;
    out += kCellClose;
    out += kCrLf;
    AppendRowClose(out, RowEnd::kFlush);
  }

  AppendHiddenH2(out, u"EntityType", sfEntityType);
  AppendHiddenH2(out, u"SysRef", DecimalText(sfSysRef));
  AppendHiddenH2(out, u"LocRef", DecimalText(sfLocRef));
  AppendHiddenH2(out, u"AddValidate", validation.text());

  if (paf) {
    // The script file is included once per object; every form gets its own block.
    if (paf_script_pending_) {
      paf_script_pending_ = false;
      out += kPafInclude;
    }
    AppendPafScript(out, sfPafPrefix);
  }
  return Variant(std::move(out));
}

}  // namespace quillon
