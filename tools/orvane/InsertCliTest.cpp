// orvane insert and orvane assets --cleanup, run as a user runs them on real notes, packages
// and folders. The program's XDG folders are the test binary's isolated ones (OrvaneCliTest).

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "testing/TempDir.h"
#include "tools/orvane/CliTestSupport.h"

namespace {

using orvane::testing::quoted;
using orvane::testing::readFile;
using orvane::testing::shell;

orvane::testing::CliResult run(const std::string& arguments) {
  return orvane::testing::runJson(arguments);
}

bool exists(const std::string& path) {
  return std::ifstream(path).good();
}

// Holds the files to insert under in/, so that a copy found in a note's own folder can only have
// been put there by the command. in() answers a path already quoted for the shell, which must not
// be quoted again; dir / name is the bare path.
struct Notes {
  orvane::testing::TempDir dir;
  Notes() {
    dir.write("in/cat.png", "cat bytes");
    dir.write("in/Paper.pdf", "%PDF");
    dir.write("in/evil.url", "[InternetShortcut]\nURL=javascript:alert(document.cookie)\n");
    dir.write("in/site.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.org/\n");
    dir.mkdir("in/Photos");
  }
  std::string in(const std::string& name) const { return quoted(dir / ("in/" + name)); }
};

TEST(OrvaneInsert, DropsFilesAtAUtf16OffsetAndSavesTheNote) {
  Notes notes;
  // The literal is split because a hex escape takes every hex digit that follows: \x80B would be
  // read as one escape.
  const std::string note = notes.dir.write("n/Note.md",
                                           "A\xF0\x9F\x98\x80"
                                           "B\n");  // A😀B: 😀 is two units
  // Offset 3 is one unit for A and two for the emoji, so the drop lands before B; counted in bytes
  // that place would be 5, and 3 would cut the emoji.
  auto result = run("insert " + quoted(note) + " " + notes.in("cat.png") + " " + notes.in("Paper.pdf") + " " +
                    notes.in("evil.url") + " " + notes.in("site.desktop") + " " + notes.in("Photos") + " --at 3");
  ASSERT_EQ(result.status, 0) << result.json;
  // The files make one line each, in the order given: the image and the PDF by the name of their
  // copy, the javascript address as escaped text that is no link, the https one as an image, the
  // folder by its file URL.
  const std::string inserted =
      "![](cat.png)\n![Paper.pdf](Paper.pdf)\njavascript\\:alert\\(document\\.cookie\\)\n"
      "![](https://example.org/)\n[Photos](file://" +
      notes.dir.path() + "/in/Photos)";
  EXPECT_EQ(result.json["markdown"], inserted);
  EXPECT_EQ(result.json["at"], 3);
  EXPECT_EQ(result.json["files"].size(), 5u);
  EXPECT_EQ(readFile(note), "A\xF0\x9F\x98\x80" + inserted + "B\n");
  EXPECT_EQ(readFile(notes.dir / "n/cat.png"), "cat bytes");
  EXPECT_FALSE(exists(notes.dir / "n/Photos")) << "a folder is linked, never copied";

  // The default place is the end; the same bytes are not stored twice.
  result = run("insert " + quoted(note) + " " + notes.in("cat.png"));
  ASSERT_EQ(result.status, 0) << result.json;
  // The note already ended in a newline, so none is added, and the copy stored by the first run is
  // used again.
  EXPECT_TRUE(readFile(note).ends_with("B\n![](cat.png)"));
  EXPECT_FALSE(exists(notes.dir / "n/cat 2.png"));
}

TEST(OrvaneInsert, AppendedMarkdownStartsALineOfItsOwn) {
  Notes notes;
  // No place and --append both mean a line of its own: a newline is added when the text is not
  // empty and does not end in one. Offset 9 is the end of the 9-character text too, yet a place
  // given outright gets no newline.
  const struct {
    const char* text;
    const char* where;
    const char* expected;
  } kCases[] = {
      {"last line", "", "last line\n![](cat.png)"},
      {"last line\n", "", "last line\n![](cat.png)"},
      {"", "", "![](cat.png)"},
      {"last line", " --append", "last line\n![](cat.png)"},
      {"last line", " --at 9", "last line![](cat.png)"},  // a place given is kept, as a drop there
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + c.where);
    const std::string note = notes.dir.write("n/Note.md", c.text);
    auto result = run("insert " + quoted(note) + " " + notes.in("cat.png") + c.where);
    ASSERT_EQ(result.status, 0) << result.json;
    EXPECT_EQ(readFile(note), c.expected);
    // The separating newline belongs to the edit of the note, not to the answered Markdown.
    EXPECT_EQ(result.json["markdown"], "![](cat.png)");
  }
  // Nothing to insert changes nothing, not even the last line's end.
  const std::string note = notes.dir.write("n/Note.md", "last line");
  EXPECT_EQ(run("insert " + quoted(note) + " " + quoted(notes.dir.write("in/x.qqqzz", "?"))).status, 1);
  EXPECT_EQ(readFile(note), "last line");
}

