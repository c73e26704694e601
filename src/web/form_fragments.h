// The pieces every form builder of the address object is made of: the fixed row and
// cell fragments, the three-cell field row, the markers, the two hidden-input shapes,
// labels, settings and the validation list.
//
// A form builder returns a run of table rows and hidden inputs (never the table or
// form element itself, which the page supplies). Line breaks are CR LF. Text is
// appended in order and never trimmed or re-indented afterwards, so each function
// here appends exactly its fragment to the text it is handed.
//
// Values a caller hands in are HTML-encoded where they land in a value attribute or
// a text area (the hidden-input and entry-input functions do it); labels are inserted
// exactly as GetWebText returns them, because a label may itself be markup.
//
// Builders append their literals as views (out += u"..."sv): appending a plain
// u"..." makes the compiler count its characters at run time, on every append.
//
// Thread safety: the functions are free of state; the label and setting lookups work
// on the calling thread's SessionState.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "core/text.h"

namespace quillon::forms {

// --- Fixed fragments ------------------------------------------------------------
// Room a form builder reserves for its text at the start: a whole form is a few
// thousand characters, so its text grows once or not at all instead of a dozen times.
inline constexpr size_t kFormCapacity = 4096;

inline constexpr TextView kCrLf = u"\r\n";
inline constexpr TextView kRowOpen = u"<tr>";                     // followed by CR LF
inline constexpr TextView kCellOpen = u"   <td class=\"Text\">";  // no line break
inline constexpr TextView kCellClose = u"   </td>";               // followed by CR LF
inline constexpr TextView kRowClose = u"  </tr>";                 // followed by CR LF
inline constexpr TextView kFlushRowClose = u"</tr>";              // followed by CR LF
inline constexpr TextView kLabelSpacer = u"&nbsp;&nbsp;";
inline constexpr TextView kBlankMarker = u"&nbsp;";
inline constexpr TextView kMandatoryMarker = u"*";
inline constexpr TextView kTypeRowMarker = u"         *";  // nine spaces, then the star
inline constexpr TextView kPadlock = u"<img src=\"../custom/padlock.gif\" border=0 title=\"Read Only\">";
inline constexpr TextView kTickImage = u"<img src=\"../custom/tickbox_on.gif\" border=0>";
// The lock attribute of a locked input, placed right after the value's closing quote.
inline constexpr TextView kLockAttribute = u" readonly";
// The e-mail box of the e-mail block and of the person, organisation and quick forms,
// up to its value.
inline constexpr TextView kEmailInput =
    u"<input class=\"AnswerText\" type=\"text\" id=\"Email\" name=\"Email\" maxlength=200 size=40 value=\"";

// The label area of every form label unless a form says otherwise, and the area of
// the labels of lookup options (keyed by the lookup reference).
inline constexpr TextView kGeneralArea = u"General";
inline constexpr TextView kLookupArea = u"Lookup";

// How a field row ends: the indented "  </tr>" or the flush "</tr>".
enum class RowEnd { kIndented, kFlush };

// --- What a cell holds ----------------------------------------------------------
// A label looked up and appended where the fragment places it (GetWebText(area, key,
// default_text)), instead of being read into a text of its own first. When `shown` is
// given, it is set to where the label landed in the form's text, so that a validation
// item naming the field by the same label can take it from there.
struct TextRange {
  size_t start = 0, size = 0;
  TextView In(const Text& text) const { return TextView(text).substr(start, size); }
};
struct LabelOf {
  TextView key;
  TextView default_text;
  TextView area = kGeneralArea;
  TextRange* shown = nullptr;
};
// An entry input appended where the fragment places it: see EntryInput.
struct EntryOf {
  TextView opening;
  TextView value;
  TextView lock = TextView();
};

// What a fragment places in a cell: a text as it stands, a label or an entry input.
// A label or entry is looked up and encoded when the fragment writes it, in the order
// the row is written. A piece refers to the texts it was made from, so it lives no
// longer than the call it is handed to.
class Piece {
 public:
  Piece(TextView text) : what_(text) {}
  Piece(const Text& text) : what_(TextView(text)) {}
  Piece(const char16_t* text) : what_(TextView(text)) {}
  Piece(const LabelOf& label) : what_(label) {}
  Piece(const EntryOf& entry) : what_(entry) {}

  void AppendTo(Text& out) const;

