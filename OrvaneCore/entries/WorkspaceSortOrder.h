/*
 * Small value types for a sort order and a filter, with functions that turn their choices into
 * text and back. Both types compare member by member and can be built at compile time. Each
 * rawValue has a parser that returns an optional, so the caller decides what to use for unknown
 * text.
 */
#pragma once
// How a workspace orders and filters the entries of its folders.

#include <optional>
#include <string_view>

namespace orvane {

// The defaults are by name, ascending, with folders mixed among files.
struct WorkspaceSortOrder {
  enum class Key { name, creationDate, modificationDate, kind };
  enum class Direction { ascending, descending };

  Key key = Key::name;
  Direction direction = Direction::ascending;
  // Independent of the direction: when set, folders come first in descending order too.
  bool groupsFoldersFirst = false;

  static constexpr WorkspaceSortOrder defaultOrder() { return {}; }
  bool operator==(const WorkspaceSortOrder&) const = default;
};

struct WorkspacePermanentFilter {
  enum class VisibleDocuments { everything, markdownOnly, markdownAndImages };

  VisibleDocuments visibleDocuments = VisibleDocuments::everything;
  bool includesHiddenFiles = false;

  static constexpr WorkspacePermanentFilter defaultFilter() { return {}; }
  // Equal to the default filter, so changing a member's default changes both; note that hidden
  // files are left out of either.
  static constexpr WorkspacePermanentFilter unfiltered() { return {}; }
  bool operator==(const WorkspacePermanentFilter&) const = default;
};

// The stored text forms ("name", "creationDate", …); no value for unknown text.
std::string_view rawValue(WorkspaceSortOrder::Key key);
std::string_view rawValue(WorkspaceSortOrder::Direction direction);
std::string_view rawValue(WorkspacePermanentFilter::VisibleDocuments visible);
[[nodiscard]] std::optional<WorkspaceSortOrder::Key> sortKeyFromRawValue(std::string_view raw);
[[nodiscard]] std::optional<WorkspaceSortOrder::Direction> sortDirectionFromRawValue(std::string_view raw);
[[nodiscard]] std::optional<WorkspacePermanentFilter::VisibleDocuments> visibleDocumentsFromRawValue(
    std::string_view raw);

}  // namespace orvane