TEST(OrvaneInsert, RefusesBadRunsBeforeChangingAnything) {
  Notes notes;
  const std::string text =
      "A\xF0\x9F\x98\x80"
      "B\n";
  const std::string note = notes.dir.write("n/Note.md", text);
  // The text is 5 units long, with A at 0, the emoji at 1 and 2, B at 3 and the newline at 4, so
  // offset 2 splits the emoji, 5 would be the end and 6 is too far. Status 2 is for wrong usage, 1
  // for a well-formed run that cannot be carried out.
  const struct {
    const char* name;
    std::string arguments;
    int status;
    const char* code;
  } kCases[] = {
      {"missing note", "insert " + quoted(notes.dir / "n/None.md") + " " + notes.in("cat.png"), 1, "notFound"},
      {"missing file", "insert " + quoted(note) + " " + notes.in("cat.png") + " " + notes.in("gone.png"), 1,
       "notFound"},
      {"inside a character", "insert " + quoted(note) + " " + notes.in("cat.png") + " --at 2", 2, "usage"},
      {"past the end", "insert " + quoted(note) + " " + notes.in("cat.png") + " --at 6", 2, "usage"},
      {"negative offset", "insert " + quoted(note) + " " + notes.in("cat.png") + " --at -1", 2, "usage"},
      {"a folder for the note", "insert " + quoted(notes.dir / "n") + " " + notes.in("cat.png"), 1, "notANote"},
      {"two places", "insert " + quoted(note) + " " + notes.in("cat.png") + " --at 0 --append", 2, "usage"},
      {"--yes alone", "assets " + quoted(note) + " --yes", 2, "usage"},
      {"clean-up of a plain note", "assets " + quoted(note) + " --cleanup --yes", 1, "refused"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto result = run(c.arguments);
    EXPECT_EQ(result.status, c.status) << result.json;
    EXPECT_EQ(result.json["error"]["code"], c.code) << result.json;
    // Checked after each case, since the cases share the note. The missing-file case names a good
    // image first, so a copy made before all files were checked would show here.
    EXPECT_EQ(readFile(note), text);
    EXPECT_FALSE(exists(notes.dir / "n/cat.png"));
  }
}

TEST(OrvaneInsert, AFolderOutsideTheWorkspaceIsStoredIntoOnlyWithGrant) {
  Notes notes;
  notes.dir.mkdir("ws");
  const std::string note = notes.dir.write("elsewhere/Note.md", "x\n");
  const std::string base =
      "insert " + quoted(note) + " " + notes.in("cat.png") + " --workspace " + quoted(notes.dir / "ws");
  auto refused = run(base);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.json["error"]["code"], "notStored");
  EXPECT_EQ(refused.json["files"][0]["requestAccessTo"], notes.dir / "elsewhere");
  EXPECT_FALSE(exists(notes.dir / "elsewhere/cat.png"));
  EXPECT_EQ(run("grant which " + quoted(note)).status, 1) << "no grant without --grant";

  auto granted = run(base + " --grant");
  ASSERT_EQ(granted.status, 0) << granted.json;
  EXPECT_EQ(granted.json["granted"], notes.dir / "elsewhere");
  EXPECT_EQ(readFile(notes.dir / "elsewhere/cat.png"), "cat bytes");
  EXPECT_EQ(run("grant which " + quoted(note)).status, 0);
  // The grant outlives the command that recorded it, so it is taken back to keep it from the tests
  // that follow.
  EXPECT_EQ(run("grant remove " + quoted(notes.dir / "elsewhere")).status, 0);
}

