/*
 * Checks that WikiLinkView resolves wiki links just as the workspace does, over twelve seeded
 * random folders. For each one, truth() and viewAnswer() turn the two kinds of resolution into the
 * same list of paths, so that plain equality compares them. The first half asks every link text
 * from every note on the untouched folder. The second half relocates one item in a view only,
 * records what that view answers, then renames the item on disk and compares the record with a
 * freshly opened workspace. The record has to be taken before the disk changes, since the view
 * still rests on the workspace opened earlier.
 */
#include "OrvaneCore/links/WikiLinkView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "OrvaneCore/links/testhelper/RandomNotes.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "testing/WorkspaceFixture.h"

namespace orvane {
namespace {

using Answer = std::vector<std::string>;  // target path, then the alternatives' paths

// What the workspace itself answers: a note, else another file by its full name.
Answer truth(Workspace& workspace, const OpenableFileIndex& otherFiles, const std::string& text,
             const CanonicalFileURL& from) {
  auto resolution = workspace.resolveWikiLink(text, from);
  if (!resolution) resolution = resolveWikiLink(otherFiles, workspace.rootURL(), text, from);
  Answer answer;
  if (!resolution) return answer;
  // The target goes first and the alternatives keep their order, so comparing two answers also
  // checks how the alternatives are ranked. An empty answer means the link resolves to nothing.
  answer.push_back(resolution->target->canonicalFileURL().path());
  for (const auto& other : resolution->alternatives) answer.push_back(other->canonicalFileURL().path());
  return answer;
}

Answer viewAnswer(const WikiLinkView& view, const std::string& text, const std::string& from) {
  Answer answer;
  auto resolution = view.resolve(text, from);
  if (!resolution) return answer;
  answer.push_back(view.pathOf(*resolution->target));
  for (const auto* other : resolution->alternatives) answer.push_back(view.pathOf(*other));
  return answer;
}

// Every way a link could name the items of the tree: names with and without extension,
// with trailing folders, absolute, and in other letter cases.
std::vector<std::string> linkTexts(const std::vector<std::string>& items) {
  std::vector<std::string> texts{"", "/", "Nothing here"};
  for (const auto& item : items) {
    // Items ending in "/" are folders, which give no link texts of their own.
    if (item.ends_with("/")) continue;
    std::string name = item.substr(item.rfind('/') + 1);
    std::string stem = name.substr(0, name.rfind('.'));
    std::string folder = item.find('/') == std::string::npos ? "" : item.substr(0, item.rfind('/'));
    // With no slash in the folder, rfind gives npos and npos + 1 wraps to 0, so "Projects" stays
    // whole, while "Projects/Daily" gives "Daily". For an item at the root it is empty, which
    // makes the text below "/Idea".
    std::string last = folder.substr(folder.rfind('/') + 1);
    std::string lower = stem;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string text : std::vector<std::string>{name, stem, lower, "/" + item, "/" + stem, last + "/" + stem,
                                                     "/" + folder + "/" + stem, folder + "/" + name}) {
      texts.push_back(std::move(text));
    }
  }
  // unique() drops only neighbouring duplicates, so the sort has to come first.
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

std::shared_ptr<Workspace> openWorkspace(const testing::WorkspaceFixture& fixture) {
  auto workspace = Workspace::makeFolder(*PlainFolder::fromFilePath(fixture.root()), std::nullopt, fixture.parts());
  EXPECT_TRUE(workspace->activate());
  return workspace;
}

// The view's answers before a rename or move equal the workspace's; its answers about the
// state after equal what a workspace opened on the renamed folder answers.
TEST(WikiLinkView, AnswersWhatTheWorkspaceAnswersBeforeAndAfterARealMove) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    testing::WorkspaceFixture fixture;
    testing::RandomNotes random(seed);
    random.setRoot(fixture.root());
    std::vector<std::string> items = random.write(fixture.root());
    auto workspace = openWorkspace(fixture);
    auto otherFiles = OpenableFileIndex::buildOfOtherFiles(workspace->entries());
    WikiLinkView before(workspace->rootURL(), workspace->openableFileIndex(), otherFiles);
    auto texts = linkTexts(items);
    auto notes = workspace->entriesOfKinds({DocumentKind::plainTextDocument, DocumentKind::textbundleDocument});
    for (const auto& note : notes) {
      for (const auto& text : texts) {
        ASSERT_EQ(viewAnswer(before, text, note->canonicalFileURL().path()),
                  truth(*workspace, otherFiles, text, note->canonicalFileURL()))
            << text << " from " << note->canonicalFileURL().path();
      }
    }

    // Rename an item in place, or move it into another folder, where its name is free.
    std::string item = random.any(items);
    // Without its trailing slash a folder splits like a file: "Projects/Daily/" becomes folder
    // "Projects" and name "Daily".
    if (item.ends_with("/")) item.pop_back();
    std::string folder = item.find('/') == std::string::npos ? "" : item.substr(0, item.rfind('/'));
    std::string name = item.substr(item.rfind('/') + 1);
    std::string destination;
    if (random.pick(0, 1) == 0) {
      // The extension survives a rename: "Projects/Idea.md" with the stem "Plan" becomes
      // "Projects/Plan.md". A folder's name has no dot and so gains none.
      std::string extension = name.find('.') == std::string::npos ? "" : name.substr(name.rfind('.'));
      destination = (folder.empty() ? "" : folder + "/") + random.any(testing::RandomNotes::stems()) + extension;
    } else {
      std::vector<std::string> folders{""};
      for (const auto& other : items) {
        // A folder can't move into itself or below itself. For the item "Projects" this leaves out
        // both "Projects/" and "Projects/Daily/".
        if (other.ends_with("/") && !(other.starts_with(item + "/")))
          folders.push_back(other.substr(0, other.size() - 1));
      }
      std::string into = random.any(folders);
      destination = (into.empty() ? "" : into + "/") + name;
    }
    // This also catches a destination equal to the item's present path, as when its own stem or
    // its own folder is drawn. Such a seed has still run the first half.
    if (std::filesystem::exists(fixture / destination)) continue;
    SCOPED_TRACE(item + " → " + destination);
    auto entry = workspace->itemFor(*CanonicalFileURL::fromFilePath(fixture / item));
    ASSERT_TRUE(entry);
    WikiLinkView after(workspace->rootURL(), workspace->openableFileIndex(), otherFiles);
    after.relocate(*entry, *CanonicalFileURL::fromFilePath(fixture / destination));
    // Keyed by paths instead of entries, because the workspace opened after the move has entries
    // of its own.
    std::map<std::string, std::map<std::string, Answer>> expected;  // note's new path → text → answer
    for (const auto& note : notes) {
      std::string from = after.pathOf(*note);
      for (const auto& text : texts) expected[from][text] = viewAnswer(after, text, from);
    }

    std::filesystem::rename(fixture / item, fixture / destination);
    auto moved = openWorkspace(fixture);
    auto movedOtherFiles = OpenableFileIndex::buildOfOtherFiles(moved->entries());
    for (const auto& [from, answers] : expected) {
      for (const auto& [text, answer] : answers) {
        // The path comes from after.pathOf(), so a note that moved is asked from its new place.
        ASSERT_EQ(answer, truth(*moved, movedOtherFiles, text, *CanonicalFileURL::fromFilePath(from)))
            << text << " from " << from;
      }
    }
  }
}

}  // namespace
}  // namespace orvane
