#pragma once
// The headings of one note as a wiki link's "#anchor" names them, indexed once so that a note
// linked from thousands of places answers each anchor in constant time.
//
// A heading is named by its readable text or by its text as written (so "**Bold** heading"
// and "Bold heading" both name "# **Bold** heading"), under the anchor setting of AST. An
// anchor "Chapter#Section" names a heading "Section" with a heading "Chapter" among the
// headings it lies under (any number of levels up); "A#B#C" asks for C under B under A.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Fennel/AnnotatedText.h"
#include "Fennel/internal/Document.h"

namespace fennel::internal {

class AnchorIndex {
 public:
  // `headings` in document order; `standard` chooses the slug form of comparison.
  AnchorIndex(const DocumentData& document, const std::vector<AnnotatedText::Heading>& headings, bool standard);

  // The position in `headings` of the first heading the anchor names, if any.
  [[nodiscard]] std::optional<std::size_t> find(std::string_view anchor) const;

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  struct Entry {
    std::uint32_t readable = kNone;  // key ids; kNone when the text has no key
    std::uint32_t written = kNone;
    std::uint32_t parent = kNone;  // the nearest heading above with a smaller level
    bool has(std::uint32_t key) const { return key != kNone && (readable == key || written == key); }
  };

  std::string keyOf(std::string_view text) const;
  std::uint32_t idOf(std::string_view key) const;
  std::optional<std::size_t> findNested(std::string_view anchor) const;

  bool standard_;
  std::unordered_map<std::string, std::uint32_t> ids_;  // key text -> key id
  std::vector<Entry> entries_;
  std::vector<std::vector<std::uint32_t>> withKey_;  // key id -> headings, in order
  // (key of a heading above) << 32 | (key of the heading) -> the first such heading.
  std::unordered_map<std::uint64_t, std::uint32_t> firstUnder_;
};

}  // namespace fennel::internal