TEST(OrvaneInsert, AFileLargerThanTheFreeSpaceLeavesTheNoteUnchanged) {
  Notes notes;
  // Tries the namespaces before relying on them. The '{}' is only there to give shell() some JSON
  // to parse.
  if (shell("unshare -Urm true >/dev/null 2>&1 && echo '{}'").status != 0) GTEST_SKIP() << "no user namespaces";
  const std::string big = notes.dir.write("in/big.png", std::string(256 * 1024, 'x'));
  const std::string disk = notes.dir.mkdir("disk");
  // A 64 KiB file system of its own, in a mount namespace only this run sees.
  const std::string note = quoted(disk + "/Note.md");
  // The insert's status is saved in s at once because the two tests after it overwrite $?. Codes 7
  // to 9 tell a failed mount or a changed disk from the command's own status, and ls -A lists
  // hidden files, so a leftover under a hidden name would show as well.
  const std::string script =
      notes.dir.write("full.sh", "mount -t tmpfs -o size=64k none " + quoted(disk) + " || exit 7\necho x > " + note +
                                     "\n" + ORVANE_CLI_PATH + " insert " + note + " " + quoted(big) +
                                     " --json 2>/dev/null\ns=$?\n" + "test \"$(cat " + note + ")\" = x || exit 8\n" +
                                     "test \"$(ls -A " + quoted(disk) + ")\" = Note.md || exit 9\nexit $s\n");
  auto result = shell("unshare -Urm sh " + quoted(script));
  EXPECT_EQ(result.status, 1) << "7: no tmpfs; 8: the note changed; 9: a partial copy was left: " << result.json;
  EXPECT_EQ(result.json["error"]["code"], "notStored") << result.json;
  EXPECT_EQ(result.json["markdown"], "");
}

TEST(OrvaneAssetsCleanup, ListsThenRemovesThePackageAssetsNoTextUses) {
  Notes notes;
  const std::string package = notes.dir / "P.textbundle";
  // The text uses one asset in each of three ways: as an image, as a link and through a reference
  // definition. The other two, old.png and older.jpg, are not mentioned in it.
  notes.dir.write("P.textbundle/text.md", "![a](assets/a.png)\n[doc](assets/doc.zip)\n![r][r]\n\n[r]: assets/r.png\n");
  notes.dir.write("P.textbundle/info.json", R"({"version": 2})");
  for (const char* name : {"a.png", "doc.zip", "r.png", "old.png", "older.jpg"}) {
    // Each asset holds its own name, which lets the check on doc.zip below see that its bytes are
    // intact.
    notes.dir.write(std::string("P.textbundle/assets/") + name, name);
  }
  auto dry = run("assets " + quoted(package) + " --cleanup");
  ASSERT_EQ(dry.status, 0) << dry.json;
  EXPECT_EQ(dry.json["dryRun"], true);
  EXPECT_EQ(dry.json["removed"], nlohmann::json::array({"old.png", "older.jpg"}));
  EXPECT_TRUE(exists(package + "/assets/old.png")) << "a dry run changes nothing";

  auto done = run("assets " + quoted(package) + " --cleanup --yes");
  ASSERT_EQ(done.status, 0) << done.json;
  EXPECT_EQ(done.json["kept"], nlohmann::json::array({"a.png", "doc.zip", "r.png"}));
  EXPECT_FALSE(exists(package + "/assets/old.png"));
  EXPECT_FALSE(exists(package + "/assets/older.jpg"));
  EXPECT_EQ(readFile(package + "/assets/doc.zip"), "doc.zip");
  EXPECT_EQ(readFile(package + "/text.md"),
            "![a](assets/a.png)\n[doc](assets/doc.zip)\n![r][r]\n\n[r]: assets/r.png\n");
}

}  // namespace
