#pragma once
// Moving items to the user's trash, in the freedesktop.org trash layout (GIO's
// implementation): an item on the home folder's volume goes to the home trash,
// "$XDG_DATA_HOME/Trash"; an item on another volume goes to that volume's own trash
// folder. The item is renamed into the trash with its ".trashinfo" record, never copied,
// and never deleted: where no trash can be used, the call fails and the item stays.
//
// GIO reads HOME and XDG_DATA_HOME once per process, on first use.

#include <expected>
#include <string>
#include <system_error>

namespace orvane::platform {

enum class TrashErrc {
  // The item's volume has no trash folder that can be used (none exists and none can be
  // made, or it is not safe), or trashing is refused on that kind of volume.
  unavailable = 1,
};

const std::error_category& trashCategory();
std::error_code make_error_code(TrashErrc error);

// Moves the item at `path` to the trash; a symbolic link is trashed itself, not its target.
// Fails with TrashErrc::unavailable when the volume has no usable trash, and otherwise with
// the OS error (ENOENT, EACCES, EROFS, …). Any thread; blocks for the file work.
[[nodiscard]] std::expected<void, std::error_code> moveToTrash(const std::string& path);

}  // namespace orvane::platform

template <>
struct std::is_error_code_enum<orvane::platform::TrashErrc> : std::true_type {};
