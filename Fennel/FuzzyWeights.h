#pragma once
// Every weight of the fuzzy matcher's scoring, in one place. Fennel/FUZZY.md explains how
// they combine; the ranking tests check orders, so a change here shows up there.

#include <cstdint>

namespace fennel::fuzzy {

// Per matched character.
inline constexpr std::int32_t kWordStartBonus = 30;    // at the start of a word
inline constexpr std::int32_t kConsecutiveBonus = 20;  // right after the previous match
inline constexpr std::int32_t kExactCharacterBonus = 1;  // same case and accents as typed

// A match that enters a word after its first letter (neither right after the previous match
// nor later in a word already entered). The penalty dwarfs every other term, so the best
// alignment is first the one that enters the fewest words mid-word.
inline constexpr std::int32_t kMidWordFragmentPenalty = 1 << 16;

// Per title character.
inline constexpr std::int32_t kGapPenalty = 1;          // skipped between two matches
inline constexpr std::int32_t kLeadingPenalty = 1;      // before the first match
inline constexpr std::int32_t kMaxLeadingPenalty = 15;  // far-in matches are not punished more

// Tiers, the most significant part of the score.
inline constexpr std::int32_t kTierScattered = 1;
inline constexpr std::int32_t kTierWordStarts = 2;
inline constexpr std::int32_t kTierPrefix = 3;
inline constexpr std::int32_t kTierExact = 4;
inline constexpr std::int32_t kTierSpan = 1 << 25;  // score = tier * kTierSpan + offset alignment score
inline constexpr std::int32_t kAlignmentOffset = 1 << 24;

// Beyond these sizes the best alignment is not searched; the earliest one is scored instead.
inline constexpr std::uint32_t kMaxAlignedQuery = 128;
inline constexpr std::uint32_t kMaxAlignedCandidate = 1024;
inline constexpr std::uint32_t kMaxAlignmentCells = 1 << 16;

}  // namespace fennel::fuzzy
