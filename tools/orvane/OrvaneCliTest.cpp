// The command-line tool as a user runs it: a real process on real folders.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/TempDir.h"

namespace {

struct Result {
  int status;
  std::string out;
};

Result run(const std::string& arguments) {
  std::string command = std::string(ORVANE_CLI_PATH) + " " + arguments + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::vector<std::string> titles(const nlohmann::json& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e["title"].get<std::string>());
  return out;
}

TEST(OrvaneTree, PrintsTheSampleNotesSortedAndTitledAsJson) {
  auto result = run(std::string("tree ") + ORVANE_EXAMPLES_DIR + "/Notes --json");
  ASSERT_EQ(result.status, 0);
  auto json = nlohmann::json::parse(result.out);
  EXPECT_EQ(titles(json["entries"]), (std::vector<std::string>{"Daily", "Projects", "Recipes", "Welcome"}));
  const auto& daily = json["entries"][0];
  EXPECT_EQ(daily["kind"], "folder");
  EXPECT_EQ(titles(daily["children"]), (std::vector<std::string>{"2026-12-2", "2026-12-10", "2026-12-14"}));
  const auto& bundle = json["entries"][2];
  EXPECT_EQ(bundle["kind"], "textbundleDocument");
  EXPECT_EQ(bundle["kindDescription"], "Text Bundle");
  EXPECT_FALSE(bundle.contains("children"));
  EXPECT_TRUE(daily["modificationDate"].get<std::string>().ends_with("Z"));
}

TEST(OrvaneTree, OptionsChangeOrderAndFilter) {
  orvane::testing::TempDir dir;
  dir.write("b.md", "x");
  dir.write("a.png", "x");
  dir.write("c.zip", "x");
  dir.write(".h.md", "x");
  dir.mkdir("z");
  auto json = nlohmann::json::parse(run("tree " + dir.path() + " --json --folders-first --descending").out);
  EXPECT_EQ(titles(json["entries"]), (std::vector<std::string>{"z", "c", "b", "a"}));
  json = nlohmann::json::parse(run("tree " + dir.path() + " --json --visible markdownOnly --hidden").out);
  EXPECT_EQ(titles(json["entries"]), (std::vector<std::string>{".h", "b", "z"}));
}

TEST(OrvaneTree, ErrorsGoToStderrWithAFailingStatus) {
  orvane::testing::TempDir dir;
  EXPECT_EQ(run("tree " + dir.path() + "/missing").status, 1);
  EXPECT_EQ(run("tree " + dir.path() + " --sort size").status, 2);
  EXPECT_EQ(run("tree").status, 2);
  EXPECT_EQ(run("no-such-command").status, 2);
  auto ok = run("tree " + dir.path());
  EXPECT_EQ(ok.status, 0);
}

}  // namespace
