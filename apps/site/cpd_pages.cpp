// A member's CPD statement: /person/N/cpd makes the statement of the member's latest
// programme from the site's template with quillon.WordDoc, read only, and sends it as a
// Word document to download. A member's pages offer it through CpdStatementLink.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "site/installed_files.h"
#include "site/site.h"

namespace quillon::site {

namespace {

// The template: QUILLON_CPD_TEMPLATE when set, else the one the build made for the
// build tree's program, else the installed one beside the program, else the configured
// install's.
std::string TemplatePath() {
  if (const char* env = std::getenv("QUILLON_CPD_TEMPLATE"); env != nullptr && *env != '\0') return env;
  std::error_code ec;
  if (RunsFromBuildTree() && std::filesystem::is_regular_file(QUILLON_CPD_TEMPLATE_BUILT, ec)) {
    return QUILLON_CPD_TEMPLATE_BUILT;
  }
  std::string beside = BesideProgram(QUILLON_SHARE_FROM_BINDIR "/templates/cpd-statement.dotx");
  if (!beside.empty() && std::filesystem::is_regular_file(beside, ec)) return beside;
  return QUILLON_CPD_TEMPLATE_INSTALLED;
}

// The member's latest programme; 0 when there is none.
int32_t ProgrammeOf(const Page& page, int32_t person) {
  Rows rows = page.Query(
      "SELECT ind_prog_ref FROM ind_programme WHERE individual_ref = ? ORDER BY start_date DESC, ind_prog_ref DESC",
      {Value(person)});
  return rows.empty() ? 0 : rows[0][0].ToLong();
}

// A file name of its own in the temporary folder, removed when the request ends.
struct TemporaryFile {
  TemporaryFile() {
    path = (std::filesystem::temp_directory_path() / ("quillon-cpd-" + RandomHex(8) + ".docx")).string();
  }
  ~TemporaryFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  std::string path;
};

void SendStatement(Page& page) {
  const int32_t person = page.PathNumber();
  if (page.Query("SELECT 1 FROM individual WHERE individual_ref = ?", {Value(person)}).empty()) {
    page.Show("Not found", Alert("There is no such member."), 404);
    return;
  }
  const int32_t programme = ProgrammeOf(page, person);
  if (programme == 0) {
    page.Show("No CPD statement", Alert("This member has no CPD programme."), 404);
    return;
  }
  Object word = page.Create("quillon.WordDoc");
  page.Put(word, "DNSConnectionString", Value(page.site.connection_string));
  page.Put(word, "IndProgrammeRef", Value(programme));
  page.Put(word, "WordTableFormat", Value(int16_t{16}));
  // The member's name and main address, for the template's bookmarks of those names
  // (the statement is the site's own; the member is a number from the route).
  page.Call(word, "AddSqlBookMark",
            {Value("SELECT i.label_name AS memberName, isNull(k.location_ref, 0) AS memberAddress FROM individual i "
                   "LEFT JOIN individual_loc k ON k.individual_ref = i.individual_ref AND k.main_location = 'Y' AND "
                   "k.valid_to IS NULL WHERE i.individual_ref = " +
                   std::to_string(person))});
  const std::string template_path = TemplatePath();
  std::error_code missing;
  if (!std::filesystem::is_regular_file(template_path, missing)) {
    page.Show("No CPD statement", Alert("The statement could not be made: the site's statement template is missing."),
              500);
    return;
  }
  TemporaryFile file;
  Arguments args{Value(template_path), Value(std::string(file.path)), Value(std::string()), Value(uint8_t{3})};
  if (!page.Call(word, "GenerateCPDDocument", args).IsTrue()) {
    // A failure of the run itself is the object's; one of the save goes to the
    // operator's log (the system log, or the server's standard error), as a statement
    // that cannot be saved is the server's trouble, not the member's.
    const std::string error = TextOf(page.Get(word, "ErrDesc"));
    page.Show("No CPD statement",
              Alert(error.empty()
                        ? std::string("The statement could not be saved on the server; the reason is in "
                                      "the server's log.")
                        : "The statement could not be made: " + error + " (" + TextOf(page.Get(word, "ErrNo")) + ")"),
              500);
    return;
  }
  std::ifstream in(file.path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) {
    page.Show("No CPD statement", Alert("The statement could not be read back."), 500);
    return;
  }
  page.SendDownload(bytes.str(), "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                    "cpd-statement-" + std::to_string(person) + ".docx");
}

}  // namespace

Markup CpdStatementLink(const Page& page, int32_t person) {
  if (ProgrammeOf(page, person) == 0) return Markup();
  return Render("cpd_link", Data("person", std::to_string(person)));
}

void MountCpdPages(Routes& routes) { routes.Get(R"(/person/(\d+)/cpd)", SendStatement); }

}  // namespace quillon::site
