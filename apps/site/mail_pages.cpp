// The staff e-mail page: choose a merge group, write a text with its merge fields,
// choose recipients among the members' e-mail addresses and preview the text merged
// for each of them. Nothing is sent: the preview shows what would be.
//
// The field list comes from MailMerge's ReturnMergeOptionsList, the recipient list
// from GetEmailAddresses (its options carry their text only, so a chosen recipient is
// found again by the address in brackets), the preview from BuildEmailText with the
// "skip recipients missing a value" switch as ReturnIfMergeValuesFalse.
//
// The subject line is merged like the text. Before any preview, every bracketed name in
// the subject and the text ([FRISTNAME]) that is not a merge field of the group is
// reported beside its field: the merge replaces only its own fields, exactly, so a
// misspelt one would otherwise reach the recipient as it was typed. A greeting whose
// merged name came out empty ("Dear ,", an organisation's address has no person's
// name) reads "Dear Sir or Madam,", the usual opening of a letter to an organisation.
#include <algorithm>
#include <regex>
#include <utility>

#include "site/site.h"

namespace quillon::site {

namespace {

const char kDefaultBody[] =
    "Dear [FIRSTNAME],\r\n\r\nYour membership number is [MEMBERNO]. Thank you for being a member.\r\n";
const char kDefaultSubject[] = "Your membership number [MEMBERNO]";

// What the staff member has chosen so far.
struct Draft {
  int32_t group = 0;
  std::string subject = kDefaultSubject;
  std::string body = kDefaultBody;
  std::vector<std::string> recipients;  // the chosen options' texts
  bool skip = false;
};

// The members' e-mail rows (web addresses left out): reference and address.
Rows MemberEmailRows(const Page& page) {
  return page.Query(
      "SELECT e.email_ref, e.email_address FROM email e WHERE e.valid_to IS NULL AND NOT EXISTS (SELECT 1 FROM "
      "lookup l WHERE l.lookup_ref = e.type AND l.lookup_code LIKE 'WWW%') AND EXISTS (SELECT 1 FROM member m "
      "WHERE m.individual_ref = e.individual_ref OR m.organisation_ref = e.organisation_ref) ORDER BY e.email_ref");
}

// The address in the brackets that end a recipient option's text.
std::string AddressOf(const std::string& option) {
  const size_t open = option.rfind('(');
  if (open == std::string::npos || option.empty() || option.back() != ')') return std::string();
  return option.substr(open + 1, option.size() - open - 2);
}

// The merge groups to choose from, `group` chosen.
List GroupChoices(const Rows& groups, int32_t group) {
  List choices;
  for (const Row& g : groups) {
    const int32_t ref = g[0].ToLong();
    Data choice;
    choice.set("ref", std::to_string(ref));
    choice.set("name", TextOf(g[1]));
    choice.set("selected", ref == group);
    choices.push_back(choice);
  }
  return choices;
}

// The library's diagnostics under a call, when the site runs with the debug trap on.
Markup MergeDiagnostics(const Page& page, const Object& merge) {
  const std::string last_error = page.Get(merge, "LastError").ToText();
  if (!page.site.debug || last_error.empty()) return Markup();
  Data data;
  data.set("last_error", last_error);
  data.set("last_sql", page.Get(merge, "LastSql").ToText());
  return Render("mail_diagnostics", data);
}

// The compose form for the draft, with the previews (if any) below it.
void ShowMail(Page& page, Draft draft, const Markup& previews) {
  const Rows groups =
      page.Query("SELECT web_mailmerge_group_ref, group_name FROM web_mailmerge_group ORDER BY group_name");
  if (groups.empty()) {
    page.Show("E-mail", Alert("There are no merge groups."));
    return;
  }
  if (draft.group == 0) draft.group = groups[0][0].ToLong();
  Markup notices;
  std::string fields, recipients;
  Object merge = page.Session("quillon.MailMerge");
  try {
    page.Call(merge, "GetMergeFields", {Value(draft.group), Value::Boolean(true)});
    fields = page.Call(merge, "ReturnMergeOptionsList").ToText();
    notices += MergeDiagnostics(page, merge);
    std::string refs;
    for (const Row& row : MemberEmailRows(page)) refs += (refs.empty() ? "" : ",") + row[0].ToText();
    page.Put(merge, "LastError", Value(std::string()));
    recipients = page.Call(merge, "GetEmailAddresses", {Value(refs)}).ToText();
    notices += MergeDiagnostics(page, merge);
  } catch (const Error& e) {
    notices += Alert("The merge fields or recipients could not be read: " + DescribeError(e));
  }
  // The chosen recipients stay chosen: the options are the library's, their texts
  // encoded as it encodes them.
  for (const std::string& chosen : draft.recipients) {
    const std::string option = Html(chosen) + "</option>";
    recipients = ReplaceAll(recipients, "<option>" + option, "<option selected>" + option);
  }
  Data data;
  data.set("message", page.TakeMessage().html());
  data.set("groups", GroupChoices(groups, draft.group));
  data.set("notices", notices.html());
  data.set("group", std::to_string(draft.group));
  data.set("fields", page.Library(fields).html());
  data.set("subject", draft.subject);
  data.set("body", draft.body);
  data.set("recipients", page.Library(recipients).html());
  data.set("skip", draft.skip);
  data.set("previews", previews.html());
  page.Show("E-mail", page.Render("mail", data));
}

// The merge fields of a group, as the text holds them ("[FIRSTNAME]").
std::vector<std::string> GroupFields(const Page& page, int32_t group) {
  std::vector<std::string> fields;
  for (const Row& row : page.Query("SELECT m.merge_field FROM web_mailmerge m INNER JOIN web_mailmerge_permission p "
                                   "ON p.web_mailmerge_ref = m.web_mailmerge_ref WHERE p.web_mailmerge_group_ref = ?",
                                   {Value(group)})) {
    fields.push_back(TextOf(row[0]));
  }
  return fields;
}

// The bracketed names of `text` that are not merge fields of the group, each once.
std::vector<std::string> UnknownFields(const std::string& text, const std::vector<std::string>& fields) {
  static const std::regex kBracketed(R"(\[[A-Za-z][A-Za-z0-9_]*\])");
  std::vector<std::string> unknown;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kBracketed); it != std::sregex_iterator(); ++it) {
    const std::string name = it->str();
    if (std::find(fields.begin(), fields.end(), name) == fields.end() &&
        std::find(unknown.begin(), unknown.end(), name) == unknown.end()) {
      unknown.push_back(name);
    }
  }
  return unknown;
}

