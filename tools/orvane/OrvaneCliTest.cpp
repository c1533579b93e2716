// The command-line tool as a user runs it: a real process on real folders.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/FolderChurn.h"
#include "testing/TempDir.h"

namespace {

// One finished command: its exit status, or -1 when it did not exit by itself, and the one stream
// that run was asked to capture.
struct Result {
  int status;
  std::string out;
};

// The XDG folders of the commands run by a test, so they never touch the user's own.
std::string gEnvironment;

// Every command of this program runs with XDG folders of its own unless a test sets others.
class IsolatedHome : public ::testing::Environment {
 public:
  // The variables go into this process's own environment, from which the commands started by popen
  // and fork inherit them. The last argument of setenv replaces a value the user already has, so
  // the user's real folders are not used even when they are set.
  void SetUp() override {
    home_ = std::make_unique<orvane::testing::TempDir>();
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR"}) {
      ::setenv(name, (*home_ / name).c_str(), 1);
    }
  }
  // Lets go of the folder when the run ends, after the last test, instead of leaving it to the
  // destruction of static objects.
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<orvane::testing::TempDir> home_;
};
// Registered during static initialisation, because GoogleTest wants its environments before the
// tests start. GoogleTest takes ownership of the object, so it must not be deleted here; the
// variable exists so that the call can run at namespace scope.
const auto* const kIsolatedHome = ::testing::AddGlobalTestEnvironment(new IsolatedHome);

// Runs the program through the shell; `out` is its stdout, or with `stderrOnly` its stderr.
Result run(const std::string& arguments, bool stderrOnly = false) {
  // The shell parses the whole line, so callers must quote paths with spaces, and gEnvironment
  // must end in a space when it is set. The order of the redirections matters: "2>&1 >/dev/null"
  // first points stderr at the pipe and then drops stdout, while the reverse order would drop
  // both.
  std::string command = gEnvironment + std::string(ORVANE_CLI_PATH) + " " + arguments +
                        (stderrOnly ? " 2>&1 >/dev/null" : " 2>/dev/null");
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  // The pipe is read to its end before pclose waits for the child. Waiting first could hang, as a
  // child with more output than the pipe holds blocks until someone reads.
  int status = ::pclose(pipe);
  // A command ended by a signal has no exit status; -1 stands for it and cannot match the 0, 1 or
  // 2 that the tests expect.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Takes the titles of one level in the order given, without going into children, so a comparison
// with a list checks sorting as well as content.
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
  // Numbers inside names compare by value: 2 comes before 10 here, although the character '2'
  // sorts after '1'.
  EXPECT_EQ(titles(daily["children"]), (std::vector<std::string>{"2026-12-2", "2026-12-10", "2026-12-14"}));
  const auto& bundle = json["entries"][2];
  EXPECT_EQ(bundle["kind"], "textbundleDocument");
  EXPECT_EQ(bundle["kindDescription"], "Text Bundle");
  // A TextBundle is a directory on disk, but the tree shows it as one note, so its inner files
  // must not appear as children.
  EXPECT_FALSE(bundle.contains("children"));
  // The trailing Z marks the time as UTC, which keeps the output independent of the machine's time
  // zone.
  EXPECT_TRUE(daily["modificationDate"].get<std::string>().ends_with("Z"));
}

// Four files and a folder, chosen so that the two runs differ in order, in hidden files and in
// file kinds.
TEST(OrvaneTree, OptionsChangeOrderAndFilter) {
  orvane::testing::TempDir dir;
  dir.write("b.md", "x");
  dir.write("a.png", "x");
  dir.write("c.zip", "x");
  dir.write(".h.md", "x");
  dir.mkdir("z");
  // The hidden .h.md is left out because it was not asked for, and titles come without their
  // extensions, so c.zip is listed as "c".
  auto json = nlohmann::json::parse(run("tree " + dir.path() + " --json --folders-first --descending").out);
  EXPECT_EQ(titles(json["entries"]), (std::vector<std::string>{"z", "c", "b", "a"}));
  // The filter drops a.png and c.zip but keeps the folder z, and the hidden note now appears. The
  // options of the first run are not remembered: the order is ascending again.
  json = nlohmann::json::parse(run("tree " + dir.path() + " --json --visible markdownOnly --hidden").out);
  EXPECT_EQ(titles(json["entries"]), (std::vector<std::string>{".h", "b", "z"}));
}

// The two failing statuses mean different things: 1 is a well-formed request that could not be
// carried out, 2 is a command line that could not be understood.
TEST(OrvaneTree, ErrorsGoToStderrWithAFailingStatus) {
  orvane::testing::TempDir dir;
  EXPECT_EQ(run("tree " + dir.path() + "/missing").status, 1);
  EXPECT_EQ(run("tree " + dir.path() + " --sort size").status, 2);
  EXPECT_EQ(run("tree").status, 2);
  EXPECT_EQ(run("no-such-command").status, 2);
  auto ok = run("tree " + dir.path());
  EXPECT_EQ(ok.status, 0);
}

// The commands `orvane --help` lists, e.g. "grant add" (the first words of each synopsis
// line, up to the first argument).
std::vector<std::string> listedCommands() {
  std::vector<std::string> commands;
  std::istringstream help(run("--help").out);
  for (std::string line; std::getline(help, line);) {
    // A synopsis line is indented by exactly two spaces; lines indented further are its
    // explanation, and lines without the indent are headings or prose.
    if (!line.starts_with("  ") || line.starts_with("   ")) continue;
    std::istringstream words(line);
    std::string command;
    // Words are taken while they begin with a lower-case letter, so an upper-case placeholder, a
    // bracket or a dash ends the command. A line "  grant add FOLDER" would give "grant add". The
    // cast is needed because islower is undefined for negative char values.
    for (std::string word; words >> word && std::islower(static_cast<unsigned char>(word[0]));) {
      command += (command.empty() ? "" : " ") + word;
    }
    commands.push_back(command);
  }
  return commands;
}

// Compares the README's usage block with the program's output byte for byte, so a change to the
// help text fails here until the README is brought up to date.
TEST(OrvaneHelp, TheReadmeShowsWhatHelpPrints) {
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/README.md");
  std::string readme(std::istreambuf_iterator<char>(in), {});
  const std::string marker = "<!-- orvane --help -->\n```text\n";
  auto begin = readme.find(marker);
  ASSERT_NE(begin, std::string::npos) << "the README marks its usage block";
  // Moves past the marker first, since the marker itself contains a code fence that the search for
  // the closing one would otherwise find.
  begin += marker.size();
  auto end = readme.find("```", begin);
  auto help = run("--help");
  EXPECT_EQ(help.status, 0);
  // If the closing fence were missing, end would be npos and the substring would run to the end of
  // the README, which then fails the comparison.
  EXPECT_EQ(readme.substr(begin, end - begin), help.out)
      << "paste the output of `orvane --help` into the README's usage block";
}

// The loop follows the commands that the help output lists and looks each one up in the table, so
// a command added to the program without a row here fails the test.
TEST(OrvaneHelp, EveryCommandHasHelpAndFailsWithOneJsonErrorDocument) {
  // One failing run per command: a missing file or folder where possible, else wrong usage.
  const std::map<std::string, std::pair<std::string, int>> kFailures{
      {"tree", {"/nonexistent", 1}},
      {"watch", {"/nonexistent", 1}},
      {"grant add", {"/nonexistent", 1}},
      {"grant list", {"extra", 2}},
      {"grant remove", {"/nonexistent", 1}},
      {"grant clear", {"extra", 2}},
      {"grant which", {"/nonexistent/elsewhere", 1}},
      {"default-folder", {"--bogus", 2}},
      {"default-folder choose", {"/nonexistent", 1}},
      {"default-folder use-built-in", {"extra", 2}},
      {"default-folder use-last-chosen", {"extra", 2}},
      {"settings show", {"/nonexistent", 1}},
      {"presentation", {"--bogus", 2}},
      {"presentation show", {"extra", 2}},
      {"presentation set", {"showsFileExtensions maybe", 2}},
      {"resolve", {"Note --from /nonexistent.md", 1}},
      {"find", {"x --workspace /nonexistent", 1}},
      {"links", {"/nonexistent", 1}},
      {"headings", {"/nonexistent.md", 1}},
      {"complete", {"/nonexistent.md --at 0", 1}},
      {"follow", {"/nonexistent.md --at 0", 1}},
      {"show", {"/nonexistent.md", 1}},
      {"themes", {"--appearance purple", 2}},
      {"new-note", {"/nonexistent", 1}},
      {"new-folder", {"/nonexistent", 1}},
      {"duplicate", {"/nonexistent/a.md", 1}},
      {"rename", {"/nonexistent/a.md b.md", 1}},
      {"move", {"/nonexistent/a.md /nonexistent", 1}},
      {"copy", {"/nonexistent/a.md /nonexistent", 1}},
      {"trash", {"/nonexistent/a.md", 1}},
      {"pack", {"/nonexistent.md --as textbundle", 1}},
      {"unpack", {"/nonexistent.textpack -o /nonexistent", 1}},
      {"assets", {"/nonexistent.md", 1}},
      {"add-asset", {"/nonexistent.md /nonexistent.png", 1}},
      {"insert", {"/nonexistent.md /nonexistent.png", 1}},
      {"backlinks", {"/nonexistent.md", 1}},
      {"rename-heading", {"/nonexistent.md Old New", 1}},
      {"undo-last", {"--workspace /nonexistent", 1}},
  };
  auto commands = listedCommands();
  // Guards the loop below: if the help layout changed and listedCommands found next to nothing,
  // the loop would otherwise pass without having checked anything.
  ASSERT_GT(commands.size(), 20u);
  for (const auto& command : commands) {
    SCOPED_TRACE(command);
    auto help = run(command + " --help");
    EXPECT_EQ(help.status, 0);
    // The usage line must carry the full command, both words for "grant add", which shows that the
    // subcommand's own help was printed and not its parent's.
    EXPECT_NE(help.out.find("Usage: orvane " + command), std::string::npos) << help.out;

    auto failure = kFailures.find(command);
    ASSERT_NE(failure, kFailures.end()) << "add a failing run of the new command to this table";
    // With --json the error is expected on stdout, which is what run captures here; stderr is
    // thrown away.
    auto failed = run(command + " " + failure->second.first + " --json");
    EXPECT_EQ(failed.status, failure->second.second);
    nlohmann::json document;
    // The whole output is parsed at once, so a second document or a stray line of text around the
    // first makes the parse throw.
    ASSERT_NO_THROW(document = nlohmann::json::parse(failed.out)) << failed.out;
    ASSERT_TRUE(document.contains("error")) << failed.out;
    EXPECT_TRUE(document["error"]["code"].is_string());
    EXPECT_FALSE(document["error"]["message"].get<std::string>().empty());
    EXPECT_TRUE(document["error"].contains("path"));
    // The path key must be there in both kinds of failure, but it has to be a string only where a
    // file or folder was at fault. A usage error may have no path to name.
    if (failure->second.second == 1) {
      EXPECT_TRUE(document["error"]["path"].is_string()) << failed.out;
    }
  }
}

