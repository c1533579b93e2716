// The stored forms of a folder's sort order and permanent filter.

#include <nlohmann/json.hpp>

#include <cmath>

#include <fmt/format.h>

#include "OrvaneCore/entries/SortOrderPayload.h"

namespace orvane {
namespace {

using Json = nlohmann::json;

// The dump is UTF-8 text, and its bytes are copied as they stand, so the result carries no
// terminating zero.
std::vector<std::uint8_t> bytesOf(const Json& payload) {
  // nlohmann's objects keep their keys sorted, and the default dump adds no white space.
  std::string text = payload.dump();
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

SettingPayloadError invalid(std::string detail) {
  return {SettingPayloadError::Kind::invalidJSON, std::move(detail)};
}
SettingPayloadError corrupt(std::string detail) {
  return {SettingPayloadError::Kind::corrupt, std::move(detail)};
}

std::expected<Json, SettingPayloadError> parseObject(std::span<const std::uint8_t> bytes) {
  // With exceptions off, a parse failure comes back as a discarded value, which must be tested
  // before anything else is asked of the payload. Empty input, text cut short and bytes that are
  // not UTF-8 all end up here.
  Json payload = Json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (payload.is_discarded()) return std::unexpected(invalid("the data is not valid JSON"));
  // The lookups by key further on rely on this check: valid JSON such as ["name"] is turned away
  // here.
  if (!payload.is_object()) return std::unexpected(invalid("the JSON value is not an object"));
  return payload;
}

// Each required key with its JSON type checked before it is read (a get<> would convert).
std::expected<std::string, SettingPayloadError> requiredString(const Json& payload,
                                                               const char* key) {
  auto found = payload.find(key);
  if (found == payload.end())
    return std::unexpected(invalid(fmt::format("no value for the key \"{}\"", key)));
  // A present key of another type is an error in its own right, so a "key" of 0 is reported as not
  // a string, not as missing.
  if (!found->is_string())
    return std::unexpected(invalid(fmt::format("\"{}\" is not a string", key)));
  return found->get<std::string>();
}

std::expected<bool, SettingPayloadError> requiredBool(const Json& payload, const char* key) {
  auto found = payload.find(key);
  if (found == payload.end())
    return std::unexpected(invalid(fmt::format("no value for the key \"{}\"", key)));
  // JSON true and false are the accepted values; the text "true" and the number 1 are both
  // refused.
  if (!found->is_boolean())
    return std::unexpected(invalid(fmt::format("\"{}\" is not a boolean", key)));
  return found->get<bool>();
}

// The version must be the whole number 1; another number is a version this program does
// not know, anything else is not a version at all.
std::expected<void, SettingPayloadError> requireVersion1(const Json& payload) {
  auto found = payload.find("version");
  if (found == payload.end()) return std::unexpected(invalid("no value for the key \"version\""));
  // The parser stores a whole number without a minus sign as unsigned and a negative one as
  // signed. Each is read back in its own type, so no value can turn into 1 by conversion: 2 and -1
  // both fall through to the unknown version error.
  if (found->is_number_unsigned() || found->is_number_integer()) {
    if (found->is_number_unsigned() ? found->get<std::uint64_t>() == 1
                                    : found->get<std::int64_t>() == 1)
      return {};
    return std::unexpected(corrupt("unknown payload version " + found->dump()));
  }
  // A number written with a fraction or an exponent arrives as a float, even when it is whole. 1.0
  // equals its truncation and is accepted, 2.0 is whole but an unknown version, and 1.9 differs
  // from its truncation 1, so it is no version at all.
  if (found->is_number_float()) {
    double version = found->get<double>();
    if (version != static_cast<double>(static_cast<std::int64_t>(version)) ||
        std::abs(version) > 9e15) {
      return std::unexpected(invalid("\"version\" is not a whole number"));
    }
    if (version == 1.0) return {};
    return std::unexpected(corrupt("unknown payload version " + found->dump()));
  }
  return std::unexpected(invalid("\"version\" is not a number"));
}

}  // namespace

// Only the opening sentence depends on the kind; the detail, which names the key or value at
// fault, follows it. The return after the switch covers a value outside the enumerators.
std::string SettingPayloadError::describe() const {
  switch (kind) {
    case Kind::invalidJSON:
      return "The data couldn’t be read because it isn’t in the correct format: " + detail;
    case Kind::corrupt:
      return "The data couldn’t be read because it is corrupt: " + detail;
  }
  return detail;
}

// The order of the assignments does not show in the output, since the keys are sorted. What must
// hold is that names and JSON types match those decodeSortOrderPayload asks for, and that
// rawValue's words are ones the FromRawValue functions accept.
std::vector<std::uint8_t> encodeSortOrderPayload(const WorkspaceSortOrder& order) {
  Json payload = Json::object();
  payload["version"] = 1;
  payload["key"] = std::string(rawValue(order.key));
  payload["direction"] = std::string(rawValue(order.direction));
  payload["groupsFoldersFirst"] = order.groupsFoldersFirst;
  return bytesOf(payload);
}

// Shares the version number and byte form of the sort order payload, but has its own keys, which
// decodePermanentFilterPayload looks up under the same names.
std::vector<std::uint8_t> encodePermanentFilterPayload(const WorkspacePermanentFilter& filter) {
  Json payload = Json::object();
  payload["version"] = 1;
  payload["visibleDocuments"] = std::string(rawValue(filter.visibleDocuments));
  payload["includesHiddenFiles"] = filter.includesHiddenFiles;
  return bytesOf(payload);
}

// Stops at the first failure, and the order of the checks decides which one is reported. A payload
// with version 2 and no "direction" is invalidJSON, because the missing key is found before the
// version is judged. Keys that are not asked for are ignored.
std::expected<WorkspaceSortOrder, SettingPayloadError> decodeSortOrderPayload(
    std::span<const std::uint8_t> bytes) {
  auto payload = parseObject(bytes);
  if (!payload) return std::unexpected(payload.error());
  // Every key must be present and well-typed before the values are judged.
  auto key = requiredString(*payload, "key");
  if (!key) return std::unexpected(key.error());
  auto direction = requiredString(*payload, "direction");
  if (!direction) return std::unexpected(direction.error());
  auto groups = requiredBool(*payload, "groupsFoldersFirst");
  if (!groups) return std::unexpected(groups.error());
  // The version is judged before the names, so a payload of version 2 with an unfamiliar sort key
  // is reported by its version.
  if (auto version = requireVersion1(*payload); !version) return std::unexpected(version.error());
  // A well-typed string may still name no known value: "size" gives no sort key, and the error
  // quotes the word.
  auto sortKey = sortKeyFromRawValue(*key);
  if (!sortKey) return std::unexpected(corrupt("unknown sort key \"" + *key + "\""));
  auto sortDirection = sortDirectionFromRawValue(*direction);
  if (!sortDirection)
    return std::unexpected(corrupt("unknown sort direction \"" + *direction + "\""));
  return WorkspaceSortOrder{*sortKey, *sortDirection, *groups};
}

// Follows the same order as the sort order decoder: shape and types first, then the version, then
// the name of the visible documents.
std::expected<WorkspacePermanentFilter, SettingPayloadError> decodePermanentFilterPayload(
    std::span<const std::uint8_t> bytes) {
  auto payload = parseObject(bytes);
  if (!payload) return std::unexpected(payload.error());
  auto visible = requiredString(*payload, "visibleDocuments");
  if (!visible) return std::unexpected(visible.error());
  auto hidden = requiredBool(*payload, "includesHiddenFiles");
  if (!hidden) return std::unexpected(hidden.error());
  if (auto version = requireVersion1(*payload); !version) return std::unexpected(version.error());
  auto documents = visibleDocumentsFromRawValue(*visible);
  if (!documents) return std::unexpected(corrupt("unknown visible documents \"" + *visible + "\""));
  return WorkspacePermanentFilter{*documents, *hidden};
}

}  // namespace orvane
