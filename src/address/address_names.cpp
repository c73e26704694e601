// Name formatting: the one-line display name of an address, initials, the first word
// of a text, and the salutation, known-as and label names built from the site's
// templates (app_profile rows of section LabelName, with built-in defaults).
#include "address/address.h"
#include "general/database.h"
#include "general/diagnostics.h"

namespace quillon {

namespace {

// The three name methods fill this by position: surname comes before forenames here, although
// templates may use any order.
struct PersonName {
  Text Title, Surname, Forenames, Honour, Initials;
};

// One algorithm for the three person names: the template (or its default) with the
// placeholders replaced in order, spaces around removed.
Text FromTemplate(const char16_t* entry, const Text& default_template, const PersonName& name,
                  const Text& connection_string, const Text* first_forename) {
  const Variant stored =
      LookupValue(u"SELECT value FROM app_profile WHERE section = 'LabelName' AND entry = '" + Text(entry) + u"'", {},
                  connection_string);
  // The built-in default applies when there is no row and also when the stored value is exactly
  // "False".
  Text text = IsNotFound(stored) || stored.ToText() == u"False" ? default_template : stored.ToText();
  text = ReplaceAll(text, u"<Title>", name.Title);
  text = ReplaceAll(text, u"<Surname>", name.Surname);
  text = ReplaceAll(text, u"<Forenames>", name.Forenames);
  text = ReplaceAll(text, u"<Honours>", name.Honour);
  text = ReplaceAll(text, u"<Initials>", name.Initials);
  // Only GetKnownAsName passes a first forename. For the other names a <Forename1> in the template
  // stays in the text as it is.
  if (first_forename != nullptr) text = ReplaceAll(text, u"<Forename1>", *first_forename);
  // Removes the gap an empty part leaves at either end: "<Title> <Surname>" with no title and
  // "Smith" gives " Smith", then "Smith".
  return Trim(text);
}

// Text without a space is returned whole, and text that begins with a space gives the empty text.
Text FirstWord(const Text& text) {
  size_t space = text.find(u' ');
  return space == Text::npos ? text : Trim(text.substr(0, space));
}

}  // namespace

Text address::DisplayAddressName(Text& Address1, Text& Town, Text& County) {
  Text result;
  RunWithDebugTrap(
      [&] {
        // Empty parts are skipped together with their separator, so a missing town gives "1 High
        // St, KENT" and not a double comma.
        for (const Text& part : {Trim(Address1), Trim(Town), UpperCase(Trim(County))}) {
          if (part.empty()) continue;
          if (!result.empty()) result += u", ";
          result += part;
        }
      },
      [&](const Error& e) { LastError = NamedCodeForm(u"DisplayAddressName", e); });
  return result;
}

Text address::GetInitials(Text& sInput) {
  if (sInput.empty()) return Text();
  // The first character has no separator before it, so it is taken here. The loop then adds each
  // separator with the character after it: "jean-luc paul" gives "J-L P".
  Text result(1, sInput[0]);
  for (size_t i = 0; i < sInput.size(); ++i) {
    char16_t c = sInput[i];
    if (c == u' ' || c == u'.' || c == u'-') {
      result.push_back(c);
      // A separator at the very end has no character after it and is kept alone.
      if (i + 1 < sInput.size()) result.push_back(sInput[i + 1]);
    }
  }
  return UpperCase(result);
}

Text address::GetFirstWord(Variant& sWord) {
  if (sWord.IsNull()) return Text();
  return FirstWord(sWord.ToText());
}

Text address::GetSalutationName(Text& Title, Text& Surname, Text& Forenames, Text& Honour, Text& Initials,
                                Text& connectionString) {
  return FromTemplate(u"Salutation", u"<Title> <Surname>", {Title, Surname, Forenames, Honour, Initials},
                      connectionString, nullptr);
}

Text address::GetKnownAsName(Text& Title, Text& Surname, Text& Forenames, Text& Honour, Text& Initials,
                             Text& connectionString) {
  // With the default template this word is the whole name: "Mary Ann" is known as "Mary".
  const Text first = FirstWord(Forenames);
  return FromTemplate(u"KnownAs", u"<Forename1>", {Title, Surname, Forenames, Honour, Initials}, connectionString,
                      &first);
}

Text address::GetLabelName(Text& Title, Text& Surname, Text& Forenames, Text& Honour, Text& Initials,
                           Text& connectionString) {
  return FromTemplate(u"Label", u"<Title> <Surname>", {Title, Surname, Forenames, Honour, Initials}, connectionString,
                      nullptr);
}

}  // namespace quillon