// Checks the wording of usage errors, which should list the accepted values so that the user can
// correct the command without opening the help.
TEST(OrvaneHelp, UsageErrorsNameTheChoicesAndExitTwo) {
  struct Case {
    std::string arguments;
    std::string message;
  } const kCases[] = {
      {"tree . --sort size", "'size' is not one of name, creationDate, modificationDate, kind"},
      {"pack a.md --as zip", "'zip' is not one of textbundle, textpack, nimbo"},
      {"presentation set workspaceSortDirection up", "workspaceSortDirection takes ascending, descending, not 'up'"},
      {"grant", "expected one of add, remove, clear, list, which"},
      {"no-such-command", "unknown command 'no-such-command'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    auto result = run(c.arguments + " --json");
    EXPECT_EQ(result.status, 2);
    auto document = nlohmann::json::parse(result.out);
    EXPECT_EQ(document["error"]["code"], "usage");
    // Looks for the expected words inside the message, so the text around them can change without
    // breaking the test.
    EXPECT_NE(document["error"]["message"].get<std::string>().find(c.message), std::string::npos)
        << document["error"]["message"];
  }
  EXPECT_TRUE(run("--version").out.starts_with("orvane ")) << run("--version").out;
  // Running the program with no arguments counts as wrong usage as well.
  EXPECT_EQ(run("").status, 2);
}

// Gives a test two folders of its own: home holds the program's data, settings and default
// documents, and notes holds the files worked on. GoogleTest builds a new fixture for each test,
// so nothing carries over through them.
class OrvaneCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // The slash operator binds tighter than plus, so a path is joined before the quotes are put
    // around it. The string starts with "env", which lets it stand behind the shell's exec in
    // WatchProcess, and ends with the space that run needs. XDG_STATE_HOME is not set here and
    // keeps the value from IsolatedHome.
    gEnvironment = "env XDG_DATA_HOME='" + home / "data" + "' XDG_CONFIG_HOME='" + home / "config" +
                   "' XDG_DOCUMENTS_DIR='" + home / "Documents" + "' ";
  }
  // Returns later tests without this fixture to the environment that IsolatedHome set;
  // gEnvironment is global and outlives the fixture.
  void TearDown() override { gEnvironment.clear(); }
  orvane::testing::TempDir home;
  orvane::testing::TempDir notes;
};

// Grants the inner folder first and then its parent, to show that the list keeps no grant already
// covered by a wider one.
TEST_F(OrvaneCli, GrantsAreAddedListedAndFound) {
  notes.mkdir("Notes/Work");
  auto added = nlohmann::json::parse(run("grant add " + notes / "Notes/Work" + " --json").out);
  EXPECT_EQ(added["changes"][0]["change"], "inserted");
  added = nlohmann::json::parse(run("grant add " + notes / "Notes" + " --json").out);
  // The grant on Notes/Work is given up because Notes now covers it, and the removal is reported
  // before the insertion.
  EXPECT_EQ(added["changes"][0]["change"], "removedDescendant");
  EXPECT_EQ(added["changes"][1]["change"], "inserted");
  auto listed = nlohmann::json::parse(run("grant list --json").out);
  EXPECT_EQ(listed["folders"], nlohmann::json::array({notes / "Notes"}));
  // The file a.md was not created: the lookup goes by path and finds the nearest covering grant,
  // here through an ancestor folder.
  auto which = nlohmann::json::parse(run("grant which " + notes / "Notes/Work/a.md" + " --json").out);
  EXPECT_EQ(which["grant"], notes / "Notes");
  EXPECT_EQ(which["match"], "ancestor");
  EXPECT_EQ(run("grant which " + home / "elsewhere").status, 1);
  EXPECT_EQ(run("grant add " + notes / "missing").status, 1);
}

// Follows the default folder through its cases: none chosen, one chosen, and the chosen one gone
// from disk.
TEST_F(OrvaneCli, TheDefaultFolderFallsBackAndSaysWhy) {
  notes.mkdir("Chosen");
  auto builtIn = nlohmann::json::parse(run("default-folder --json").out);
  EXPECT_EQ(builtIn["case"], "builtIn");
  EXPECT_EQ(builtIn["folder"], home / "Documents/Orvane");
  auto chosen = nlohmann::json::parse(run("default-folder choose " + notes / "Chosen" + " --json").out);
  EXPECT_EQ(chosen["case"], "chosen");
  // The folder goes away behind the program's back while the stored choice stays. The next call
  // must fall back to the built-in folder and still name the choice it could not use.
  std::filesystem::remove(notes / "Chosen");
  auto fallback = nlohmann::json::parse(run("default-folder --json").out);
  EXPECT_EQ(fallback["case"], "builtInAfterChosenUnavailable");
  EXPECT_EQ(fallback["chosenFolder"], notes / "Chosen");
  // A regular file cannot be chosen as a folder, so this is a failed request with status 1, not a
  // usage error.
  EXPECT_EQ(run("default-folder choose " + notes.write("file.md", "x")).status, 1);
}

TEST_F(OrvaneCli, SettingsShowTheStoredRecord) {
  notes.mkdir("Folder");
  auto none = nlohmann::json::parse(run("settings show " + notes / "Folder" + " --json").out);
  // A folder that has no stored settings gives a null record, not an error and not a record filled
  // with defaults.
  EXPECT_EQ(none["record"], nullptr);
  EXPECT_EQ(none["kind"], "folder");
}

// `orvane watch` as a child process whose stdout the test reads line by line.
class WatchProcess {
 public:
  // Starts the watch through fork and a shell and keeps the reading end of its stdout. When the
  // pipe cannot be made, pid_ and fd_ stay at -1 and line() simply times out, because poll passes
  // over a negative descriptor.
  explicit WatchProcess(const std::string& arguments) {
    int out[2];
    if (::pipe(out) != 0) return;
    // The exec makes the shell turn into the command, and env in turn becomes the watch, so pid_
    // is the watch itself. Without it a signal could reach the shell and leave the watch running.
    // The string is built before the fork, so the child need not allocate memory.
    std::string command = "exec " + gEnvironment + ORVANE_CLI_PATH + " watch " + arguments + " 2>/dev/null";
    pid_ = ::fork();
    // The child does no more than system calls before it becomes the shell. If execl fails it
    // leaves with _exit, which skips the parent's exit handlers and does not flush copied output
    // buffers a second time.
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      ::execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has just closed its copy of the writing end. As long as it held one, a read would
    // wait for more data instead of reporting the end of the stream after the watch exits.
    fd_ = out[0];
  }
  ~WatchProcess() {
    // Once exitStatus has collected the child, its pid may belong to another process, so a kill is
    // sent only while status_ is empty. The wait afterwards keeps a killed child from staying
    // behind as a zombie.
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }

  // The next line, or nothing when none comes within `timeout` (or the stream ended).
  std::optional<std::string> line(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    // The deadline is fixed once for the whole call, so output that trickles in without a line end
    // cannot extend the wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // The buffer is searched before the descriptor is polled, because one read can bring several
      // lines. The later ones are handed out by the following calls without waiting.
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd_, POLLIN, 0};
      // Poll gives 0 on a timeout and a negative value on an error; both are answered as no line.
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[65536];
      auto n = ::read(fd_, chunk, sizeof chunk);
      // Zero means that the stream ended. A last piece without a line end stays in the buffer and
      // is not returned as a line.
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Relies on the stream's form of one JSON document per line. A line that is not JSON throws and
  // so fails the test.
  std::optional<nlohmann::json> document(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto text = line(timeout);
    if (!text) return std::nullopt;
    return nlohmann::json::parse(*text);
  }

  // Call this after a line has been read, which shows that the watch is running. A pid of -1 would
  // mean every process the user may signal.
  void signal(int number) { ::kill(pid_, number); }
  // The exit status once the process ended; -1 when it was still running after a minute
  // (it is killed then), -2 when it ended on a signal.
  int exitStatus() {
    // Up to 6000 polls with a pause of 10 ms make the minute. The loop is skipped when an earlier
    // call already has the status.
    for (int i = 0; i < 6000 && !status_; ++i) {
      int status = 0;
      // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended, and the
      // ended child can be collected just once. Storing the status also tells the destructor that
      // nothing is left to kill.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      } else {
        ::usleep(10000);
      }
    }
    // The kill for the -1 case is left to the destructor, which sees status_ still empty.
    return status_ ? *status_ : -1;
  }

 private:
  // Stays at -1 when no child was started, which the destructor takes as nothing to end.
  pid_t pid_ = -1;
  int fd_ = -1;
  // Bytes read from the pipe but not yet returned as a line, perhaps with an unfinished line at
  // the end.
  std::string buffer_;
  // Empty until the child has been waited for; from then on pid_ must not be signalled.
  std::optional<int> status_;
};

// What a client that knows items by path holds after applying the stream, by the order the
// README gives; `problems` lists what the stream asked that it could not do.
class StreamClient {
 public:
  // Starts from the first document of the stream, the full tree; after that the items change
  // through apply alone.
  explicit StreamClient(const nlohmann::json& tree) { addAll(tree["entries"], "tree"); }

  // Applies one change document in a fixed order: take out what is removed or renamed, put the
  // renamed items back under their new paths, add the new ones, then refresh attributes. The order
  // matters, because a path freed by an early step can be taken again by a later one of the same
  // document.
  void apply(const nlohmann::json& change) {
    struct Out {
      std::string path;
      bool renamed;
    };
    std::vector<Out> out;
    for (const auto& c : change["changes"]) {
      for (const auto& path : c["removed"]) out.push_back({path, false});
    }
    for (const auto& r : change["relocations"]) {
      // Moves between folders are left out here and below. For those the client depends on the
      // removed and added lists of the same document.
      if (!r["betweenFolders"].get<bool>()) out.push_back({r["from"], true});
    }
    auto depth = [](const std::string& path) { return std::count(path.begin(), path.end(), '/'); };
    // Deeper paths go first. If /w/A is renamed and /w/A/b.md removed in one change, b.md must go
    // before A is detached, or it would travel along with A and then be missing at its old path.
    // The stable sort keeps the stream's order among paths of equal depth.
    std::stable_sort(out.begin(), out.end(), [&](const Out& a, const Out& b) { return depth(a.path) > depth(b.path); });
    // Maps the old path of a renamed item to its parts, each a path suffix with its attributes,
    // until the new path is known.
    std::map<std::string, std::map<std::string, std::string>> detached;
    for (const auto& o : out) {
      // A path the client does not hold is noted as a problem and passed over, so the rest of the
      // change is still applied and the report stays useful.
      if (!items_.contains(o.path)) {
        problems.push_back("took out what it does not hold: " + o.path);
        continue;
      }
      std::map<std::string, std::string> subtree;
      auto it = items_.lower_bound(o.path);
      while (it != items_.end() && (it->first == o.path || it->first.starts_with(o.path + "/"))) {
        // The key is what follows the item's own path: empty for the item itself, "/c.md" for a
        // child. Putting the new path in front then gives the new key.
        subtree.emplace(it->first.substr(o.path.size()), it->second);
        it = items_.erase(it);
      }
      // Parts of a removed item are dropped here; those of a renamed one wait for the loop below.
      if (o.renamed) detached[o.path] = std::move(subtree);
    }
    for (const auto& r : change["relocations"]) {
      // Renamed items go back in after everything has been taken out, so two items can swap names
      // in one change without meeting each other.
      if (r["betweenFolders"].get<bool>()) continue;
      std::string to = r["to"];
      // With Sub renamed to Sub2, the suffix "/Deep/c.md" becomes ".../Sub2/Deep/c.md". If the old
      // path was not held, the lookup creates an empty entry and nothing is put back; the problem
      // was noted already.
      for (const auto& [suffix, values] : detached[r["from"]]) put(to + suffix, values, "renamed");
    }
    // Additions follow the renames, since a new item may take the name that a renamed one has just
    // given up.
    for (const auto& c : change["changes"]) addAll(c["added"], "added");
    // Updates come last and are looked up by the path that holds after the change, so a renamed or
    // newly added item can be updated in the same document.
    for (const auto& e : change["updated"]) {
      auto it = items_.find(e["path"]);
      if (it == items_.end()) {
        problems.push_back("updated what it does not hold: " + e["path"].get<std::string>());
        continue;
      }
      it->second = attributes(e);
    }
  }

  const std::map<std::string, std::string>& items() const { return items_; }
  // Open to the tests, which require it to be empty after each replay. Entries are added and not
  // cleared, so an early mistake remains visible.
  std::vector<std::string> problems;

  // `tree --json` as the client would hold it.
  static std::map<std::string, std::string> of(const nlohmann::json& tree) { return StreamClient(tree).items_; }

