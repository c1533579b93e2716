// Planning a heading rename: the heading's text, and every wiki-link anchor that named it or
// passed through it on the way to a heading below it ("#Chapter#Section").

#include <algorithm>
#include <map>

#include "Fennel/AnnotatedText.h"
#include "OrvaneCore/links/NoteText.h"
#include "OrvaneCore/links/RenamePlan.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/AtomicWrite.h"
#include "Platform/FileStat.h"
#include "Platform/MainExecutor.h"
#include "Platform/PathOps.h"

namespace orvane {
namespace {

// Gives the modification date the integer form that the note's stamp holds.
std::int64_t nanoseconds(platform::SystemTime time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

// The position of the heading an anchor names among the note's headings; none when it names
// no heading (nothing, or a block).
std::optional<std::size_t> headingOrdinal(const fennel::AST& ast, const std::vector<NoteHeading>& headings,
                                          std::string_view anchor) {
  auto target = ast.annotatedText().targetForAnchor(anchor);
  if (!target || target->kind != fennel::AnnotatedText::AnchorTarget::Kind::heading) return std::nullopt;
  // The anchor resolves to a node, and the heading is recognised by the byte where that node
  // begins. The position in the list is returned rather than the byte, because bytes shift when a
  // heading's text changes length and positions can still be compared between two versions of the
  // note.
  std::uint32_t begin = ast.node(target->node).range.begin;
  for (std::size_t i = 0; i < headings.size(); ++i) {
    if (headings[i].begin == begin) return i;
  }
  return std::nullopt;
}

// The anchor with every "#"-separated piece that names the old heading (by its readable text
// or as written) replaced by the new heading's readable text; the white space around each
// piece stays.
std::string anchorRenamed(std::string_view anchor, std::string_view oldReadable, std::string_view oldWritten,
                          std::string_view newReadable) {
  // With "Chapter" renamed to "Part", "Chapter # Section" splits into "Chapter " and " Section".
  // The first core matches and is replaced, the second is kept, and the result is "Part #
  // Section".
  std::string out;
  std::size_t start = 0;
  while (true) {
    auto hash = anchor.find('#', start);
    std::string_view piece = anchor.substr(start, hash == std::string_view::npos ? anchor.npos : hash - start);
    std::size_t lead = 0, trail = piece.size();
    while (lead < trail && (piece[lead] == ' ' || piece[lead] == '\t')) ++lead;
    while (trail > lead && (piece[trail - 1] == ' ' || piece[trail - 1] == '\t')) --trail;
    std::string_view core = piece.substr(lead, trail - lead);
    // An empty piece never matches. The comparison is by name alone, so a piece meaning another
    // heading of the same name is replaced too; the caller therefore resolves the result again
    // before using it.
    bool names = !core.empty() && (fennel::AST::headingAnchorMatches(core, oldReadable) ||
                                   fennel::AST::headingAnchorMatches(core, oldWritten));
    out.append(piece.substr(0, lead));
    out.append(names ? newReadable : core);
    out.append(piece.substr(trail));
    if (hash == std::string_view::npos) break;
    out += '#';
    start = hash + 1;
  }
  return out;
}

// Brackets, "|" and line breaks would end or split the link, and "#" would start another piece. A
// closing backslash would stand directly before whatever follows the anchor.
bool isWritableAnchor(std::string_view text) {
  return !text.empty() && text.find_first_of("[]|#\n\r") == std::string_view::npos && text.back() != '\\';
}

}  // namespace

// Works out the rename in memory and returns it as edits. The note is parsed as it is and again
// with the new heading in place, and an anchor needs an edit when it names the renamed heading in
// the first parse but not in the second. The note's own links are taken from the fresh parse,
// those of other notes from the index.
std::expected<RenamePlan, RenamePlanError> planHeadingRename(LinkIndex& index, const CanonicalFileURL& noteURL,
                                                             std::string_view oldHeading, std::string_view newHeading) {
  platform::MainExecutor::shared().assertCurrent();
  if (!index.slot(noteURL)) return std::unexpected(RenamePlanError{RenamePlanError::NotInWorkspace{noteURL.path()}});
  if (newHeading.empty() || newHeading.find_first_of("\n\r") != std::string_view::npos) {
    return std::unexpected(RenamePlanError{RenamePlanError::InvalidHeading{}});
  }
  (void)index.refreshIfChanged(noteURL);
  // Looked up after the refresh, which may have replaced or removed the note.
  const LinkIndex::Note* indexed = index.note(noteURL);
  if (!indexed) return std::unexpected(RenamePlanError{RenamePlanError::NotInWorkspace{noteURL.path()}});
  // Copies, so that later refreshes of the index cannot affect them.
  const CanonicalFileURL url = indexed->url;
  const std::string textFile = indexed->textFile;
  // In a package the text lives in a file whose path differs from the item's own.
  const bool isPackage = textFile != url.path();
  auto values = platform::readResourceValues(textFile);
  auto text = platform::readWholeFile(textFile, kMaxLinkedNoteBytes);
  if (!text) return std::unexpected(RenamePlanError{RenamePlanError::UnreadableNote{url.path(), text.error()}});
  // Without file values the date and size are 0, but the hash still ties the edits to the exact
  // text they were computed from.
  NoteStamp stamp{values ? nanoseconds(values->modificationDate) : 0, values ? values->size : 0, hashOfNoteText(*text)};
  auto before = fennel::AST::fromMarkdown(*text);
  if (!before) {
    return std::unexpected(
        RenamePlanError{RenamePlanError::UnreadableNote{url.path(), std::make_error_code(std::errc::file_too_large)}});
  }
  NoteLinks beforeLinks = scanNoteLinks(*before);
  auto ordinal = headingOrdinal(*before, beforeLinks.headings, oldHeading);
  if (!ordinal) return std::unexpected(RenamePlanError{RenamePlanError::HeadingNotFound{std::string(oldHeading)}});
  const NoteHeading& heading = beforeLinks.headings[*ordinal];
  // The heading as typed, markup included. It can differ from the readable heading.text, for
  // instance with emphasis, and anchors may match either.
  const std::string oldWritten = text->substr(heading.contentBegin, heading.contentEnd - heading.contentBegin);

  RenamePlan plan;
  plan.kind = RenamePlan::Kind::renameHeading;
  plan.root = index.workspace().rootURL();
  plan.item = url;
  plan.destination = url;
  plan.oldHeading = heading.text;
  plan.newHeading = std::string(newHeading);
  // Nothing to change: the plan goes back without any note edits.
  if (oldWritten == newHeading) return plan;

  TextEdit headingEdit{heading.contentBegin,    heading.contentEnd, oldWritten,
                       std::string(newHeading), heading.line,       columnAt(*text, heading.contentBegin),
                       LinkEditReason::heading};
  auto after = fennel::AST::fromMarkdown(applyEdits(*text, {headingEdit}));
  NoteLinks afterLinks = scanNoteLinks(*after);
  // The count is compared first, so that the ordinal is in range for the level check. An unchanged
  // outline is also what lets ordinals from the two parses be compared below.
  if (afterLinks.headings.size() != beforeLinks.headings.size() ||
      afterLinks.headings[*ordinal].level != heading.level) {
    // The new text changes the outline (it is no heading text, or closes the heading early).
    return std::unexpected(RenamePlanError{RenamePlanError::InvalidHeading{}});
  }
  // From here on the new heading is its readable text as parsed, not the text passed in.
  plan.newHeading = afterLinks.headings[*ordinal].text;
  const std::string& newReadable = plan.newHeading;

  // The anchor's new text, when the anchor named the renamed heading or led through it and
  // would not name the same heading any more; the report when no text can.
  auto renamedAnchor = [&](std::string_view anchor) -> std::optional<std::optional<std::string>> {
    // An empty anchor names the whole note and "^" starts a block reference, so neither depends on
    // a heading.
    if (anchor.empty() || anchor.starts_with('^')) return std::nullopt;
    auto was = headingOrdinal(*before, beforeLinks.headings, anchor);
    if (!was) return std::nullopt;  // it names nothing, and is left alone
    // The old anchor still leads to the same heading, so the link needs no edit.
    if (headingOrdinal(*after, afterLinks.headings, anchor) == was) return std::nullopt;
    std::string renamed = anchorRenamed(anchor, heading.text, oldWritten, newReadable);
    // The new anchor must differ, be writable and lead to the same heading. The last test matters
    // with duplicates: if heading 2 becomes "Plan" and "#Plan" resolves to heading 0, the link is
    // reported instead of silently moved.
    if (renamed != anchor && isWritableAnchor(newReadable) &&
        headingOrdinal(*after, afterLinks.headings, renamed) == was)
      return std::optional<std::string>(std::move(renamed));
    // The outer optional is filled and the inner one empty. Returning a bare nullopt would mean
    // that the link can stay as it is.
    return std::optional<std::optional<std::string>>(std::in_place);  // named it, but no text can now
  };

  // Keyed by path, which gives each note one entry and puts the plan's notes in path order.
  std::map<std::string, NoteEdits> edited;
  NoteEdits& own = edited[url.path()];
  own = NoteEdits{url, url, isPackage, textFile, stamp, {headingEdit}};
  Workspace& workspace = index.workspace();
  for (const NoteLink& link : beforeLinks.links) {
    if (link.kind != NoteLinkKind::wikiLink) continue;
    std::string_view target(text->data() + link.targetBegin, link.targetEnd - link.targetBegin);
    // An empty target, as in "[[#Goals]]", means this note. A written target has to resolve back
    // to it.
    if (!target.empty()) {
      auto resolution = workspace.resolveWikiLink(target, url);
      if (!resolution || resolution->target->canonicalFileURL() != url) continue;
    }
    std::string_view anchor(text->data() + link.anchorBegin, link.anchorEnd - link.anchorBegin);
    auto renamed = renamedAnchor(anchor);
    if (!renamed) continue;
    if (!*renamed) {
      plan.reported.push_back({url, link.line, link.column, std::string(anchor), ReportedLink::Why::unwritable, {}});
      continue;
    }
    // The edit covers the anchor's bytes alone; the target and the rest of the link stay as
    // written.
    own.edits.push_back({link.anchorBegin, link.anchorEnd, std::string(anchor), std::move(**renamed), link.line,
                         link.column, LinkEditReason::headingRenamed, true, std::string(target)});
  }

  auto linking = index.linksTo(url, false);
  bool reread = false;
  // The URL is copied because the refresh may replace the note it comes from. "|=" does not
  // short-circuit, so each linking note is refreshed even after one has changed.
  for (const auto& ref : linking) reread |= index.refreshIfChanged(CanonicalFileURL(index.note(ref.note).url));
  // A refresh that changed something can leave the old references pointing at the wrong notes or
  // links, so they are fetched again.
  if (reread) linking = index.linksTo(url, false);
  for (const auto& ref : linking) {
    const LinkIndex::Note& note = index.note(ref.note);
    const LinkIndex::Link& link = note.links[ref.link];
    // The note's own links were handled above from its fresh text; taking them here as well would
    // edit them twice. Ambiguous links are left alone.
    if (note.url == url || link.at.kind != NoteLinkKind::wikiLink || link.isAmbiguous) continue;
    auto renamed = renamedAnchor(note.anchor(link));
    if (!renamed) continue;
    if (!*renamed) {
      plan.reported.push_back(
          {note.url, link.at.line, link.at.column, std::string(note.anchor(link)), ReportedLink::Why::unwritable, {}});
      continue;
    }
    auto [found, inserted] = edited.try_emplace(note.url.path());
    // The stamp comes from the index, as do the offsets of the edits, so the two describe the same
    // text.
    if (inserted)
      found->second = NoteEdits{note.url, note.url, note.textFile != note.url.path(), note.textFile, note.stamp, {}};
    found->second.edits.push_back({link.at.anchorBegin, link.at.anchorEnd, std::string(note.anchor(link)),
                                   std::move(**renamed), link.at.line, link.at.column, LinkEditReason::headingRenamed,
                                   true, std::string(note.target(link))});
  }
  for (auto& [_, noteEdits] : edited) {
    // Needed above all for the renamed note: its heading edit was put in first, though links may
    // stand before the heading.
    std::sort(noteEdits.edits.begin(), noteEdits.edits.end(),
              [](const TextEdit& a, const TextEdit& b) { return a.begin < b.begin; });
    plan.notes.push_back(std::move(noteEdits));
  }
  return plan;
}

}  // namespace orvane