 private:
  std::variant<TextView, LabelOf, EntryOf> what_;
};

// --- Rows and cells -------------------------------------------------------------
// "<tr>" CR LF.
void AppendRowOpen(Text& out);
// "  </tr>" or "</tr>", then CR LF.
void AppendRowClose(Text& out, RowEnd end = RowEnd::kIndented);
// Cell open, the content, cell close and CR LF.
void AppendCell(Text& out, const Piece& content);
// The label cell: cell open, the label, the label spacer, cell close and CR LF.
void AppendLabelCell(Text& out, const Piece& label);
// The standard field row: row open; the marker cell; the label cell; the entry cell;
// the row end.
void AppendFieldRow(Text& out, TextView marker, const Piece& label, const Piece& entry, RowEnd end = RowEnd::kIndented);

// A row with every piece on a line of its own: row open, cell open, the marker, cell
// close, cell open, the label and spacer, cell close, cell open, the entry as given (it
// carries its own line break, or none), cell close and the row end, each followed by
// CR LF. The organisation form's type, status and head-count rows use the second cell
// style (the defaults); its parent row the ordinary cells and the indented row end.
inline constexpr TextView kStackedCellOpen = u"    <td class=\"Text\">";  // four leading spaces
inline constexpr TextView kStackedCellClose = u"    </td>";
void AppendStackedFieldRow(Text& out, TextView marker, const Piece& label, const Piece& entry,
                           TextView cell_open = kStackedCellOpen, TextView cell_close = kStackedCellClose,
                           RowEnd end = RowEnd::kFlush);
// A row of two cells: row open, the label cell, the entry cell, row close.
void AppendLabelledRow(Text& out, const Piece& label, const Piece& entry);

// --- Markers and locks ------------------------------------------------------------
// The marker cell's content: the padlock for a locked field, else the mandatory or
// the blank marker.
TextView Marker(bool mandatory, bool locked = false);
// " readonly" for a locked field, else the empty text.
TextView LockAttribute(bool locked);
// True when the mask selects the field with that bit (a shared set bit).
bool IsSet(int16_t mask, int16_t bit);

// --- Inputs -----------------------------------------------------------------------
// An entry input: `opening` (the input element up to and including `value="`), the
// encoded value, a double quote, the lock attribute and ">".
Text EntryInput(TextView opening, TextView value, TextView lock = TextView());
void AppendEntryInput(Text& out, TextView opening, TextView value, TextView lock = TextView());
// Hidden shape H1: <input type="hidden" id="X" name="X" value="encoded"> with no line
// break, so consecutive hidden fields run together.
void AppendHiddenH1(Text& out, TextView id, TextView value);
// Hidden shape H2: the same, then one space and CR LF.
void AppendHiddenH2(Text& out, TextView id, TextView value);
// The "main" tick of an entry cell, each line starting with `indent` and ending with
// CR LF: when ticked, the tick image and a hidden input `id` holding "Y" (so the
// choice is posted as it stands); otherwise a check box `id` with value "Y", never
// pre-ticked. `checkbox_attributes` go between type="checkbox" and the id.
void AppendMainTick(Text& out, TextView indent, TextView id, TextView checkbox_attributes, bool ticked);
// The first cells of a default-address or default-number row: `label_indent`, the
// left-aligned cell holding the label and the spacer, closed on the same line, CR LF;
// one space, the left-aligned cell opening, CR LF; then the tick `id`, indented by one
// space. The caller closes the cell and the row.
void AppendDefaultTick(Text& out, TextView label_indent, const Piece& label, TextView id, bool ticked);

// --- The telephone block -----------------------------------------------------------
// The entry cell of a telephone or fax row: a nested one-row table holding the number
// (one box for dialling code and number, or a box each), the extension label and box.
// Every box carries the same lock attribute.

// The ids and names of a block's boxes.
struct TelephoneIds {
  TextView number, std, extension;
};
inline constexpr TelephoneIds kTelephoneIds{u"Telephone", u"TelephoneStd", u"TelephoneExt"};
inline constexpr TelephoneIds kFaxIds{u"Fax", u"FaxStd", u"FaxExt"};

struct TelephoneBlock {
  TelephoneIds ids = kTelephoneIds;
  TextView suffix{};  // appended, as it is, to every id and name
  TextView std{}, number{}, extension{};
  TextView lock{};     // the lock attribute of every box
  bool split = false;  // a box for the dialling code and one for the number
  bool with_extension = true;
  // The stand-alone telephone form runs the single-box table into its cell: no line
  // break after the cell opens or after the table closes.
  bool table_on_own_lines = true;
};
// The cell: cell open, the nested table, cell close and CR LF.
void AppendTelephoneBlock(Text& out, const TelephoneBlock& block);

// --- Labels and settings ------------------------------------------------------------
// GetWebText(area, key, default): the caller's dictionary first, then the database.
Text Label(TextView key, TextView default_text, TextView area = kGeneralArea);
// The same label appended to `out`; where in `out` it landed.
TextRange AppendLabel(Text& out, TextView key, TextView default_text, TextView area = kGeneralArea);
// A Boolean site setting (kind 4): missing reads as off; only True counts as on.
bool SettingOn(TextView name);
// A 16-bit integer site setting (kind 1): missing reads as 0.
int16_t SettingNumber(TextView name);
// --- Validation list ------------------------------------------------------------------
// The mandatory fields a form shows, as "name,label|" items in emission order. The
// address form writes it (encoded) into the hidden field AddValidate; the amendment
// reads it back as sfValidator with Read, so both sides share one representation.
//
// An item is a field name, optionally followed by "," and the label to name it by in
// a message; "|" ends it. The label is everything after the item's first comma, so a
// comma in a label needs nothing. A "|" in a label is written twice, and the reader
// takes "||" inside a label for one "|" of it; labels without "|" are written as they
// stand, so ordinary lists are unchanged.
class ValidationList {
 public:
  struct Item {
    Text name;     // the field name, as written
    Text caption;  // the label, or the name when the item has none
  };

  void Add(TextView name, TextView label);
  const Text& text() const { return text_; }

  // The items of a list, in order (an empty list has none).
  static std::vector<Item> Read(TextView list);

 private:
  Text text_;
};

}  // namespace quillon::forms