 private:
  // Folds title, kind and modification date into one string, so two items can be compared and
  // printed in a single step. Both the replayed stream and the fresh tree pass through here, which
  // keeps the two sides comparable.
  static std::string attributes(const nlohmann::json& e) {
    return e["title"].get<std::string>() + " | " + e["kind"].get<std::string>() +
           " | m=" + e["modificationDate"].get<std::string>();
  }
  // Flattens nested entries into paths, the parent before its children. The word in how says which
  // step put an item in and ends up in the problem text.
  void addAll(const nlohmann::json& entries, const char* how) {
    for (const auto& e : entries) {
      put(e["path"], attributes(e), how);
      if (e.contains("children")) addAll(e["children"], how);
    }
  }
  // An existing item is not overwritten: emplace leaves it alone and the clash is recorded, as a
  // correct stream would have removed it first.
  void put(const std::string& path, const std::string& values, const char* how) {
    if (!items_.emplace(path, values).second) problems.push_back(std::string(how) + " over what it holds: " + path);
  }
  std::map<std::string, std::string> items_;
};

// Compares in both directions. An item missing on one side gives one line, and an item whose
// attributes differ gives two, one from each side, so the values can be read against each other.
std::string difference(const std::map<std::string, std::string>& client,
                       const std::map<std::string, std::string>& tree) {
  std::string report;
  for (const auto& [path, values] : client) {
    auto it = tree.find(path);
    if (it == tree.end() || it->second != values) report += "client: " + path + " | " + values + "\n";
  }
  for (const auto& [path, values] : tree) {
    auto it = client.find(path);
    if (it == client.end() || it->second != values) report += "tree:   " + path + " | " + values + "\n";
  }
  return report;
}

// Applies the stream's lines until it pauses and the client then holds what `tree --json`
// prints, or until it stays quiet for seconds; answers the last difference (empty: they agree).
std::string replayUntilQuiet(WatchProcess& watch, StreamClient& client, const std::string& folder) {
  // Answers false for a line that is not a change, so that the caller can stop and show it.
  auto apply = [&](const nlohmann::json& line) {
    if (line.value("event", "") != "change") return false;
    client.apply(line);
    return true;
  };
  for (;;) {
    // A pause of 300 ms is taken as a sign that the watch may have caught up. Until then lines are
    // applied without running the tree command, which costs a process each time.
    if (auto line = watch.document(std::chrono::milliseconds(300))) {
      if (!apply(*line)) return "not a change: " + line->dump();
      continue;
    }
    // The fresh tree comes from a separate run, so the stream is compared with what the program
    // reads from disk and not with the watch's own view.
    auto report =
        difference(client.items(), StreamClient::of(nlohmann::json::parse(run("tree " + folder + " --json").out)));
    if (report.empty()) return report;
    // A difference may just mean that the watch is still working. Another line within 3 seconds is
    // applied and the loop goes on; silence makes the difference final.
    auto line = watch.document(std::chrono::seconds(3));
    if (!line) return report;
    if (!apply(*line)) return "not a change: " + line->dump();
  }
}

// Runs random file operations under a watch and checks that a client fed by the stream alone ends
// with the same tree as a fresh listing. The seeds are fixed and named in the trace, which helps
// to repeat a failing run.
TEST_F(OrvaneCli, AClientReplayingTheWatchStreamHoldsTheTreeAfterChurn) {
  for (std::uint64_t seed : {1, 2, 3}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::string folder = notes.mkdir("churn" + std::to_string(seed));
    notes.write("churn" + std::to_string(seed) + "/Start/a.md", "x");
    // The watch starts once the first note exists and before the churn. Its tree document must
    // have arrived before the first step, so that the later operations come as changes.
    WatchProcess watch(folder + " --json");
    auto tree = watch.document();
    ASSERT_TRUE(tree);
    ASSERT_EQ((*tree)["event"], "tree");
    StreamClient client(*tree);
    orvane::testing::FolderChurn churn(folder, notes / ("outside" + std::to_string(seed)), seed);
    // Three rounds of 15 steps give 45 operations for each seed. Comparing after each round
    // narrows a failure down to the last 15.
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 15; ++i) churn.step();
      auto report = replayUntilQuiet(watch, client, folder);
      ASSERT_TRUE(report.empty()) << "after round " << round << "\n" << report;
      // The trees can agree in the end although the stream asked for something impossible on the
      // way, so the recorded problems are checked separately.
      ASSERT_TRUE(client.problems.empty()) << client.problems.front();
    }
    watch.signal(SIGINT);
    EXPECT_EQ(watch.exitStatus(), 0);
  }
}

// Covers the kinds of change one at a time, with known operations in place of random ones, and
// then removes the watched folder itself.
TEST_F(OrvaneCli, TheWatchStreamCarriesMovesAndSubtreesAndEndsWhenTheFolderGoesAway) {
  namespace fs = std::filesystem;
  std::string folder = notes / "ws";
  notes.write("ws/a.md", "a");
  notes.write("ws/Sub/Deep/c.md", "c");
  notes.write("ws/Other/d.md", "d");
  notes.write("elsewhere/Incoming/Inner/e.md", "e");
  // The folder elsewhere lies beside ws, outside the watched root, so moving Incoming in must
  // arrive as a whole new subtree and not as a move.
  WatchProcess watch(folder + " --json");
  auto tree = watch.document();
  ASSERT_TRUE(tree);
  StreamClient client(*tree);
  // Each step, then the stream until the client agrees with a fresh tree.
  const std::vector<std::pair<std::string, std::function<void()>>> kSteps{
      {"create", [&] { notes.write("ws/new.md", "n"); }},
      {"rename", [&] { fs::rename(notes / "ws/a.md", notes / "ws/renamed.md"); }},
      {"move between folders", [&] { fs::rename(notes / "ws/renamed.md", notes / "ws/Other/renamed.md"); }},
      {"rename a folder", [&] { fs::rename(notes / "ws/Sub", notes / "ws/Sub2"); }},
      {"move a folder in", [&] { fs::rename(notes / "elsewhere/Incoming", notes / "ws/Other/Incoming"); }},
      {"delete a subtree", [&] { fs::remove_all(notes / "ws/Sub2"); }},
  };
  std::vector<nlohmann::json> seen;
  for (const auto& [name, step] : kSteps) {
    SCOPED_TRACE(name);
    step();
    // Waiting for agreement after each step keeps one step's events from merging with the next, so
    // a failure belongs to the step named in the trace.
    auto report = replayUntilQuiet(watch, client, folder);
    ASSERT_TRUE(report.empty()) << report;
    ASSERT_TRUE(client.problems.empty()) << client.problems.front();
  }
  fs::remove_all(folder);
  // Reads on until the stream ends and keeps the last document, which is the one that must report
  // the loss of the root.
  std::optional<nlohmann::json> last;
  while (auto line = watch.document()) last = line;
  ASSERT_TRUE(last);
  EXPECT_EQ((*last)["rootRemoved"], true) << last->dump();
  EXPECT_EQ((*last)["error"]["code"], "notFound");
  EXPECT_EQ((*last)["error"]["path"], folder);
  // The closing document can be applied like an ordinary change, and after it the client must hold
  // nothing.
  client.apply(*last);
  EXPECT_TRUE(client.items().empty());
  // Losing the root is a failure, unlike an interrupt, after which the watch exits with 0.
  EXPECT_EQ(watch.exitStatus(), 1);
}

// Checks the edges of a watch: failures before it starts, the first lines in both output modes,
// and a normal end on SIGINT and SIGTERM.
TEST_F(OrvaneCli, WatchPrintsTheTreeFirstFailsInOneLineAndEndsOnAnInterrupt) {
  notes.write("Folder/a.md", "x");
  // The three arguments stand for no folder at all, a missing folder and a note where a folder is
  // wanted. The watch must end by itself in these cases, because run waits for it.
  for (const std::string& arguments : {std::string("--json"), notes / "missing --json", notes / "Folder/a.md --json"}) {
    SCOPED_TRACE(arguments);
    auto failed = run("watch " + arguments);
    EXPECT_NE(failed.status, 0);
    // Exactly one line end: a client that reads line by line must get the error as a single
    // document too.
    EXPECT_EQ(std::count(failed.out.begin(), failed.out.end(), '\n'), 1) << failed.out;
    EXPECT_TRUE(nlohmann::json::parse(failed.out).contains("error"));
  }
  struct Case {
    const char* mode;
    int signal;
    const char* firstLine;
  } const kCases[] = {{"", SIGTERM, ""}, {"--json", SIGINT, "{\"event\":\"tree\""}, {"", SIGINT, ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.mode) + " " + strsignal(c.signal));
    WatchProcess watch(notes.path() + " " + c.mode);
    auto first = watch.line();
    ASSERT_TRUE(first);
    // Tests the first character, so an empty mode means text output.
    if (*c.mode) {
      EXPECT_TRUE(first->starts_with(c.firstLine)) << *first;
    } else {
      EXPECT_EQ(*first, notes.path());
      // Text output begins with the root's path, and each level below it is indented by two more
      // spaces, so the note inside Folder has four.
      EXPECT_TRUE(watch.line().value_or("").starts_with("  Folder/"));
      EXPECT_TRUE(watch.line().value_or("").starts_with("    a  ["));
      // This line comes after the tree. Once it has been read, the watch has printed its start and
      // can be interrupted.
      EXPECT_EQ(watch.line().value_or(""), "watching; interrupt to stop");
    }
    watch.signal(c.signal);
    EXPECT_EQ(watch.exitStatus(), 0) << "the watch ends with success on an interrupt";
  }
}

// The file operations, with a trash and user defaults of the test's own.
class OrvaneFileCommands : public OrvaneCli {
 protected:
  // The base fixture assigns gEnvironment, so it must run first or these additions would be lost.
  // HOME makes home.path() the user's home folder for the commands, which the grant tests depend
  // on.
  void SetUp() override {
    OrvaneCli::SetUp();
    gEnvironment += "HOME='" + home.path() + "' XDG_CONFIG_HOME='" + home / "config" + "' ";
  }
  // For commands that should succeed. On a failure it records the arguments and returns null
  // instead of parsing, so the checks that follow fail in the normal way. Tests of failing
  // commands call run themselves.
  nlohmann::json json(const std::string& arguments) {
    auto result = run(arguments + " --json");
    EXPECT_EQ(result.status, 0) << arguments;
    return result.status == 0 ? nlohmann::json::parse(result.out) : nlohmann::json();
  }
  // A missing file reads as an empty string, so where existence matters a test must check it
  // separately or expect text that is not empty.
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Single quotes keep spaces and special characters away from the shell. A path that itself
  // contains a single quote would end the quoting early, so test names must not have one.
  std::string quoted(const std::string& relative) { return "'" + notes / relative + "'"; }
};

