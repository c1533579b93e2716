#pragma once
// The notes a previewed note's wiki links lead to: resolved among the notes of its folder
// (the folder and everything below it), indexed when the first link asks. Main thread.

#include <optional>
#include <string_view>

#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "OrvaneCore/wikilinks/WikiLinks.h"

namespace orvane::quicklook {

class WikiLinkTargets {
 public:
  explicit WikiLinkTargets(CanonicalFileURL note) : note_(std::move(note)) {}

  // The note a link's target (as written, without heading or alias) resolves to.
  [[nodiscard]] std::optional<CanonicalFileURL> resolve(std::string_view target);

 private:
  void build();

  CanonicalFileURL note_;
  bool built_ = false;
  std::optional<CanonicalFileURL> root_;
  WorkspaceEntryList entries_;
  OpenableFileIndex index_;
};

}  // namespace orvane::quicklook
