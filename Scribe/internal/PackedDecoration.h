#pragma once
// A block's decoration as the storage keeps it: one allocation of 32-bit words. A large note
// has hundreds of thousands of runs; as vectors of structs they would cost more than the note.
//
// Runs and hiding units are stored by their ends (each starts where the one before ended; a gap
// the decorator left becomes a run without a style, or a unit that hides nothing), run styles as
// 16-bit numbers, hideable ranges as (begin, end) pairs.

#include <cstdint>
#include <memory>

#include "Scribe/MDBlockDecorator.h"

namespace scribe::internal {

class PackedDecoration {
 public:
  static constexpr std::uint32_t kNoStyle = 0xFFFF;

  PackedDecoration() = default;
  explicit PackedDecoration(const BlockDecoration& decoration);

  bool empty() const { return !data_; }
  std::uint32_t runCount() const { return data_ ? data_[0] : 0; }
  std::uint32_t unitCount() const { return data_ ? data_[1] : 0; }
  std::uint32_t hiddenCount() const { return data_ ? data_[2] : 0; }

  std::uint32_t runBegin(std::uint32_t i) const { return i == 0 ? 0 : runEnd(i - 1); }
  std::uint32_t runEnd(std::uint32_t i) const { return data_[kHeader + i]; }
  std::uint32_t runStyle(std::uint32_t i) const {
    const std::uint32_t word = data_[kHeader + runCount() + i / 2];
    return i % 2 == 0 ? word & 0xFFFF : word >> 16;
  }
  // The run holding a block-relative byte; runCount() when none does.
  std::uint32_t runAt(std::uint32_t byte) const;

  std::uint32_t unitBegin(std::uint32_t u) const { return u == 0 ? 0 : unitEnd(u - 1); }
  std::uint32_t unitEnd(std::uint32_t u) const { return data_[unitsAt() + u]; }
  std::uint32_t unitFirstHidden(std::uint32_t u) const { return u == 0 ? 0 : unitEndHidden(u - 1); }
  std::uint32_t unitEndHidden(std::uint32_t u) const { return data_[unitsAt() + unitCount() + u]; }

  BlockSpan hidden(std::uint32_t h) const { return {data_[hiddenAt() + 2 * h], data_[hiddenAt() + 2 * h + 1]}; }

 private:
  static constexpr std::uint32_t kHeader = 3;
  std::uint32_t unitsAt() const { return kHeader + runCount() + (runCount() + 1) / 2; }
  std::uint32_t hiddenAt() const { return unitsAt() + 2 * unitCount(); }

  std::unique_ptr<std::uint32_t[]> data_;
};

}  // namespace scribe::internal
