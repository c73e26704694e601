/*
 * Checks how dllInfo turns a component identifier into the path and version of the library that
 * serves it. The lookup goes from identifier to class id and from there to a server entry. It uses
 * a registration file named by an environment variable first and the host's built-in classes after
 * that. Versions of registered files are taken from the file name, so the tests can use files with
 * any content. The fixture gives each test its own folder and registration file, and has to start
 * the host registry before anything is asked.
 */
#include "util/dllinfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include "host/registry.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

// Since the registration file does not exist until a test writes it, a test starts with the
// built-in classes alone.
class UtilDllInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Registry::Instance();  // the host hands its identifiers to the component information
    const char* v = std::getenv("QUILLON_COMPONENT_REGISTRY");
    // Copied before setenv replaces the value. An unset variable stays without a value, so
    // TearDown can remove it again instead of leaving it empty.
    if (v != nullptr) saved_ = v;
    char pattern[] = "/tmp/quillon-components-XXXXXX";
    // mkdtemp fills in the pattern in place, so the array has to be writable and is read after the
    // call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    registry_file_ = dir_ + "/components.ini";
    setenv("QUILLON_COMPONENT_REGISTRY", registry_file_.c_str(), 1);  // none yet: built-in only
  }
  void TearDown() override {
    if (saved_)
      setenv("QUILLON_COMPONENT_REGISTRY", saved_->c_str(), 1);
    else
      unsetenv("QUILLON_COMPONENT_REGISTRY");
    fs::remove_all(dir_);
  }
  // Writing replaces the whole file, so a test has to give all its entries in one call.
  void WriteRegistry(const std::string& content) const { std::ofstream(registry_file_, std::ios::binary) << content; }
  // The content does not matter, since the version is read from the name: libother.so.2.5.1 gives
  // 2.5.1.
  std::string MakeFile(const std::string& name) const {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << "not really a library";
    return path;
  }
  // Taking the identifier by value lets a test pass a literal while the method gets a named
  // variable.
  Text Path(Text id) { return info_.DllPath(id); }
  Text Version(Text id) { return info_.VersionInfo(id); }

  dllInfo info_;
  std::string dir_, registry_file_;
  std::optional<std::string> saved_;
};

TEST_F(UtilDllInfo, EveryHostClassIsRegisteredToThisLibrary) {
  const std::string library = LibraryPath();
  // Stops here on an empty path, since the comparisons below would then say little.
  ASSERT_FALSE(library.empty());
  EXPECT_TRUE(fs::path(library).is_absolute());
  EXPECT_TRUE(fs::exists(library));
  // The spellings differ in letter case, and one identifier has another prefix; all of them lead
  // to the same library and version.
  for (const char16_t* id : {u"quillon.cccheck", u"QUILLON.DLLINFO", u"quillon.Helper", u"CaprockDCT.Dictionary"}) {
    EXPECT_EQ(Path(id), FromUtf8(library)) << ToUtf8(id);
    EXPECT_EQ(Version(id), FromUtf8(QUILLON_VERSION)) << ToUtf8(id);
  }
}

