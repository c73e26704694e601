/*
 * Tests reading, saving and deleting entries in INI files through InIPrefs, by looking both at
 * what a later read returns and at the exact bytes left on disk. A save or delete reads the file,
 * changes the lines concerned and replaces the file as a whole, so comments, spacing, line breaks
 * and encoding elsewhere have to survive. Failures and refused names are silent, so the tests
 * detect them by the default value or by unchanged content. The fixture's helpers work on one file
 * in a folder made for each test.
 */
#include "util/iniprefs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/registry.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// The file itself is not created here, so a test starts from a missing file unless it writes one.
class UtilProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillon-ini-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    file_ = FromUtf8(dir_ + "/prefs.ini");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Save(Text section, Text key, Text value, Text file = Text()) {
    // An empty file name stands for the fixture's own file, which keeps most calls down to
    // section, key and value.
    if (file.empty()) file = file_;
    prefs_.ProfileSaveItem(section, key, value, file);
  }
  // The default is a text that no test saves, so a missing entry can be told from one with an
  // empty value.
  Text Get(Text section, Text key, Text fallback = u"<default>", Text file = Text()) {
    if (file.empty()) file = file_;
    return prefs_.ProfileGetItem(section, key, fallback, file);
  }
  void DeleteItem(Text section, Text key) { prefs_.ProfileDeleteItem(section, key, file_); }
  void DeleteSection(Text section) { prefs_.ProfileDeleteSection(section, file_); }

  std::string Path() const { return ToUtf8(file_); }
  // Reads the raw bytes, so byte order marks, line breaks and code page characters can be compared
  // exactly.
  std::string Contents() const {
    std::ifstream in(Path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void WriteFile(const std::string& content) const { std::ofstream(Path(), std::ios::binary) << content; }
  // The folder is listed to find files that should not be there, such as a temporary one left
  // behind by a save.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }

  InIPrefs prefs_;
  std::string dir_;
  Text file_;
};

TEST_F(UtilProfile, AMissingFileGivesTheDefault) {
  EXPECT_EQ(Get(u"Site", u"Colour"), u"<default>");
  // An empty default comes back as it is and is not replaced by some other text.
  EXPECT_EQ(Get(u"Site", u"Colour", u""), u"");
  EXPECT_EQ(Get(u"Site", u"Colour", u"x", u"/nonexistent/folder/prefs.ini"), u"x");
  DeleteItem(u"Site", u"Colour");
  DeleteSection(u"Site");
  EXPECT_TRUE(Files().empty());  // deleting from nothing creates nothing
}

TEST_F(UtilProfile, SaveReadDeleteItemDeleteSection) {
  Save(u"Site", u"Colour", u"blue");
  Save(u"Site", u"Size", u"12");
  Save(u"Other", u"Colour", u"red");
  EXPECT_EQ(Get(u"Site", u"Colour"), u"blue");
  EXPECT_EQ(Get(u"SITE", u"colour"), u"blue");     // names ignore letter case
  EXPECT_EQ(Get(u" Site ", u" Colour"), u"blue");  // and spaces at their ends
  EXPECT_EQ(Get(u"Site", u"Missing"), u"<default>");
  EXPECT_EQ(Get(u"Missing", u"Colour"), u"<default>");

  Save(u"Site", u"Colour", u"green");  // replaces, keeps the rest
  EXPECT_EQ(Get(u"Site", u"Colour"), u"green");
  EXPECT_EQ(Get(u"Site", u"Size"), u"12");

  // Deleting one entry must leave its neighbours in the section.
  DeleteItem(u"Site", u"Colour");
  EXPECT_EQ(Get(u"Site", u"Colour"), u"<default>");
  EXPECT_EQ(Get(u"Site", u"Size"), u"12");

  Save(u"Site", u"Colour", u"blue");
  DeleteSection(u"Site");
  EXPECT_EQ(Get(u"Site", u"Colour"), u"<default>");
  EXPECT_EQ(Get(u"Site", u"Size"), u"<default>");
  // The same key exists in both sections, so this shows that deleting a section does not match on
  // the key name elsewhere.
  EXPECT_EQ(Get(u"Other", u"Colour"), u"red");
}

TEST_F(UtilProfile, ValuesComeBackAsSaved) {
  // Reading takes off one outer pair of quotes and the spaces around a value. Saving therefore has
  // to add quotes of its own where the value would otherwise lose something: two quote characters
  // alone would read back as an empty value.
  const Text values[] = {
      u"",                      // an empty value is found, not the default
      u"  padded both ends  ",  // kept in quotes
      u"\tleading tab",
      u"a = b ; not a comment # nor this",
      u"\"quoted in the value\"",  // a value that is itself in quotes
      u"'single quoted'",
      u"\"",
      u"\"\"",
      u"\" \"",
      u"caf\u00E9 \u20AC5 \u00FCber \u2013 \u0178",  // all in the code page
  };
  int n = 0;
  for (const Text& v : values) {
    // A new key for each value, so an earlier value cannot be read by mistake when a save has
    // failed.
    const Text key = u"k" + DecimalText(n++);
    Save(u"Values", key, v);
    EXPECT_EQ(Get(u"Values", key), v) << ToUtf8(v);
  }
}

TEST_F(UtilProfile, FilesAreInTheHostCodePage) {
  // Written by another program of the site: Windows-1252 bytes, CR LF line breaks.
  const std::string before =
      "; r\xE9glages\r\n[Caf\xE9]\r\nprice=\x80"
      "5\r\nname=M\xFC"
      "ller\r\n\r\n[Other]\r\nx=1\r\n";
  WriteFile(before);
  EXPECT_EQ(Get(u"caf\u00C9", u"price"), u"\u20AC5");  // the section name's letter case ignored, é too
  EXPECT_EQ(Get(u"Caf\u00E9", u"name"), u"M\u00FCller");
  Save(u"Caf\u00E9", u"city", u"Z\u00FCrich");
  // The new entry goes after the last entry of its section and before the blank line that
  // separates the next one. The literal is broken after \x80 because the 5 would otherwise be read
  // as part of the hexadecimal escape.
  EXPECT_EQ(Contents(),
            "; r\xE9glages\r\n[Caf\xE9]\r\nprice=\x80"
            "5\r\nname=M\xFC"
            "ller\r\ncity=Z\xFC"
            "rich\r\n\r\n[Other]\r\nx=1\r\n");
  // A character the code page cannot hold is written as "?", as the platform does.
  Save(u"Other", u"x", u"\u4E2D1");
  EXPECT_EQ(Get(u"Other", u"x"), u"?1");
}

TEST_F(UtilProfile, AChangeRewritesOnlyItsOwnLines) {
  // Line feeds only, odd spacing, comments and a last line without a line break.
  const std::string before = "# top\n[ Site ]\n  Colour =  blue  \n;note\nsize = 12\n[Other]\nkey=1";
  WriteFile(before);
  Save(u"site", u"colour", u"red");
  // The changed line takes the caller's spelling and loses its old spacing, while the heading
  // keeps its own. The comment between the entries stays in place.
  EXPECT_EQ(Contents(), "# top\n[ Site ]\ncolour=red\n;note\nsize = 12\n[Other]\nkey=1");
  Save(u"Other", u"added", u"yes");
  // The last line had no line break, so one has to be added first, or the new entry would run on
  // from key=1. It is a line feed, like the others in this file.
  EXPECT_EQ(Contents(), "# top\n[ Site ]\ncolour=red\n;note\nsize = 12\n[Other]\nkey=1\nadded=yes\n");
  Save(u"New", u"k", u"v");
  // A section that does not exist yet is added at the end of the file, heading first.
  EXPECT_EQ(Contents(), "# top\n[ Site ]\ncolour=red\n;note\nsize = 12\n[Other]\nkey=1\nadded=yes\n[New]\nk=v\n");
  DeleteItem(u"Site", u"SIZE");
  EXPECT_EQ(Contents(), "# top\n[ Site ]\ncolour=red\n;note\n[Other]\nkey=1\nadded=yes\n[New]\nk=v\n");
  // The heading goes together with its entries, up to the next heading.
  DeleteSection(u"other");
  EXPECT_EQ(Contents(), "# top\n[ Site ]\ncolour=red\n;note\n[New]\nk=v\n");
  // Saving a value the file already holds leaves the file alone.
  const std::string same = Contents();
  Save(u"New", u"k", u"v");
  EXPECT_EQ(Contents(), same);
}

TEST_F(UtilProfile, ANewFileUsesCrLf) {
  Save(u"Site", u"Colour", u"blue");
  Save(u"Site", u"Size", u" 12 ");
  // With no existing line breaks to follow, CR LF is used. The spaces around 12 are the reason for
  // the quotes.
  EXPECT_EQ(Contents(), "[Site]\r\nColour=blue\r\nSize=\" 12 \"\r\n");
}

TEST_F(UtilProfile, AKeyThatAppearsTwiceReadsAsItsFirstEntry) {
  WriteFile("[Site]\r\ncolour=first\r\ncolour=second\r\n[Site]\r\ncolour=third\r\nlater=1\r\n");
  // The first entry wins, although a later one has another value.
  EXPECT_EQ(Get(u"Site", u"colour"), u"first");
  EXPECT_EQ(Get(u"Site", u"later"), u"1");  // a section written twice is one section
  DeleteItem(u"Site", u"colour");
  EXPECT_EQ(Get(u"Site", u"colour"), u"<default>");  // every entry goes
  // Entries go from both sections of that name, since leaving one would make the next read find an
  // older value. The headings stay, even the one with nothing under it.
  EXPECT_EQ(Contents(), "[Site]\r\n[Site]\r\nlater=1\r\n");
}

TEST_F(UtilProfile, AUtf8FileStaysUtf8) {
  // The three leading bytes mark the file as UTF-8, and that decides how it is both read and
  // written.
  WriteFile("\xEF\xBB\xBF[Site]\nname=Zo\xC3\xAB\n");
  EXPECT_EQ(Get(u"Site", u"name"), u"Zo\u00EB");
  // These characters are not in the host's code page; without the mark they would be written as
  // question marks.
  Save(u"Site", u"city", u"\u4E2D\u6587");
  EXPECT_EQ(Contents(), "\xEF\xBB\xBF[Site]\nname=Zo\xC3\xAB\ncity=\xE4\xB8\xAD\xE6\x96\x87\n");
}

TEST_F(UtilProfile, ReadsAreCutTo2047Characters) {
  const Text long_value(3000, u'x');
  Save(u"Big", u"Value", long_value);
  // The limit applies to reading: 3000 characters were passed to the save and 2047 come back.
  EXPECT_EQ(Get(u"Big", u"Value"), Text(2047, u'x'));
  // The default goes through the same limit as a stored value, and 2047 characters is the longest
  // that passes uncut.
  EXPECT_EQ(Get(u"Big", u"Missing", Text(3000, u'd')), Text(2047, u'd'));
  EXPECT_EQ(Get(u"Big", u"Missing", Text(2047, u'd')), Text(2047, u'd'));
}

TEST_F(UtilProfile, KeepsWhatItDoesNotTouchAndReadsHandWrittenFiles) {
  WriteFile("; site settings\r\n[Site]\r\ncolour = \"quoted\"\r\n# size comes later\r\nsize=12\r\n\r\n[Empty]\r\n");
  // Quotes written by hand are taken off in the same way as those a save adds.
  EXPECT_EQ(Get(u"site", u"colour"), u"quoted");
  EXPECT_EQ(Get(u"Site", u"size"), u"12");
  Save(u"Site", u"Added", u"yes");
  const std::string after = Contents();
  EXPECT_NE(after.find("; site settings"), std::string::npos);
  EXPECT_NE(after.find("# size comes later"), std::string::npos);
  EXPECT_EQ(Get(u"Site", u"size"), u"12");
  EXPECT_EQ(Get(u"Site", u"Added"), u"yes");
}

TEST_F(UtilProfile, AnEntryCannotAddOtherEntries) {
  Save(u"Site", u"Colour", u"blue");
  // Taken after a valid save, so the comparison at the end shows that the refused ones changed
  // nothing, not even the existing value.
  const std::string before = Contents();
  // A line break in a value would start a new line in the file and so a new section. The whole
  // save is refused; the value is not shortened to its first line.
  Save(u"Site", u"Colour", u"red\r\n[Admin]\r\npassword=x");
  Save(u"Site", u"Colour", u"red\n[Admin]");
  Save(u"Site", u"Colour\nSneaky", u"red");
  Save(u"Site", u"Colour = red\r\nx", u"y");
  // An equals sign in a key would move the point where key and value are divided, and a leading
  // bracket or semicolon would turn the entry into a heading or a comment.
  Save(u"Site", u"a=b", u"y");
  Save(u"Site", u"[Admin]", u"y");
  Save(u"Site", u";comment", u"y");
  Save(u"Site]\n[Admin", u"k", u"y");
  EXPECT_EQ(Contents(), before);
  EXPECT_EQ(Get(u"Site", u"Colour"), u"blue");
  EXPECT_EQ(Get(u"Admin", u"password"), u"<default>");
}

TEST_F(UtilProfile, WritesReplaceTheFileWhole) {
  Save(u"Site", u"Colour", u"blue");
  // A mode unlike the usual default, so that a replacement file created without copying the mode
  // would show.
  chmod(Path().c_str(), 0640);
  Save(u"Site", u"Colour", u"green");
  struct stat st;
  ASSERT_EQ(stat(Path().c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);                       // permissions kept
  EXPECT_EQ(Files(), std::vector<std::string>{"prefs.ini"});  // no temporary file left

  // Through a symbolic link the link stays and the file it names changes.
  const std::string link = dir_ + "/link.ini";
  // A save that replaced the path as given would put a plain file where the link was. The link has
  // to be followed first and its target replaced.
  ASSERT_EQ(symlink(Path().c_str(), link.c_str()), 0);
  Save(u"Site", u"Colour", u"red", FromUtf8(link));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Get(u"Site", u"Colour"), u"red");
}

TEST_F(UtilProfile, FailuresAreNotReportedAndDestroyNothing) {
  EXPECT_NO_THROW(Save(u"Site", u"Colour", u"blue", u"/nonexistent/folder/prefs.ini"));
  EXPECT_NO_THROW(Save(u"Site", u"Colour", u"blue", u""));
  // A path that is no readable file (a folder here) is left alone.
  const Text folder = FromUtf8(dir_ + "/folder.ini");
  // A folder stands for a path that exists but cannot be read as a file. Such a path must not be
  // treated as an empty file and replaced.
  fs::create_directory(ToUtf8(folder));
  EXPECT_NO_THROW(Save(u"Site", u"Colour", u"blue", folder));
  EXPECT_TRUE(fs::is_directory(ToUtf8(folder)));
  EXPECT_EQ(Get(u"Site", u"Colour", u"d", folder), u"d");
}

TEST_F(UtilProfile, ThreadsSavingToOneFileKeepEveryEntry) {
  // 320 entries go into one file. Each save reads and rewrites the whole file, so two saves that
  // overlap without a lock would lose one of the entries.
  constexpr int kThreads = 8, kEach = 40;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      // Each thread has its own object, so the saves have to be kept apart across objects and not
      // just within one.
      InIPrefs prefs;
      for (int i = 0; i < kEach; ++i) {
        // The value combines thread and entry number, 3 and 7 giving 3007, so an entry stored
        // under the wrong name would be noticed.
        Text section = u"T" + DecimalText(t), key = u"k" + DecimalText(i), value = DecimalText(t * 1000 + i),
             file = file_;
        prefs.ProfileSaveItem(section, key, value, file);
      }
    });
  }
  // All threads have to be finished before the entries are read and the vector is destroyed.
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      ASSERT_EQ(Get(u"T" + DecimalText(t), u"k" + DecimalText(i)), DecimalText(t * 1000 + i));
    }
  }
}

