// Word files for the document tests: a small package written from XML text (so a case
// shows the markup it starts from), and the parts of a saved file read back raw with
// libzip and pugixml, independently of the engine under test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace quillon::testing {

inline const char kWordNamespace[] = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// A temporary folder removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/quillon-docx-" + std::to_string(getpid()) + "-" +
            std::to_string(counter++);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes a zip file of the given entries (in order).
inline void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : entries) {
    zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

struct PackageOptions {
  bool is_template = true;
  bool with_settings = true;
  std::string prefix = "w";
  std::string namespace_uri = kWordNamespace;
  std::string settings_body;  // children of w:settings
  // More entries (name, data), written after the standard ones.
  std::vector<std::pair<std::string, std::string>> extra;
};

// A package whose main part's body holds `body` (markup using the prefix of the
// options), on an A4 page with 1440 margins, so the text is 9026 twips wide.
inline void WriteDocx(const std::string& path, const std::string& body, const PackageOptions& o = PackageOptions()) {
  const std::string p = o.prefix.empty() ? "" : o.prefix + ":";
  const std::string ns = o.prefix.empty() ? "xmlns" : "xmlns:" + o.prefix;
  const std::string main_type =
      o.is_template ? "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml"
                    : "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
  std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Default Extension=\"png\" ContentType=\"image/png\"/>"
      "<Override PartName=\"/word/document.xml\" ContentType=\"" +
      main_type + "\"/>";
  if (o.with_settings) {
    types +=
        "<Override PartName=\"/word/settings.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>";
  }
  types += "</Types>";
  const std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/></Relationships>";
  std::string doc_rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  if (o.with_settings) {
    doc_rels +=
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "settings\" Target=\"settings.xml\"/>";
  }
  doc_rels += "</Relationships>";
  const std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><" + p + "document " + ns +
                               "=\"" + o.namespace_uri +
                               "\" xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\"><" + p + "body>" +
                               body + "<" + p + "sectPr><" + p + "pgSz " + p + "w=\"11906\" " + p + "h=\"16838\"/><" +
                               p + "pgMar " + p + "left=\"1440\" " + p + "right=\"1440\" " + p + "top=\"1440\" " + p +
                               "bottom=\"1440\"/></" + p + "sectPr></" + p + "body></" + p + "document>";
  std::vector<std::pair<std::string, std::string>> entries = {{"[Content_Types].xml", types},
                                                              {"_rels/.rels", rels},
                                                              {"word/_rels/document.xml.rels", doc_rels},
                                                              {"word/document.xml", document}};
  if (o.with_settings) {
    entries.push_back({"word/settings.xml",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:settings "
                       "xmlns:w=\"" +
                           std::string(kWordNamespace) + "\">" + o.settings_body + "</w:settings>"});
  }
  for (const auto& e : o.extra) entries.push_back(e);
  WriteZip(path, entries);
}

// Every entry of a zip file, by name (empty when the file cannot be read).
inline std::map<std::string, std::string> ReadZip(const std::string& path) {
  std::map<std::string, std::string> out;
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (z == nullptr) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    std::string data(st.size, '\0');
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    out[st.name] = data;
  }
  zip_discard(z);
  return out;
}

// A part of a saved file, parsed.
inline std::unique_ptr<pugi::xml_document> ReadXmlPart(const std::string& path, const std::string& part) {
  auto doc = std::make_unique<pugi::xml_document>();
  auto parts = ReadZip(path);
  EXPECT_TRUE(parts.count(part)) << part << " missing in " << path;
  EXPECT_TRUE(doc->load_string(parts[part].c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single))
      << part << " is not well-formed";
  return doc;
}

// The body of a saved main part as lines, read raw: a paragraph's text on a line, a
// table as "[" rows "]" with cells joined by " | " and rows by " / ".
inline std::vector<std::string> BodyLines(const std::string& path) {
  std::vector<std::string> lines;
  auto doc = ReadXmlPart(path, "word/document.xml");
  const auto text = [](pugi::xml_node p) {
    std::string out;
    for (auto t : p.select_nodes(".//w:t|.//w:br")) {
      out += std::string(t.node().name()) == "w:br" ? "\n" : t.node().text().get();
    }
    return out;
  };
  for (pugi::xml_node n : doc->child("w:document").child("w:body").children()) {
    const std::string name = n.name();
    if (name == "w:p") lines.push_back(text(n));
    if (name != "w:tbl") continue;
    std::string t = "[";
    for (pugi::xml_node tr : n.children("w:tr")) {
      if (t.size() > 1) t += " / ";
      std::string row;
      for (pugi::xml_node tc : tr.children("w:tc")) {
        if (!row.empty() || tc.previous_sibling("w:tc")) row += " | ";
        for (pugi::xml_node p : tc.children("w:p")) row += text(p);
      }
      t += row;
    }
    lines.push_back(t + "]");
  }
  return lines;
}

}  // namespace quillon::testing
