#include "web/web_settings.h"

#include <typeinfo>

#include "core/text_hash.h"
#include "general/database.h"
#include "general/session_state.h"
#include "platform/dictionary.h"

namespace quillon {

namespace {

// The page's dictionary in the thread's slot; an empty one is put there when the page
// handed in none.
Dictionary& DictionaryIn(ObjectRef& slot) {
  if (!slot) slot = std::make_shared<Dictionary>();
  Object& object = *slot;
  if (typeid(object) != typeid(Dictionary)) {  // the class is final: no further kinds to look for
    throw Error(errors::kMemberNotFound,
                u"Object doesn't support this property or method: the object handed in as a "
                u"dictionary has no Count, Exists and Item");
  }
  return static_cast<Dictionary&>(object);
}

// Hands the dictionary's item for the key to `read` in place, Null read as the empty
// text; false when the database must be asked (an empty dictionary has no key: its
// absence and an entry's absence both mean "ask the database").
template <typename Reader>
bool ReadDictionary(ObjectRef& slot, TextView key, Reader&& read) {
  return DictionaryIn(slot).Read(key, [&read](const Variant& item) {
    if (item.IsNull()) {
      read(Variant(Text()));
    } else {
      read(item);
    }
  });
}

bool WorkOutLabelEditingMode() {
  if (!GetWebConfig(u"globalShowLabel", kConfigBoolean).ToBoolean().IsTrue()) return false;
  if (!GetWebConfig(u"globalLabelsMyIPOnly", kConfigBoolean).ToBoolean().IsTrue()) return true;
  return Trim(Session().RemoteHostIP) == Trim(GetWebConfig(u"globalLablesIPAddress", kConfigText).ToText());
}

// The mode, remembered by the call for as long as the settings' dictionary, the
// connection string and the remote address stay the ones it was worked out with.
bool LabelEditingMode() {
  CallMemo* memo = CurrentCallMemo();
  if (memo == nullptr) return WorkOutLabelEditingMode();
  SessionState& s = Session();
  if (memo->label_mode_known && memo->label_mode_dictionary == s.WebConfigDictionary.get() &&
      SameText(memo->label_mode_connection_string, s.ConnectionString) &&
      SameText(memo->label_mode_remote_address, s.RemoteHostIP)) {
    return memo->label_mode;
  }
  const bool mode = WorkOutLabelEditingMode();  // may put an empty dictionary in the slot
  memo->label_mode = mode;
  memo->label_mode_known = true;
  memo->label_mode_dictionary = s.WebConfigDictionary.get();
  memo->label_mode_connection_string = s.ConnectionString;
  memo->label_mode_remote_address = s.RemoteHostIP;
  return mode;
}

Text Decorate(TextView area_view, TextView label_view, Text text) {
  const Text area(area_view), label(label_view);
  const Variant stored =
      LookupValue(u"SELECT web_text_label FROM web_text WHERE web_text_area = ? AND web_text_label = ?",
                  {Variant(area), Variant(label)});
  if (IsNotFound(stored) || LowerCase(stored.ToText()) != LowerCase(label)) {
    ExecuteSql(u"INSERT INTO web_text (web_text_label, web_text_area, text_id) VALUES (?, ?, 1)",
               {Variant(label), Variant(area)});
  }
  text = u"(" + area + u"/" + label + u")" + text;
  struct Placeholder {
    const char16_t* marker;
    const char16_t* note;
    const char16_t* highlight;
  };
  static const Placeholder kPlaceholders[] = {
      {u"[/VAR]", u"<br><b><i> VAR available</i></b>", u"<i>(var)</i><u>[/VAR]</u>"},
      {u"[/VAR1]", u"<br><b><i> VAR1 available</i></b>", u"<i>(var1)</i><u>[/VAR1]</u>"},
      {u"[/VAR2]", u"<br><b><i> VAR2 available</i></b>", u"<i>(var2)</i><u>[/VAR2]</u>"},
  };
  for (const auto& p : kPlaceholders) {
    if (Contains(text, p.marker)) text += p.note;
  }
  for (const auto& p : kPlaceholders) text = ReplaceAll(text, p.marker, p.highlight);
  return text;
}

// The setting converted to the kind, as GetWebConfig hands it out.
Variant SettingAs(const Variant& value, int16_t kind) {
  switch (kind) {
    case kConfigInteger: return Variant(value.ToInteger());
    case kConfigDate: return Variant(value.ToDate());
    case kConfigText: return Variant(IsNotFound(value) ? Text() : value.ToText());
    case kConfigBoolean: return Variant(value.ToBoolean());
    default: return value;
  }
}

// The stored text of a label shown with no text at all.
constexpr TextView kBlankText = u"[/BLANK]";

// The label's text for the thread's text set, or `default_text`, appended to `out`
// undecorated. The page's text is appended from its dictionary in place; the database
// is asked only when the dictionary has no such key.
void AppendStoredText(Text& out, TextView area, TextView label, TextView default_text) {
  SessionState& session = Session();
  // The dictionary key: area, label and text set run together (one buffer per thread).
  thread_local Text key;
  key.assign(area);
  key.append(label);
  AppendDecimal(key, session.TextID);
  const size_t start = out.size();
  bool found = false;
  const bool in_dictionary = ReadDictionary(session.ShowTextDictionary, key, [&](const Variant& item) {
    if (IsNotFound(item)) return;
    found = true;
    if (item.IsText()) {
      out += item.text();
    } else {
      out += item.ToText();
    }
  });
  if (!in_dictionary) {
    Variant stored =
        LookupValue(u"SELECT web_text FROM web_text WHERE web_text_area = ? AND web_text_label = ? AND text_id = ?",
                    {Variant(area), Variant(label), Variant(session.TextID)});
    found = !IsNotFound(stored);
    if (found) out += std::move(stored).ToText();
  }
  const TextView text = TextView(out).substr(start);
  if (text == kBlankText) {
    out.resize(start);
  } else if (!found || text.empty()) {
    out.resize(start);
    out += default_text;
  }
}

}  // namespace

Variant GetWebConfig(TextView name, int16_t kind) {
  // The page's value is converted where it lies in the dictionary, not copied first.
  Variant setting;
  if (ReadDictionary(Session().WebConfigDictionary, name,
                     [&](const Variant& item) { setting = SettingAs(item, kind); })) {
    return setting;
  }
  return SettingAs(LookupValue(u"SELECT setting FROM web_config WHERE global_config = ?", {Variant(name)}), kind);
}

void AppendWebText(Text& out, TextView area, TextView label, TextView default_text) {
  if (!LabelEditingMode()) {
    AppendStoredText(out, area, label, default_text);
    return;
  }
  Text text;
  AppendStoredText(text, area, label, default_text);
  out += Decorate(area, label, std::move(text));
}

Text GetWebText(TextView area, TextView label, TextView default_text) {
  Text text;
  AppendWebText(text, area, label, default_text);
  return text;
}

}  // namespace quillon
