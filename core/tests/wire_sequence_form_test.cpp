// Records read from their sequence form: the field values in declared order.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "menu/menu_types.hpp"
#include "lib/wire/wire_codec.hpp"
#include "models/file_state.hpp"
#include "models/image_host.hpp"
#include "support/wire_text.hpp"

namespace kestrane::seqtest {

// A test record whose second field defaults to 7. It shows that a defaulted field may be left off
// the end of a sequence.
struct Limits {
  std::string name;
  std::uint32_t count = 7;
};

// Describes Limits to the codec: its name, its module path, then the fields in the order a
// sequence must give them. with_default marks count as a field that may be missing.
constexpr auto wire_shape(wire::type<Limits>) {
  return wire::record<Limits>("Limits", "kestrane_lib::test", wire::field("name", &Limits::name),
                              wire::field("count", &Limits::count).with_default());
}

// A record with one required field, so the length error uses the singular element.
struct Switch {
  bool on = false;
};

constexpr auto wire_shape(wire::type<Switch>) {
  return wire::record<Switch>("Switch", "kestrane_lib::test", wire::field("on", &Switch::on));
}

namespace {

using test::error_of;

// Builds a JSON array of count labels, L0 up to L(count-1). For example, 3 gives ["L0","L1","L2"]
// and 0 gives [].
std::string labels_array(std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "\"L" : ",\"L") + std::to_string(i) + "\"";
  return text + "]";
}

TEST(WireSequenceForm, ReadsFieldsInDeclaredOrder) {
  // With 54 labels, the one at position k lands in the k-th declared field, so these four checks
  // pin the positions of fields spread across the record.
  const auto labels = wire::from_text<menu::MenuLabels>(labels_array(54));
  EXPECT_EQ(labels.file_menu, "L0");
  EXPECT_EQ(labels.simplified_to_traditional, "L29");
  EXPECT_EQ(labels.check_for_updates, "L42");
  EXPECT_EQ(labels.fullscreen, "L53");

  // Each element of a list may use either form: the first is a sequence of name then path, the
  // second an object with its keys in any order.
  const auto recent = wire::from_text<std::vector<menu::RecentEntry>>(R"([["A","/a"],{"path":"/b","name":"B"}])");
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].name, "A");
  EXPECT_EQ(recent[0].path, "/a");
  EXPECT_EQ(recent[1].path, "/b");

  // A null in a sequence position reads as an absent optional.
  const auto file = wire::from_text<models::FileEntry>(R"(["a.md","/p/a.md",false,12,null,5])");
  EXPECT_EQ(file.size, 12u);
  EXPECT_FALSE(file.mtime.has_value());
  EXPECT_EQ(file.ctime, 5);

  // A defaulted field may be left off the end; it keeps its default.
  EXPECT_EQ(wire::from_text<Limits>(R"(["x"])").count, 7u);
  // When the defaulted field is given, it is read like any other.
  EXPECT_EQ(wire::from_text<Limits>(R"(["x",3])").count, 3u);
}

TEST(WireSequenceForm, RefusesWrongLengthsAndValues) {
  struct Case {
    std::string got;
    std::string expected;
  };
  // Too few elements report the expected count, while too many report only that fewer were
  // expected. Limits still fails on an empty array because name has no default, and its message
  // counts both fields.
  const Case cases[] = {
      {error_of<menu::MenuLabels>(labels_array(53)), "invalid length 53, expected struct MenuLabels with 54 elements"},
      {error_of<menu::MenuLabels>(labels_array(55)), "invalid length 55, expected fewer elements in array"},
      {error_of<menu::MenuLabels>("[]"), "invalid length 0, expected struct MenuLabels with 54 elements"},
      {error_of<menu::RecentEntry>(R"(["A"])"), "invalid length 1, expected struct RecentEntry with 2 elements"},
      {error_of<menu::RecentEntry>(R"(["A",5])"), "invalid type: integer `5`, expected a string"},
      // The first bad element fails, before the length is looked at.
      {error_of<menu::RecentEntry>(R"([1,"/a","extra"])"), "invalid type: integer `1`, expected a string"},
      {error_of<Switch>("[]"), "invalid length 0, expected struct Switch with 1 element"},
      {error_of<Limits>("[]"), "invalid length 0, expected struct Limits with 2 elements"},
      // An optional field is not optional in a sequence.
      {error_of<models::FileEntry>(R"(["a","/a",false,1])"),
       "invalid length 4, expected struct FileEntry with 7 elements"},
      // A record with flattened fields is read from an object only.
      {error_of<models::HostConfig>(R"(["1","n"])"), "invalid type: sequence, expected struct HostConfig"},
      {error_of<models::ImageHostSettings>(R"([[["1","n"]]])"), "invalid type: sequence, expected struct HostConfig"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

}  // namespace
}  // namespace kestrane::seqtest