// One story in which later commands use what earlier ones made: the copy of Café.md is renamed,
// then moved into Work. The order of the lines therefore matters.
TEST_F(OrvaneFileCommands, EachOperationPrintsTheItemsItMade) {
  notes.write("Café.md", "cafe");
  notes.write("Work/Plan.md", "plan");
  using Paths = nlohmann::json;
  EXPECT_EQ(json("new-note " + notes.path())["paths"], Paths::array({notes / "Untitled.md"}));
  // Text mode prints the bare path and a line end, ready for use in a script.
  EXPECT_EQ(run("new-note " + notes.path() + " --name Idea --extension txt").out, notes / "Idea.txt" + "\n");
  EXPECT_EQ(json("new-folder " + quoted("Work") + " --workspace " + notes.path())["paths"],
            Paths::array({notes / "Work/New Folder"}));
  // For a file the word "copy" goes before the extension, for a folder at the end. The results
  // come in the order of the arguments.
  EXPECT_EQ(json("duplicate " + quoted("Café.md") + " " + quoted("Work"))["paths"],
            Paths::array({notes / "Café copy.md", notes / "Work copy"}));
  // Spaces around the typed name are trimmed: "  Renamed.md " becomes "Renamed.md".
  EXPECT_EQ(json("rename " + quoted("Café copy.md") + " '  Renamed.md '")["paths"],
            Paths::array({notes / "Renamed.md"}));
  EXPECT_EQ(json("move " + quoted("Renamed.md") + " " + quoted("Idea.txt") + " " + quoted("Work"))["paths"],
            Paths::array({notes / "Work/Renamed.md", notes / "Work/Idea.txt"}));
  EXPECT_EQ(json("copy " + quoted("Work/Plan.md") + " " + notes.path())["paths"], Paths::array({notes / "Plan.md"}));
  // The path reported for a trashed item is the one it had, not its place in the trash.
  EXPECT_EQ(json("trash " + quoted("Untitled.md"))["paths"], Paths::array({notes / "Untitled.md"}));

  EXPECT_EQ(read(notes / "Work/Renamed.md"), "cafe");
  EXPECT_EQ(read(notes / "Plan.md"), "plan");
  // Work was duplicated before anything moved into it, so its copy still has the first Plan.md.
  EXPECT_EQ(read(notes / "Work copy/Plan.md"), "plan");
  EXPECT_TRUE(std::filesystem::is_directory(notes / "Work/New Folder"));
  EXPECT_FALSE(std::filesystem::exists(notes / "Untitled.md"));
  // The trash lies under the data folder that the fixture sets, which keeps the user's own trash
  // out of the test.
  EXPECT_TRUE(std::filesystem::exists(home / "data/Trash/files/Untitled.md"));
}

// The two notes share a name on purpose, so copying or moving one onto the other must be refused
// instead of overwriting it. Status 1 stands for a refused operation, 2 for missing arguments or
// an unknown option.
TEST_F(OrvaneFileCommands, FailuresAreReportedAndLeaveEveryFileAsItWas) {
  notes.write("a.md", "a");
  notes.write("Folder/a.md", "inner");
  struct Case {
    std::string arguments;
    int status;
  } const kCases[] = {
      {"copy " + quoted("a.md") + " " + quoted("Folder"), 1},
      {"move " + quoted("Folder/a.md") + " " + notes.path(), 1},
      {"move " + quoted("Folder") + " " + quoted("Folder"), 1},
      {"rename " + quoted("a.md") + " 'x/y.md'", 1},
      {"rename " + quoted("a.md") + " ..", 1},
      {"rename " + quoted("missing.md") + " b.md", 1},
      {"copy " + quoted("a.md") + " " + quoted("a.md"), 1},
      {"new-note " + quoted("missing"), 1},
      {"trash " + quoted("a.md") + " --workspace " + quoted("Folder"), 1},
      {"rename " + quoted("a.md"), 2},
      {"move " + quoted("a.md"), 2},
      {"duplicate " + quoted("a.md") + " --bogus", 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    auto result = run(c.arguments);
    EXPECT_EQ(result.status, c.status);
  }
  // The contents differ, so an overwrite in either direction would show here.
  EXPECT_EQ(read(notes / "a.md"), "a");
  EXPECT_EQ(read(notes / "Folder/a.md"), "inner");
  std::size_t items = 0;
  for (const auto& item : std::filesystem::recursive_directory_iterator(notes.path())) items += !item.is_directory();
  // Counting the files catches leftovers, such as a partial copy or an unwanted new note, that the
  // two reads above would miss.
  EXPECT_EQ(items, 2u);
}

TEST_F(OrvaneFileCommands, TheFilteredTreeShowsMatchesAndTheFoldersToExpand) {
  notes.write("Work/Projects/Plan.md");
  notes.write("Work/Other.md");
  notes.write("Café Notes.md");
  notes.write("Cafe.md");
  auto plan = json("tree " + notes.path() + " --filter plan");
  // Lists the folders that lead to a match, the outer one first, so a view can open them in that
  // order.
  EXPECT_EQ(plan["expand"], nlohmann::json::array({notes / "Work", notes / "Work/Projects"}));
  ASSERT_EQ(plan["entries"].size(), 1u);
  EXPECT_EQ(titles(plan["entries"][0]["children"]), (std::vector<std::string>{"Projects"}));
  EXPECT_EQ(titles(plan["entries"][0]["children"][0]["children"]), (std::vector<std::string>{"Plan"}));
  // The filter ignores case but not accents: "CAFÉ" finds "Café Notes" and passes over "Cafe".
  EXPECT_EQ(titles(json("tree " + notes.path() + " --filter CAFÉ")["entries"]),
            (std::vector<std::string>{"Café Notes"}));
  auto text = run("tree " + notes.path() + " --filter plan");
  EXPECT_NE(text.out.find("Projects/  (expand)"), std::string::npos) << text.out;
}

// Every run is a new process, so reading a value back shows that it was stored and not just
// echoed.
TEST_F(OrvaneFileCommands, PresentationIsShownAndSetInTheUserDefaults) {
  EXPECT_EQ(json("presentation")["workspaceSortKey"], "name");
  EXPECT_EQ(json("presentation set workspaceSortKey modificationDate")["workspaceSortKey"], "modificationDate");
  EXPECT_EQ(json("presentation set workspaceShowsHiddenFiles true")["workspaceShowsHiddenFiles"], true);
  auto shown = json("presentation show");
  EXPECT_EQ(shown["workspaceSortKey"], "modificationDate");
  EXPECT_EQ(shown["workspaceShowsHiddenFiles"], true);
  EXPECT_EQ(run("presentation set workspaceSortKey size").status, 2);
  EXPECT_EQ(run("presentation set showsFileExtensions maybe").status, 2);
  // The rejected value from two lines above must not have replaced the stored one.
  EXPECT_EQ(json("presentation")["workspaceSortKey"], "modificationDate");
}

// Notes, their packages and images, as a user packs and unpacks them.
class OrvaneDocumentCommands : public OrvaneFileCommands {
 protected:
  // Lays out a note whose five images cover the cases the tests need: a picture below the note's
  // folder, the same one written differently, one outside that folder, one that does not exist and
  // one on the web. The line ends are mixed, CRLF and LF, to show that the text is otherwise kept
  // byte for byte.
  void SetUp() override {
    OrvaneFileCommands::SetUp();
    notes.write("Notes/img/cat.png", "cat bytes");
    notes.write("Photos/dog.png", "dog bytes");
    notes.write("Notes/Trip.md",
                "# Trip\r\n![cat](img/cat.png) ![twice](<./img/cat.png>)\n![dog](../Photos/dog.png) ![gone](gone.png) "
                "![web](https://example.org/a.png)\n");
  }
  // Counts everything that is not a directory, at any depth.
  static std::size_t countFiles(const std::string& folder) {
    std::size_t count = 0;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) count += !item.is_directory();
    return count;
  }
};

// Packs one note in the three formats and brings each back to a plain bundle folder, so that a
// single set of checks covers them. Later parts test replacing, unreadable text and the effect of
// a grant.
TEST_F(OrvaneDocumentCommands, PackCarriesTheImagesAndUnpackGivesThePublishedLayout) {
  // Only the two links to the carried picture change. The angle brackets around the second stay
  // although its path is shortened, and the CRLF after the heading is kept.
  const std::string kRewritten =
      "# Trip\r\n![cat](assets/cat.png) ![twice](<assets/cat.png>)\n![dog](../Photos/dog.png) ![gone](gone.png) "
      "![web](https://example.org/a.png)\n";
  for (const char* kind : {"textbundle", "textpack", "nimbo"}) {
    SCOPED_TRACE(kind);
    std::string out = notes / (std::string("Out.") + kind);
    auto packed = json("pack " + quoted("Notes/Trip.md") + " --as " + kind + " -o '" + out + "'");
    // This counts references, not files: cat.png is used twice and carried once, as the file count
    // below shows.
    EXPECT_EQ(packed["carried"].size(), 2u);
    ASSERT_EQ(packed["skipped"].size(), 3u);
    // The reasons follow the order of the links in the note: the dog is outside the note's folder
    // with no grant for it, the next file is missing, and the last is a web address.
    EXPECT_EQ(packed["skipped"][0]["reason"], "restricted");
    EXPECT_EQ(packed["skipped"][1]["reason"], "missing");
    EXPECT_EQ(packed["skipped"][2]["reason"], "remote");
    std::string bundle = out;
    // A TextBundle is a folder already and can be checked in place; the two zipped kinds are
    // unpacked first.
    if (std::string(kind) != "textbundle") {
      auto unpacked = json("unpack '" + out + "' -o " + quoted(std::string("unpacked-") + kind));
      bundle = unpacked["folder"];
      EXPECT_EQ(std::filesystem::path(bundle).filename(), "Out.textbundle");
      EXPECT_EQ(unpacked["assets"], 1);
    }
    EXPECT_EQ(read(bundle + "/text.md"), kRewritten);
    EXPECT_EQ(read(bundle + "/assets/cat.png"), "cat bytes");
    auto info = nlohmann::json::parse(read(bundle + "/info.json"));
    EXPECT_EQ(info["version"], 2);
    EXPECT_EQ(info["type"], "net.daringfireball.markdown");
    EXPECT_TRUE(info["creatorIdentifier"].is_string());
    // The three files are text.md, info.json and a single cat.png.
    EXPECT_EQ(countFiles(bundle), 3u);
  }
  EXPECT_EQ(read(notes / "Notes/Trip.md").substr(0, 8), "# Trip\r\n") << "the note itself is unchanged";
  // An existing package is replaced only when asked.
  EXPECT_EQ(run("pack " + quoted("Notes/Trip.md") + " --as nimbo -o " + quoted("Out.nimbo")).status, 1);
  // The same command failed without --force one line earlier, so the option is what allows the
  // replacement.
  EXPECT_EQ(run("pack " + quoted("Notes/Trip.md") + " --as nimbo -o " + quoted("Out.nimbo") + " --force").status, 0);
  // Only an earlier package of the same kind is replaced, never a folder or a note.
  EXPECT_EQ(run("pack " + quoted("Notes/Trip.md") + " --as textbundle -o " + quoted("Photos") + " --force").status, 1);
  EXPECT_EQ(run("pack " + quoted("Notes/Trip.md") + " --as nimbo -o " + quoted("Photos/dog.png") + " --force").status,
            1);
  EXPECT_EQ(read(notes / "Photos/dog.png"), "dog bytes");
  // A note that cannot be read makes no package.
  notes.write("Notes/latin1.md", "caf\xE9\n");
  // The byte E9 followed by a line end is not valid UTF-8, so the note cannot be read as text. The
  // command must stop before it creates the bundle.
  EXPECT_EQ(run("pack " + quoted("Notes/latin1.md") + " --as textbundle").status, 1);
  EXPECT_FALSE(std::filesystem::exists(notes / "Notes/latin1.textbundle"));
  EXPECT_EQ(read(notes / "Notes/latin1.md"), "caf\xE9\n");
  // A granted folder makes the dog reachable, and it is carried too.
  ASSERT_EQ(run("grant add " + notes.path()).status, 0);
  auto granted = json("pack " + quoted("Notes/Trip.md") + " --as textbundle -o " + quoted("Granted.textbundle"));
  // The two references to the cat and now the one to the dog; the missing and the remote image are
  // still skipped.
  EXPECT_EQ(granted["carried"].size(), 3u);
  EXPECT_EQ(read(notes / "Granted.textbundle/assets/dog.png"), "dog bytes");
}

