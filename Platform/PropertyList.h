#pragma once
// Property lists of one shape: a dictionary from text keys to data values, the form of the
// bookmark file. Written as a binary property list (bplist00); read from the binary or the
// XML form.
//
// The bytes read are untrusted. Before anything reaches libplist they are checked against
// limits on size, nesting depth and object count (counting every reference, so shared
// objects cannot multiply into a huge tree), because libplist builds the whole tree
// recursively and has no such limits of its own. The encoder keeps to the same limits, so
// that everything it writes can be read back. Pure functions, any thread.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane::platform {

// Why bytes are not a property list, or why a dictionary cannot be written as one.
// libplist gives no reason of its own, so the text is ours.
struct PropertyListError {
  std::string reason;
  bool operator==(const PropertyListError&) const = default;
  std::string describe() const { return reason; }
};

struct PropertyListDataEntry {
  std::string key;
  std::string data;
  bool operator==(const PropertyListDataEntry&) const = default;
};
// In the order of the file; a crafted file may repeat a key.
using PropertyListDataDictionary = std::vector<PropertyListDataEntry>;

// A well-formed property list that is not a dictionary of data values; says what was found
// ("the top level is an array", "the value of \"x\" is a string").
struct PropertyListShapeMismatch {
  std::string description;
  bool operator==(const PropertyListShapeMismatch&) const = default;
};

struct PropertyListLimits {
  std::size_t maxBytes = 16u << 20;
  int maxDepth = 32;             // the top level counts as 1
  std::size_t maxObjects = 200'000;
};

using DecodedDataDictionary = std::variant<PropertyListDataDictionary, PropertyListShapeMismatch>;

// Reads a binary or XML property list. Fails with a reason when the bytes are not a
// property list or break a limit; answers a shape mismatch (not an error) when they are
// one of another shape.
[[nodiscard]] std::expected<DecodedDataDictionary, PropertyListError> decodeDataDictionary(
    std::string_view bytes, const PropertyListLimits& limits = {});

using DecodedText = std::variant<std::string, PropertyListShapeMismatch>;

// The text value of `key` in a property list (binary or XML) whose top level is a
// dictionary, read under the same limits. A shape mismatch when the top level is no
// dictionary or the key is missing or holds no text.
[[nodiscard]] std::expected<DecodedText, PropertyListError> decodeDictionaryText(
    std::string_view bytes, std::string_view key, const PropertyListLimits& limits = {});

// Writes the entries as a binary property list; for a repeated key the later value wins.
// Fails when a key is not UTF-8 text without NUL bytes (property-list keys are Unicode
// text; anything else would not read back as written), or when the result would break
// `limits`.
[[nodiscard]] std::expected<std::string, PropertyListError> encodeBinaryDataDictionary(
    const PropertyListDataDictionary& entries, const PropertyListLimits& limits = {});

}  // namespace orvane::platform