TEST_F(UtilProfile, ThePageUsesTheFourMethods) {
  host::Registry& r = host::Registry::Instance();
  ObjectRef prefs = r.Create("quillon.InIPrefs");
  host::Arguments save{Variant(u"Site"), Variant(u"Colour"), Variant(u"blue"), Variant(file_)};
  // Saving returns Empty, so a page gets no sign of whether the value was written.
  EXPECT_TRUE(r.Invoke(prefs, "ProfileSaveItem", host::kMethod, save).IsEmpty());
  // The same array serves the three reads, so the answer changes because of the file and not
  // because of the arguments.
  host::Arguments get{Variant(u"Site"), Variant(u"Colour"), Variant(u"none"), Variant(file_)};
  EXPECT_EQ(r.Invoke(prefs, "ProfileGetItem", host::kMethod, get).ToText(), u"blue");
  host::Arguments del{Variant(u"Site"), Variant(u"Colour"), Variant(file_)};
  r.Invoke(prefs, "ProfileDeleteItem", host::kMethod, del);
  EXPECT_EQ(r.Invoke(prefs, "ProfileGetItem", host::kMethod, get).ToText(), u"none");
  // The entry is saved again because the section would otherwise have nothing left to lose, and
  // the last check would pass without the deletion.
  r.Invoke(prefs, "ProfileSaveItem", host::kMethod, save);
  host::Arguments del_section{Variant(u"Site"), Variant(file_)};
  r.Invoke(prefs, "ProfileDeleteSection", host::kMethod, del_section);
  EXPECT_EQ(r.Invoke(prefs, "ProfileGetItem", host::kMethod, get).ToText(), u"none");
}

}  // namespace
}  // namespace quillon
