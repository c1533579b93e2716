// The command-line tool as a user runs it: a real process on real folders.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <signal.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/TempDir.h"

namespace {

struct Result {
  int status;
  std::string out;
};

// The XDG folders of the commands run by a test, so they never touch the user's own.
std::string gEnvironment;

// Every command of this program runs with XDG folders of its own unless a test sets others.
class IsolatedHome : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<orvane::testing::TempDir>();
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR"}) {
      ::setenv(name, (*home_ / name).c_str(), 1);
    }
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<orvane::testing::TempDir> home_;
};
const auto* const kIsolatedHome = ::testing::AddGlobalTestEnvironment(new IsolatedHome);

Result run(const std::string& arguments) {
  std::string command = gEnvironment + std::string(ORVANE_CLI_PATH) + " " + arguments + " 2>/dev/null";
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

class OrvaneCli : public ::testing::Test {
 protected:
  void SetUp() override {
    gEnvironment = "env XDG_DATA_HOME='" + home / "data" + "' XDG_CONFIG_HOME='" + home / "config" +
                   "' XDG_DOCUMENTS_DIR='" + home / "Documents" + "' ";
  }
  void TearDown() override { gEnvironment.clear(); }
  orvane::testing::TempDir home;
  orvane::testing::TempDir notes;
};

TEST_F(OrvaneCli, GrantsAreAddedListedAndFound) {
  notes.mkdir("Notes/Work");
  auto added = nlohmann::json::parse(run("grant add " + notes / "Notes/Work" + " --json").out);
  EXPECT_EQ(added["changes"][0]["change"], "inserted");
  added = nlohmann::json::parse(run("grant add " + notes / "Notes" + " --json").out);
  EXPECT_EQ(added["changes"][0]["change"], "removedDescendant");
  EXPECT_EQ(added["changes"][1]["change"], "inserted");
  auto listed = nlohmann::json::parse(run("grant list --json").out);
  EXPECT_EQ(listed["folders"], nlohmann::json::array({notes / "Notes"}));
  auto which = nlohmann::json::parse(run("grant which " + notes / "Notes/Work/a.md" + " --json").out);
  EXPECT_EQ(which["grant"], notes / "Notes");
  EXPECT_EQ(which["match"], "ancestor");
  EXPECT_EQ(run("grant which " + home / "elsewhere").status, 1);
  EXPECT_EQ(run("grant add " + notes / "missing").status, 1);
}

TEST_F(OrvaneCli, TheDefaultFolderFallsBackAndSaysWhy) {
  notes.mkdir("Chosen");
  auto builtIn = nlohmann::json::parse(run("default-folder --json").out);
  EXPECT_EQ(builtIn["case"], "builtIn");
  EXPECT_EQ(builtIn["folder"], home / "Documents/Orvane");
  auto chosen = nlohmann::json::parse(run("default-folder choose " + notes / "Chosen" + " --json").out);
  EXPECT_EQ(chosen["case"], "chosen");
  std::filesystem::remove(notes / "Chosen");
  auto fallback = nlohmann::json::parse(run("default-folder --json").out);
  EXPECT_EQ(fallback["case"], "builtInAfterChosenUnavailable");
  EXPECT_EQ(fallback["chosenFolder"], notes / "Chosen");
  EXPECT_EQ(run("default-folder choose " + notes.write("file.md", "x")).status, 1);
}

TEST_F(OrvaneCli, SettingsShowTheStoredRecord) {
  notes.mkdir("Folder");
  auto none = nlohmann::json::parse(run("settings show " + notes / "Folder" + " --json").out);
  EXPECT_EQ(none["record"], nullptr);
  EXPECT_EQ(none["kind"], "folder");
}

TEST_F(OrvaneCli, WatchPrintsTheTreeThenOneChangePerRename) {
  notes.write("a.md", "x");
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    std::string data = home / "data";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::execl(ORVANE_CLI_PATH, "orvane", "watch", notes.path().c_str(), "--json", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  FILE* lines = ::fdopen(out[0], "r");
  auto readLine = [&] {
    char buffer[65536];
    return std::fgets(buffer, sizeof buffer, lines) ? nlohmann::json::parse(buffer) : nlohmann::json();
  };
  auto tree = readLine();
  EXPECT_EQ(tree["event"], "tree");
  std::filesystem::rename(notes / "a.md", notes / "b.md");
  auto change = readLine();
  EXPECT_EQ(change["event"], "change");
  EXPECT_TRUE(change["changes"].empty()) << "a rename is no removal and addition";
  ASSERT_EQ(change["updated"].size(), 1u);
  EXPECT_EQ(change["updated"][0]["path"], notes / "b.md");
  ::kill(child, SIGINT);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::fclose(lines);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
