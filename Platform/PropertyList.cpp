/*
 * Reads and writes property lists through libplist, with a structure check in front of every
 * parse. Both decoders go through parseChecked, which tests the size, then walks the binary object
 * graph or scans the XML tags, and only then lets libplist build the tree; after that they differ
 * in what they take out of the dictionary. The encoder holds its input and its result to the byte
 * limit and its entries to the object limit. Failures travel as error values, while a well-formed
 * list of another shape is a successful answer.
 */
#include "Platform/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "Platform/Text.h"

namespace orvane::platform {
namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
// The trailer is the last 32 bytes: byte 6 gives the width of an offset, byte 7 the width of a
// reference, and bytes 8, 16 and 24 start three 64-bit numbers.
constexpr std::size_t kTrailerSize = 32;

// Freeing a root frees its whole tree, so only roots belong in a PlistPtr; values looked up inside
// a dictionary are borrowed from it.
struct PlistDeleter {
  void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

std::unexpected<PropertyListError> failure(std::string reason) {
  return std::unexpected(PropertyListError{std::move(reason)});
}

// The first byte is the most significant: 01 2C gives 1 * 256 + 44 = 300. The width must not
// exceed 8, or the high bytes would be shifted out, and the caller must have checked that the
// bytes lie inside the input.
std::uint64_t readBigEndian(const unsigned char* bytes, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes[i];
  return value;
}

// Walks the object graph of a binary property list without building it: every container
// reference is followed (so a shared object counts once per reference, as libplist would
// copy it), with an explicit stack, so neither depth nor sharing can exhaust the caller.
std::optional<std::string> binaryStructureProblem(std::string_view bytes, const PropertyListLimits& limits) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  // Below 8 + 32 = 40 bytes the trailer would overlap the magic or start before the data, so this
  // test must come before any trailer read.
  if (size < kBinaryMagic.size() + kTrailerSize) return "binary property list too short for its trailer";
  const unsigned char* trailer = data + size - kTrailerSize;
  const std::size_t offsetSize = trailer[6];
  const std::size_t referenceSize = trailer[7];
  const std::uint64_t objectCount = readBigEndian(trailer + 8, 8);
  const std::uint64_t topObject = readBigEndian(trailer + 16, 8);
  const std::uint64_t tableOffset = readBigEndian(trailer + 24, 8);
  const std::uint64_t trailerStart = size - kTrailerSize;
  if (offsetSize < 1 || offsetSize > 8 || referenceSize < 1 || referenceSize > 8) {
    return "binary property list trailer has invalid integer sizes";
  }
  if (objectCount == 0 || topObject >= objectCount) return "binary property list has no valid top object";
  // The order matters: the table start is compared with the trailer first, so the subtraction
  // cannot wrap. Dividing the room by the offset width, already known not to be zero, avoids a
  // product of count and width that could overflow 64 bits.
  if (tableOffset < kBinaryMagic.size() || tableOffset > trailerStart ||
      objectCount > (trailerStart - tableOffset) / offsetSize) {
    return "binary property list offset table lies outside the file";
  }