// The alert naming each unknown field beside the subject or text that holds it; empty
// when every field is known.
Markup UnknownFieldsAlert(const Page& page, const Draft& draft) {
  const std::vector<std::string> fields = GroupFields(page, draft.group);
  List messages;
  for (const auto& [field, text] : {std::pair<const char*, const std::string&>("subject", draft.subject),
                                    std::pair<const char*, const std::string&>("body", draft.body)}) {
    for (const std::string& name : UnknownFields(text, fields)) {
      Data message;
      message.set("field", std::string(field));
      message.set("message", name + " is not a merge field of this group.");
      messages.push_back(message);
    }
  }
  if (messages.empty()) return Markup();
  Data data;
  data.set("messages", messages);
  return Alert(Render("mail_unknown", data));
}

// The merged text with a greeting left without its name ("Dear ,") made "Dear Sir or
// Madam,".
std::string Greeting(const std::string& merged) {
  static const std::regex kNamelessGreeting(R"((^|\n)([ \t]*Dear)[ \t]*,)");
  return std::regex_replace(merged, kNamelessGreeting, "$1$2 Sir or Madam,");
}

// A merged subject on one line.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  }
  return Trim(text);
}

// One recipient's preview: the address it would go to and the merged text.
Markup PreviewOne(Page& page, const Object& merge, const Draft& draft, const std::string& chosen, int32_t email) {
  Data data;
  data.set("chosen", chosen);
  Markup outcome;
  try {
    page.Put(merge, "LastError", Value(std::string()));
    const std::string to = page.Call(merge, "GetEmailAddress", {Value(email)}).ToText();
    Arguments args{Value(draft.body), Value(email), Value(draft.group), Value::Boolean(draft.skip)};
    const std::string merged = page.Call(merge, "BuildEmailText", args).ToText();
    std::string failure = page.Get(merge, "LastError").ToText();
    std::string subject;
    if (failure.empty() && !draft.subject.empty()) {
      Arguments subject_args{Value(draft.subject), Value(email), Value(draft.group), Value::Boolean(draft.skip)};
      subject = OneLine(page.Call(merge, "BuildEmailText", subject_args).ToText());
      failure = page.Get(merge, "LastError").ToText();
    }
    if (!failure.empty()) {
      outcome = Alert("The text could not be merged: " + failure);
    } else if (to.empty()) {
      outcome = Notice("Would not be sent: the address does not pass the e-mail check.");
    } else if (draft.skip && (merged.empty() || (subject.empty() && !draft.subject.empty()))) {
      outcome = Notice("Skipped: a merge field has no value for this recipient.");
    } else {
      data.set("merged", true);
      data.set("to", to);
      if (!draft.subject.empty()) {
        data.set("subject", subject.empty() ? std::string("(empty: its merge fields have no value)") : subject);
      }
      data.set("text", Greeting(merged));
    }
    outcome += MergeDiagnostics(page, merge);
  } catch (const Error& e) {
    outcome = Alert("The text could not be merged: " + DescribeError(e));
  }
  data.set("outcome", outcome.html());
  return Render("mail_preview", data);
}

void Preview(Page& page) {
  Draft draft;
  draft.group = page.Number("group");
  draft.subject = Trim(page.Field("subject"));
  draft.body = page.Field("body");
  draft.skip = page.Has("skip");
  draft.recipients = page.FieldValues("recipient");

  if (const Markup unknown = UnknownFieldsAlert(page, draft); !unknown.empty()) {
    ShowMail(page, draft, unknown);
    return;
  }
  Markup previews = Render("mail_previews");
  if (draft.recipients.empty()) previews += Notice("Choose at least one recipient to preview the text.");
  const Rows rows = MemberEmailRows(page);
  Object merge = page.Session("quillon.MailMerge");
  for (const std::string& chosen : draft.recipients) {
    const std::string address = AddressOf(chosen);
    int32_t email = 0;
    for (const Row& row : rows) {
      if (!address.empty() && TextOf(row[1]) == address) {
        email = row[0].ToLong();
        break;
      }
    }
    if (email == 0) {
      previews += Alert("Not one of the members' addresses: " + chosen);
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
    ShowMail(page, draft, Markup());
  });
  routes.Post("/mail/preview", Preview);
}

}  // namespace quillon::site
