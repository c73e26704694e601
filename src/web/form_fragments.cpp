/*
 * Builds the HTML of form rows by appending to a text the caller owns, and writes and parses the
 * list of mandatory fields. The row functions call the cell functions, and each cell lets its
 * Piece write itself into the same text, so the order of calls is the order of the markup. Values
 * bound for an input's value attribute go through AppendEncodedHtml; ids, markers, labels and
 * opening markup are appended as given. Only a ValidationList keeps anything between calls, while
 * labels and settings are looked up through the calling thread's session.
 */
#include "web/form_fragments.h"

#include "core/text_helpers.h"
#include "general/session_state.h"
#include "web/html.h"
#include "web/web_settings.h"

namespace quillon::forms {

using namespace std::string_view_literals;

namespace {

// The fixed fragments together with what always follows them, appended in one step.
constexpr TextView kRowOpenLine = u"<tr>\r\n";                         // kRowOpen, CR LF
// Each of these literals repeats header fragments by hand, so a change to kRowClose, kCellClose or
// kLabelSpacer must be made here too. Otherwise the rows built from these lines and the blocks
// that use the header's pieces directly would differ.
constexpr TextView kRowCloseLine = u"  </tr>\r\n";                     // kRowClose, CR LF
constexpr TextView kFlushRowCloseLine = u"</tr>\r\n";                  // kFlushRowClose, CR LF
constexpr TextView kCellCloseLine = u"   </td>\r\n";                   // kCellClose, CR LF
constexpr TextView kLabelCellCloseLine = u"&nbsp;&nbsp;   </td>\r\n";  // kLabelSpacer, kCellClose, CR LF

// Stops after the encoded value with the attribute's quote still open; the caller must append the
// closing quote and bracket, as the H1 and H2 functions do.
void AppendHiddenOpening(Text& out, TextView id, TextView value) {
  out += u"<input type=\"hidden\" id=\""sv;
  out += id;
  out += u"\" name=\""sv;
  out += id;
  out += u"\" value=\""sv;
  AppendEncodedHtml(out, value);
}

// One box of the telephone block: its cell, the input and CR LF.
void AppendTelephoneBox(Text& out, TextView align, TextView input_class, TextView id, TextView suffix,
                        TextView max_length, TextView value, TextView lock) {
  out += u"                <td class=\"Text\" align="sv;
  out += align;
  out += u"><input class=\""sv;
  out += input_class;
  out += u"\" type=\"text\" id=\""sv;
  out += id;
  out += suffix;
  out += u"\" name=\""sv;
  out += id;
  out += suffix;
  out += u"\" maxlength="sv;
  // Written without quotes, like the align value above, so the argument must be a single word or
  // number with no space in it.
  out += max_length;
  out += u" size=40  value=\""sv;
  AppendEncodedHtml(out, value);
  out += u'"';
  out += lock;
  out += u"></td>"sv;
  out += kCrLf;
}

}  // namespace

void Piece::AppendTo(Text& out) const {
  if (const auto* text = std::get_if<TextView>(&what_)) {
    out += *text;
  } else if (const auto* entry = std::get_if<EntryOf>(&what_)) {
    AppendEntryInput(out, entry->opening, entry->value, entry->lock);
  } else {
    // The only alternative left is LabelOf, so this get cannot throw. A new kind of piece needs
    // its own branch before it.
    const LabelOf& label = std::get<LabelOf>(what_);
    const TextRange shown = AppendLabel(out, label.key, label.default_text, label.area);
    // An offset and a length rather than a view, so the range still holds when later appends make
    // the text reallocate.
    if (label.shown != nullptr) *label.shown = shown;
  }
}

void AppendRowOpen(Text& out) { out += kRowOpenLine; }

void AppendRowClose(Text& out, RowEnd end) { out += end == RowEnd::kFlush ? kFlushRowCloseLine : kRowCloseLine; }

void AppendCell(Text& out, const Piece& content) {
  out += kCellOpen;
  content.AppendTo(out);
  out += kCellCloseLine;
}

void AppendLabelCell(Text& out, const Piece& label) {
  out += kCellOpen;
  label.AppendTo(out);
  out += kLabelCellCloseLine;
}

void AppendFieldRow(Text& out, TextView marker, const Piece& label, const Piece& entry, RowEnd end) {
  AppendRowOpen(out);
  AppendCell(out, marker);
  AppendLabelCell(out, label);
  AppendCell(out, entry);
  AppendRowClose(out, end);
}

void AppendStackedFieldRow(Text& out, TextView marker, const Piece& label, const Piece& entry, TextView cell_open,
                           TextView cell_close, RowEnd end) {
  auto line = [&out](TextView text) {
    out += text;
    out += kCrLf;
  };
  AppendRowOpen(out);
  line(cell_open);
  line(marker);
  line(cell_close);
  line(cell_open);
  // Appended without a line break, so that the spacer stays on the label's own line.
  label.AppendTo(out);
  line(kLabelSpacer);
  line(cell_close);
  line(cell_open);
  entry.AppendTo(out);
  line(cell_close);
  AppendRowClose(out, end);
}

void AppendLabelledRow(Text& out, const Piece& label, const Piece& entry) {
  AppendRowOpen(out);
  AppendLabelCell(out, label);
  AppendCell(out, entry);
  AppendRowClose(out);
}

TextView Marker(bool mandatory, bool locked) {
  if (locked) return kPadlock;
  return mandatory ? kMandatoryMarker : kBlankMarker;
}

TextView LockAttribute(bool locked) { return locked ? kLockAttribute : TextView(); }

bool IsSet(int16_t mask, int16_t bit) { return HasBit(mask, bit).IsTrue(); }

void AppendEntryInput(Text& out, TextView opening, TextView value, TextView lock) {
  out += opening;
  AppendEncodedHtml(out, value);
  out += u'"';
  // The lock follows the quote directly and so must bring its own leading space, as kLockAttribute
  // does.
  out += lock;
  out += u'>';
}

Text EntryInput(TextView opening, TextView value, TextView lock) {
  Text entry;
  AppendEntryInput(entry, opening, value, lock);
  return entry;
}

void AppendHiddenH1(Text& out, TextView id, TextView value) {
  AppendHiddenOpening(out, id, value);
  out += u"\">"sv;
}

void AppendHiddenH2(Text& out, TextView id, TextView value) {
  AppendHiddenOpening(out, id, value);
  out += u"\"> "sv;
  out += kCrLf;
}

void AppendMainTick(Text& out, TextView indent, TextView id, TextView checkbox_attributes, bool ticked) {
  out += indent;
  if (ticked) {
    out += kTickImage;
    out += kCrLf;
    out += indent;
    // Left open inside the id attribute: both branches meet at the shared id, name and value "Y"
    // below.
    out += u"<input type=\"hidden\" id=\""sv;
  } else {
    out += u"<input type=\"checkbox\""sv;
    // Nothing separates these from the type attribute, so a non-empty text must start with a
    // space.
    out += checkbox_attributes;
    out += u" id=\""sv;
  }
  out += id;
  out += u"\" name=\""sv;
  out += id;
  out += u"\" value=\"Y\">"sv;
  out += kCrLf;
}

void AppendTelephoneBlock(Text& out, const TelephoneBlock& block) {
  // The split layout gets the line breaks whatever table_on_own_lines says; that flag matters only
  // for the single box.
  const bool own_lines = block.split || block.table_on_own_lines;
  out += kCellOpen;
  if (own_lines) out += kCrLf;
  out += u"        <table border=0 cellpadding=0 cellspacing=0 width=100%>\r\n"sv;
  out += u"            <tr>\r\n"sv;
  if (block.split) {
    AppendTelephoneBox(out, u"left", u"AnswerYesNo", block.ids.std, block.suffix, u"10", block.std, block.lock);
    AppendTelephoneBox(out, u"left", u"AnswerDateTime", block.ids.number, block.suffix, u"18", block.number,
                       block.lock);
  } else {
    // The trim drops the joining space when either part is empty: "020" and "123" show as "020
    // 123", but an empty code and "123" show as "123". The single box is posted under the number's
    // id, and the std id is not used.
    Text joined(block.std);
    joined += u' ';
    joined += block.number;
    AppendTelephoneBox(out, u"left", u"AnswerDateTime", block.ids.number, block.suffix, u"18", Trim(joined),
                       block.lock);
  }
  if (block.with_extension) {
    out += u"                <td class=\"Text\" align=center>&nbsp;"sv;
    AppendLabel(out, u"Extension", u"Ext:");
    out += u"&nbsp;</td>"sv;
    out += kCrLf;
    AppendTelephoneBox(out, u"right", u"AnswerYesNo", block.ids.extension, block.suffix, u"10", block.extension,
                       block.lock);
  }
  out += u"            </tr>\r\n"sv;
  out += u"        </table>"sv;
  if (own_lines) out += kCrLf;
  out += kCellClose;
  out += kCrLf;
}

void AppendDefaultTick(Text& out, TextView label_indent, const Piece& label, TextView id, bool ticked) {
  constexpr TextView kLeftCell = u"<td class=\"Text\" align=left>";
  out += label_indent;
  out += kLeftCell;
  label.AppendTo(out);
  out += kLabelSpacer;
  out += u"</td>"sv;
  out += kCrLf;
  out += u' ';
  out += kLeftCell;
  out += kCrLf;
  AppendMainTick(out, u" ", id, u"", ticked);
}

// The area comes last here but first in GetWebText. All three are TextViews, so swapped arguments
// would still compile.
Text Label(TextView key, TextView default_text, TextView area) { return GetWebText(area, key, default_text); }

// The size is measured from the text's growth, so the range also covers whatever label-editing
// mode adds around the label.
TextRange AppendLabel(Text& out, TextView key, TextView default_text, TextView area) {
  const size_t start = out.size();
  AppendWebText(out, area, key, default_text);
  return TextRange{start, out.size() - start};
}

bool SettingOn(TextView name) { return GetWebConfig(name, kConfigBoolean).ToBoolean().IsTrue(); }

int16_t SettingNumber(TextView name) { return GetWebConfig(name, kConfigInteger).ToInteger(); }

// Add("Town", "A|B") appends "Town,A||B|". The name is written unescaped, so it must contain
// neither "," nor "|". An empty label still writes the comma, and Read then gives an empty
// caption, not the name.
void ValidationList::Add(TextView name, TextView label) {
  constexpr size_t kCapacity = 256;  // a form's whole list, in one allocation
  if (text_.empty()) text_.reserve(kCapacity);
  text_ += name;
  text_ += u',';
  // A "|" inside the caption is written twice; the runs between are appended whole.
  for (size_t start = 0;;) {
    const size_t bar = label.find(u'|', start);
    if (bar == TextView::npos) {
      // When the label ends in "|", start equals its size here; substr accepts that and yields an
      // empty tail.
      text_ += label.substr(start);
      break;
    }
    // The run includes the bar itself, so the next append completes the pair. For "A|B" this adds
    // "A|", then "|", and the search resumes at "B".
    text_ += label.substr(start, bar + 1 - start);
    text_ += u'|';
    start = bar + 1;
  }
  text_ += u'|';
}

// Reads in one pass: "Town,A||B|Email|" gives Town with caption "A|B", then Email with caption
// "Email". A last item without its closing "|" is still returned.
std::vector<ValidationList::Item> ValidationList::Read(TextView list) {
  std::vector<Item> items;
  size_t i = 0;
  while (i < list.size()) {
    Item item;
    while (i < list.size() && list[i] != u',' && list[i] != u'|') item.name += list[i++];
    if (i < list.size() && list[i] == u',') {
      ++i;
      while (i < list.size()) {
        if (list[i] == u'|') {
          // The size test comes first, so a bar at the very end of the list closes the item
          // without reading past it.
          if (i + 1 >= list.size() || list[i + 1] != u'|') break;
          ++i;  // "||": one "|" of the label
        }
        item.caption += list[i++];
      }
    } else {
      item.caption = item.name;
    }
    // For an unterminated last item this moves i one past the size, which the outer loop's "<"
    // test still ends correctly.
    ++i;  // the "|" that ends the item
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace quillon::forms
