/*
 * Converts the sort and filter choices to their text forms and back. The list-based parsers call
 * rawValue on each candidate, so those spellings are written in one place only, while the
 * direction parser holds its own copies. Changing a spelling makes text stored earlier unreadable,
 * and the parsers then return no value.
 */
#include "OrvaneCore/entries/WorkspaceSortOrder.h"

namespace orvane {

std::string_view rawValue(WorkspaceSortOrder::Key key) {
  switch (key) {
    case WorkspaceSortOrder::Key::name: return "name";
    case WorkspaceSortOrder::Key::creationDate: return "creationDate";
    case WorkspaceSortOrder::Key::modificationDate: return "modificationDate";
    case WorkspaceSortOrder::Key::kind: return "kind";
  }
  // Reached only by a value outside the enumerators, for example one made by a cast.
  return "name";
}

std::string_view rawValue(WorkspaceSortOrder::Direction direction) {
  return direction == WorkspaceSortOrder::Direction::descending ? "descending" : "ascending";
}

std::string_view rawValue(WorkspacePermanentFilter::VisibleDocuments visible) {
  switch (visible) {
    case WorkspacePermanentFilter::VisibleDocuments::everything: return "everything";
    case WorkspacePermanentFilter::VisibleDocuments::markdownOnly: return "markdownOnly";
    case WorkspacePermanentFilter::VisibleDocuments::markdownAndImages: return "markdownAndImages";
  }
  return "everything";
}

std::optional<WorkspaceSortOrder::Key> sortKeyFromRawValue(std::string_view raw) {
  // A new key must be added to this list as well as to the switch, or its own text will not parse.
  for (auto key : {WorkspaceSortOrder::Key::name, WorkspaceSortOrder::Key::creationDate,
                   WorkspaceSortOrder::Key::modificationDate, WorkspaceSortOrder::Key::kind}) {
    // The match is exact, letter case included: "Name" gives no value.
    if (rawValue(key) == raw) return key;
  }
  return std::nullopt;
}

std::optional<WorkspaceSortOrder::Direction> sortDirectionFromRawValue(std::string_view raw) {
  if (raw == "ascending") return WorkspaceSortOrder::Direction::ascending;
  if (raw == "descending") return WorkspaceSortOrder::Direction::descending;
  return std::nullopt;
}

std::optional<WorkspacePermanentFilter::VisibleDocuments> visibleDocumentsFromRawValue(
    std::string_view raw) {
  using V = WorkspacePermanentFilter::VisibleDocuments;
  // The same rule holds here: a choice left out of this list can be written but not read back.
  for (auto visible : {V::everything, V::markdownOnly, V::markdownAndImages}) {
    if (rawValue(visible) == raw) return visible;
  }
  return std::nullopt;
}

}  // namespace orvane