TEST_F(UtilDllInfo, ClassIdsAreStableNameBasedUuids) {
  // A fixed expected value catches a change in how the id is derived. The comparisons below would
  // still hold after such a change.
  EXPECT_EQ(ClassIdFor(u"quillon.address"), u"{B0698696-4AA5-3173-B040-92A00AB297A3}");
  EXPECT_EQ(ClassIdFor(u"QUILLON.Address"), ClassIdFor(u"quillon.address"));
  EXPECT_NE(ClassIdFor(u"quillon.cccheck"), ClassIdFor(u"quillon.address"));
  // In a UUID the third group begins with the version, here 3 for ids made from a name with MD5,
  // and the fourth with the variant, one of 8, 9, A or B.
  const std::regex shape("\\{[0-9A-F]{8}-[0-9A-F]{4}-3[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  EXPECT_TRUE(std::regex_match(ToUtf8(ClassIdFor(u"quillon.Report")), shape));
}

TEST_F(UtilDllInfo, UnknownIdentifiersAndMissingEntriesGiveTheEmptyText) {
  // Each entry breaks the lookup at a different step: a class id without a server section, an
  // identifier without a class id, and a server whose file does not exist.
  WriteRegistry(
      "[no.server]\nCLSID={00000000-0000-0000-0000-000000000001}\n"
      "[no.classid]\nSomethingElse=1\n"
      "[missing.file]\nCLSID={00000000-0000-0000-0000-000000000002}\n"
      "[CLSID\\{00000000-0000-0000-0000-000000000002}]\nInprocServer32=" +
      dir_ + "/libgone.so.1.2\n");
  // The backslash and CLSID resemble the names of the server sections, but must not be found as
  // identifiers.
  for (const char16_t* id : {u"quillon.nothing", u"", u"no.server", u"no.classid", u"\\", u"CLSID"}) {
    EXPECT_EQ(Path(id), u"") << ToUtf8(id);
    EXPECT_EQ(Version(id), u"") << ToUtf8(id);
  }
  EXPECT_EQ(Path(u"missing.file"), FromUtf8(dir_ + "/libgone.so.1.2"));  // the registered text
  EXPECT_EQ(Version(u"missing.file"), u"");                              // but no file to read
}

TEST_F(UtilDllInfo, ReadsTheRegistrationFile) {
  const std::string other = MakeFile("libother.so.2.5.1");
  const std::string plain = MakeFile("plain.bin");
  fs::create_symlink(other, dir_ + "/libother.so.2");
  // The sections work in pairs: the identifier's section gives a class id, and the section named
  // after that id gives the server. The second server section is in small letters to show that
  // letter case does not matter in the link between them.
  WriteRegistry(
      "; identifiers\n"
      "[Other.Thing]\nCLSID={AAAAAAAA-0000-0000-0000-000000000001}\n"
      "[local.only]\nCLSID={AAAAAAAA-0000-0000-0000-000000000002}\n"
      "[both.kinds]\nCLSID={AAAAAAAA-0000-0000-0000-000000000003}\n"
      "[plain.file]\nCLSID={AAAAAAAA-0000-0000-0000-000000000004}\n"
      "[linked]\nCLSID={AAAAAAAA-0000-0000-0000-000000000005}\n"
      "; servers\n"
      "[CLSID\\{AAAAAAAA-0000-0000-0000-000000000001}]\nInprocServer32=" +
      other +
      "\n"
      "[clsid\\{aaaaaaaa-0000-0000-0000-000000000002}]\nLocalServer32=/usr/bin/thing --serve\n"
      "[CLSID\\{AAAAAAAA-0000-0000-0000-000000000003}]\nInprocServer32=" +
      other +
      "\n"
      "LocalServer32=/usr/bin/thing\n"
      "[CLSID\\{AAAAAAAA-0000-0000-0000-000000000004}]\nInprocServer32=" +
      plain +
      "\n"
      "[CLSID\\{AAAAAAAA-0000-0000-0000-000000000005}]\nInprocServer32=" +
      dir_ + "/libother.so.2\n");
  EXPECT_EQ(Path(u"other.thing"), FromUtf8(other));
  EXPECT_EQ(Version(u"other.thing"), u"2.5.1");
  EXPECT_EQ(Path(u"local.only"), u"/usr/bin/thing --serve");
  // A local server is returned with its command line as registered, and has no version here.
  EXPECT_EQ(Version(u"local.only"), u"");
  EXPECT_EQ(Path(u"both.kinds"), u"/usr/bin/thing");  // a local server wins
  EXPECT_EQ(Path(u"plain.file"), FromUtf8(plain));
  EXPECT_EQ(Version(u"plain.file"), u"");   // no version in the name
  // The link's own name would give 2, so the answer shows that the link is followed before the
  // version is read.
  EXPECT_EQ(Version(u"linked"), u"2.5.1");  // the name of the file the link leads to
}

TEST_F(UtilDllInfo, TheFileOverridesTheBuiltInRegistration) {
  const std::string elsewhere = MakeFile("libquillon.so.9.1.0");
  // The entry for a built-in identifier names another class id, and the path follows that id and
  // not the built-in one.
  WriteRegistry(
      "[quillon.cccheck]\nCLSID={BBBBBBBB-0000-0000-0000-000000000001}\n"
      "[CLSID\\{BBBBBBBB-0000-0000-0000-000000000001}]\nInprocServer32=" +
      elsewhere + "\n");
  EXPECT_EQ(Path(u"quillon.cccheck"), FromUtf8(elsewhere));
  EXPECT_EQ(Version(u"quillon.cccheck"), u"9.1.0");
  // The override works per identifier; a file that names one class does not hide the others.
  EXPECT_EQ(Path(u"quillon.Helper"), FromUtf8(LibraryPath()));  // untouched classes stay built in
}

TEST_F(UtilDllInfo, AValueThatDoesNotFitTheReadBufferIsAbsent) {
  // 1023 characters is the longest value that comes back. One more makes the value count as
  // absent, and it is not cut short, so a caller never gets part of a path.
  const std::string fits(1023, 'x'), too_long(1024, 'x');
  WriteRegistry("[fits]\nCLSID={C1}\n[CLSID\\{C1}]\nLocalServer32=" + fits +
                "\n"
                "[too.long]\nCLSID={C2}\n[CLSID\\{C2}]\nLocalServer32=" +
                too_long + "\n");
  EXPECT_EQ(Path(u"fits"), FromUtf8(fits));
  EXPECT_EQ(Path(u"too.long"), u"");
}

TEST_F(UtilDllInfo, ThePageAsksByIdentifier) {
  host::Registry& r = host::Registry::Instance();
  ObjectRef info = r.Create("quillon.dllInfo");
  // One argument array serves both calls, since each takes just the identifier.
  host::Arguments args{Variant(u"quillon.cMD5")};
  EXPECT_EQ(r.Invoke(info, "VersionInfo", host::kMethod, args).ToText(), FromUtf8(QUILLON_VERSION));
  EXPECT_EQ(r.Invoke(info, "DllPath", host::kMethod, args).ToText(), FromUtf8(LibraryPath()));
}

}  // namespace
}  // namespace quillon
