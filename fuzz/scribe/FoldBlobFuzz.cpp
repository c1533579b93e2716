// Any bytes as a fold-state blob: read on its own, and restored into a note with headings and
// list items. A blob that reads must write back to the same bytes (there is one way to write
// each state), and restoring must leave folds only where a heading or list item starts.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "Platform/Log.h"
#include "Scribe/MDTextStorage.h"
#include "Scribe/internal/FoldBlob.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "scribe_fold_blob: %s\n", what);
    std::abort();
  }
}

// Damaged blobs are logged; a fuzzer makes millions.
class SilentSink final : public orvane::platform::LogSink {
 public:
  bool isEnabled(orvane::platform::LogLevel, std::string_view) const override { return false; }
  void write(orvane::platform::LogLevel, std::string_view, std::string_view, std::string_view) override {}
};

const char kNote[] =
    "# One\nintro\n## Two\nbody\n\n- item\n  - child\n  - child 2\n- flat\n# Three\n"
    "- [ ] task\n  more\n\n> - quoted\n>   - child\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const std::uint8_t> blob(data, size);
  if (auto state = scribe::internal::decodeFoldState(blob)) {
    check(state->entries.size() <= scribe::internal::kMaxFoldEntries, "more entries than the cap");
    const auto again = scribe::internal::encodeFoldState(*state);
    check(again.size() == size && std::equal(again.begin(), again.end(), data), "a blob reads back differently");
  }

  static const auto storage = [] {
    orvane::platform::setLogSink(std::make_shared<SilentSink>());
    auto made = scribe::MDTextStorage::create();
    made->ast().enableFoldSidecar();
    if (!made->setString(kNote)) std::abort();
    return made;
  }();
  const auto changed = storage->ast().restoreFoldStateBlob(blob);
  for (std::size_t index : changed) check(index <= storage->length(), "a changed index outside the text");
  for (const auto& fold : storage->folds()) {
    check(fold.anchor < storage->length() && fold.foldedRange.end() <= storage->length(), "a fold outside the text");
  }
  // What was restored writes a blob that restores the same folds.
  const auto written = storage->ast().foldStateBlob();
  check(scribe::internal::decodeFoldState(written).has_value(), "the storage wrote a blob it cannot read");
  check(storage->ast().restoreFoldStateBlob(written).empty(), "restoring the current state changed something");
  return 0;
}
