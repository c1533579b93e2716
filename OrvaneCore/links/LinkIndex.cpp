/*
 * Keeps links between notes findable both ways: the links of each note, and the links filed under
 * a target id or a folded wiki name. `scan` turns one note's file into a `Scanned` without
 * touching the index, so `make` can run it on several threads; `insert` and `replaceContents` then
 * store the result on the main thread, and `linkAll` files its links in `targets_` and `names_`.
 * Those maps refer to a link by slot and position, so `unlinkAll` has to run before a note's link
 * list is replaced or dropped. `handle` applies workspace changes to the notes first and resolves
 * the affected wiki names last.
 */
#include "OrvaneCore/links/LinkIndex.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <unordered_set>

#include "Fennel/AST.h"
#include "OrvaneCore/entries/DocumentKind.h"
#include "OrvaneCore/links/NoteText.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/AtomicWrite.h"
#include "Platform/FileStat.h"
#include "Platform/MainExecutor.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"

namespace orvane {

std::uint64_t hashOfNoteText(std::string_view bytes) {
  return std::hash<std::string_view>{}(bytes);
}

// A note read and scanned, not yet resolved: what worker threads hand to the main thread.
struct LinkIndex::Scanned {
  std::string textFile;
  NoteStamp stamp;
  std::error_code unreadable;
  std::vector<Link> links;
  std::vector<NoteHeading> headings;
  std::vector<NoteBlockID> blockIDs;
  // Links refer to this text by offset, not by pointer, so they stay valid when it is moved into a
  // Note.
  std::string arena;
};

namespace {

std::int64_t nanoseconds(platform::SystemTime time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

bool isNote(const WorkspaceEntry& entry) {
  return isEditableDocument(entry.documentKind());
}

// The folded names a wiki link could name an item by: its file name, and for a note its stem.
void addNamesOf(const std::string& path, bool note, std::unordered_set<std::string>& names) {
  // A note "Plan.md" adds "plan.md" and "plan"; an image "Idea.png" adds only "idea.png". The
  // names must be folded like the keys of `names_`, or `handle` would miss links it has to resolve
  // again.
  std::string folded = platform::identityFolded(platform::path::lastComponent(path));
  if (note) {
    std::string stem = std::string(platform::path::stem(folded));
    if (stem != folded) names.insert(std::move(stem));
  }
  names.insert(std::move(folded));
}

// Visits an entry and everything below it.
template <class Visitor>
void visitTree(const WorkspaceEntryPtr& entry, Visitor&& visit) {
  visit(entry);
  if (entry->children()) {
    for (const auto& child : *entry->children()) visitTree(child, visit);
  }
}

}  // namespace

std::string LinkIndex::Note::linkBase() const {
  // A TextBundle's text lies inside the package: its links start from the package folder.
  if (textFile != url.path()) return url.path();
  return platform::path::parent(url.path());
}

namespace {

// Uses no member of an index, so worker threads can run it. A failure comes back as `unreadable`
// with no links, and the callers still give such a note a slot.
LinkIndex::Scanned scan(const std::string& path, DocumentKind kind) {
  LinkIndex::Scanned scanned;
  auto textFile = noteTextPath(path, kind);
  if (!textFile) {
    scanned.unreadable = textFile.error();
    // Leaves `refreshIfChanged` a path to look at even though no text file was found.
    scanned.textFile = path;
    return scanned;
  }
  scanned.textFile = std::move(*textFile);
  // Date and size are read before the text. If the file is written in between, the stamp holds the
  // older values, and a later `refreshIfChanged` can notice the difference.
  auto values = platform::readResourceValues(scanned.textFile);
  auto text = platform::readWholeFile(scanned.textFile, kMaxLinkedNoteBytes);
  if (!text) {
    scanned.unreadable = text.error();
    return scanned;
  }
  if (values) scanned.stamp = {nanoseconds(values->modificationDate), values->size, 0};
  // Hashed here because the next statement moves the text into the tree; after that it is read
  // through `ast->markdown()`.
  scanned.stamp.hash = hashOfNoteText(*text);
  auto ast = fennel::AST::fromMarkdown(std::move(*text));
  if (!ast) {
    scanned.unreadable = std::make_error_code(std::errc::file_too_large);
    return scanned;
  }
  NoteLinks found = scanNoteLinks(*ast);
  const std::string& markdown = ast->markdown();
  // The same rule as `Note::linkBase`, applied before a Note exists. The two must agree, or links
  // would resolve from another folder than the one the note reports.
  const std::string base = kind == DocumentKind::textbundleDocument ? path : platform::path::parent(path);
  scanned.links.reserve(found.links.size());
  for (std::size_t i = 0; i < found.links.size(); ++i) {
    const NoteLink& at = found.links[i];
    LinkIndex::Link link;
    link.at = at;
    // The Note accessors add up lengths in the order of the appends below: target, anchor, path,
    // suffix. For "[x](<../B.md#Intro>)" in /ws/Sub/C.md the target is the 15 characters
    // "<../B.md#Intro>", the path "/ws/B.md" gives `pathLength` 8 and the suffix "#Intro" gives
    // `suffixLength` 6.
    link.text = static_cast<std::uint32_t>(scanned.arena.size());
    std::string_view written(markdown.data() + at.targetBegin, at.targetEnd - at.targetBegin);
    scanned.arena.append(written);
    scanned.arena.append(markdown, at.anchorBegin, at.anchorEnd - at.anchorBegin);
    if (at.kind != NoteLinkKind::wikiLink) {
      std::string_view value = written;
      // The arena keeps the angle brackets, but `localDestination` takes the text without them.
      // The size test keeps the subtraction from wrapping below zero.
      if (at.isPointy && value.size() >= 2) value = value.substr(1, value.size() - 2);
      auto destination = localDestination(found.destinations[i], value, base);
      // What was already appended stays in the arena unused; the next link takes its offset from
      // the current size, so nothing shifts.
      if (!destination) continue;  // a web address or a fragment of this note
      link.style = destination->style;
      link.pathLength = static_cast<std::uint32_t>(destination->path.size());
      link.suffixLength = static_cast<std::uint32_t>(destination->suffix.size());
      scanned.arena += destination->path;
      scanned.arena += destination->suffix;
    }
    scanned.links.push_back(link);
  }
  scanned.headings = std::move(found.headings);
  scanned.blockIDs = std::move(found.blockIDs);
  scanned.arena.shrink_to_fit();
  return scanned;
}

}  // namespace

LinkIndex::LinkIndex(std::shared_ptr<Workspace> workspace) : workspace_(std::move(workspace)) {}

LinkIndex::~LinkIndex() = default;

std::unique_ptr<LinkIndex> LinkIndex::make(std::shared_ptr<Workspace> workspace) {
  platform::MainExecutor::shared().assertCurrent();
  std::unique_ptr<LinkIndex> index(new LinkIndex(std::move(workspace)));
  WorkspaceEntryList notes =
      index->workspace_->entriesOfKinds({DocumentKind::plainTextDocument, DocumentKind::textbundleDocument});
  // Reading and parsing dominate: they run on workers, resolution on this thread.
  std::vector<Scanned> scanned(notes.size());
  // Each `next++` hands out an index once, and `scanned` already has its full size, so every
  // thread writes its own elements and no lock is needed.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < notes.size(); i = next++) {
      scanned[i] = scan(notes[i]->canonicalFileURL().path(), notes[i]->documentKind());
    }
  };
  {
    // `hardware_concurrency` may answer 0, which the clamp turns into 1. A count of 8 means seven
    // workers plus this thread; with 64 notes or fewer this thread does all the work. The jthreads
    // join at the end of this block, before `scanned` is read.
    unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::jthread> workers;
    for (unsigned i = 1; i < count && notes.size() > 64; ++i) workers.emplace_back(work);
    work();
  }
  // The order does not matter for resolution: links resolve against the workspace's names, not
  // against slots, so a link can be filed under a note that has no slot yet.
  for (std::size_t i = 0; i < notes.size(); ++i) index->insert(notes[i], std::move(scanned[i]));
  index->observation_ = platform::NotificationCenter::shared().observe<WorkspaceEntryDidChange>(
      index->workspace_.get(), [raw = index.get()](const WorkspaceEntryDidChange& change) { raw->handle(change); });
  return index;
}