// Asks about the same five images without packing anything, first beside the plain note and then
// inside a package.
TEST_F(OrvaneDocumentCommands, AssetsTellWhereEachImageIs) {
  auto assets = json("assets " + quoted("Notes/Trip.md"));
  const auto& images = assets["images"];
  ASSERT_EQ(images.size(), 5u);
  EXPECT_EQ(images[0]["resolution"], "available");
  EXPECT_EQ(images[0]["path"], notes / "Notes/img/cat.png");
  EXPECT_EQ(images[1]["line"], 2);
  EXPECT_EQ(images[2]["resolution"], "restricted");
  // The folder to ask for holds both the note's folder and Photos, so one grant covers the note
  // and the picture.
  EXPECT_EQ(images[2]["requestAccessTo"], notes.path());
  EXPECT_EQ(images[3]["resolution"], "missing");
  EXPECT_EQ(images[4]["source"], "remote");
  // A remote image is not looked up on disk, so it has no resolution at all instead of a failed
  // one.
  EXPECT_FALSE(images[4].contains("resolution"));

  // Inside a package, references are answered from the package.
  json("pack " + quoted("Notes/Trip.md") + " --as textpack -o " + quoted("T.textpack"));
  auto packed = json("assets " + quoted("T.textpack"))["images"];
  EXPECT_EQ(packed[0]["resolution"], "bundled");
  // Packing does not hide a broken link: the picture that was missing outside is missing in the
  // package too.
  EXPECT_EQ(packed[3]["resolution"], "missing");
  EXPECT_EQ(run("assets " + quoted("none.md")).status, 1);
}

// Goes through the outcomes of adding an asset: stored, reused, numbered, left in place, refused,
// and put into a package. The steps build on the files left by the earlier ones.
TEST_F(OrvaneDocumentCommands, AddAssetStoresByTheRuleAndPrintsTheMarkdown) {
  auto added = json("add-asset " + quoted("Notes/Trip.md") + " " + quoted("Photos/dog.png"));
  EXPECT_EQ(added["placement"], "stored");
  // The picture is stored beside the note, so the link is the bare file name, and the text in
  // brackets is that name without its extension.
  EXPECT_EQ(added["markdown"], "![dog](dog.png)");
  EXPECT_EQ(read(notes / "Notes/dog.png"), "dog bytes");
  // The same bytes again are found; other bytes under the same name get a numbered name.
  auto again = json("add-asset " + quoted("Notes/Trip.md") + " " + quoted("Photos/dog.png"));
  EXPECT_EQ(again["assetPath"], "dog.png");
  EXPECT_EQ(again["placement"], "reused");
  notes.write("Other/dog.png", "another dog");
  auto numbered = run("add-asset " + quoted("Notes/Trip.md") + " " + quoted("Other/dog.png"));
  // The numbered name contains a space, which a Markdown link target may hold only inside angle
  // brackets.
  EXPECT_EQ(numbered.out, "![dog](<dog 2.png>)\n");
  // A file of the workspace stays where it is.
  EXPECT_EQ(json("add-asset " + quoted("Notes/Trip.md") + " " + quoted("Notes/img/cat.png"))["placement"],
            "leftInPlace");

  // A note whose folder is not granted: nothing stored, the folder to ask for is named.
  notes.write("Elsewhere/n.md", "n");
  // The workspace is Notes while the note lies in Elsewhere, outside it and without a grant, so
  // there is no place where the picture may be stored.
  auto refused = run("add-asset " + quoted("Elsewhere/n.md") + " " + quoted("Photos/dog.png") + " --workspace " +
                     quoted("Notes") + " --json");
  EXPECT_EQ(refused.status, 1);
  auto reason = nlohmann::json::parse(refused.out);
  EXPECT_EQ(reason["reason"], "folderNotGranted");
  EXPECT_EQ(reason["requestAccessTo"], notes / "Elsewhere");
  // The refusal comes before any copying, so no file may be left next to the note.
  EXPECT_FALSE(std::filesystem::exists(notes / "Elsewhere/dog.png"));

  // Into a package, saved with it.
  json("pack " + quoted("Notes/Trip.md") + " --as textbundle -o " + quoted("P.textbundle"));
  EXPECT_EQ(json("add-asset " + quoted("P.textbundle") + " " + quoted("Photos/dog.png"))["assetPath"],
            "assets/dog.png");
  EXPECT_EQ(read(notes / "P.textbundle/assets/dog.png"), "dog bytes");
}

// Unpacks archives that are damaged, are no archive at all, or have entry names leading out of the
// target folder, and checks that nothing is written where it should not be.
TEST_F(OrvaneDocumentCommands, ArchivesFromElsewhereCannotWriteOutsideTheirFolder) {
  json("pack " + quoted("Notes/Trip.md") + " --as textpack -o " + quoted("E.textpack"));
  // The package folder's name rewritten in place, to climb out: "E.textbundle" -> "../textbundl".
  std::string bytes = read(notes / "E.textpack");
  // A zip file holds the name of an entry in its local header and again in the central directory,
  // so every occurrence has to change. Both strings have 12 characters, which keeps the archive's
  // stored offsets and lengths valid. The search can resume at the same position because the new
  // text no longer matches.
  for (auto at = bytes.find("E.textbundle"); at != std::string::npos; at = bytes.find("E.textbundle", at)) {
    bytes.replace(at, 12, "../textbundl");
  }
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before a command reads it. Binary mode keeps the zip bytes unchanged.
  std::ofstream(notes / "Evil.textpack", std::ios::binary) << bytes;
  notes.write("fake.textpack", "not a zip archive");
  // A plain file sits exactly where the unpacked folder would go, so unpacking there must fail and
  // leave it alone.
  notes.write("taken/E.textbundle", "a file the user keeps");

  const struct {
    std::string arguments;
    int status;
  } kCases[] = {
      {"unpack " + quoted("Evil.textpack") + " -o " + quoted("out"), 1},
      {"unpack " + quoted("fake.textpack") + " -o " + quoted("out"), 1},
      {"unpack " + quoted("E.textpack") + " -o " + quoted("taken"), 1},
      {"unpack " + quoted("missing.textpack") + " -o " + quoted("out"), 1},
      {"unpack " + quoted("E.textpack"), 2},
      {"pack " + quoted("Notes/Trip.md"), 2},
      {"pack " + quoted("Notes/Trip.md") + " --as zip", 2},
      {"add-asset " + quoted("Notes/Trip.md"), 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(run(c.arguments).status, c.status);
  }
  // This is where "../textbundl" would land when followed from the folder out.
  EXPECT_FALSE(std::filesystem::exists(notes / "textbundl"));
  // The folder must exist, since is_empty throws for a missing one, but the failed attempts may
  // not have left a partial result in it.
  EXPECT_TRUE(std::filesystem::is_empty(notes / "out"));
  EXPECT_EQ(read(notes / "taken/E.textbundle"), "a file the user keeps");
}

// Reading a folder is not granting it; only `grant add` and `default-folder choose` grant,
// and never the whole file system or home folder by accident.
TEST_F(OrvaneDocumentCommands, OnlyTheGrantCommandsGrant) {
  // Commands that work on a folder without being asked to grant it, including some that create
  // files. The watch gets a missing folder because one on an existing folder would not return.
  const std::string kReadOnly[] = {
      "tree " + quoted("Notes"),
      "watch " + notes / "missing",
      "links " + quoted("Notes"),
      "find Trip --workspace " + quoted("Notes"),
      "resolve Trip --from " + quoted("Notes/Trip.md"),
      "headings " + quoted("Notes/Trip.md"),
      "assets " + quoted("Notes/Trip.md"),
      "new-note " + quoted("Notes"),
      "duplicate " + quoted("Notes/Trip.md"),
      "settings show " + quoted("Notes"),
  };
  // The results are ignored, as what counts is the grant list afterwards.
  for (const auto& arguments : kReadOnly) run(arguments);
  EXPECT_EQ(json("grant list")["folders"], nlohmann::json::array());
  auto packed = json("pack " + quoted("Notes/Trip.md") + " --as textbundle");
  EXPECT_EQ(packed["skipped"][0]["reason"], "restricted") << "the dog outside the note's folder stays out";

  // The rows run in order and share one grant list. Home is refused, then granted with --force,
  // removed, and found to be gone at the second removal.
  const struct {
    std::string arguments;
    int status;
  } kGrants[] = {
      {"grant add /", 1},
      {"grant add " + home.path(), 1},
      {"default-folder choose " + home.path(), 1},
      {"grant add " + home.path() + " --force", 0},
      {"grant remove " + home.path(), 0},
      {"grant remove " + home.path(), 1},
      {"grant add " + quoted("Notes"), 0},
      {"grant add " + quoted("Photos"), 0},
  };
  for (const auto& c : kGrants) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(run(c.arguments).status, c.status);
  }
  // The two folders lie side by side, so neither absorbs the other and both stay in the list.
  EXPECT_EQ(json("grant list")["folders"], nlohmann::json::array({notes / "Notes", notes / "Photos"}));
  // A granted folder that is gone is dropped quietly by the next change of the list.
  std::filesystem::remove_all(notes / "Photos");
  notes.mkdir("Other");
  // Captures stderr in place of stdout: dropping the vanished Photos must not produce a warning.
  EXPECT_EQ(run("grant add " + quoted("Other"), true).out, "");
  // Photos is not among the removed folders, which shows that adding Other had already dropped it.
  EXPECT_EQ(json("grant clear")["removed"], nlohmann::json::array({notes / "Notes", notes / "Other"}));
  EXPECT_EQ(json("grant list")["folders"], nlohmann::json::array());
}

TEST_F(OrvaneFileCommands, ResolveTakesLinksAsWrittenInNotes) {
  notes.write("Welcome.md", "# Start\n\n## Next steps\n");
  notes.write("Deep/Sub/Other.md", "# Other\nSee [[Welcome]].\n");
  // From a note two folders down, Welcome can be found only because the workspace is the root of
  // the notes.
  const std::string from = " --from " + quoted("Deep/Sub/Other.md") + " --workspace " + notes.path();
  // The rows cover a link typed bare, with a heading, with a display text after the bar, in
  // brackets and as an embed. The field headingFound has three values: null when the link names no
  // heading, otherwise whether the heading was found.
  const struct {
    std::string link;
    int status;
    std::string target;
    nlohmann::json headingFound;
  } kCases[] = {
      {"Welcome", 0, "Welcome.md", nullptr},
      {"Welcome#Start", 0, "Welcome.md", true},
      {"'Welcome#Next steps'", 0, "Welcome.md", true},
      {"Welcome#Missing", 1, "Welcome.md", false},
      {"'Welcome|Say hello'", 0, "Welcome.md", nullptr},
      {"'Welcome#Start|Say hello'", 0, "Welcome.md", true},
      {"'[[Welcome#Start|Say hello]]'", 0, "Welcome.md", true},
      {"'![[Welcome]]'", 0, "Welcome.md", nullptr},
      {"'#Other'", 0, "Deep/Sub/Other.md", true},
      {"Nowhere", 1, "", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.link);
    auto result = run("resolve " + c.link + from + " --json");
    EXPECT_EQ(result.status, c.status);
    auto document = nlohmann::json::parse(result.out);
    // The target is reported even when its heading is missing, so the fourth row has a path
    // together with status 1.
    EXPECT_EQ(document["target"], c.target.empty() ? nlohmann::json() : nlohmann::json(notes / c.target));
    // A key that is absent and one that is null both come out as null here, so the test does not
    // depend on which of them the program writes.
    EXPECT_EQ(document.value("headingFound", nlohmann::json()), c.headingFound);
    EXPECT_EQ(document.contains("error"), c.status != 0);
  }
  // Brackets with nothing inside name no link at all, which is wrong usage and not a failed
  // search.
  EXPECT_EQ(run("resolve '[[]]'" + from).status, 2);
  // The message shows the link once in its brackets, however it was typed.
  for (const std::string link : {"Welcome#Missing", "'[[Welcome#Missing]]'"}) {
    auto message = nlohmann::json::parse(run("resolve " + link + from + " --json").out)["error"]["message"];
    EXPECT_TRUE(message.get<std::string>().starts_with("[[Welcome#Missing]]: no heading")) << message;
  }

  // Without --workspace: the note's folder, or the outermost granted folder holding it.
  const std::string bare = "resolve Welcome --from " + quoted("Deep/Sub/Other.md") + " --json";
  auto alone = run(bare);
  EXPECT_EQ(alone.status, 1);
  // With no grant the search stays in the note's own folder, Deep/Sub, where there is no Welcome.
  EXPECT_EQ(nlohmann::json::parse(alone.out)["workspace"], notes / "Deep/Sub");
  ASSERT_EQ(run("grant add " + quoted("Deep")).status, 0);
  // After this the notes folder covers Deep as well, and the same command finds the note at the
  // root.
  ASSERT_EQ(run("grant add " + notes.path()).status, 0);
  auto granted = json(bare);
  EXPECT_EQ(granted["workspace"], notes.path());
  EXPECT_EQ(granted["target"], notes / "Welcome.md");
}

