/*
 * Turns the text typed inside a wiki link into completion items that insert whole links. A
 * proposal captures the typed text, its range and the edited note; completionItems then splits the
 * typed text at "#" and offers either notes or the headings of one note. Note names come from a
 * cached candidate list, which the tree observer drops when a change makes it stale and the next
 * query builds again. The link texts are put together by wikiLinkText, so their syntax is kept in
 * one place.
 */
#include "OrvaneCore/editor/WikiLinkAutoCompleteItemsProvider.h"

#include <cstdio>
#include <cstdlib>

#include "OrvaneCore/editor/WikiLinkCompletionProposal.h"
#include "OrvaneCore/editor/internal/WikiLinkHeadings.h"
#include "OrvaneCore/editor/internal/WikiLinkNoteMatches.h"
#include "OrvaneCore/entries/SidebarIcon.h"
#include "OrvaneCore/workspace/Workspace.h"
#include "Platform/MainExecutor.h"

namespace orvane {
namespace {

using internal::NoteCandidates;
using internal::NoteMatch;
using scribe::AutoCompleteItem;

// How a note is written in a link: its name, and the alias that shows when the name alone
// would not say which note is meant.
struct LinkName {
  std::string name;
  std::optional<std::string> alias;
  // Can be true without an alias: a note with a shared title but no folder is still linked by its
  // bare title.
  bool isAmbiguous = false;
};

// A unique "Plan" gives the name "Plan" and no alias. A shared title with a folder gives the
// longer name, such as "A/Plan", with the title as alias, so that the link still shows "Plan".
LinkName linkNameFor(const NoteCandidates& candidates, std::uint32_t index) {
  const bool isAmbiguous = candidates.hasAmbiguousTitle(index);
  std::string title(candidates.title(index));
  if (isAmbiguous && candidates.folder(index)) return {std::string(candidates.name(index)), std::move(title), true};
  return {std::move(title), std::nullopt, isAmbiguous};
}

scribe::AutoCompleteSymbol symbolFor(DocumentKind kind) {
  SidebarSymbol symbol = SidebarIcon::imageFor(kind);
  return {std::string(symbol.symbolName), std::string(symbol.accessibilityDescription)};
}

// The result points into `text`, so the string passed in must outlive it.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// Builds three alternative texts for one note. For the name "A/Plan" with alias "Plan" they are
// "[[A/Plan|Plan]]", "[[A/Plan|]]" to type an alias, and "[[A/Plan#|Plan]]" to type a heading.
AutoCompleteItem noteItem(const NoteCandidates& candidates, const NoteMatch& match, const LinkName& link,
                          const scribe::AutoCompleteProposalPtr& proposal) {
  AutoCompleteItem item;
  item.insertionText = wikiLinkText(link.name, std::nullopt, view(link.alias));
  item.title = candidates.title(match.candidate);
  item.proposal = proposal;
  item.image = symbolFor(candidates.entry(match.candidate).documentKind());

  auto folder = candidates.folder(match.candidate);
  // The folder tells apart notes of one title, and explains a match that only the folder
  // made.
  bool showsFolder = folder && (link.isAmbiguous || (match.folderRange && !match.titleRange));
  if (showsFolder) item.subtitle = std::string(*folder);

  item.aliasInsertionText = wikiLinkText(link.name, std::nullopt, std::string_view());
  // Minus 2 puts the caret before "]]": "[[Plan|]]" is 9 units long, so the caret goes to 7, just
  // after the "|".
  item.aliasCaretLocation = {platform::utf16Length(*item.aliasInsertionText) - 2, 0};
  // An empty heading, unlike nullopt, still writes the "#". The caret offset below is the name
  // plus 3, for "[[" and "#": with "A/Plan" (6 units) it is 9.
  item.headingInsertionText = wikiLinkText(link.name, std::string_view(), view(link.alias));
  // Right after the "#": with an alias the link goes on after it ("[[A/Plan#|Plan]]"), so the
  // place before "]]" would be inside the alias.
  item.headingCaretLocation = {platform::utf16Length(link.name) + 3, 0};

  if (match.titleRange) item.titleHighlightRanges.push_back(*match.titleRange);
  // Without a subtitle there is no text for the range to refer to, so a folder match is
  // highlighted only when the folder shows.
  if (showsFolder && match.folderRange) item.subtitleHighlightRanges.push_back(*match.folderRange);
  return item;
}

}  // namespace

std::string wikiLinkText(std::string_view name, const std::optional<std::string_view>& heading,
                         const std::optional<std::string_view>& alias) {
  std::string text = "[[";
  text.append(name);
  if (heading) {
    text.push_back('#');
    text.append(*heading);
  }
  if (alias) {
    text.push_back('|');
    text.append(*alias);
    // The heading is repeated in the alias so that the shown text names it too: "A/Plan", "Goals"
    // and "Plan" give "[[A/Plan#Goals|Plan#Goals]]". An empty heading is not repeated, which would
    // leave a bare "#" in the alias.
    if (heading && !heading->empty()) {
      text.push_back('#');
      text.append(*heading);
    }
  }
  text.append("]]");
  return text;
}

std::shared_ptr<WikiLinkAutoCompleteItemsProvider> WikiLinkAutoCompleteItemsProvider::make(
    std::shared_ptr<Workspace> workspace) {
  // Stops in any build, since candidates() dereferences the workspace without checking it.
  if (!workspace) {
    std::fprintf(stderr, "orvane: WikiLinkAutoCompleteItemsProvider made without a workspace\n");
    std::abort();
  }
  return std::shared_ptr<WikiLinkAutoCompleteItemsProvider>(
      new WikiLinkAutoCompleteItemsProvider(std::move(workspace)));
}

// Held through a shared_ptr apart from the provider, so the tree observer can refer to it weakly
// and do nothing once the provider has released it.
struct WikiLinkAutoCompleteItemsProvider::Cache {
  std::unique_ptr<NoteCandidates> candidates;
  std::vector<NoteMatch> matches;  // storage reused between queries
};

WikiLinkAutoCompleteItemsProvider::WikiLinkAutoCompleteItemsProvider(std::shared_ptr<Workspace> workspace)
    : workspace_(std::move(workspace)), cache_(std::make_shared<Cache>()) {
  setMaxNumberOfCompletions(kMaxNumberOfCompletions);
  treeObservation_ = platform::NotificationCenter::shared().observe<WorkspaceEntryDidChange>(
      workspace_.get(), [cache = std::weak_ptr<Cache>(cache_)](const WorkspaceEntryDidChange& change) {
        auto held = cache.lock();
        // The list is dropped, not rebuilt, so a burst of tree changes costs at most one rebuild,
        // at the next query.
        if (held && held->candidates && held->candidates->isStaleAfter(change)) held->candidates.reset();
      });
}

const NoteCandidates& WikiLinkAutoCompleteItemsProvider::candidates() {
  auto delegate = delegate_.lock();
  auto baseFolder = delegate ? delegate->wikiLinkAutoCompleteBaseFolderURL() : std::nullopt;
  // The base folder is asked for on each call because names depend on it; a different answer
  // replaces the list. The returned reference lasts until the list is replaced or dropped, so
  // callers use it within one query and do not store it.
  if (!cache_->candidates || !cache_->candidates->isCurrentFor(*workspace_, baseFolder))
    cache_->candidates = std::make_unique<NoteCandidates>(*workspace_, baseFolder);
  return *cache_->candidates;
}

scribe::AutoCompleteProposalPtr WikiLinkAutoCompleteItemsProvider::completionProposal(const fennel::AnnotatedText& text,
                                                                                      scribe::Utf16Range caret) {
  auto range = wikiLinkCompletionRange(text, caret);
  if (!range) return nullptr;
  auto proposal = std::make_shared<scribe::AutoCompleteProposal>();
  proposal->typedText = std::move(range->typedText);
  proposal->completionRange = range->completionRange;
  // The text travels with the proposal so that a later query starting with "#" can list the edited
  // note's own headings. The provider is referenced weakly, so a proposal does not keep it alive.
  proposal->attributedString = text;
  proposal->itemsProvider = weak_from_this();
  return proposal;
}

std::optional<std::vector<AutoCompleteItem>> WikiLinkAutoCompleteItemsProvider::completionItems(
    std::string_view typedText, const scribe::AutoCompleteProposalPtr& proposal) {
  platform::MainExecutor::shared().assertCurrent();
  const std::size_t limit = maxNumberOfCompletions();
  // The first "#" splits the text: "Plan#Go" gives "Plan" and "Go", and "#" alone gives two empty
  // parts. Without one, substr takes the whole text and the heading query has no value, which is
  // different from an empty one.
  const std::size_t hash = typedText.find('#');
  const std::string_view fileQuery = typedText.substr(0, hash);
  const std::optional<std::string_view> headingQuery =
      hash == std::string_view::npos ? std::nullopt : std::optional(typedText.substr(hash + 1));

  std::vector<AutoCompleteItem> items;
  if (!headingQuery) {
    const NoteCandidates& notes = candidates();
    // Fills the cached vector again, so its storage is reused from query to query.
    internal::matchNotes(notes, fileQuery, cache_->matches);
    for (const auto& match : internal::bestMatches(notes, cache_->matches, limit))
      items.push_back(noteItem(notes, match, linkNameFor(notes, match.candidate), proposal));
  } else {
    std::optional<fennel::AnnotatedText> text;
    LinkName link;
    // No note name means the edited note. `link` stays empty, so the items insert links such as
    // "[[#Goals]]".
    if (fileQuery.empty()) {
      if (!proposal || !proposal->attributedString) return std::nullopt;
      text = proposal->attributedString;
    } else {
      const NoteCandidates& notes = candidates();
      auto& matches = cache_->matches;
      internal::matchNotes(notes, fileQuery, matches);
      // A single match is accepted even when its name is only partly typed. With several,
      // onlyMatchNamed has to settle on one by the typed name; otherwise no headings are offered,
      // as the note meant is unclear.
      auto target =
          matches.size() == 1 ? std::optional(matches.front()) : internal::onlyMatchNamed(notes, matches, fileQuery);
      if (!target) return std::nullopt;
      link = linkNameFor(notes, target->candidate);
      text = internal::readNote(notes.entry(target->candidate).canonicalFileURL());
      if (!text) return std::nullopt;
    }
    for (auto& heading : internal::matchingHeadings(*text, *headingQuery, limit)) {
      AutoCompleteItem item;
      // Must come before the title is set, because that moves heading.text away.
      item.insertionText = wikiLinkText(link.name, std::string_view(heading.text), view(link.alias));
      item.title = std::move(heading.text);
      item.proposal = proposal;
      // The level selects the image: a level 2 heading gets "orvane.h2".
      item.imageName = "orvane.h" + std::to_string(heading.level);
      if (heading.highlight) item.titleHighlightRanges.push_back(*heading.highlight);
      items.push_back(std::move(item));
    }
  }
  // An empty list is reported as no value, so callers have one form of "nothing to offer" to
  // handle.
  if (items.empty()) return std::nullopt;
  return items;
}

}  // namespace orvane