// Takes a freed slot before growing the table, so after a change an old slot number may stand for
// a different note. Do not keep a LinkRef across changes.
std::uint32_t LinkIndex::insert(const WorkspaceEntryPtr& entry, Scanned scanned) {
  std::uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(bySlot_.size());
    bySlot_.emplace_back();
  }
  bySlot_[slot] = std::make_unique<Note>(entry->canonicalFileURL());
  byID_[entry->canonicalFileURL().id()] = slot;
  byEntry_[entry.get()] = {entry, slot};
  if (entryOfSlot_.size() <= slot) entryOfSlot_.resize(slot + 1);
  entryOfSlot_[slot] = entry.get();
  replaceContents(slot, std::move(scanned));
  return slot;
}

void LinkIndex::replaceContents(std::uint32_t slot, Scanned scanned) {
  ++notesRead_;
  Note& note = *bySlot_[slot];
  // Has to run while the old links are still in place, since it finds the map elements through
  // their pointers. For a newly inserted note the list is empty and nothing happens.
  unlinkAll(note, slot);
  note.textFile = std::move(scanned.textFile);
  note.stamp = scanned.stamp;
  note.unreadable = scanned.unreadable;
  note.links = std::move(scanned.links);
  note.headings = std::move(scanned.headings);
  note.blockIDs = std::move(scanned.blockIDs);
  note.arena = std::move(scanned.arena);
  linkAll(note, slot);
}