  struct Pending {
    std::uint64_t index;
    int depth;
  };
  // The top object is at depth 1 and already counted in `seen`; everything else is counted when a
  // container refers to it.
  std::vector<Pending> pending{{topObject, 1}};
  std::size_t seen = 1;
  // No set of visited objects is kept. A cycle still ends, because each step round it adds a level
  // until maxDepth is passed, and wide sharing ends at maxObjects.
  while (!pending.empty()) {
    Pending object = pending.back();
    pending.pop_back();
    if (object.depth > limits.maxDepth) {
      return fmt::format("property list nested deeper than {} levels", limits.maxDepth);
    }
    // This read stays inside the table, because every index on the stack is below objectCount and
    // the whole table was shown to end before the trailer.
    std::uint64_t offset = readBigEndian(data + tableOffset + object.index * offsetSize, offsetSize);
    if (offset < kBinaryMagic.size() || offset >= tableOffset) {
      return "binary property list object lies outside the object area";
    }
    // The high four bits give the type and the low four the count, so 0xD1 is a dictionary with
    // one pair.
    const unsigned kind = data[offset] >> 4;
    // Texts, arrays, sets and dictionaries carry a count; other leaves have their bounds
    // checked by libplist.
    if (kind != 0x5 && kind != 0x6 && kind != 0xA && kind != 0xC && kind != 0xD) continue;
    std::uint64_t count = data[offset] & 0x0F;
    std::uint64_t position = offset + 1;
    // A low half of 15 means that the count follows as an integer object: a marker 0x1n, then 2^n
    // bytes. In 5F 10 7F the marker 10 announces one byte, and the text has 127 characters.
    if (count == 0x0F) {
      if (position >= tableOffset) return "binary property list count is cut off";
      const unsigned marker = data[position];
      if ((marker >> 4) != 0x1 || (marker & 0x0F) > 3) return "binary property list count is malformed";
      const std::size_t width = std::size_t{1} << (marker & 0x0F);
      if (position + 1 + width > tableOffset) return "binary property list count is cut off";
      count = readBigEndian(data + position + 1, width);
      position += 1 + width;
    }
    if (kind == 0x5 || kind == 0x6) {
      // libplist cuts ASCII text at a NUL and stops the process on UTF-16 text holding one.
      const std::uint64_t unit = kind == 0x5 ? 1 : 2;
      // The position is at most tableOffset here, so the difference cannot wrap; dividing by the
      // unit keeps a huge count from overflowing.
      if (count > (tableOffset - position) / unit) return "binary property list text runs past the object area";
      for (std::uint64_t i = 0; i < count; ++i) {
        const unsigned char* character = data + position + i * unit;
        // A UTF-16 unit is NUL only when both of its bytes are zero: 00 2F is a plain "/" and
        // passes.
        if (character[0] == 0 && (unit == 1 || character[1] == 0)) return "property list text holds a NUL character";
      }
      continue;
    }
    const std::uint64_t room = (tableOffset - position) / referenceSize;
    // A dictionary holds two references per pair. A count too large to fit becomes room + 1, which
    // the next line refuses, so the doubling cannot overflow: with room for 5 references, 3 pairs
    // give 6.
    const std::uint64_t references = kind == 0xD ? (count > room / 2 ? room + 1 : count * 2) : count;
    if (references > room) return "binary property list container runs past the object area";
    // The references are counted before they are pushed, which also bounds the stack. The minimum
    // keeps the subtraction from wrapping should `seen` already exceed the limit.
    if (references > limits.maxObjects - std::min<std::size_t>(seen, limits.maxObjects)) {
      return fmt::format("property list has more than {} objects", limits.maxObjects);
    }
    seen += references;
    for (std::uint64_t i = 0; i < references; ++i) {
      std::uint64_t child = readBigEndian(data + position + i * referenceSize, referenceSize);
      // An index past the table must be stopped here, as the loop above reads the offset table
      // with it unchecked.
      if (child >= objectCount) return "binary property list refers to a missing object";
      pending.push_back({child, object.depth + 1});
    }
  }
  return std::nullopt;
}

// A conservative count of the XML elements and of the nesting of arrays and dictionaries.
// Tags inside comments count too, which can only make the check stricter.
std::optional<std::string> xmlStructureProblem(std::string_view text, const PropertyListLimits& limits) {
  // libplist would silently cut a text at the NUL.
  if (text.find('\0') != std::string_view::npos) return "property list text holds a NUL character";
  int depth = 0;
  std::size_t elements = 0;
  // The character after the name must end it, so "<arrays>" is not taken for an array. strchr
  // would also match a NUL, its own terminator, which is why NULs are ruled out first.
  auto nameAt = [&](std::size_t at, std::string_view name) {
    if (text.substr(at, name.size()) != name || at + name.size() >= text.size()) return false;
    return std::strchr(" \t\r\n/>", text[at + name.size()]) != nullptr;
  };
  for (std::size_t i = text.find('<'); i != std::string_view::npos; i = text.find('<', i + 1)) {
    const bool closing = i + 1 < text.size() && text[i + 1] == '/';
    const std::size_t name = i + 1 + (closing ? 1 : 0);
    // Only names that start with a letter count, which leaves out "<?xml" and "<!DOCTYPE". The
    // <plist> tag itself counts too, so a dictionary of one pair makes 4 elements. The cast is
    // needed because isalpha is undefined for negative values.
    if (!closing && name < text.size() && std::isalpha(static_cast<unsigned char>(text[name])) &&
        ++elements > limits.maxObjects) {
      return fmt::format("property list has more than {} objects", limits.maxObjects);
    }
    if (!nameAt(name, "array") && !nameAt(name, "dict")) continue;
    if (closing) {
      // A stray closing tag must not take the depth below zero, or later arrays could nest deeper
      // than the limit unnoticed.
      if (depth > 0) --depth;
      continue;
    }
    std::size_t end = text.find('>', name);
    if (end == std::string_view::npos) break;  // libplist rejects the unfinished tag
    if (text[end - 1] == '/') continue;        // an empty element opens nothing
    // The top level of a property list is 1; everything here sits inside <plist>.
    if (++depth > limits.maxDepth) {
      return fmt::format("property list nested deeper than {} levels", limits.maxDepth);
    }
  }
  return std::nullopt;
}

// The words carry their own article because they are put straight after "is" in the mismatch
// descriptions.
std::string_view typeName(plist_type type) {
  switch (type) {
    case PLIST_BOOLEAN: return "a boolean";
    case PLIST_UINT: return "an integer";
    case PLIST_REAL: return "a real number";
    case PLIST_STRING: return "a string";
    case PLIST_ARRAY: return "an array";
    case PLIST_DICT: return "a dictionary";
    case PLIST_DATE: return "a date";
    case PLIST_DATA: return "data";
    case PLIST_KEY: return "a key";
    case PLIST_UID: return "a UID";
    default: return "of no known type";
  }
}

// Parses the bytes once they pass the structure checks; never null on success.
std::expected<PlistPtr, PropertyListError> parseChecked(std::string_view bytes, const PropertyListLimits& limits) {
  if (bytes.empty()) return failure("no bytes to read a property list from");
  if (bytes.size() > limits.maxBytes) {
    return failure(fmt::format("property list of {} bytes exceeds the limit of {} bytes", bytes.size(),
                               limits.maxBytes));
  }
  // Anything without the binary magic is treated as XML, so plain text too ends in the failure
  // that names both forms.
  const bool binary = bytes.starts_with(kBinaryMagic);
  // This has to run before libplist sees the bytes, since libplist builds the tree recursively and
  // without limits.
  if (auto problem = binary ? binaryStructureProblem(bytes, limits) : xmlStructureProblem(bytes, limits)) {
    return failure(std::move(*problem));
  }

  plist_t raw = nullptr;
  if (binary) {
    // The length is passed as 32 bits, so maxBytes must stay below 4 GiB for the size check above
    // to cover it.
    plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
  } else {
    plist_from_xml(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
  }
  PlistPtr root(raw);
  // A root left null is what counts as a failed parse.
  if (!root) {
    return failure(binary ? "not a valid binary property list" : "neither a binary nor a valid XML property list");
  }
  return root;
}

}  // namespace

// Walks the dictionary in its stored order and copies each pair out. The first value that is not
// data ends the walk with a mismatch, and the entries gathered so far are dropped.
std::expected<DecodedDataDictionary, PropertyListError> decodeDataDictionary(std::string_view bytes,
                                                                             const PropertyListLimits& limits) {
  auto parsed = parseChecked(bytes, limits);
  if (!parsed) return std::unexpected(parsed.error());
  PlistPtr root = std::move(*parsed);
  const plist_type rootType = plist_get_node_type(root.get());
  if (rootType != PLIST_DICT) {
    return PropertyListShapeMismatch{fmt::format("the top level is {}", typeName(rootType))};
  }
  PropertyListDataDictionary entries;
  plist_dict_iter iterator = nullptr;
  plist_dict_new_iter(root.get(), &iterator);
  // The iterator is a C allocation of its own that plist_free does not cover; the holder releases
  // it on the early returns as well.
  std::unique_ptr<void, decltype(&std::free)> iteratorHolder(iterator, &std::free);
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(root.get(), iterator, &key, &value);
    // libplist hands out a fresh copy of the key at each step, which the caller has to free, also
    // when a mismatch leaves the loop.
    std::unique_ptr<char, decltype(&std::free)> keyHolder(key, &std::free);
    // A null value marks the end of the dictionary.
    if (!value) break;
    std::string keyText = key ? key : "";
    const plist_type valueType = plist_get_node_type(value);
    if (valueType != PLIST_DATA) {
      return PropertyListShapeMismatch{fmt::format("the value of \"{}\" is {}", keyText, typeName(valueType))};
    }
    std::uint64_t length = 0;
    // The pointer leads into the node, so the bytes are copied while the root is still alive.
    // Empty data becomes an empty string without the pointer being used.
    const char* data = plist_get_data_ptr(value, &length);
    entries.push_back({std::move(keyText), data && length ? std::string(data, length) : std::string()});
  }
  return entries;
}

