/*
 * Packs a decoration into one word array: three counts, run ends, run styles two to a word, unit
 * ends, the end of each unit's hidden ranges, and those ranges. The constructor first builds
 * gap-free lists in plain vectors, because the sizes must be known before the single allocation.
 * The accessors derive their offsets from the three counts, which is why those are stored first.
 */
#include "Scribe/internal/PackedDecoration.h"

#include <algorithm>
#include <vector>

namespace scribe::internal {

PackedDecoration::PackedDecoration(const BlockDecoration& decoration) {
  std::vector<std::uint32_t> ends, styles;
  std::uint32_t at = 0;
  for (const BlockRun& run : decoration.runs) {
    // Ends must increase, so a run within ground already covered is dropped and an overlapping one
    // is cut: [0, 5) and [3, 8) become ends 5 and 8.
    if (run.end <= run.begin || run.end <= at) continue;
    if (run.begin > at) {
      ends.push_back(run.begin);
      styles.push_back(kNoStyle);
    }
    ends.push_back(run.end);
    styles.push_back(std::min(run.style, kNoStyle));
    at = run.end;
  }
  std::vector<std::uint32_t> unitEnds, unitHidden;
  std::vector<BlockSpan> hidden;
  at = 0;
  for (const HidingUnit& unit : decoration.units) {
    if (unit.end <= unit.begin || unit.end <= at) continue;
    if (unit.begin > at) {
      unitEnds.push_back(unit.begin);
      // Repeating the current count gives the gap unit an empty hidden range.
      unitHidden.push_back(static_cast<std::uint32_t>(hidden.size()));
    }
    for (std::uint32_t h = unit.firstHidden; h < unit.endHidden && h < decoration.hideable.size(); ++h) {
      hidden.push_back(decoration.hideable[h]);
    }
    unitEnds.push_back(unit.end);
    unitHidden.push_back(static_cast<std::uint32_t>(hidden.size()));
    at = unit.end;
  }
  const auto runs = static_cast<std::uint32_t>(ends.size());
  const auto units = static_cast<std::uint32_t>(unitEnds.size());
  const auto hides = static_cast<std::uint32_t>(hidden.size());
  if (runs == 0 && units == 0) return;
  const std::size_t words = kHeader + runs + (runs + 1) / 2 + 2 * units + 2 * hides;
  data_ = std::make_unique_for_overwrite<std::uint32_t[]>(words);
  data_[0] = runs;
  data_[1] = units;
  data_[2] = hides;
  std::copy(ends.begin(), ends.end(), data_.get() + kHeader);
  for (std::uint32_t i = 0; i < (runs + 1) / 2; ++i) {
    const std::uint32_t low = styles[2 * i];
    const std::uint32_t high = 2 * i + 1 < runs ? styles[2 * i + 1] : kNoStyle;
    data_[kHeader + runs + i] = low | high << 16;
  }
  std::copy(unitEnds.begin(), unitEnds.end(), data_.get() + unitsAt());
  std::copy(unitHidden.begin(), unitHidden.end(), data_.get() + unitsAt() + units);
  for (std::uint32_t h = 0; h < hides; ++h) {
    data_[hiddenAt() + 2 * h] = hidden[h].begin;
    data_[hiddenAt() + 2 * h + 1] = hidden[h].end;
  }
}

std::uint32_t PackedDecoration::runAt(std::uint32_t byte) const {
  const std::uint32_t* ends = data_.get() + kHeader;
  // With ends 5 and 8, byte 5 belongs to run 1 and byte 8 gives 2, the run count.
  const std::uint32_t* found = std::upper_bound(ends, ends + runCount(), byte);
  return static_cast<std::uint32_t>(found - ends);
}

}  // namespace scribe::internal