// A plain report succeeds even when links are dead; with --check the same finding becomes a
// failing status. The second half repairs the link and checks again.
TEST_F(OrvaneFileCommands, LinksCheckFailsOnDeadOrAmbiguousLinksAndNamesUnreadNotes) {
  notes.write("a.md", "[[b]] and [[gone]]\n");
  notes.write("b.md", "# B\n");
  notes.write("packed.textpack", "not read for a report");
  EXPECT_EQ(run("links " + notes.path()).status, 0);
  auto checked = run("links " + notes.path() + " --check --json");
  EXPECT_EQ(checked.status, 1);
  auto document = nlohmann::json::parse(checked.out);
  // The error and the full report share one document, so a script can see both the failure and its
  // causes.
  EXPECT_EQ(document["error"]["code"], "linksBroken");
  EXPECT_EQ(document["dead"].size(), 1u);
  // A zipped package is listed as skipped and its content is not looked at; this one is not even
  // an archive.
  EXPECT_EQ(document["skipped"], nlohmann::json::array({notes / "packed.textpack"}));
  EXPECT_NE(run("links " + notes.path()).out.find("not read   " + notes / "packed.textpack"), std::string::npos);
  notes.write("a.md", "[[b]]\n");
  // The skipped package is still there, so skipping a note does not make the check fail.
  EXPECT_EQ(run("links " + notes.path() + " --check").status, 0);
}

TEST_F(OrvaneFileCommands, NamesAreTitlesWithoutControlCharacters) {
  notes.write("Welcome.md", "w");
  notes.write("Plain.md", "p");
  // The rows depend on each other: Welcome.md becomes Welcome2.md and then Hello.MD. A name
  // without an extension keeps the old one, a typed extension replaces it, and --exact takes the
  // name as it stands. The refused rows build control characters with printf in the shell, since
  // these could not be typed plainly in the command.
  const struct {
    std::string arguments;
    int status;
    std::string made;  // relative; empty: nothing
  } kCases[] = {
      {"rename " + quoted("Welcome.md") + " Welcome2", 0, "Welcome2.md"},
      {"rename " + quoted("Welcome2.md") + " 'Hello.MD'", 0, "Hello.MD"},
      {"rename " + quoted("Plain.md") + " Bare --exact", 0, "Bare"},
      {"new-note " + notes.path() + " --name Dot --extension .txt", 0, "Dot.txt"},
      {"new-note " + notes.path() + " --name NoDot --extension txt", 0, "NoDot.txt"},
      {"rename " + quoted("Bare") + " \"$(printf 'a\\nb')\"", 1, ""},
      {"rename " + quoted("Bare") + " \"$(printf 'a\\tb')\" --exact", 1, ""},
      {"new-note " + notes.path() + " --name \"$(printf 'bell\\007')\"", 1, ""},
      {"new-folder " + notes.path() + " --name \"$(printf 'del\\177')\"", 1, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    auto result = run(c.arguments + " --json");
    EXPECT_EQ(result.status, c.status);
    auto document = nlohmann::json::parse(result.out);
    if (c.made.empty()) {
      // The different control characters, with or without --exact, must give this one code.
      EXPECT_EQ(document["error"]["code"], "invalidName");
    } else {
      EXPECT_EQ(document["paths"], nlohmann::json::array({notes / c.made}));
    }
  }
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(notes.path())) names.push_back(item.path().filename());
  // A directory iterator has no defined order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  // The final listing shows that the refused names made nothing and that the renames left no old
  // file behind.
  EXPECT_EQ(names, (std::vector<std::string>{"Bare", "Dot.txt", "Hello.MD", "NoDot.txt"}));
}

TEST_F(OrvaneFileCommands, TreeAndFindShowWhatTheSettingsAndOptionsAsk) {
  // The bytes C3 9F are the letter ß in UTF-8. A filter typed as "FUSSNOTEN" has to match it,
  // which takes full case folding and not just lower-casing letter by letter.
  notes.write("Fu\xC3\x9Fnoten.md", "x");
  notes.write("alpha.md", "x");
  notes.write(".hidden.md", "x");
  EXPECT_EQ(titles(json("tree " + notes.path() + " --filter FUSSNOTEN")["entries"]),
            (std::vector<std::string>{"Fu\xC3\x9Fnoten"}));
  json("presentation set showsFileExtensions true");
  json("presentation set workspaceSortDirection descending");
  json("presentation set workspaceShowsHiddenFiles true");
  // All three stored settings show at once: extensions in the titles, descending order, and the
  // hidden note, which comes last because its dot sorts first in ascending order.
  EXPECT_EQ(titles(json("tree " + notes.path())["entries"]),
            (std::vector<std::string>{"Fu\xC3\x9Fnoten.md", "alpha.md", ".hidden.md"}));
  // Options override the stored order and hidden-file setting for this run, while the extensions,
  // which no option mentions, still follow the setting.
  EXPECT_EQ(titles(json("tree " + notes.path() + " --ascending --no-hidden")["entries"]),
            (std::vector<std::string>{"alpha.md", "Fu\xC3\x9Fnoten.md"}));

  const std::string find = "find noten --workspace " + notes.path();
  EXPECT_EQ(run(find + " --paths").out, notes / "Fu\xC3\x9Fnoten.md" + "\n");
  // The option -0 ends each path with a NUL byte, which keeps paths with line ends apart. The
  // string is built with a count because a literal "\0" would be taken as empty.
  EXPECT_EQ(run(find + " -0").out, notes / "Fu\xC3\x9Fnoten.md" + std::string(1, '\0'));
  auto none = run("find zzz --workspace " + notes.path() + " --json");
  // Finding nothing is reported by a failing status, so a script can test for it.
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(nlohmann::json::parse(none.out)["error"]["code"], "noMatch");
}

TEST_F(OrvaneDocumentCommands, PackagesAndArchivesAsOtherProgramsWriteThem) {
  // Identical bytes already stored under another name are reused; a folder is no asset.
  notes.write("Notes/pic 2.png", "dog bytes");
  auto reused = json("add-asset " + quoted("Notes/Trip.md") + " " + quoted("Photos/dog.png"));
  // The stored file is recognised by its bytes: "pic 2.png" holds the same ones as dog.png, so no
  // second copy is made under the other name.
  EXPECT_EQ(reused["placement"], "reused");
  EXPECT_EQ(reused["assetPath"], "pic 2.png");
  EXPECT_FALSE(std::filesystem::exists(notes / "Notes/dog.png"));
  auto folder = run("add-asset " + quoted("Notes/Trip.md") + " " + quoted("Photos") + " --json");
  EXPECT_EQ(folder.status, 1);
  EXPECT_NE(nlohmann::json::parse(folder.out)["error"]["message"].get<std::string>().find("folder"), std::string::npos);

  // Every command that takes a note takes a package.
  json("pack " + quoted("Notes/Trip.md") + " --as textbundle -o " + quoted("T.textbundle"));
  EXPECT_EQ(json("headings " + quoted("T.textbundle"))["headings"][0]["title"], "Trip");

  // Unpacking through a link to a folder, and an archive with the bundle's files at its root.
  notes.mkdir("real");
  std::filesystem::create_directory_symlink(notes / "real", notes / "link");
  json("pack " + quoted("Notes/Trip.md") + " --as textpack -o " + quoted("T.textpack"));
  // The answer gives the real folder behind the link, not the path as it was typed.
  EXPECT_EQ(std::filesystem::path(
                json("unpack " + quoted("T.textpack") + " -o " + quoted("link"))["folder"].get<std::string>()),
            notes / "real/T.textbundle");
  notes.write("flat/text.md", "# Flat\n![x](assets/x.png)\n");
  notes.write("flat/assets/x.png", "x");
  notes.write("flat/info.json", R"({"version": 2, "type": "net.daringfireball.markdown"})");
  // Packs the files by name, so the archive has no enclosing folder. This needs the zip program on
  // the machine, and system returns 0 only if both the cd and the zip succeed.
  ASSERT_EQ(std::system(("cd " + quoted("flat") + " && zip -q -r ../Flat.textpack text.md assets info.json").c_str()),
            0);
  auto flat = json("unpack " + quoted("Flat.textpack") + " -o " + quoted("out"));
  // With no folder inside the archive to take a name from, the bundle is named after the archive
  // file.
  EXPECT_EQ(flat["folder"], notes / "out/Flat.textbundle");
  EXPECT_EQ(flat["assets"], 1);
  EXPECT_EQ(read(notes / "out/Flat.textbundle/text.md"), "# Flat\n![x](assets/x.png)\n");
  EXPECT_EQ(json("assets " + quoted("Flat.textpack"))["images"][0]["resolution"], "bundled");
}

// Links as users write them: into their own note, to files beside the note, to headings with
// markup, to blocks and to headings under headings; notes with lone-CR line ends; notes that
// cannot be read.
class OrvaneLinkCommands : public OrvaneFileCommands {
 protected:
  // Writes one note with headings and a block, and one that links to it in the right and wrong
  // ways the tests need. Two entries cannot be read: a named pipe and a bundle without a text
  // file.
  void SetUp() override {
    OrvaneFileCommands::SetUp();
    notes.write("Note.md", "# **Bold** heading\n\n# Chapter\n\n## Section\n\nA paragraph. ^block-id\n");
    notes.write("Linker.md",
                "# Local\n"
                "[[#Local]] [[#Nowhere]]\n"
                "![[diagram.svg]] [[paper.pdf]] ![[gone.png]]\n"
                "[[Note#**Bold** heading]] [[Note#Bold heading]]\n"
                "[[Note#^block-id]] [[Note#^nope]]\n"
                "[[Note#Chapter#Section]] [[Note#Section#Chapter]]\n");
    notes.write("diagram.svg", "<svg/>");
    notes.write("paper.pdf", "%PDF");
    notes.write("Old Mac.md", "one\rtwo [[gone cr]]\r");
    // Opening a pipe for reading normally blocks until something writes to it, so a command that
    // did not recognise it could hang instead of failing.
    ASSERT_EQ(::mkfifo((notes / "pipe.md").c_str(), 0644), 0);
    notes.mkdir("Empty.textbundle");
  }
};