std::expected<std::string, PropertyListError> encodeBinaryDataDictionary(const PropertyListDataDictionary& entries,
                                                                         const PropertyListLimits& limits) {
  // The later of two equal keys wins, in the position of the first.
  std::vector<const PropertyListDataEntry*> unique;
  // The views point into the keys of `entries`, which outlives the map.
  std::unordered_map<std::string_view, std::size_t> positions;
  std::size_t payload = 0;
  for (const auto& entry : entries) {
    // Repeated keys add to the sum as well, so a list can be refused although its unique entries
    // would fit. Testing at each step stops before anything is built.
    payload += entry.key.size() + entry.data.size();
    if (payload > limits.maxBytes) {
      return failure(fmt::format("entries exceed the limit of {} bytes", limits.maxBytes));
    }
    // A NUL would cut the key short where it is passed on as a C string below.
    if (entry.key.find('\0') != std::string::npos || !isValidUtf8(entry.key)) {
      return failure("a key is not UTF-8 text without NUL bytes");
    }
    // For /a, /b, /a the third entry finds position 0 and replaces the pointer there, which gives
    // the later /a and then /b.
    auto [found, inserted] = positions.try_emplace(entry.key, unique.size());
    if (inserted) {
      unique.push_back(&entry);
    } else {
      unique[found->second] = &entry;
    }
  }
  // A dictionary, and a key and a value per entry.
  if (unique.size() > (limits.maxObjects - 1) / 2) {
    // With maxObjects at 7, (7 - 1) / 2 = 3 entries fit, and a fourth would make 9 objects.
    return failure(fmt::format("{} entries exceed the limit of {} objects", unique.size(), limits.maxObjects));
  }

  PlistPtr dictionary(plist_new_dict());
  if (!dictionary) return failure("out of memory building the property list");
  for (const auto* entry : unique) {
    // The dictionary takes over the new data node, so freeing the dictionary is enough.
    plist_dict_set_item(dictionary.get(), entry->key.c_str(), plist_new_data(entry->data.data(), entry->data.size()));
  }
  char* buffer = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(dictionary.get(), &buffer, &length);
  if (!buffer) return failure("the property list could not be encoded");
  // The buffer belongs to libplist and goes back through its own function once the bytes are
  // copied.
  std::string encoded(buffer, length);
  plist_to_bin_free(buffer);
  // The sum above counted keys and values alone; object markers, the offset table and the trailer
  // come on top, so the finished size needs its own test.
  if (encoded.size() > limits.maxBytes) {
    return failure(fmt::format("encoded property list of {} bytes exceeds the limit of {} bytes", encoded.size(),
                               limits.maxBytes));
  }
  return encoded;
}

