// orvane complete and orvane follow, run as a user runs them, on the sample notes and on notes
// written for the case.

#include <gtest/gtest.h>

#include <string>

#include "testing/TempDir.h"
#include "tools/orvane/CliTestSupport.h"

namespace {

using orvane::testing::quoted;
using orvane::testing::readFile;
using Result = orvane::testing::CliResult;

Result run(const std::string& arguments) {
  return orvane::testing::runJson(arguments);
}

const std::string kWelcome = std::string(ORVANE_EXAMPLES_DIR) + "/Notes/Welcome.md";

TEST(OrvaneComplete, OffersTheSampleNotesAtACaretInAWikiLink) {
  // Line 4 of Welcome.md holds "[[Garden Plan]]"; the caret stands after "Garden Pl".
  for (const std::string caret : {"--at 147", "--line 4 --column 53"}) {
    SCOPED_TRACE(caret);
    auto result = run("complete " + quoted(kWelcome) + " " + caret);
    ASSERT_EQ(result.status, 0) << result.json;
    EXPECT_EQ(result.json["at"], 147);
    EXPECT_EQ(result.json["proposal"]["typedText"], "Garden Pl");
    // The link starts at 136; its two brackets and the 9 units of Garden Pl put the caret at 136 +
    // 11 = 147, and 15 is the length of the whole link.
    EXPECT_EQ(result.json["proposal"]["completionRange"], nlohmann::json::array({136, 15}))
        << "the whole link the caret stands in is replaced";
    ASSERT_EQ(result.json["items"].size(), 1u);
    EXPECT_EQ(result.json["items"][0]["insertionText"], "[[Garden Plan]]");
    EXPECT_EQ(result.json["items"][0]["headingInsertionText"], "[[Garden Plan#]]");
    EXPECT_EQ(result.json["items"][0]["headingCaretLocation"], 14);
  }
}

TEST(OrvaneComplete, HeadingsOfTheNoteAndCaretsOutsideLinks) {
  orvane::testing::TempDir dir;
  const std::string note = dir.write("N.md", "# Intro\n\n## Index\n\nSee [[#In and more\n");
  // Column 10 is 9 units into the line, right behind [[#In. The link is not closed, and both
  // headings begin with In, so both are offered, in the order of the note.
  auto result = run("complete " + quoted(note) + " --line 5 --column 10");
  ASSERT_EQ(result.status, 0) << result.json;
  std::vector<std::string> inserted;
  for (const auto& item : result.json["items"]) inserted.push_back(item["insertionText"]);
  EXPECT_EQ(inserted, (std::vector<std::string>{"[[#Intro]]", "[[#Index]]"}));
  EXPECT_EQ(result.json["items"][0]["imageName"], "orvane.h1");

  // Offset 3 lies inside the first heading and outside a link: that is a success with a null
  // proposal and an empty list, not a failure.
  result = run("complete " + quoted(note) + " --at 3");
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(result.json["proposal"].is_null());
  EXPECT_EQ(result.json["items"], nlohmann::json::array());
}

TEST(OrvaneComplete, CaretsThatAreNotInTheNoteAreUsageErrors) {
  orvane::testing::TempDir dir;
  const std::string note = dir.write("N.md", "[[é\n");
  // The note is 4 UTF-16 units but 5 bytes, so --at 5 would pass if bytes were counted. The other
  // cases ask for a line or column that does not exist, or give no place, two places or half of
  // one.
  const struct {
    std::string arguments;
    int status;
    std::string code;
  } kCases[] = {
      {"--at 5", 2, "usage"},  // past the end: "[[é\n" is 4 UTF-16 units long
      {"--line 3 --column 1", 2, "usage"},
      {"--line 1 --column 5", 2, "usage"},
      {"", 2, "usage"},
      {"--at 1 --line 1 --column 1", 2, "usage"},
      {"--line 1", 2, "usage"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    auto result = run("complete " + quoted(note) + " " + c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.json["error"]["code"], c.code) << result.json;
  }
  EXPECT_EQ(run("complete " + quoted(note) + " --at 4").status, 0) << "the very end is a caret";
  EXPECT_EQ(run("complete " + quoted(note) + " --line 1 --column 4").status, 0);
}

TEST(OrvaneFollow, SaysWhatAClickDoesWithoutChangingTheNote) {
  orvane::testing::TempDir dir;
  // The offsets below index this string: the reference fills 4 to 19, the wiki link 65 to 78, the
  // footnote's definition starts at 116 and the text ends at 128. The use of Foo Bar finds the
  // definition of foo bar because labels match without regard to case or the number of spaces.
  const std::string text =
      "See [site][Foo  Bar], [^n], [^m] and [web](https://example.com), [[Other#Part]].\n\n"
      "[foo bar]: https://example.com/x\n\n[^n]: Note.\n";
  const std::string note = dir.write("F.md", text);
  const struct {
    const char* name;
    std::size_t at;
    std::string action;
    nlohmann::json check;  // fields of the answer
  } kCases[] = {
      {"a reference opens its definition's URL", 5, "open", {{"url", "https://example.com/x"}}},
      {"a footnote jumps to its definition", 22, "jump", {{"target", {{"range", {116, 11}}, {"text", "[^n]: Note."}}}}},
      {"a footnote without definition gets one", 28, "create", {{"edit", {{"range", {128, 0}}, {"text", "\n[^m]: "}}}}},
      {"a web link is opened", 38, "open", {{"url", "https://example.com"}}},
      {"a wiki link is the application's",
       69,
       "open",
       {{"wikiLink", {{"target", "Other"}, {"heading", "Part"}, {"range", {65, 14}}}}}},
      {"a definition's label jumps to its use",
       86,
       "jump",
       {{"target", {{"range", {4, 16}}, {"text", "[site][Foo  Bar]"}}}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto result = run("follow " + quoted(note) + " --at " + std::to_string(c.at));
    ASSERT_EQ(result.status, 0) << result.json;
    EXPECT_EQ(result.json["action"], c.action) << result.json;
    // Only the listed fields are compared, so an answer may hold more. A missing one reads as null
    // and fails the comparison.
    for (const auto& [key, value] : c.check.items()) EXPECT_EQ(result.json[key], value) << key;
  }
  EXPECT_EQ(readFile(note), text);

  // Offset 1 is in plain text, a valid place with nothing to follow, hence status 1; an offset
  // beyond the note is a usage error, hence 2.
  auto nothing = run("follow " + quoted(note) + " --at 1");
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.json["error"]["code"], "noMatch");
  EXPECT_EQ(run("follow " + quoted(note) + " --at 100000").status, 2);

  // Brackets whose label is not defined are a reference all the same: following one adds it.
  const std::string undefined = dir.write("G.md", "See [missing] here.\n");
  auto created = run("follow " + quoted(undefined) + " --at 6");
  ASSERT_EQ(created.status, 0) << created.json;
  EXPECT_EQ(created.json["action"], "create");
  EXPECT_EQ(created.json["edit"]["text"], "\n[missing]: link");
  EXPECT_EQ(readFile(undefined), "See [missing] here.\n");
}

}  // namespace