TEST_F(OrvaneLinkCommands, LinksAreReportedAsWritten) {
  auto result = run("links " + notes.path() + " --json");
  ASSERT_EQ(result.status, 0);
  auto report = nlohmann::json::parse(result.out);
  // Reduces each finding to one line, such as "Linker.md:2 [[#Nowhere]] heading", and sorts them,
  // so the comparison does not depend on the order of the report.
  auto picture = [&](const nlohmann::json& items) {
    std::vector<std::string> out;
    for (const auto& item : items) {
      std::string note = std::filesystem::path(item["note"].get<std::string>()).filename();
      out.push_back(note + ":" + std::to_string(item["line"].get<int>()) + " " + item["written"].get<std::string>() +
                    (item.contains("kind") ? " " + item["kind"].get<std::string>() : "") +
                    (item["embed"].get<bool>() ? " embed" : ""));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(picture(report["dead"]),
            (std::vector<std::string>{"Linker.md:3 ![[gone.png]] embed", "Old Mac.md:2 [[gone cr]]"}));
  // Headings joined by # must be nested in that order. Section lies under Chapter, so
  // Note#Chapter#Section is found, while Note#Section#Chapter is not.
  EXPECT_EQ(picture(report["missingHeadings"]),
            (std::vector<std::string>{"Linker.md:2 [[#Nowhere]] heading", "Linker.md:5 [[Note#^nope]] block",
                                      "Linker.md:6 [[Note#Section#Chapter]] heading"}));
  EXPECT_TRUE(report["ambiguous"].empty());
  // The texts are the system's own error messages: the bundle lacks its text file, and the pipe is
  // rejected as an invalid argument, the error that readNoteText also turns into "not a note".
  EXPECT_EQ(report["unreadable"], nlohmann::json::parse(R"([{"note": ")" + notes / "Empty.textbundle" +
                                                        R"(", "error": "No such file or directory"}, {"note": ")" +
                                                        notes / "pipe.md" + R"(", "error": "Invalid argument"}])"));

  // Text mode says the same, with each link as the note writes it.
  auto text = run("links " + notes.path()).out;
  for (const std::string& line : {
           "dead       " + notes / "Linker.md" + ":3  ![[gone.png]]",
           "heading    " + notes / "Linker.md" + ":2  [[#Nowhere]] has no such heading in " + notes / "Linker.md",
           "block      " + notes / "Linker.md" + ":5  [[Note#^nope]] has no such block in " + notes / "Note.md",
           "unreadable " + notes / "pipe.md" + " — Invalid argument",
           "unreadable " + notes / "Empty.textbundle" + " — No such file or directory",
       }) {
    // The added line end makes sure that the expected text reaches to the end of its line.
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << "\nin:\n" << text;
  }
  // A link into its own note has no target name. It must be printed as written, not as an empty
  // pair of brackets.
  EXPECT_EQ(text.find("[[]]"), std::string::npos) << text;

  // --check fails on dead links only; missing headings and unread notes are reported, not fatal.
  EXPECT_EQ(run("links " + notes.path() + " --check").status, 1);
  std::filesystem::remove(notes / "Old Mac.md");
  notes.write("Linker.md", "[[#Nowhere]] [[Note#^nope]]\n");
  // With the dead links gone, a missing heading and a missing block remain, and so do the
  // unreadable entries; none of them makes the check fail.
  EXPECT_EQ(run("links " + notes.path() + " --check").status, 0);
}

// Resolves single links of the kinds the report covers, so both commands must agree on what
// exists. A heading may be written with its markup or without it, and both rows must find it.
TEST_F(OrvaneLinkCommands, ResolveChecksHeadingsAndBlocksAsTheReportDoes) {
  const std::string from = " --from " + quoted("Linker.md") + " --json";
  // In the PDF row the anchor counts as a heading, but whether it exists is left null, because
  // only notes are searched for headings; the link still resolves with status 0.
  const struct {
    std::string link;
    int status;
    std::string target;
    nlohmann::json anchorKind;
    nlohmann::json found;
  } kCases[] = {
      {"'#Local'", 0, "Linker.md", "heading", true},
      {"'[[#Nowhere]]'", 1, "Linker.md", "heading", false},
      {"'Note#**Bold** heading'", 0, "Note.md", "heading", true},
      {"'Note#Bold heading'", 0, "Note.md", "heading", true},
      {"'Note#^block-id'", 0, "Note.md", "block", true},
      {"'Note#^nope'", 1, "Note.md", "block", false},
      {"'Note#Chapter#Section'", 0, "Note.md", "heading", true},
      {"'![[diagram.svg]]'", 0, "diagram.svg", nullptr, nullptr},
      {"'paper.pdf#page=2'", 0, "paper.pdf", "heading", nullptr},
      {"'gone.png'", 1, "", nullptr, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.link);
    auto result = run("resolve " + c.link + from);
    EXPECT_EQ(result.status, c.status);
    auto document = nlohmann::json::parse(result.out);
    EXPECT_EQ(document["target"], c.target.empty() ? nlohmann::json() : nlohmann::json(notes / c.target));
    EXPECT_EQ(document.value("anchorKind", nlohmann::json()), c.anchorKind);
    EXPECT_EQ(document.value("headingFound", nlohmann::json()), c.found);
  }
  // Text output says that a block is missing, not a heading, and keeps the caret that marks it.
  EXPECT_NE(run("resolve 'Note#^nope' --from " + quoted("Linker.md")).out.find("  block missing: ^nope\n"),
            std::string::npos);
}

// Runs the reading commands on the same note as a plain file and in both zipped forms, then on
// things that exist but are not notes.
TEST_F(OrvaneLinkCommands, EveryCommandThatReadsANoteReadsPackagesAndRefusesWhatIsNoNote) {
  json("pack " + quoted("Note.md") + " --as textpack -o " + quoted("Note.textpack"));
  json("pack " + quoted("Note.md") + " --as nimbo -o " + quoted("Note.nimbo"));
  for (const std::string note : {"Note.md", "Note.textpack", "Note.nimbo"}) {
    SCOPED_TRACE(note);
    EXPECT_EQ(json("headings " + quoted(note))["headings"].size(), 3u);
    // A link that starts with # points into the note itself, so this also works when the note is
    // inside an archive. The key headingFound covers blocks as well.
    EXPECT_EQ(json("resolve '#^block-id' --from " + quoted(note))["headingFound"], true);
    // The heading is written as "**Bold** heading"; finding it without the asterisks shows that
    // the note was rendered and not just copied.
    EXPECT_NE(run("show " + quoted(note)).out.find("Bold heading\n"), std::string::npos);
  }
  // What exists but is not a note gives notANote, a path with nothing behind it gives notFound.
  // That difference follows the order of the checks in readNoteText, where existence comes first.
  const struct {
    std::string arguments;
    std::string code;
  } kRefused[] = {
      {"headings " + quoted("pipe.md"), "notANote"},      {"show " + quoted("pipe.md"), "notANote"},
      {"show " + quoted("Empty.textbundle"), "notANote"}, {"show " + notes.path(), "notANote"},
      {"show " + quoted("diagram.svg"), "notANote"},      {"headings " + quoted("missing.md"), "notFound"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.arguments);
    auto result = run(c.arguments + " --json");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(nlohmann::json::parse(result.out)["error"]["code"], c.code);
  }
}

// A plain note's headings come from the program's quick path, a package's from the whole
// command line (which also words every refusal): both read the same.
TEST_F(OrvaneLinkCommands, HeadingsReadTheSameOnTheQuickPathAndTheFullOne) {
  json("pack " + quoted("Note.md") + " --as textpack -o " + quoted("Note.textpack"));
  notes.write("Upper.MD", "# **Bold** heading\n\n# Chapter\n\n## Section\n\nA paragraph. ^block-id\n");
  auto packed = json("headings " + quoted("Note.textpack"));
  // The flag stands before and after the path, and the extension is once in capitals, as none of
  // this may change the result.
  for (const std::string& arguments :
       {"headings " + quoted("Note.md") + " --json", "headings --json " + quoted("Note.md"),
        "headings " + quoted("Upper.MD") + " --json"}) {
    SCOPED_TRACE(arguments);
    auto result = run(arguments);
    ASSERT_EQ(result.status, 0);
    auto document = nlohmann::json::parse(result.out);
    // The package's headings are the reference, so a difference between the two paths shows up
    // without a hand-written list.
    EXPECT_EQ(document["headings"], packed["headings"]);
    EXPECT_TRUE(document["note"].get<std::string>().starts_with(notes.path() + "/"));
  }
  auto text = run("headings " + quoted("Note.md"));
  EXPECT_EQ(text.status, 0);
  // The two text outputs must match completely, which also means that neither may contain its own
  // file name.
  EXPECT_EQ(text.out, run("headings " + quoted("Note.textpack")).out);
  EXPECT_NE(text.out.find("## Section"), std::string::npos);
  // What the quick path does not take still works: help, a repeated flag, an extra argument.
  EXPECT_NE(run("headings --help").out.find("NOTE"), std::string::npos);
  EXPECT_EQ(run("headings " + quoted("Note.md") + " --json --json").status, 0);
  EXPECT_EQ(run("headings " + quoted("Note.md") + " " + quoted("Linker.md")).status, 2);
}

// A plain note shown without colour comes from the quick path, a TextBundle of the same text
// (and anything coloured) from the whole command line: both show the same bytes.
TEST_F(OrvaneFileCommands, ShowReadsTheSameOnTheQuickPathAndTheFullOne) {
  // The text mixes the constructs that are hardest to lay out: accented and bold headings, links,
  // code, tasks, a nested list, a quote, a table and a fenced block.
  const std::string text =
      "# Café **menu**\n\nA paragraph with [a link](https://example.org), `code`, [[Wiki link]] and "
      "enough words to wrap at the narrower widths.\n\n- [x] done\n- [ ] todo\n  1. nested\n\n"
      "> quoted\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```\nfenced\n```\n";
  notes.write("Note.md", text);
  // The bundle needs no more than its text file to be readable here.
  notes.write("Note.textbundle/text.md", text);
  // Option values appear both after a space and after an equals sign, since a parser could easily
  // accept one form and misread the other.
  for (const std::string& options :
       {std::string(), std::string("--width 30"), std::string("--width=200 --source"),
        std::string("--color never --appearance dark"), std::string("--color=auto --width 50")}) {
    SCOPED_TRACE(options);
    auto quick = run("show " + quoted("Note.md") + " " + options);
    ASSERT_EQ(quick.status, 0);
    EXPECT_EQ(quick.out, run("show " + quoted("Note.textbundle") + " " + options).out);
    auto document = json("show " + quoted("Note.md") + " " + options);
    auto full = json("show " + quoted("Note.textbundle") + " " + options);
    EXPECT_EQ(document["note"], notes / "Note.md");
    // The note's path naturally differs between the two documents, so it is checked above and left
    // out of this comparison.
    for (const char* key : {"width", "color", "appearance", "theme", "text"}) EXPECT_EQ(document[key], full[key]) << key;
  }
  std::string saved = gEnvironment;
  // Sets a UTF-8 locale and a terminal width of 44 columns through the environment, so both paths
  // have to take these defaults from the same place.
  gEnvironment += "LANG=C.UTF-8 LC_ALL= COLUMNS=44 ";
  EXPECT_EQ(run("show " + quoted("Note.md")).out, run("show " + quoted("Note.textbundle")).out);
  // Put back, so that the runs below and their statuses do not depend on these variables.
  gEnvironment = saved;
  // What the quick path leaves to the full command line still works: wrong values, help.
  EXPECT_EQ(run("show " + quoted("Note.md") + " --width -1").status, 2);
  EXPECT_EQ(run("show " + quoted("Note.md") + " --color rainbow").status, 2);
  EXPECT_EQ(run("show --help").status, 0);
}