void LinkIndex::drop(std::uint32_t slot) {
  Note& note = *bySlot_[slot];
  unlinkAll(note, slot);
  // Another note may have taken over this id, so the entry goes only if it still leads to this
  // slot. The same holds for the workspace entry below.
  if (auto found = byID_.find(note.url.id()); found != byID_.end() && found->second == slot) byID_.erase(found);
  if (auto found = byEntry_.find(entryOfSlot_[slot]); found != byEntry_.end() && found->second.second == slot) {
    byEntry_.erase(found);
  }
  // The null pointer is what `forEachNote` skips; the slot must also go on `free_`, which
  // `noteCount` subtracts.
  bySlot_[slot].reset();
  free_.push_back(slot);
}

// The link must not be attached already, or its old reference would stay behind. Keeping a pointer
// to the map element works because later insertions and removals of other keys do not move it.
void LinkIndex::attach(Link& link, std::string id, LinkRef ref) {
  auto [found, _] = targets_.try_emplace(std::move(id));
  found->second.push_back(ref);
  link.resolved = &*found;
}

void LinkIndex::detach(Link& link, LinkRef ref) {
  if (!link.resolved) return;
  auto& refs = link.resolved->second;
  std::erase(refs, ref);
  // An id without links is removed, so `targets_` holds just the ids that some link resolves to.
  if (refs.empty()) targets_.erase(targets_.find(link.resolved->first));
  link.resolved = nullptr;
}

// Undoes `linkAll`. A wiki link can be filed twice, under its target and under its name, while
// Markdown links and "[[#Heading]]" have no name to remove.
void LinkIndex::unlinkAll(Note& note, std::uint32_t slot) {
  for (std::uint32_t i = 0; i < note.links.size(); ++i) {
    Link& link = note.links[i];
    detach(link, {slot, i});
    if (link.name) {
      auto& refs = link.name->second;
      std::erase(refs, LinkRef{slot, i});
      if (refs.empty()) names_.erase(link.name->first);
      link.name = nullptr;
    }
  }
  linkCount_ -= note.links.size();
}

void LinkIndex::linkAll(Note& note, std::uint32_t slot) {
  for (std::uint32_t i = 0; i < note.links.size(); ++i) {
    Link& link = note.links[i];
    if (link.at.kind == NoteLinkKind::wikiLink) {
      auto parsed = parseWikiLink(note.target(link));
      if (!parsed) {
        // "[[#Heading]]" names a place in this very note: filed under the note itself, like
        // its "[[Note#Heading]]", but under no name, since no rename can change what it means.
        if (note.target(link).empty() && !note.anchor(link).empty()) attach(link, note.url.id(), {slot, i});
        continue;
      }
      auto [found, _] = names_.try_emplace(std::move(parsed->name));
      found->second.push_back({slot, i});
      link.name = &*found;
      resolveWikiLink(note, slot, i);
    } else {
      // This key depends on the note's text and folder alone, so a Markdown link is filed anew
      // when its note is read again, not when other items come and go.
      attach(link, platform::identityFolded(note.destinationPath(link)), {slot, i});
    }
  }
  linkCount_ += note.links.size();
}

