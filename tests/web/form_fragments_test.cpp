#include "web/form_fragments.h"

#include <gtest/gtest.h>

namespace quillon::forms {
namespace {

TEST(ValidationList, WritesOrdinaryLabelsAsTheyStandAndReadsEveryLabelBack) {
  struct Case {
    Text label;
    Text written;  // the item as the list holds it
  } cases[] = {
      {u"Address:", u"Add1,Address:|"},
      {u"", u"Add1,|"},
      {u"<b>Town</b> &amp; city", u"Add1,<b>Town</b> &amp; city|"},
      {u"Town, or city:", u"Add1,Town, or city:|"},  // the label is everything after the first comma
      {u"Street | number", u"Add1,Street || number|"},
      {u"|", u"Add1,|||"},
      {u"a||b|", u"Add1,a||||b|||"},
      {u",|,", u"Add1,,||,|"},
  };
  for (const Case& c : cases) {
    ValidationList list;
    list.Add(u"Add1", c.label);
    EXPECT_EQ(list.text(), c.written) << ToUtf8(c.label);
    list.Add(u"Town", u"Town:");
    const std::vector<ValidationList::Item> items = ValidationList::Read(list.text());
    ASSERT_EQ(items.size(), 2u) << ToUtf8(c.label);
    EXPECT_EQ(items[0].name, u"Add1");
    EXPECT_EQ(items[0].caption, c.label);
    EXPECT_EQ(items[1].name, u"Town");
    EXPECT_EQ(items[1].caption, u"Town:");
  }
}

TEST(ValidationList, ReadsListsAPageWrites) {
  // Items without a caption are named by their keyword; empty items name nothing.
  const std::vector<ValidationList::Item> items = ValidationList::Read(u"ADD1|town,Town:||POSTCODE");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, u"ADD1");
  EXPECT_EQ(items[0].caption, u"ADD1");
  EXPECT_EQ(items[1].caption, u"Town:|POSTCODE");  // "||" inside a caption is one "|" of it
  EXPECT_TRUE(ValidationList::Read(u"").empty());
  const std::vector<ValidationList::Item> bare = ValidationList::Read(u"ADD1||TOWN");
  ASSERT_EQ(bare.size(), 3u);
  EXPECT_EQ(bare[1].name, u"");
  EXPECT_EQ(bare[2].name, u"TOWN");
}

}  // namespace
}  // namespace quillon::forms
