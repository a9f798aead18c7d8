// HOST_GROUPS: the entries it takes, the ones it refuses, and which groups
// an address lies in.
#include <gtest/gtest.h>

#include "net/host_groups.h"

namespace loom {
namespace {

// Feeds HOST_GROUPS texts to HostGroups::parse and checks both outcomes: a value that can be
// searched by name and by address, or an empty result with an error text. Groups are numbered by
// first appearance, and find and groupsOf answer with these indexes.
TEST(HostGroups, NamesComeBackWithMoreNetworksAndMayOverlap) {
  std::string error;
  const auto groups = HostGroups::parse(
      "office=192.168.1.0/24, lab = 10.0.0.0:255.0.0.0,office=192.168.2.0/24, all=0.0.0.0/0,",
      &error);
  ASSERT_TRUE(groups) << error;
  ASSERT_EQ(groups->groups().size(), 3u);
  EXPECT_EQ(groups->groups()[0].name, "office");
  EXPECT_EQ(groups->groups()[0].networks.size(), 2u);
  EXPECT_EQ(groups->groups()[1].name, "lab");
  EXPECT_EQ(groups->find("all"), std::optional<std::size_t>(2));
  EXPECT_EQ(groups->find("nobody"), std::nullopt);

  const struct {
    const char* address;
    std::vector<std::size_t> groups;
  } cases[] = {
      {"192.168.1.7", {0, 2}},
      {"192.168.2.255", {0, 2}},
      {"192.168.3.1", {2}},
      {"10.200.0.1", {1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(groups->groupsOf(c.address), c.groups) << c.address;

  const auto lab = HostGroups::parse("lab=10.0.0.0/8", nullptr);
  ASSERT_TRUE(lab);
  EXPECT_TRUE(lab->groupsOf("192.168.1.1").empty());
}

TEST(HostGroups, MalformedEntriesAreNamed) {
  const struct {
    const char* text;
    const char* named;
  } cases[] = {
      {"office", "\"office\": not NAME=NETWORK"},
      {"=10.0.0.0/8", "\"=10.0.0.0/8\": the group has no name"},
      {"ungrouped=10.0.0.0/8", "\"ungrouped=10.0.0.0/8\""},
      {"lab=10.0.0.0/33", "\"lab=10.0.0.0/33\": not a network"},
      {"lab=10.0.0.0:255.0.255.0", "not a network"},
      {"lab=10.0.0.0/8,,office=192.168.1.0/24", "\"\": not NAME=NETWORK"},
      {"", "\"\": not NAME=NETWORK"},
  };
  // The expected text is searched as a substring, so a row may give the quoted entry, the reason
  // or both. An empty entry between two commas is refused, although the trailing comma in the test
  // above is accepted.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(HostGroups::parse(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.named), std::string::npos) << c.text << ": " << error;
  }
}

}  // namespace
}  // namespace loom