// Can be called again at any time for a wiki link that `linkAll` has filed: it first gives up the
// old target. The link stays in `names_` even when nothing is found, which is how a dead link
// comes alive once an item with that name appears.
void LinkIndex::resolveWikiLink(Note& note, std::uint32_t slot, std::uint32_t index) {
  Link& link = note.links[index];
  detach(link, {slot, index});
  std::string_view target = note.target(link);
  auto resolution = workspace_->resolveWikiLink(target, note.url);
  if (!resolution) resolution = orvane::resolveWikiLink(otherFilesIndex(), workspace_->rootURL(), target, note.url);
  link.isAmbiguous = resolution && resolution->isAmbiguous();
  if (!resolution) return;
  const WorkspaceEntryPtr& entry = resolution->target;
  attach(link, entry->canonicalFileURL().id(), {slot, index});
  // Remembers the id as it is now, because after a rename in place the entry itself only tells the
  // new path.
  if (!isNote(*entry)) targetEntries_[entry.get()] = {entry, entry->canonicalFileURL().id()};
}

const OpenableFileIndex& LinkIndex::notesIndex() const {
  return workspace_->openableFileIndex();
}

const OpenableFileIndex& LinkIndex::otherFilesIndex() const {
  // Rebuilt only when the tree's generation has moved on. A rebuild replaces the object, so do not
  // hold the returned reference across a change of the tree.
  if (!otherFiles_ || otherFilesGeneration_ != workspace_->treeGeneration()) {
    otherFiles_ = OpenableFileIndex::buildOfOtherFiles(workspace_->entries());
    otherFilesGeneration_ = workspace_->treeGeneration();
  }
  return *otherFiles_;
}

const LinkIndex::Note* LinkIndex::note(const CanonicalFileURL& url) const {
  auto found = slot(url);
  return found ? bySlot_[*found].get() : nullptr;
}

