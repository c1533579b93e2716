// The reconciliation plan for a batch of changed paths, against a tree and a disk given as
// values: no folder, no events, no waiting.

#include "OrvaneCore/workspace/internal/ReconcilePlan.h"

#include <gtest/gtest.h>

#include <map>

#include "testing/Urls.h"

namespace orvane::internal {
namespace {

using testing::url;
constexpr auto kFile = FileExistence::fileExists;
constexpr auto kFolder = FileExistence::directoryExists;

// Makes a leaf from default metadata, whatever the disk map says of the same path.
// "Pack.textbundle" and "thing" come from here although kDisk lists both as directories, and two
// of the cases below rest on that mismatch.
WorkspaceEntryPtr file(const std::string& path) {
  FileMetadata metadata;
  return WorkspaceEntry::make(url(path), metadata);
}

// The children are made before their folder, so nested calls build the tree from the inside out.
WorkspaceEntryPtr folder(const std::string& path, WorkspaceEntryList children) {
  FileMetadata metadata;
  metadata.isDirectory = true;
  auto entry = WorkspaceEntry::make(url(path), metadata);
  entry->setChildren(std::move(children));
  return entry;
}

// The steps as the log names them, without the root's path.
std::vector<std::string> texts(const std::vector<ReconcileStep>& steps) {
  // One text per step, in the plan's own order.
  std::vector<std::string> out;
  for (const auto& step : steps) {
    std::string text = describe(step);
    // Cuts the first "/ws" out of a step's text: "refresh entry /ws/a.md" becomes "refresh entry
    // /a.md". A step on the root itself is left as "rebuild directory " with its trailing space,
    // which the expected texts must keep.
    if (auto at = text.find("/ws"); at != std::string::npos) text.erase(at, 3);
    out.push_back(text);
  }
  return out;
}

// The cases share one tree and one disk and differ in the paths reported. Tree and disk disagree
// on purpose: "new.md" is on the disk but not in the tree, "tmp.md" is in neither, and "thing" is
// a file in one and a folder in the other.
TEST(ReconcilePlan, EachChangedPathBecomesTheStepsItsTreeAndDiskCallFor) {
  // /ws: a.md, Sub/{b.md, Deep/{c.md}}, Pack.textbundle (a package: a file to the tree), thing
  const WorkspaceEntryList entries{
      file("/ws/a.md"),
      folder("/ws/Sub", {file("/ws/Sub/b.md"), folder("/ws/Sub/Deep", {file("/ws/Sub/Deep/c.md")})}),
      file("/ws/Pack.textbundle"),
      file("/ws/thing"),
  };
  // A path left out of this map counts as gone, so a case about a vanished item, such as
  // "/ws/Sub/tmp.md", needs no line here. Adding such a path would change what its case tests.
  const std::map<std::string, FileExistence> kDisk{
      {"/ws", kFolder},
      {"/ws/a.md", kFile},
      {"/ws/Sub", kFolder},
      {"/ws/Sub/b.md", kFile},
      {"/ws/Sub/Deep", kFolder},
      {"/ws/Sub/Deep/c.md", kFile},
      {"/ws/Pack.textbundle", kFolder},
      {"/ws/thing", kFolder},  // a file replaced by a folder
      {"/ws/new.md", kFile},
      {"/ws/Sub/new.md", kFile},
      {"/ws/Sub/other.md", kFile},
  };
  // Stands in for the file system. The lookup is by exact path text, so a differently spelled path
  // is reported as not existing.
  auto disk = [&](const CanonicalFileURL& u) {
    auto it = kDisk.find(u.path());
    return it == kDisk.end() ? FileExistence::doesNotExist : it->second;
  };
  const CanonicalFileURL root = url("/ws");

  struct Case {
    const char* name;
    std::vector<std::string> changed;
    std::vector<std::string> expected;
    // Empty by default, since few cases need folders whose items alone are to be refreshed.
    std::vector<std::string> refreshInside = {};
  } const kCases[] = {
      {"a saved note is refreshed", {"/ws/a.md"}, {"refresh entry /a.md"}},
      {"a saved note in a folder: the folder is refreshed too, once",
       {"/ws/Sub/b.md", "/ws/Sub/Deep/c.md"},
       {"refresh entry /Sub/b.md", "refresh entry /Sub", "refresh entry /Sub/Deep/c.md", "refresh entry /Sub/Deep"}},
      {"a package is a file: refreshed, not re-read", {"/ws/Pack.textbundle"}, {"refresh entry /Pack.textbundle"}},
      {"a new file re-reads its folder, which is refreshed too",
       {"/ws/Sub/new.md"},
       {"rebuild directory /Sub", "refresh entry /Sub"}},
      {"two new files in one folder re-read it once",
       {"/ws/Sub/new.md", "/ws/Sub/other.md"},
       {"rebuild directory /Sub", "refresh entry /Sub"}},
      {"a new file at the top re-reads the root, which has no entry", {"/ws/new.md"}, {"rebuild directory "}},
      {"a temporary file made and gone only changed its folder", {"/ws/Sub/tmp.md"}, {"refresh entry /Sub"}},
      {"at the top, it changed nothing the tree holds", {"/ws/tmp.md"}, {}},
      {"a changed folder is re-read and refreshed, and so is its folder",
       {"/ws/Sub/Deep"},
       {"rebuild directory /Sub/Deep", "refresh entry /Sub/Deep", "refresh entry /Sub"}},
      {"a file that became a folder is refreshed and read",
       {"/ws/thing"},
       {"refresh entry /thing", "rebuild directory /thing"}},
      {"the root itself is re-read", {"/ws"}, {"rebuild directory "}},
      {"a folder re-read and a file in it refreshed: the folder is refreshed once",
       {"/ws/Sub/Deep", "/ws/Sub/Deep/c.md", "/ws/Sub/Deep/new.md"},
       {"rebuild directory /Sub/Deep", "refresh entry /Sub/Deep", "refresh entry /Sub",
        "refresh entry /Sub/Deep/c.md"}},
      {"after lost events, the files of an unchanged folder are refreshed",
       {},
       {"refresh entry /Sub/b.md"},
       {"/ws/Sub"}},
      {"after lost events, the root's files are refreshed",
       {},
       {"refresh entry /a.md", "refresh entry /Pack.textbundle", "refresh entry /thing"},
       {"/ws"}},
      {"after lost events, a folder the tree does not hold is planned as a change", {}, {}, {"/ws/Unknown"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<CanonicalFileURL> changed, inside;
    for (const auto& p : c.changed) changed.push_back(url(p));
    for (const auto& p : c.refreshInside) inside.push_back(url(p));
    // The vectors are compared element by element, so a case fixes the order of the steps and that
    // none is repeated, not just which steps occur.
    EXPECT_EQ(texts(planReconciliation({root, entries, disk}, changed, inside)), c.expected);
  }
}

// Here the tree stays the same and the disk changes from case to case. For "/ws/Sub/Deep/c.md"
// with nothing but "/ws" left on the disk, Deep and Sub are passed over and the root is re-read,
// although the tree still holds both folders.
TEST(ReconcilePlan, ItemsGoneOrUnknownReReadTheNearestFolderStillThere) {
  const WorkspaceEntryList entries{
      folder("/ws/Sub", {file("/ws/Sub/b.md"), folder("/ws/Sub/Deep", {file("/ws/Sub/Deep/c.md")})}),
  };
  const CanonicalFileURL root = url("/ws");
  struct Case {
    const char* name;
    // Lists what still exists after the change. The root is in each case's map, so the climb to an
    // existing folder has somewhere to end.
    std::map<std::string, FileExistence> disk;
    std::string changed;
    std::vector<std::string> expected;
  } const kCases[] = {
      {"a deleted file",
       {{"/ws", kFolder}, {"/ws/Sub", kFolder}},
       "/ws/Sub/b.md",
       {"rebuild directory /Sub", "refresh entry /Sub"}},
      {"a file whose folders went with it", {{"/ws", kFolder}}, "/ws/Sub/Deep/c.md", {"rebuild directory "}},
      {"a deleted folder", {{"/ws", kFolder}}, "/ws/Sub", {"rebuild directory "}},
      {"an item in a folder the tree does not know yet re-reads that folder",
       {{"/ws", kFolder}, {"/ws/Sub", kFolder}, {"/ws/Sub/New", kFolder}, {"/ws/Sub/New/x.md", kFile}},
       "/ws/Sub/New/x.md",
       {"rebuild directory /Sub/New"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Made anew in each round because it captures the current case and reads that case's own disk.
    auto disk = [&](const CanonicalFileURL& u) {
      auto it = c.disk.find(u.path());
      return it == c.disk.end() ? FileExistence::doesNotExist : it->second;
    };
    // The list of folders to refresh inside is left to its default: these cases are about changed
    // paths alone.
    EXPECT_EQ(texts(planReconciliation({root, entries, disk}, {url(c.changed)})), c.expected);
  }
}

}  // namespace
}  // namespace orvane::internal
