// A file name reaches the system whole or not at all: one holding U+0000, which the
// system would cut there, is refused by every class that takes a file name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/registry.h"
#include "support/test_database.h"

namespace quillon::host {
namespace {

namespace fs = std::filesystem;
using testing::ExpectError;

class FileNames : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillon-names-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // `before` + U+0000 + `after`, in the test's folder.
  Text WithNul(const std::string& before, const std::string& after) const {
    Text name = FromUtf8(dir_ + "/" + before);
    name.push_back(u'\0');
    return name + FromUtf8(after);
  }
  bool Exists(const std::string& name) const { return fs::exists(dir_ + "/" + name); }
  Variant Call(const std::string& prog_id, const std::string& member, Arguments args) {
    Registry& r = Registry::Instance();
    return r.Invoke(r.Create(prog_id), member, kMethod, args);
  }
  std::string dir_;
};

TEST_F(FileNames, AProfileNamedWithANulIsABadFileName) {
  const Text ini = WithNul("evil.sh", ".ini");
  const struct {
    const char* member;
    Arguments args;
  } calls[] = {
      {"ProfileSaveItem", {Variant(u"s"), Variant(u"k"), Variant(u"v"), Variant(ini)}},
      {"ProfileGetItem", {Variant(u"s"), Variant(u"k"), Variant(u"d"), Variant(ini)}},
      {"ProfileDeleteItem", {Variant(u"s"), Variant(u"k"), Variant(ini)}},
      {"ProfileDeleteSection", {Variant(u"s"), Variant(ini)}},
  };
  for (const auto& call : calls) {
    const Error e = ExpectError([&] { Call("quillon.InIPrefs", call.member, call.args); });
    EXPECT_EQ(e.number(), errors::kBadFileName) << call.member;
  }
  EXPECT_FALSE(Exists("evil.sh"));
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(FileNames, ADocumentNamedWithANulIsNeitherOpenedNorWritten) {
  // The template: refused before anything is read.
  const Error e = ExpectError([&] { Call("quillon.WordDoc", "SetOptions", {Variant(WithNul("t", ".dotx"))}); });
  EXPECT_EQ(e.number(), errors::kBadFileName);

  // The saved document: the whole run reports failure and writes nothing.
  Registry& r = Registry::Instance();
  ObjectRef doc = r.Create("quillon.WordDoc");
  Arguments run{Variant(FromUtf8(QUILLON_CPD_TEMPLATE)), Variant(WithNul("run.php", ".docx"))};
  EXPECT_EQ(r.Invoke(doc, "GenerateCPDDocument", kMethod, run).ToLong(), 0);
  EXPECT_FALSE(Exists("run.php"));
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace quillon::host