std::optional<std::uint32_t> LinkIndex::slot(const CanonicalFileURL& url) const {
  auto found = byID_.find(url.id());
  if (found == byID_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::uint32_t> LinkIndex::slotOf(const WorkspaceEntry& entry) const {
  auto found = byEntry_.find(&entry);
  // A new entry may be allocated at the address of a freed one, so the weak pointer must still
  // lead to this very object. Otherwise the lookup falls back to the URL.
  if (found != byEntry_.end() && found->second.first.lock().get() == &entry) return found->second.second;
  return slot(entry.canonicalFileURL());
}

std::vector<LinkIndex::LinkRef> LinkIndex::linksTo(const CanonicalFileURL& item, bool inside) const {
  std::vector<LinkRef> refs;
  const std::string& id = item.id();
  if (auto found = targets_.find(id); found != targets_.end()) refs = found->second;
  if (inside) {
    // The added slash keeps siblings out: for "/ws/Sub" the prefix "/ws/Sub/" matches
    // "/ws/Sub/C.md" but not "/ws/Subway.md". The map is sorted, so the matches lie together from
    // `lower_bound` on.
    std::string prefix = id == "/" ? id : id + "/";
    for (auto it = targets_.lower_bound(prefix); it != targets_.end() && it->first.starts_with(prefix); ++it) {
      refs.insert(refs.end(), it->second.begin(), it->second.end());
    }
  }
  std::sort(refs.begin(), refs.end(), [this](const LinkRef& a, const LinkRef& b) {
    if (a.note != b.note) return bySlot_[a.note]->url.path() < bySlot_[b.note]->url.path();
    return a.link < b.link;
  });
  return refs;
}

const std::vector<LinkIndex::LinkRef>* LinkIndex::wikiLinksNamed(std::string_view name) const {
  auto found = names_.find(std::string(name));
  return found == names_.end() ? nullptr : &found->second;
}

bool LinkIndex::refreshIfChanged(const CanonicalFileURL& url) {
  platform::MainExecutor::shared().assertCurrent();
  auto found = slot(url);
  if (!found) return false;
  Note& note = *bySlot_[*found];
  auto values = platform::readResourceValues(note.textFile);
  if (!values) {
    // Only a missing item is dropped. If the note exists but its text file's values cannot be
    // read, it is scanned again below.
    if (platform::itemExistence(url.path()) == platform::ItemExistence::none) {
      drop(*found);
      return true;
    }
  } else if (nanoseconds(values->modificationDate) == note.stamp.modified && values->size == note.stamp.size &&
             !note.unreadable) {
    // An unreadable note does not take this way out: it is scanned again even with a matching
    // stamp.
    return false;
  }
  replaceContents(*found, scan(url.path(), DocumentKinds::kindFor(url.path(), /*isDirectory=*/false)));
  return true;
}

// The order matters: removals free slots and ids first, then updated notes are moved or read
// again, then added ones are inserted, and last the collected names are resolved.
void LinkIndex::handle(const WorkspaceEntryDidChange& change) {
  platform::MainExecutor::shared().assertCurrent();
  // Holds copies of the names, since dropping a note can erase the `names_` element a link points
  // to.
  std::unordered_set<std::string> names;  // wiki links under these names resolve again
  auto namesOfLinksTo = [&](const WorkspaceEntry& entry) {
    auto found = targetEntries_.find(&entry);
    if (found == targetEntries_.end() || found->second.first.lock().get() != &entry) return;
    if (auto target = targets_.find(found->second.second); target != targets_.end()) {
      for (const LinkRef& ref : target->second) {
        if (const Link& link = this->link(ref); link.name) names.insert(link.name->first);
      }
    }
  };
  // An entry refreshed and then removed in one batch (a note replaced by another renamed
  // over it) is listed in both; it is gone.
  std::unordered_set<const WorkspaceEntry*> gone;
  for (const auto& folderChange : change.changes) {
    for (const auto& removed : folderChange.removed) {
      visitTree(removed, [&](const WorkspaceEntryPtr& entry) {
        gone.insert(entry.get());
        if (entry->isDirectory() && !isNote(*entry)) return;
        addNamesOf(entry->canonicalFileURL().path(), isNote(*entry), names);
        namesOfLinksTo(*entry);
        // Only after `namesOfLinksTo`, which needs this record to find the links.
        targetEntries_.erase(entry.get());
        if (!isNote(*entry)) return;
        if (auto found = slotOf(*entry)) {
          // The indexed path can be older than the entry's, if the note was renamed and removed in
          // one batch; links under both names need another look.
          addNamesOf(bySlot_[*found]->url.path(), true, names);
          drop(*found);
        }
      });
    }
  }
  std::vector<std::pair<WorkspaceEntryPtr, std::uint32_t>> reread;
  for (const auto& entry : change.updated) {
    if (gone.contains(entry.get()) || (entry->isDirectory() && !isNote(*entry))) continue;
    if (!isNote(*entry)) {
      // Renamed in place: the links to its old path, and any its new name now captures.
      namesOfLinksTo(*entry);
      addNamesOf(entry->canonicalFileURL().path(), false, names);
      continue;
    }
    auto found = slotOf(*entry);
    if (!found) {
      addNamesOf(entry->canonicalFileURL().path(), true, names);
      insert(entry, scan(entry->canonicalFileURL().path(), entry->documentKind()));
      continue;
    }
    Note& note = *bySlot_[*found];
    if (note.url.path() != entry->canonicalFileURL().path()) {
      // Renamed or moved with its folder: same note, new path; its relative links now start
      // elsewhere, so it is read again.
      addNamesOf(note.url.path(), true, names);
      addNamesOf(entry->canonicalFileURL().path(), true, names);
      // If A and B swap names, A's slot already owns B's id when B's turn comes, so B must not
      // erase it.
      if (auto old = byID_.find(note.url.id()); old != byID_.end() && old->second == *found) byID_.erase(old);
      note.url = entry->canonicalFileURL();
      byID_[note.url.id()] = *found;
      byEntry_[entry.get()] = {entry, *found};
      entryOfSlot_[*found] = entry.get();
      replaceContents(*found, scan(note.url.path(), entry->documentKind()));
      continue;
    }
    reread.emplace_back(entry, *found);
  }
  // Runs after the loop above, when `byID_` already knows the new paths of renamed notes.
  for (const auto& [entry, found] : reread) refreshIfChanged(entry->canonicalFileURL());
  for (const auto& folderChange : change.changes) {
    for (const auto& added : folderChange.added) {
      visitTree(added, [&](const WorkspaceEntryPtr& entry) {
        if (entry->isDirectory() && !isNote(*entry)) return;
        addNamesOf(entry->canonicalFileURL().path(), isNote(*entry), names);
        if (!isNote(*entry)) return;
        // Without this, a path that is already indexed would end up with two slots, and its links
        // would be counted twice.
        if (auto existing = slot(entry->canonicalFileURL())) drop(*existing);
        insert(entry, scan(entry->canonicalFileURL().path(), entry->documentKind()));
      });
    }
  }
  // A name may have no links at all. Those that exist are resolved again whether they were dead,
  // ambiguous or bound to another item, since the new set of items can change each outcome.
  for (const auto& name : names) {
    auto found = names_.find(name);
    if (found == names_.end()) continue;
    std::vector<LinkRef> refs = found->second;
    for (const LinkRef& ref : refs) resolveWikiLink(*bySlot_[ref.note], ref.note, ref.link);
  }
}

}  // namespace orvane
