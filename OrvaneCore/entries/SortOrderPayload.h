#pragma once
// How a folder's sort order and permanent filter are kept in the entry settings store: the
// payload codecs live with the types they encode, so the store itself knows only bytes.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "OrvaneCore/entries/WorkspaceSortOrder.h"

namespace orvane {

// The stored forms of a folder's sort order and permanent filter: compact JSON objects
// with sorted keys and a "version" of 1, for example
// {"direction":"ascending","groupsFoldersFirst":true,"key":"name","version":1}.
struct SettingPayloadError {
  enum class Kind {
    // Not JSON, not an object, a required key missing, or a value of the wrong JSON type.
    invalidJSON,
    // Well-formed, but an unknown version or name: the data is corrupt for this program.
    corrupt,
  };
  Kind kind = Kind::invalidJSON;
  std::string detail;
  bool operator==(const SettingPayloadError&) const = default;
  std::string describe() const;
};

// The setting keys of a folder's order and filter.
inline constexpr std::string_view kSortOrderSettingKey = "sortOrder";
inline constexpr std::string_view kPermanentFilterSettingKey = "permanentFilter";

std::vector<std::uint8_t> encodeSortOrderPayload(const WorkspaceSortOrder& order);
std::vector<std::uint8_t> encodePermanentFilterPayload(const WorkspacePermanentFilter& filter);
[[nodiscard]] std::expected<WorkspaceSortOrder, SettingPayloadError> decodeSortOrderPayload(
    std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<WorkspacePermanentFilter, SettingPayloadError>
decodePermanentFilterPayload(std::span<const std::uint8_t> bytes);

}  // namespace orvane