TEST_F(OrvaneFileCommands, ShowPrintsTheNoteForATerminalOrAPreviewer) {
  notes.write("Note.md",
              "# Title\n\nSome **bold** words in a paragraph long enough to wrap at thirty columns.\n\n"
              "- [x] done\n");
  const std::string note = quoted("Note.md");
  // Through a pipe, as a file manager's previewer reads it: no colour unless asked.
  auto piped = run("show " + note + " --width 30");
  // The output goes into a pipe here, so by default it must hold no escape sequences, and
  // rendering removes the asterisks of the bold words.
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(piped.out.find("**"), std::string::npos);
  std::istringstream lines(piped.out);
  // The size counts bytes while the width counts columns. A three-byte character takes one column
  // and so adds 2 bytes; 30 columns with three of them give 27 + 9 = 36 bytes, the limit used
  // here.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 30u + 2 * 3) << line;  // "━" is 3 bytes
  EXPECT_NE(run("show " + note + " --source").out.find("Some **bold** words"), std::string::npos);

  // Two forms of colour escape are told apart: 38;2 for full RGB when COLORTERM announces it, and
  // 38;5 for the 256-colour palette otherwise. An explicit --color=always wins over NO_COLOR, and
  // without an option the pipe means no colour.
  const struct {
    std::string environment;
    std::string arguments;
    std::string escape;  // empty: none at all
  } kColours[] = {
      {"COLORTERM=truecolor", "--color=always", "\x1b[38;2;"},
      {"COLORTERM=", "--color=always", "\x1b[38;5;"},
      {"NO_COLOR=1 COLORTERM=truecolor", "--color=always", "\x1b[38;2;"},
      {"COLORTERM=truecolor", "--color=never", ""},
      {"COLORTERM=truecolor", "", ""},
  };
  for (const auto& c : kColours) {
    SCOPED_TRACE(c.environment + " " + c.arguments);
    std::string saved = gEnvironment;
    // The row's variables are added for a single run and taken away again directly after it,
    // before the checks.
    gEnvironment += c.environment + " ";
    auto result = run("show " + note + " " + c.arguments);
    gEnvironment = saved;
    EXPECT_EQ(result.status, 0);
    if (c.escape.empty()) {
      EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
    } else {
      EXPECT_NE(result.out.find(c.escape), std::string::npos);
    }
  }

  auto document = json("show " + note + " --width 40 --appearance dark --color=always");
  EXPECT_EQ(document["note"], notes / "Note.md");
  EXPECT_EQ(document["width"], 40);
  EXPECT_EQ(document["theme"], "dark");
  EXPECT_NE(document["text"].get<std::string>().find("Title"), std::string::npos);
  // The JSON names the colour mode that was really used, which is none when the output is not a
  // terminal.
  EXPECT_EQ(json("show " + note)["color"], "none");

  for (const std::string wrong : {"--width 0", "--width x", "--appearance sepia", "--color sometimes"}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(run("show " + note + " " + wrong).status, 2);
  }
}

// Lists the shipped themes, then stores different choices in the user defaults and checks which
// theme each appearance ends up with.
TEST_F(OrvaneFileCommands, ThemesListTheShippedOnesAndWhatEachAppearanceLoads) {
  auto listed = json("themes");
  EXPECT_EQ(listed["themes"], nlohmann::json::parse(R"([{"name": "nimbo", "dark": false, "default": true},
                                                        {"name": "dark", "dark": true, "default": true},
                                                        {"name": "sepia", "dark": false, "default": false}])"));
  EXPECT_EQ(run("themes").out, "nimbo  light  default\ndark  dark  default\nsepia  light\n");

  // Lies below the XDG_CONFIG_HOME that the fixture sets, so the test writes the very file that
  // the commands read.
  const std::string defaults = home / "config/org.orvane.Orvane/defaults.json";
  // The last row names a theme that does not exist: the appearance's default is loaded and
  // fellBack reports it. The two sepia rows show that either appearance takes a stored theme,
  // whether or not the theme itself is dark.
  const struct {
    std::string stored;  // the user defaults file
    std::string appearance;
    std::string name;
    bool fellBack;
  } kCases[] = {
      {"{}", "light", "nimbo", false},
      {"{}", "dark", "dark", false},
      {R"({"lightAppearanceTheme": "sepia"})", "light", "sepia", false},
      {R"({"darkAppearanceTheme": "sepia"})", "dark", "sepia", false},
      {R"({"lightAppearanceTheme": "gone"})", "light", "nimbo", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored + " " + c.appearance);
    std::filesystem::create_directories(std::filesystem::path(defaults).parent_path());
    // Replaces the whole file for each row. The temporary stream closes at the end of the
    // statement, so the content is on disk before the command starts.
    std::ofstream(defaults) << c.stored;
    auto loaded = json("themes --appearance " + c.appearance);
    EXPECT_EQ(loaded["name"], c.name);
    EXPECT_EQ(loaded["fellBack"], c.fellBack);
  }

  // A data folder without themes: nothing to list or load, and show falls back to its own style.
  orvane::testing::TempDir empty;
  // Points the program at an empty data folder for the rest of the test; TearDown clears the
  // string afterwards.
  gEnvironment += "ORVANE_DATA_DIR='" + empty.path() + "' ";
  EXPECT_EQ(json("themes")["themes"], nlohmann::json::array());
  auto missing = run("themes --appearance light --json");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(nlohmann::json::parse(missing.out)["error"]["code"], "notFound");
  notes.write("Note.md", "# Title\n");
  auto shown = run("show " + quoted("Note.md") + " --color=always");
  // Missing themes must not keep a note from being shown, although asking for a theme by itself
  // fails above.
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.out.find("Title"), std::string::npos);
}

}  // namespace

namespace {

// rename, move and rename-heading with their links, each undone by undo-last.
class OrvaneRenameCommands : public OrvaneFileCommands {
 protected:
  // The hub links to the note in two ways, as a wiki link and as a Markdown link with a path, and
  // also shows the wiki link inside code, where it is just text. Its CRLF must survive the
  // rewriting. The note links to its own heading, and Other.md adds a heading and a display text.
  void SetUp() override {
    OrvaneFileCommands::SetUp();
    notes.write("Hub.md", "[[Idea]] [i](Notes/Idea.md#Goals) `[[Idea]]`\r\n");
    notes.write("Notes/Idea.md", "# Goals\n[[#Goals]]\n");
    notes.write("Other.md", "[[Idea#Goals|g]]\n");
    notes.mkdir("Projects");
  }
  // Takes a picture of the workspace as relative paths with their bytes, so the states before and
  // after can be compared in one step. Folders are not recorded, so an empty one makes no
  // difference.
  std::map<std::string, std::string> files() {
    std::map<std::string, std::string> all;
    for (const auto& item : std::filesystem::recursive_directory_iterator(notes.path())) {
      if (item.is_regular_file()) all[std::filesystem::relative(item.path(), notes.path()).string()] = read(item.path());
    }
    return all;
  }
  std::string workspace() { return " --workspace " + notes.path(); }
};

// Each row is planned, applied and undone, and must leave the files as they were, so the rows can
// run one after another on the same workspace.
TEST_F(OrvaneRenameCommands, EachChangeKeepsTheLinksAndUndoLastTakesItBack) {
  // The text inside the code span stays the same in the rows that rewrite Hub.md. A move keeps the
  // note's name, so [[Idea]] still finds it and only the link with a path changes.
  struct Case {
    std::string command;
    std::map<std::string, std::string> changed;  // the files whose bytes change, as they become
  } const kCases[] = {
      {"rename " + quoted("Notes/Idea.md") + " Concept --update-links",
       {{"Hub.md", "[[Concept]] [i](Notes/Concept.md#Goals) `[[Idea]]`\r\n"},
        {"Other.md", "[[Concept#Goals|g]]\n"},
        {"Notes/Concept.md", "# Goals\n[[#Goals]]\n"}}},
      {"move " + quoted("Notes/Idea.md") + " " + quoted("Projects") + " --update-links",
       {{"Hub.md", "[[Idea]] [i](Projects/Idea.md#Goals) `[[Idea]]`\r\n"},
        {"Projects/Idea.md", "# Goals\n[[#Goals]]\n"}}},
      {"rename-heading " + quoted("Notes/Idea.md") + " Goals 'Aims and ends'",
       {{"Notes/Idea.md", "# Aims and ends\n[[#Aims and ends]]\n"}, {"Other.md", "[[Idea#Aims and ends|g]]\n"}}},
  };
  const auto before = files();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    // A dry run prints the plan and changes nothing.
    auto dry = run(c.command + " --dry-run" + workspace());
    EXPECT_EQ(dry.status, 0);
    EXPECT_NE(dry.out.find(" → "), std::string::npos) << dry.out;
    // The plan was printed, but not a single byte in the workspace may differ yet.
    EXPECT_EQ(files(), before);

    auto applied = json(c.command + workspace());
    EXPECT_TRUE(applied["applied"].get<bool>());
    EXPECT_TRUE(applied["skipped"].empty());
    auto expected = before;
    for (const auto& [path, text] : c.changed) expected[path] = text;
    // A renamed or moved note is listed under its new path, while its old path is still in the
    // copy of the earlier state; asking the disk removes that one.
    std::erase_if(expected, [&](const auto& item) { return !std::filesystem::exists(notes / item.first); });
    EXPECT_EQ(files(), expected);

    // The undo is given no workspace, so the program must itself remember what it changed last and
    // where.
    auto undone = json("undo-last");
    EXPECT_TRUE(undone["skipped"].empty()) << undone;
    EXPECT_EQ(files(), before);
  }
  auto nothing = run("undo-last --json");
  // All three changes have been taken back by now, so there is nothing left to undo.
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nlohmann::json::parse(nothing.out)["error"]["code"], "noMatch");
  // A dry run without --update-links is refused as wrong usage, and so is moving two notes at once
  // with --update-links.
  EXPECT_EQ(run("rename " + quoted("Hub.md") + " X --dry-run").status, 2);
  EXPECT_EQ(run("move " + quoted("Hub.md") + " " + quoted("Other.md") + " " + quoted("Projects") +
                " --update-links").status,
            2);
}

TEST_F(OrvaneRenameCommands, BacklinksListAndCheckTheLinksToANote) {
  auto found = json("backlinks " + quoted("Notes/Idea.md") + " --check --mentions" + workspace());
  // The four are the two links in Hub.md, the note's own link and the one in Other.md. The wiki
  // link inside code is not counted.
  ASSERT_EQ(found["backlinks"].size(), 4u) << found;
  EXPECT_EQ(found["backlinks"][0]["note"], notes / "Hub.md");
  EXPECT_EQ(found["backlinks"][0]["context"], "[[Idea]] [i](Notes/Idea.md#Goals) `[[Idea]]`");
  // The note's own "[[#Goals]]" is one of its links to itself.
  EXPECT_EQ(found["backlinks"][2]["note"], notes / "Notes/Idea.md");
  // The link text is empty because a link into its own note names no target, just the heading.
  EXPECT_EQ(found["backlinks"][2]["link"], "");
  for (int i : {2, 3}) {
    EXPECT_EQ(found["backlinks"][i]["anchor"], "Goals");
    EXPECT_TRUE(found["backlinks"][i]["anchorFound"].get<bool>());
  }
  EXPECT_TRUE(found["unlinkedMentions"].empty());

  // Now the heading named in the link does not exist, and the word "idea" appears in plain text,
  // in lower case, as a mention that could have been a link.
  notes.write("Other.md", "[[Idea#Gone]] and an idea\n");
  auto broken = run("backlinks " + quoted("Notes/Idea.md") + " --check --mentions --json" + workspace());
  EXPECT_EQ(broken.status, 1);
  auto document = nlohmann::json::parse(broken.out);
  EXPECT_EQ(document["error"]["code"], "linksBroken");
  EXPECT_EQ(document["unlinkedMentions"].size(), 1u);
  // The same broken heading is no failure as long as --check is not given.
  EXPECT_EQ(run("backlinks " + quoted("Notes/Idea.md") + workspace()).status, 0);

  // With no --workspace and no grant holding the note, only its own folder is searched: the
  // command says so, as the links from elsewhere are not seen.
  auto lonely = run("backlinks " + quoted("Hub.md") + " --check --json" + workspace());
  EXPECT_EQ(lonely.status, 1);
  // No note links to the hub. With --check that counts as finding nothing and fails, while the
  // plain listing below succeeds with an empty result.
  EXPECT_EQ(nlohmann::json::parse(lonely.out)["error"]["code"], "noMatch");
  EXPECT_EQ(run("backlinks " + quoted("Hub.md") + workspace()).status, 0);

  // Captures stderr, where the notice goes, so that it does not mix with the results on stdout.
  auto narrow = run("backlinks " + quoted("Notes/Idea.md"), true);
  EXPECT_NE(narrow.out.find("links are looked for in " + notes.path() + "/Notes only"), std::string::npos)
      << narrow.out;
  // Once a workspace is named the search has its proper range, and the notice must not appear.
  EXPECT_EQ(run("backlinks " + quoted("Notes/Idea.md") + workspace(), true).out.find("looked for"), std::string::npos);
}

}  // namespace
