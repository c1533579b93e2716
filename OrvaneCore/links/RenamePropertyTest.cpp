// Random notes folders, random sequences of renames, moves and heading renames, each planned
// and applied: every link that named an item alone before still names the same item after
// (and every anchor that found its heading still finds it), and no byte of any note changes
// outside the links the plan rewrote.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <map>
#include <set>

#include "OrvaneCore/links/AnchorCheck.h"
#include "OrvaneCore/links/ApplyRename.h"
#include "OrvaneCore/links/RenamePlan.h"
#include "OrvaneCore/links/testhelper/FolderSnapshot.h"
#include "OrvaneCore/links/testhelper/RandomNotes.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/AtomicWrite.h"
#include "testing/WorkspaceFixture.h"

namespace orvane {
namespace {

using testing::snapshot;

std::string moved(const std::string& id, const std::string& from, const std::string& to) {
  if (id == from) return to;
  if (id.size() > from.size() && id.starts_with(from) && id[from.size()] == '/') return to + id.substr(from.size());
  return id;
}

// What one link means: the identity of what it names, and whether its anchor is found.
struct Meaning {
  std::string target;
  bool anchorFound = false;
  bool operator==(const Meaning&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Meaning& m) {
  return out << m.target << (m.anchorFound ? " (anchor found)" : "");
}

// The path on disk of what a link resolves to (identities are folded); empty when nothing.
std::string pathOf(const LinkIndex& index, const LinkIndex::Note& note, const LinkIndex::Link& link) {
  if (link.at.kind != NoteLinkKind::wikiLink) return std::string(note.destinationPath(link));
  auto id = CanonicalFileURL::fromNormalizedPath(std::string(note.resolvedID(link)));
  if (const auto* target = index.note(id)) return target->url.path();
  auto entry = index.workspace().itemFor(id);
  return entry ? entry->canonicalFileURL().path() : std::string();
}

// Each note's links in order (by the note's identity), with what they mean; links to nothing
// and (unless `ambiguous`) links with alternatives are empty targets: nothing is promised
// about them. Afterwards a link may gain alternatives and still name its item first.
std::map<std::string, std::vector<Meaning>> meanings(const LinkIndex& index, bool ambiguous) {
  std::map<std::string, std::vector<Meaning>> all;
  index.forEachNote([&](const LinkIndex::Note& note) {
    auto& links = all[note.url.id()];
    for (const auto& link : note.links) {
      Meaning meaning;
      std::string path = note.resolvedID(link).empty() ? std::string() : pathOf(index, note, link);
      if ((ambiguous || !link.isAmbiguous) && !path.empty() && std::filesystem::exists(path)) {
        meaning.target = std::string(note.resolvedID(link));
        if (link.at.kind == NoteLinkKind::wikiLink && link.at.anchorEnd > link.at.anchorBegin) {
          auto found = checkAnchor(*CanonicalFileURL::fromFilePath(path), note.anchor(link));
          meaning.anchorFound = found && found->found;
        }
      }
      links.push_back(meaning);
    }
  });
  return all;
}

std::shared_ptr<Workspace> openWorkspace(const testing::WorkspaceFixture& fixture) {
  auto workspace = Workspace::makeFolder(*PlainFolder::fromFilePath(fixture.root()), std::nullopt, fixture.parts());
  EXPECT_TRUE(workspace->activate());
  return workspace;
}

// The items of the tree (folders, notes, packages, images), relative, packages not entered.
std::vector<std::string> itemsOf(const std::string& root) {
  std::vector<std::string> items;
  for (auto it = std::filesystem::recursive_directory_iterator(root); it != std::filesystem::end(it); ++it) {
    std::string relative = std::filesystem::relative(it->path(), root).string();
    if (it->path().extension() == ".textbundle") it.disable_recursion_pending();
    items.push_back(relative);
  }
  return items;
}

// One random step: a plan, or none when the random choice cannot be done (a taken name).
std::optional<RenamePlan> randomPlan(LinkIndex& index, testing::RandomNotes& random, const std::string& root, int step,
                                     std::string& what) {
  auto items = itemsOf(root);
  if (items.empty()) return std::nullopt;
  std::string item = random.any(items);
  auto url = *CanonicalFileURL::fromFilePath(root + "/" + item);
  std::expected<RenamePlan, RenamePlanError> plan = std::unexpected(RenamePlanError{});
  switch (random.pick(0, 2)) {
    case 0: {
      std::string name = url.filename();
      std::string extension = name.find('.') == std::string::npos ? "" : name.substr(name.rfind('.'));
      std::string stem = random.pick(0, 1) ? random.any(testing::RandomNotes::stems()) : fmt::format("New {}", step);
      what = fmt::format("rename {} to {}{}", item, stem, extension);
      plan = planRename(index, url, stem + extension);
      break;
    }
    case 1: {
      std::vector<std::string> folders{""};
      for (const auto& other : items) {
        if (std::filesystem::is_directory(root + "/" + other) && !other.ends_with(".textbundle"))
          folders.push_back(other);
      }
      std::string into = random.any(folders);
      what = fmt::format("move {} into /{}", item, into);
      plan = planMove(index, url, *CanonicalFileURL::fromFilePath(into.empty() ? root : root + "/" + into));
      break;
    }
    default: {
      const auto* note = index.note(url);
      if (!note || note->headings.empty()) return std::nullopt;
      const auto& heading = note->headings[static_cast<std::size_t>(random.pick(0, int(note->headings.size()) - 1))];
      std::string renamed =
          random.pick(0, 1) ? random.any(testing::RandomNotes::headings()) : fmt::format("Part {}", step);
      what = fmt::format("rename heading {} of {} to {}", heading.text, item, renamed);
      plan = planHeadingRename(index, url, heading.text, renamed);
    }
  }
  if (!plan) return std::nullopt;
  return *plan;
}

class RenameProperty : public ::testing::TestWithParam<unsigned> {};

TEST_P(RenameProperty, EveryLinkKeepsItsMeaningAndNothingElseChanges) {
  const unsigned seed = GetParam();
  RecordProperty("seed", static_cast<int>(seed));
  std::cout << "seed " << seed << '\n';
  testing::WorkspaceFixture fixture;
  testing::RandomNotes random(seed);
  random.setRoot(fixture.root());
  random.write(fixture.root());
  int applied = 0;
  for (int step = 0; step < 12; ++step) {
    auto workspace = openWorkspace(fixture);
    auto index = LinkIndex::make(workspace);
    std::string what;
    auto plan = randomPlan(*index, random, fixture.root(), step, what);
    if (!plan) continue;
    SCOPED_TRACE(fmt::format("seed {} step {}: {}", seed, step, what));
    auto before = meanings(*index, false);
    auto files = snapshot(fixture.root());

    // The plan rewrites link targets, anchors and the heading only.
    std::map<std::string, std::string> expected;  // note's text file (relative, after) → text
    for (const NoteEdits& note : plan->notes) {
      const auto* indexed = index->note(note.note);
      ASSERT_TRUE(indexed);
      for (const TextEdit& edit : note.edits) {
        bool inLink = std::any_of(indexed->links.begin(), indexed->links.end(), [&](const LinkIndex::Link& link) {
          return (edit.begin == link.at.targetBegin && edit.end == link.at.targetEnd) ||
                 (edit.begin == link.at.anchorBegin && edit.end == link.at.anchorEnd);
        });
        bool inHeading = std::any_of(indexed->headings.begin(), indexed->headings.end(), [&](const NoteHeading& h) {
          return edit.begin == h.contentBegin && edit.end == h.contentEnd;
        });
        EXPECT_TRUE(inLink || inHeading) << note.note.path() << ":" << edit.line << " " << edit.oldText;
      }
      auto relative = std::filesystem::relative(note.textFile, fixture.root()).string();
      auto after =
          std::filesystem::relative(moved(note.textFile, plan->item.path(), plan->destination.path()), fixture.root())
              .string();
      expected[after] = applyEdits(files.at(relative), note.edits);
    }
    // Links the plan reports (ambiguous, or not writable) are left as they are: no promise.
    std::set<std::pair<std::string, std::uint32_t>> reported;
    for (const auto& link : plan->reported) reported.insert({link.note.id(), link.line});

    auto done = applyRenamePlan(*workspace, *plan, {.journalFolder = fixture.dir / "journals"});
    ASSERT_TRUE(done) << done.error().describe();
    ASSERT_TRUE(done->skipped.empty());
    ++applied;
    index.reset();
    workspace.reset();

    // Byte for byte: the moved item's files moved, the planned notes hold what the plan says,
    // everything else is untouched.
    std::map<std::string, std::string> wanted;
    const std::string from = std::filesystem::relative(plan->item.path(), fixture.root()).string();
    const std::string to = std::filesystem::relative(plan->destination.path(), fixture.root()).string();
    for (const auto& [path, bytes] : files) wanted[moved(path, from, to)] = bytes;
    for (const auto& [path, bytes] : expected) wanted[path] = bytes;
    ASSERT_EQ(snapshot(fixture.root()), wanted);

    auto reopened = openWorkspace(fixture);
    auto afterIndex = LinkIndex::make(reopened);
    auto after = meanings(*afterIndex, true);
    const std::string fromID = plan->item.id(), toID = plan->destination.id();
    for (const auto& [note, links] : before) {
      const auto& now = after[moved(note, fromID, toID)];
      ASSERT_EQ(now.size(), links.size()) << note;
      for (std::size_t i = 0; i < links.size(); ++i) {
        if (links[i].target.empty()) continue;
        const auto* indexed = afterIndex->note(CanonicalFileURL::fromNormalizedPath(moved(note, fromID, toID)));
        ASSERT_TRUE(indexed);
        if (reported.contains({note, indexed->links[i].at.line})) continue;
        Meaning expectedMeaning{moved(links[i].target, fromID, toID), links[i].anchorFound};
        // A link to a note may find its heading under the new name only.
        Meaning actual = now[i];
        if (!expectedMeaning.anchorFound) actual.anchorFound = false;
        EXPECT_EQ(actual, expectedMeaning) << note << " link " << i << " on line " << indexed->links[i].at.line;
      }
    }
  }
  RecordProperty("applied", applied);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RenameProperty, ::testing::Values(3u, 4u, 22u, 57u, 404u, 2024u));

}  // namespace
}  // namespace orvane