// Parses like the other decoder but looks up one key, so values of any type under other keys do no
// harm.
std::expected<DecodedText, PropertyListError> decodeDictionaryText(std::string_view bytes, std::string_view key,
                                                                    const PropertyListLimits& limits) {
  auto parsed = parseChecked(bytes, limits);
  if (!parsed) return std::unexpected(parsed.error());
  const plist_type rootType = plist_get_node_type(parsed->get());
  if (rootType != PLIST_DICT) {
    return PropertyListShapeMismatch{fmt::format("the top level is {}", typeName(rootType))};
  }
  // A string_view need not end in a NUL, which the C lookup requires.
  const std::string name(key);
  // The value is borrowed from the tree that `parsed` owns and must not be freed here.
  plist_t value = plist_dict_get_item(parsed->get(), name.c_str());
  if (!value) return PropertyListShapeMismatch{fmt::format("there is no \"{}\"", name)};
  const plist_type valueType = plist_get_node_type(value);
  if (valueType != PLIST_STRING) {
    return PropertyListShapeMismatch{fmt::format("the value of \"{}\" is {}", name, typeName(valueType))};
  }
  std::uint64_t length = 0;
  const char* text = plist_get_string_ptr(value, &length);
  return std::string(text ? text : "", text ? length : 0);
}

}  // namespace orvane::platform
