#pragma once
// The storage's syntax tree as the editor addresses it (`MDTextStorage::ast()`): rule switches,
// the fold sidecar and its blob, and footnotes by label. Ranges here are string ranges (UTF-16
// of the Markdown source); MDTextStorage converts them to display ranges.
// Main thread only; lives as long as its storage.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Scribe/AttributedText.h"

namespace scribe {

class MDTextStorage;

class MDSyntaxTree {
 public:
  // Rule switches by name. Rules are on until disabled. Fennel's dialect (DIALECT.md) has no
  // rule the editor turns off: "Hashtag" is accepted and remembered, and since the dialect
  // reads "#tag" as plain text anyway, disabling it changes nothing. Names are compared as
  // written.
  void disableRule(std::string_view name);
  void enableRule(std::string_view name);
  bool isRuleEnabled(std::string_view name) const;

  // Turns on fold tracking: until then nothing folds and the blob is empty.
  void enableFoldSidecar();
  bool isFoldSidecarEnabled() const { return foldSidecar_; }

  // The folds, in the format of FOLDS.md; empty while the sidecar is off.
  std::vector<std::uint8_t> foldStateBlob() const;
  // Makes the folds those of the blob, matched to the current text (FOLDS.md); answers the
  // display indexes of the headings and list items whose fold state changed. A blob that is
  // empty, damaged, foreign, too large or of another version restores nothing and changes
  // nothing (logged once). Nothing is restored while the sidecar is off.
  std::vector<std::size_t> restoreFoldStateBlob(std::span<const std::uint8_t> blob);

  // The first footnote reference "[^label]" / the footnote definition (with its final line
  // end) of that label, as string ranges; labels compare as Fennel compares them.
  [[nodiscard]] std::optional<Utf16Range> footnoteReferenceRangeForLabel(std::string_view label) const;
  [[nodiscard]] std::optional<Utf16Range> footnoteDefinitionRangeForLabel(std::string_view label) const;

 private:
  friend class MDTextStorage;
  explicit MDSyntaxTree(MDTextStorage& storage) : storage_(storage) {}

  MDTextStorage& storage_;
  std::set<std::string, std::less<>> disabledRules_;
  bool foldSidecar_ = false;
};

}  // namespace scribe
