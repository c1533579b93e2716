#pragma once
// Wiki-link completion for one workspace. While the user types "[[Pl", it proposes the
// text after the opening, and offers the workspace's notes whose names contain it (letter
// case and accents ignored), best first; after "Plan#" it offers the headings of that note,
// and after "#" alone those of the edited note. Each note item inserts a complete link
// ("[[Plan]]", or "[[Projects/2024/Plan|Plan]]" when several notes share the title), with
// two alternatives that leave the caret where an alias or a heading is typed.
// See WIKI_LINK_COMPLETION.md for the matching and ordering rules.
//
// completionProposal reads only the text it is given (any thread). completionItems reads
// the workspace's tree, and for another note's headings reads and parses that note: main
// thread only (checked).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvaneCore/editor/AutoCompleteBaseItemsProvider.h"
#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "Platform/NotificationCenter.h"

namespace orvane {

class Workspace;
namespace internal {
class NoteCandidates;
}

class WikiLinkAutoCompleteItemsProviderDelegate {
 public:
  virtual ~WikiLinkAutoCompleteItemsProviderDelegate() = default;
  // The folder note names are written relative to (the editor answers the workspace's
  // root); none: names are bare titles.
  virtual std::optional<CanonicalFileURL> wikiLinkAutoCompleteBaseFolderURL() = 0;
};

// "[[" name ("#" heading) ("|" alias ("#" heading, when the heading is not empty)) "]]";
// an empty heading or alias still writes its "#" or "|".
std::string wikiLinkText(std::string_view name, const std::optional<std::string_view>& heading,
                         const std::optional<std::string_view>& alias);

class WikiLinkAutoCompleteItemsProvider final : public scribe::AutoCompleteBaseItemsProvider {
 public:
  static constexpr std::size_t kMaxNumberOfCompletions = 40;

  // Without a delegate. A null workspace is a programming error.
  static std::shared_ptr<WikiLinkAutoCompleteItemsProvider> make(std::shared_ptr<Workspace> workspace);

  const std::shared_ptr<Workspace>& workspace() const { return workspace_; }
  std::shared_ptr<WikiLinkAutoCompleteItemsProviderDelegate> delegate() const { return delegate_.lock(); }
  // Held weakly.
  void setDelegate(std::weak_ptr<WikiLinkAutoCompleteItemsProviderDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // The caret's wiki link being typed (see wikiLinkCompletionRange), as a proposal holding
  // `text` and this provider; null otherwise. Any thread.
  scribe::AutoCompleteProposalPtr completionProposal(const fennel::AnnotatedText& text,
                                                     scribe::Utf16Range caret) override;
  // Note items, or heading items when `typedText` holds a "#"; no value when nothing
  // matches, the target note is unclear or cannot be read, or it has no matching heading.
  // Heading items of the edited note ("#" first) need `proposal`. Main thread.
  [[nodiscard]] std::optional<std::vector<scribe::AutoCompleteItem>> completionItems(
      std::string_view typedText, const scribe::AutoCompleteProposalPtr& proposal) override;

 private:
  explicit WikiLinkAutoCompleteItemsProvider(std::shared_ptr<Workspace> workspace);
  // The workspace's notes under their names, made again only after the tree changed them.
  const internal::NoteCandidates& candidates();

  struct Cache;
  std::shared_ptr<Workspace> workspace_;
  std::weak_ptr<WikiLinkAutoCompleteItemsProviderDelegate> delegate_;
  std::shared_ptr<Cache> cache_;  // main thread
  platform::NotificationCenter::Observation treeObservation_;
};

}  // namespace orvane
