#pragma once
// Which names a folder already uses, by identity. Linux folders are case-sensitive and keep
// NFC and NFD spellings apart, but the core identifies items by their NFC, lower-cased path:
// two siblings that differ only that way could not be told apart. So a name counts as taken
// when any sibling has the same identity, and the product never creates such a pair.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "OrvaneCore/foundations/CanonicalFileURL.h"

namespace orvane {

class SiblingNames {
 public:
  // Lists `folder` once (hidden names included). A folder that cannot be listed knows no
  // names; `takenName` then still finds an item by its exact name.
  explicit SiblingNames(const CanonicalFileURL& folder);

  // The name under which the folder holds an item with the identity of `name`: the exact
  // name when it exists, else the sibling spelled differently; no value when it is free.
  [[nodiscard]] std::optional<std::string> takenName(std::string_view name) const;

  // Every name the folder holds, as written, sorted by bytes.
  std::vector<std::string> names() const;

  // Marks a name as taken (after creating an item under it).
  void insert(std::string name);

 private:
  CanonicalFileURL folder_;
  std::unordered_map<std::string, std::string> byIdentity_;  // identity → name as written
};

}  // namespace orvane
