// The staff e-mail page: choose a merge group, write a text with its merge fields,
// choose recipients among the members' e-mail addresses and preview the text merged
// for each of them. Nothing is sent: the preview shows what would be.
//
// The field list comes from MailMerge's ReturnMergeOptionsList, the recipient list
// from GetEmailAddresses (its options carry their text only, so a chosen recipient is
// found again by the address in brackets), the preview from BuildEmailText with the
// "skip recipients missing a value" switch as ReturnIfMergeValuesFalse.
#include "site/site.h"
#include "web/html.h"

namespace quillon::site {

namespace {

const char16_t kDefaultBody[] =
    u"Dear [FIRSTNAME],\r\n\r\nYour membership number is [MEMBERNO]. Thank you for being a member.\r\n";

// What the staff member has chosen so far.
struct Draft {
  int32_t group = 0;
  Text body = kDefaultBody;
  std::vector<Text> recipients;  // the chosen options' texts
  bool skip = false;
};

// The members' e-mail rows (web addresses left out): reference and address.
Rows MemberEmailRows(const Page& page) {
  return page.Query(
      u"SELECT e.email_ref, e.email_address FROM email e WHERE e.valid_to IS NULL AND NOT EXISTS (SELECT 1 FROM "
      u"lookup l WHERE l.lookup_ref = e.type AND l.lookup_code LIKE 'WWW%') AND EXISTS (SELECT 1 FROM member m "
      u"WHERE m.individual_ref = e.individual_ref OR m.organisation_ref = e.organisation_ref) ORDER BY e.email_ref");
}

// The address in the brackets that end a recipient option's text.
Text AddressOf(const Text& option) {
  const size_t open = option.rfind(u'(');
  if (open == Text::npos || option.empty() || option.back() != u')') return Text();
  return option.substr(open + 1, option.size() - open - 2);
}

std::string GroupChooser(const Rows& groups, int32_t group) {
  std::string html =
      "<form method=\"get\" action=\"/mail\">\n<p><label for=\"group\">Merge group</label> <select id=\"group\" "
      "name=\"group\">";
  for (const Row& g : groups) {
    const int32_t ref = g[0].ToLong();
    html += "<option value=\"" + std::to_string(ref) + "\"" + (ref == group ? " selected" : "") + ">" + Html(g[1]) +
            "</option>";
  }
  return html + "</select> <input type=\"submit\" value=\"Choose\"></p>\n</form>\n";
}

// The library's diagnostics under a call, when the site runs with the debug trap on.
std::string Diagnostics(const Page& page, const ObjectRef& merge) {
  const Text last_error = page.Get(merge, "LastError").ToText();
  if (!page.site.debug || last_error.empty()) return std::string();
  return "<div class=\"note\"><b>LastError</b><pre>" + Html(last_error) + "</pre><b>LastSql</b><pre>" +
         Html(page.Get(merge, "LastSql").ToText()) + "</pre></div>\n";
}

// The compose form for the draft, with the previews (if any) below it.
void ShowMail(Page& page, Draft draft, const std::string& previews) {
  const Rows groups =
      page.Query(u"SELECT web_mailmerge_group_ref, group_name FROM web_mailmerge_group ORDER BY group_name");
  if (groups.empty()) {
    page.Show("E-mail", Alert("There are no merge groups."));
    return;
  }
  if (draft.group == 0) draft.group = groups[0][0].ToLong();
  std::string notices;
  Text fields, recipients;
  ObjectRef merge = page.Session("quillon.MailMerge");
  try {
    page.Call(merge, "GetMergeFields", {Variant(draft.group), Variant(kTrue)});
    fields = page.Call(merge, "ReturnMergeOptionsList").ToText();
    notices += Diagnostics(page, merge);
    Text refs;
    for (const Row& row : MemberEmailRows(page)) refs += (refs.empty() ? Text() : Text(u",")) + row[0].ToText();
    page.Put(merge, "LastError", Variant(Text()));
    recipients = page.Call(merge, "GetEmailAddresses", {Variant(refs)}).ToText();
    notices += Diagnostics(page, merge);
  } catch (const Error& e) {
    notices += Alert("The merge fields or recipients could not be read: " + DescribeError(e));
  }
  // The chosen recipients stay chosen.
  for (const Text& chosen : draft.recipients) {
    const Text option = EncodeHtml(chosen) + u"</option>";
    recipients = ReplaceAll(recipients, u"<option>" + option, u"<option selected>" + option);
  }

  std::string body = page.TakeMessage() + GroupChooser(groups, draft.group) + notices;
  body += page.FormOpen("/mail/preview") + "<input type=\"hidden\" name=\"group\" value=\"" +
          std::to_string(draft.group) + "\">\n";
  body += "<p><label for=\"mergefield\">Merge fields</label> <select id=\"mergefield\">" + Utf8(fields) +
          "</select> <button type=\"button\" id=\"insertfield\">Insert into the text</button></p>\n"
          "<p><label for=\"body\">Text</label><br>\n<textarea id=\"body\" name=\"body\" rows=\"10\" cols=\"72\" "
          "class=\"draft\">" +
          Html(draft.body) +
          "</textarea></p>\n"
          "<p><label for=\"recipient\">Recipients</label><br>\n<select id=\"recipient\" name=\"recipient\" multiple "
          "size=\"8\">" +
          Utf8(recipients) +
          "</select></p>\n"
          "<p><input type=\"checkbox\" id=\"skip\" name=\"skip\" value=\"1\"" +
          (draft.skip ? " checked" : "") +
          "> <label for=\"skip\">Skip recipients missing a value</label></p>\n"
          "<p><input type=\"submit\" value=\"Preview\"></p>\n</form>\n"
          "<script>\ndocument.getElementById('insertfield').addEventListener('click', function () {\n"
          "  var field = document.getElementById('mergefield'), text = document.getElementById('body');\n"
          "  text.setRangeText(field.value, text.selectionStart, text.selectionEnd, 'end');\n  text.focus();\n});\n"
          "</script>\n" +
          previews;
  page.Show("E-mail", body);
}

// One recipient's preview: the address it would go to and the merged text.
std::string PreviewOne(Page& page, const ObjectRef& merge, const Draft& draft, const Text& chosen, int32_t email) {
  std::string html = "<section class=\"preview\">\n<h2>" + Html(chosen) + "</h2>\n";
  try {
    page.Put(merge, "LastError", Variant(Text()));
    const Text to = page.Call(merge, "GetEmailAddress", {Variant(email)}).ToText();
    host::Arguments args{Variant(draft.body), Variant(email), Variant(draft.group), Variant(Boolean::Of(draft.skip))};
    const Text merged = page.Call(merge, "BuildEmailText", args).ToText();
    const Text failure = page.Get(merge, "LastError").ToText();
    if (!failure.empty()) {
      html += Alert("The text could not be merged: " + Html(failure));
    } else if (to.empty()) {
      html += Notice("Would not be sent: the address does not pass the e-mail check.");
    } else if (merged.empty() && draft.skip) {
      html += Notice("Skipped: a merge field has no value for this recipient.");
    } else {
      html += "<p>To: " + Html(to) + "</p>\n<pre>" + Html(merged) + "</pre>\n";
    }
    html += Diagnostics(page, merge);
  } catch (const Error& e) {
    html += Alert("The text could not be merged: " + DescribeError(e));
  }
  return html + "</section>\n";
}

void Preview(Page& page) {
  Draft draft;
  draft.group = page.Number("group");
  draft.body = page.Field("body");
  draft.skip = page.Has("skip");
  draft.recipients = page.FieldValues("recipient");

  std::string previews = "<h2>Preview</h2>\n";
  if (draft.recipients.empty()) previews += Notice("Choose at least one recipient to preview the text.");
  const Rows rows = MemberEmailRows(page);
  ObjectRef merge = page.Session("quillon.MailMerge");
  for (const Text& chosen : draft.recipients) {
    const Text address = AddressOf(chosen);
    int32_t email = 0;
    for (const Row& row : rows) {
      if (!address.empty() && TextOf(row[1]) == address) {
        email = row[0].ToLong();
        break;
      }
    }
    if (email == 0) {
      previews += Alert("Not one of the members' addresses: " + Html(chosen));
      continue;
    }
    previews += PreviewOne(page, merge, draft, chosen, email);
  }
  ShowMail(page, draft, previews);
}

}  // namespace

void MountMailMergePages(Routes& routes) {
  routes.Get("/mail", [](Page& page) {
    Draft draft;
    draft.group = page.Number("group");
    ShowMail(page, draft, std::string());
  });
  routes.Post("/mail/preview", Preview);
}

}  // namespace quillon::site
