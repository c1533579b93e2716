/*
 * Works out which link texts must change so that links still lead to the same items after an item
 * is renamed or moved, without writing anything. planRename and planMove check the request, turn
 * it into a destination URL and hand over to planRelocation. That function gathers the links that
 * could be affected, refreshes their notes in the index, and resolves those links in two views of
 * the tree, one as it is and one with the item relocated. Where the answers differ it records an
 * edit or a report. The index must be refreshed before the two views are built, because both read
 * from it.
 */
#include "OrvaneCore/links/RenamePlan.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "OrvaneCore/entries/DocumentKind.h"
#include "OrvaneCore/links/WikiLinkView.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/DirectoryEnumerator.h"
#include "Platform/FileStat.h"
#include "Platform/MainExecutor.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"

namespace orvane {
namespace {

// The separator test keeps siblings with a common prefix apart: "/w/Plan/a.md" is below "/w/Plan",
// but "/w/Plans" is not.
bool isAtOrBelow(std::string_view path, std::string_view item) {
  return path == item || (path.size() > item.size() && path.starts_with(item) && path[item.size()] == '/');
}

// Swaps the leading `from` for `to` and leaves paths outside `from` unchanged. With "/w/A" going
// to "/w/B", "/w/A/x.md" becomes "/w/B/x.md", and "/w/A" itself becomes "/w/B" since nothing
// remains after the prefix.
std::string movedPath(const std::string& path, const std::string& from, const std::string& to) {
  return isAtOrBelow(path, from) ? to + path.substr(from.size()) : path;
}

// Whether text can stand between "[[" and "#", "|" or "]]" and read back as itself.
bool isWritableWikiTarget(std::string_view text) {
  // Empty text is refused too, which also rules out empty pieces between slashes when
  // shortestWikiTarget tests a path piece by piece.
  if (text.empty() || text.find_first_of("[]|#\n\r") != std::string_view::npos) return false;
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  return !isBlank(text.front()) && !isBlank(text.back()) && text.back() != '\\';
}

// Joins the pieces from index `from` to the end with "/". When `from` equals the size the result
// is empty, which stands for the bare name with no folder.
std::string joined(const std::vector<std::string>& pieces, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < pieces.size(); ++i) {
    if (!out.empty()) out += '/';
    out += pieces[i];
  }
  return out;
}

// The shortest wiki target in the style of `written` that names `target` alone from a note
// at `fromPath`, in the view's state. None when no text can.
std::optional<std::string> shortestWikiTarget(const WikiLinkView& view, const CanonicalFileURL& root,
                                              const WorkspaceEntry& target, std::string_view written,
                                              std::string_view fromPath) {
  // The path comes from the view, so for a relocated target this is its new path, while
  // target.canonicalFileURL() below still gives the old one.
  const std::string path = view.pathOf(target);
  const std::string name = platform::path::lastComponent(path);
  const std::string stem = platform::path::stem(path);
  const bool isNote = isEditableDocument(DocumentKinds::kindFor(path, target.isDirectory()));
  // A note named with its extension keeps it; other files are always named with theirs.
  auto parsed = parseWikiLink(written);
  // The written link was made for the old name, so whether it carried the extension is judged
  // against that name. If "Plan.md" becomes "Goals.md", a link written "Plan.md" turns into
  // "Goals.md" and one written "Plan" into "Goals". An old name without an extension proves
  // nothing, hence the comparison with its own stem.
  const std::string oldName = target.canonicalFileURL().filename();
  bool withExtension = !isNote || stem == name ||
                       (parsed && parsed->name == platform::identityFolded(oldName) &&
                        platform::identityFolded(oldName) != platform::identityFolded(platform::path::stem(oldName)));
  std::string leaf = withExtension ? name : stem;
  std::vector<std::string> folders;
  // Splits the target's folder, as seen from the root, into its components: "a/b" gives {"a",
  // "b"}. A target directly in the root leaves the list empty.
  if (auto below = CanonicalFileURL::fromNormalizedPath(platform::path::parent(path), true).relativePathFrom(root)) {
    std::size_t start = 0;
    while (start < below->size()) {
      auto slash = below->find('/', start);
      folders.push_back(below->substr(start, slash == std::string::npos ? std::string::npos : slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
  }
  // Accepts a text only if its pieces can all be written in a wiki link and the view resolves it,
  // from the note's place, to this very target with no alternatives. Resolving the candidate for
  // real means the search below needs no matching rules of its own.
  auto namesIt = [&](const std::string& text) {
    std::string_view pieces = text;
    if (pieces.starts_with('/')) pieces.remove_prefix(1);
    std::size_t start = 0;
    while (start <= pieces.size()) {
      auto slash = pieces.find('/', start);
      if (!isWritableWikiTarget(pieces.substr(start, slash == std::string_view::npos ? pieces.npos : slash - start)))
        return false;
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    auto resolution = view.resolve(text, fromPath);
    return resolution && resolution->target == &target && !resolution->isAmbiguous();
  };
  std::string absolute = "/" + joined(folders, 0) + (folders.empty() ? "" : "/") + leaf;
  // A link written from the root stays that way. There is no fall back to a relative form, so the
  // caller reports the link if this one text fails.
  if (written.starts_with('/')) {
    if (namesIt(absolute)) return absolute;
    return std::nullopt;
  }
  // Tries the bare name first, then adds one more trailing folder per round. For folders {"a",
  // "b"} and leaf "N" the order is "N", "b/N", "a/b/N", so the first hit is the shortest.
  for (std::size_t k = 0; k <= folders.size(); ++k) {
    std::string text = joined(folders, folders.size() - k);
    text += (text.empty() ? "" : "/") + leaf;
    if (namesIt(text)) return text;
  }
  // Relative forms all match elsewhere too: only the path from the root names it alone.
  if (namesIt(absolute)) return absolute;
  return std::nullopt;
}

// The resolution must come from the same view, as the paths are read from it. The current choice
// goes first, which ReportedLink::candidates promises.
std::vector<CanonicalFileURL> candidatesOf(const WikiLinkView& view, const WikiLinkView::Resolution& resolution) {
  std::vector<CanonicalFileURL> urls;
  urls.push_back(CanonicalFileURL::fromNormalizedPath(view.pathOf(*resolution.target)));
  for (const auto* other : resolution.alternatives)
    urls.push_back(CanonicalFileURL::fromNormalizedPath(view.pathOf(*other)));
  return urls;
}

// Gives the set a total order, so a link found by several routes in linksConcerned is planned only
// once. Two edits of the same range would break the no-overlap rule of applyEdits.
struct LinkRefLess {
  bool operator()(const LinkIndex::LinkRef& a, const LinkIndex::LinkRef& b) const {
    return a.note != b.note ? a.note < b.note : a.link < b.link;
  }
};

// The links a relocation may change: those to the item or into it, those under a name an
// item inside it carries before or after, and those of the notes inside it.
std::set<LinkIndex::LinkRef, LinkRefLess> linksConcerned(const LinkIndex& index, const WorkspaceEntry& item,
                                                         const WikiLinkView& after) {
  std::set<LinkIndex::LinkRef, LinkRefLess> refs;
  for (const auto& ref : index.linksTo(item.canonicalFileURL(), true)) refs.insert(ref);
  std::set<std::string> names;
  auto visit = [&](auto& self, const WorkspaceEntry& entry) -> void {
    // Plain folders add no name of their own, but packages do: they are directories that count as
    // documents.
    if (!entry.isDirectory() || isEditableDocument(entry.documentKind())) {
      // Both names matter. Links under the old name may lead to another item once it is gone, and
      // links under the new name may be taken over by the moved item.
      for (const std::string& path : {entry.canonicalFileURL().path(), after.pathOf(entry)}) {
        std::string folded = platform::identityFolded(platform::path::lastComponent(path));
        // A wiki link may leave the extension out, so the stem is looked up as well as the full
        // name. The stem has to be taken first, because the next line moves `folded` away.
        names.insert(std::string(platform::path::stem(folded)));
        names.insert(std::move(folded));
      }
      // Links inside a moving note are read from a new place afterwards, so they are included
      // wherever they lead.
      if (isEditableDocument(entry.documentKind())) {
        if (auto slot = index.slot(entry.canonicalFileURL())) {
          for (std::uint32_t i = 0; i < index.note(*slot).links.size(); ++i) refs.insert({*slot, i});
        }
      }
    }
    if (entry.children()) {
      for (const auto& child : *entry.children()) self(self, *child);
    }
  };
  visit(visit, item);
  for (const auto& name : names) {
    if (const auto* named = index.wikiLinksNamed(name)) refs.insert(named->begin(), named->end());
  }
  return refs;
}

// Expects a destination its callers have already checked. The paths are compared as spelled, so a
// change of spelling alone is still planned, while an identical path returns a plan with no edits.
std::expected<RenamePlan, RenamePlanError> planRelocation(LinkIndex& index, const WorkspaceEntryPtr& item,
                                                          const CanonicalFileURL& destination, RenamePlan::Kind kind) {
  Workspace& workspace = index.workspace();
  RenamePlan plan;
  plan.kind = kind;
  plan.root = workspace.rootURL();
  plan.item = item->canonicalFileURL();
  plan.destination = destination;
  if (item->canonicalFileURL().path() == destination.path()) return plan;

  // Builds a new view on each call, since the index may have changed between the two calls.
  auto concerned = [&] {
    WikiLinkView after(workspace.rootURL(), index.notesIndex(), index.otherFilesIndex());
    after.relocate(*item, destination);
    return linksConcerned(index, *item, after);
  };
  // Notes edited since they were indexed are read again first, so the plan starts from what
  // is on disk now.
  auto refs = concerned();
  std::set<std::uint32_t> notes;
  for (const auto& ref : refs) notes.insert(ref.note);
  bool reread = false;
  // The `|=` does not short-circuit, so the remaining notes are refreshed even after one has
  // changed. References gathered earlier number the links of the old text, which is why they are
  // collected again after a reread.
  for (std::uint32_t slot : notes) reread |= index.refreshIfChanged(CanonicalFileURL(index.note(slot).url));
  if (reread) refs = concerned();

  WikiLinkView before(workspace.rootURL(), index.notesIndex(), index.otherFilesIndex());
  WikiLinkView after(workspace.rootURL(), index.notesIndex(), index.otherFilesIndex());
  after.relocate(*item, destination);
  const std::string& from = item->canonicalFileURL().path();
  const std::string& to = destination.path();

  // The map's key order is what puts plan.notes in path order.
  std::map<std::string, NoteEdits> edited;  // by note path
  for (const auto& ref : refs) {
    const LinkIndex::Note& note = index.note(ref.note);
    const LinkIndex::Link& link = note.links[ref.link];
    const std::string& notePath = note.url.path();
    const bool noteMoves = isAtOrBelow(notePath, from);
    const std::string noteAfter = movedPath(notePath, from, to);
    // For a package the text lives in a file inside it, so the two paths differ. For a plain note
    // they are the same.
    const bool isPackage = note.textFile != notePath;
    std::optional<TextEdit> edit;
    if (link.at.kind == NoteLinkKind::wikiLink) {
      std::string_view written = note.target(link);
      if (written.empty()) continue;  // "[[#Heading]]" stays in its note
      auto was = before.resolve(written, notePath);
      if (!was) continue;  // it led nowhere, and is left alone
      // Resolved from where the note will be, since the place of the linking note can affect which
      // item a name means.
      auto will = after.resolve(written, noteAfter);
      // This test comes before the one for ambiguity, so an ambiguous link is reported only if its
      // current choice would change.
      if (will && will->target == was->target) continue;
      if (was->isAmbiguous()) {
        plan.reported.push_back({note.url, link.at.line, link.at.column, std::string(written),
                                 ReportedLink::Why::ambiguous, candidatesOf(before, *was)});
        continue;
      }
      auto text = shortestWikiTarget(after, workspace.rootURL(), *was->target, written, noteAfter);
      if (!text) {
        plan.reported.push_back(
            {note.url, link.at.line, link.at.column, std::string(written), ReportedLink::Why::unwritable, {}});
        continue;
      }
      // When target and note both move, the target's move is given as the reason. If neither
      // moves, the result can only have changed because the relocated item now answers to the
      // name, so the link is rewritten to keep its own target.
      LinkEditReason reason = after.isRelocated(*was->target) ? LinkEditReason::targetMoved
                              : noteMoves                     ? LinkEditReason::noteMoved
                                                              : LinkEditReason::targetKept;
      edit = TextEdit{link.at.targetBegin,
                      link.at.targetEnd,
                      std::string(written),
                      std::move(*text),
                      link.at.line,
                      link.at.column,
                      reason,
                      true,
                      {}};
    } else {
      if (link.pathLength == 0) continue;  // a web address
      std::string target(note.destinationPath(link));
      const std::string targetAfter = movedPath(target, from, to);
      // With neither end moving, the written destination reads the same as before.
      if (!noteMoves && targetAfter == target) continue;
      // Looks for the target at its present path, because nothing on disk has moved yet.
      if (platform::itemExistence(target) == platform::ItemExistence::none) continue;  // it led nowhere
      // Relative destinations start from the package itself when the note is a package, and from
      // the enclosing folder otherwise: "/w/a/n.md" counts from "/w/a".
      const std::string baseBefore = isPackage ? notePath : platform::path::parent(notePath);
      const std::string baseAfter = isPackage ? noteAfter : platform::path::parent(noteAfter);
      // `reads` is where the unchanged text would lead afterwards. If "/w/a/n.md" links to
      // "../img.png" and moves to "/w/a/b/n.md", the text would read "/w/a/img.png" instead of
      // "/w/img.png", so it is edited. If folder "/w/a" moves to "/w/b" with both the note and
      // "p.png" in it, the text reads "/w/b/p.png", which is the target's new path, and it stays.
      // Forms that are not relative do not depend on the note's place, so `reads` remains the old
      // target.
      std::string reads = target;
      if (link.style.form == DestinationStyle::Form::relative) {
        reads = platform::path::fullStandardized(baseAfter + "/" + relativePath(target, baseBefore));
      }
      if (reads == targetAfter) continue;
      std::string reference = destinationReference(targetAfter, baseAfter, link.style, note.destinationSuffix(link));
      edit = TextEdit{link.at.targetBegin,
                      link.at.targetEnd,
                      std::string(note.target(link)),
                      writtenDestination(reference, link.at.isPointy, link.style),
                      link.at.line,
                      link.at.column,
                      isAtOrBelow(target, from) ? LinkEditReason::targetMoved : LinkEditReason::noteMoved,
                      false,
                      {}};
    }
    // The first edit for a note fills in its details, and later ones only append. The stamp
    // records the text the byte offsets belong to.
    auto [found, inserted] = edited.try_emplace(notePath);
    if (inserted) {
      found->second = NoteEdits{
          note.url, CanonicalFileURL::fromNormalizedPath(noteAfter), isPackage, note.textFile, note.stamp, {}};
    }
    found->second.edits.push_back(std::move(*edit));
  }
  for (auto& [_, noteEdits] : edited) {
    // applyEdits walks the text once from front to back and relies on this order.
    std::sort(noteEdits.edits.begin(), noteEdits.edits.end(),
              [](const TextEdit& a, const TextEdit& b) { return a.begin < b.begin; });
    plan.notes.push_back(std::move(noteEdits));
  }
  // Covers the whole index rather than the notes edited here, because an unreadable note might
  // hold affected links nobody can see.
  index.forEachNote([&](const LinkIndex::Note& note) {
    if (note.unreadable) plan.unreadNotes.push_back(note.url);
  });
  std::sort(plan.unreadNotes.begin(), plan.unreadNotes.end(),
            [](const auto& a, const auto& b) { return a.path() < b.path(); });
  return plan;
}

// The entry at `url`, which must be an item of the workspace (not its root).
std::expected<WorkspaceEntryPtr, RenamePlanError> itemOf(Workspace& workspace, const CanonicalFileURL& url) {
  // The root is refused even if the lookup finds it, as its new path would lie outside the
  // workspace.
  auto entry = workspace.itemFor(url);
  if (!entry || url == workspace.rootURL())
    return std::unexpected(RenamePlanError{RenamePlanError::NotInWorkspace{url.path()}});
  return entry;
}

// Nothing may be at the destination, unless it is the item itself under another spelling.
std::optional<RenamePlanError> destinationProblem(const CanonicalFileURL& item, const CanonicalFileURL& destination) {
  // Must come before the disk checks, which could otherwise find the item itself under its new
  // spelling and call the name taken.
  if (destination.id() == item.id()) return std::nullopt;
  // A symbolic link occupies the name too, whatever it points to.
  if (platform::readResourceValues(destination.path()) || platform::isSymbolicLink(destination.path())) {
    return RenamePlanError{RenamePlanError::DestinationTaken{destination.path()}};
  }
  // On a case-sensitive folder another spelling may be free while the workspace, which
  // identifies items by their folded names, would take it for the same item.
  auto siblings = platform::path::parent(destination.path());
  // Hidden siblings count as well. If the folder cannot be listed, no clash is reported from this
  // step.
  auto listed = platform::listDirectoryNames(siblings, {.includeHidden = true});
  if (!listed) return std::nullopt;
  for (const auto& sibling : *listed) {
    if (platform::path::appending(siblings, sibling.name) == item.path()) continue;
    // Compares folded names: the last component of the destination's id against the sibling's name
    // folded the same way.
    if (platform::identityFolded(sibling.name) == destination.id().substr(destination.id().rfind('/') + 1)) {
      return RenamePlanError{RenamePlanError::DestinationTaken{platform::path::appending(siblings, sibling.name)}};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view describe(LinkEditReason reason) {
  switch (reason) {
    case LinkEditReason::targetMoved:
      return "its target moves";
    case LinkEditReason::noteMoved:
      return "its note moves";
    case LinkEditReason::targetKept:
      return "kept on its own target";
    case LinkEditReason::headingRenamed:
      return "its heading is renamed";
    case LinkEditReason::heading:
      return "the heading";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

std::string_view describe(ReportedLink::Why why) {
  switch (why) {
    case ReportedLink::Why::ambiguous:
      return "ambiguous, not changed";
    case ReportedLink::Why::unwritable:
      return "no link text can name its target from there, not changed";
  }
  return "";
}

// Counts replacements only; links in `reported` are not included.
std::size_t RenamePlan::editCount() const {
  std::size_t count = 0;
  for (const auto& note : notes) count += note.edits.size();
  return count;
}

std::string RenamePlanError::describe() const {
  return std::visit(
      [](const auto& error) -> std::string {
        using E = std::decay_t<decltype(error)>;
        if constexpr (std::is_same_v<E, NotInWorkspace>) {
          return fmt::format("{} is not an item of the workspace", error.path);
        } else if constexpr (std::is_same_v<E, InvalidName>) {
          return error.reason.describe();
        } else if constexpr (std::is_same_v<E, DestinationTaken>) {
          return fmt::format("{} already exists", error.path);
        } else if constexpr (std::is_same_v<E, NotAFolder>) {
          return fmt::format("{} is not a folder of the workspace", error.path);
        } else if constexpr (std::is_same_v<E, IntoItself>) {
          return "a folder cannot be moved into itself";
        } else if constexpr (std::is_same_v<E, HeadingNotFound>) {
          return fmt::format("the note has no heading \"{}\"", error.heading);
        } else if constexpr (std::is_same_v<E, InvalidHeading>) {
          return "a heading must be one line of text";
        } else {
          // This branch takes whatever the tests above left over, now only UnreadableNote. A new
          // alternative in the variant needs its own branch, or it ends up here.
          return fmt::format("cannot read {}: {}", error.path, error.error.message());
        }
      },
      value);
}

std::expected<RenamePlan, RenamePlanError> planRename(LinkIndex& index, const CanonicalFileURL& item,
                                                      std::string_view newName) {
  platform::MainExecutor::shared().assertCurrent();
  auto entry = itemOf(index.workspace(), item);
  if (!entry) return std::unexpected(entry.error());
  // Trimmed before the check, so the name that is validated is the one used for the destination.
  std::string name = fileoperations::trimmedName(newName);
  if (auto problem = fileoperations::nameProblem(name)) {
    return std::unexpected(RenamePlanError{RenamePlanError::InvalidName{*problem}});
  }
  // Uses the URL held by the tree rather than the caller's argument, so the plan starts from the
  // item's own spelling.
  const CanonicalFileURL& url = (*entry)->canonicalFileURL();
  auto destination = CanonicalFileURL::fromNormalizedPath(
      platform::path::appending(platform::path::parent(url.path()), name), (*entry)->isDirectory());
  if (auto problem = destinationProblem(url, destination)) return std::unexpected(*problem);
  return planRelocation(index, *entry, destination, RenamePlan::Kind::rename);
}

std::expected<RenamePlan, RenamePlanError> planMove(LinkIndex& index, const CanonicalFileURL& item,
                                                    const CanonicalFileURL& folder) {
  platform::MainExecutor::shared().assertCurrent();
  Workspace& workspace = index.workspace();
  auto entry = itemOf(workspace, item);
  if (!entry) return std::unexpected(entry.error());
  // The root is a valid destination and needs none of these checks.
  if (folder != workspace.rootURL()) {
    auto target = workspace.itemFor(folder);
    // A package is a directory on disk but a document in the workspace, so nothing can be moved
    // into it.
    if (!target || !target->isDirectory() || isEditableDocument(target->documentKind())) {
      return std::unexpected(RenamePlanError{RenamePlanError::NotAFolder{folder.path()}});
    }
    // Moving "/w/a" into "/w/a/b" would place the folder below itself, at "/w/a/b/a".
    if ((*entry)->canonicalFileURL().contains(folder)) {
      return std::unexpected(RenamePlanError{RenamePlanError::IntoItself{}});
    }
  }
  const CanonicalFileURL& url = (*entry)->canonicalFileURL();
  const std::string folderPath =
      folder == workspace.rootURL() ? workspace.rootURL().path() : workspace.itemFor(folder)->canonicalFileURL().path();
  auto destination = CanonicalFileURL::fromNormalizedPath(platform::path::appending(folderPath, url.filename()),
                                                          (*entry)->isDirectory());
  // The item is already in that folder, so planRelocation returns a plan without edits.
  if (destination.path() == url.path()) return planRelocation(index, *entry, destination, RenamePlan::Kind::move);
  if (auto problem = destinationProblem(url, destination)) return std::unexpected(*problem);
  return planRelocation(index, *entry, destination, RenamePlan::Kind::move);
}

// Offsets refer to the original text, so earlier replacements never shift later ones. `copied`
// marks how much of the original has been dealt with: in "see [[A]] now", replacing bytes 6 to 7
// with "Bc" copies "see [[", adds "Bc" and goes on from 7, giving "see [[Bc]] now". An edit
// starting before `copied` would make the unsigned length wrap, hence the required order.
std::string applyEdits(std::string_view text, const std::vector<TextEdit>& edits) {
  std::string out;
  std::size_t copied = 0;
  for (const auto& edit : edits) {
    out.append(text.substr(copied, edit.begin - copied));
    out += edit.newText;
    copied = edit.end;
  }
  // Adds the rest after the last edit, or the whole text when there are no edits.
  out.append(text.substr(copied));
  return out;
}

}  // namespace orvane
