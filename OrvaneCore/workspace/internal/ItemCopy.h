#pragma once
// The file work below the workspace's file operations, all relative to open folder
// descriptors and never following a symbolic link: recursive copies that create every item
// exclusively, no-replace renames, and removal of what a copy or a staging folder left.
// Any thread; blocks for the file work.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "Platform/Posix.h"

namespace orvane::internal {

using platform::UniqueFd;

// The names in an open folder, "." and ".." left out, in listing order.
[[nodiscard]] std::expected<std::vector<std::string>, std::error_code> namesIn(int dir);

// A name "<prefix>XXXXXX" with six random letters and digits, for an item of this process.
std::string randomName(std::string_view prefix);

struct CopyFailure {
  std::error_code code;
  std::string path;  // the item the failure is about
};

// A source item as it was when it was copied.
struct CopiedItem {
  std::vector<std::string> components;  // below the source's folder, the source's own name first
  bool isDirectory = false;
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified = 0, changed = 0;  // nanoseconds
};

struct CopyOptions {
  // Items below the copied one whose names answer true are left out.
  std::function<bool(std::string_view name)> leavesOut;
  // Flush every copied file and folder to the disk (for moves that then delete the source).
  bool durable = false;
  // When set, receives every copied source item, parents before their contents.
  std::vector<CopiedItem>* manifest = nullptr;
};

// Copies the item `name` of the folder `fromDir` (described by `fromPath` in errors) to the
// new name `toName` in `toDir`: files with their bytes, mode and modification date, folders
// with their contents, symbolic links as links. Sockets, pipes and devices are left out.
// Nothing is replaced: every item is created exclusively. On failure, what was made so far
// stays for the caller to remove.
[[nodiscard]] std::expected<void, CopyFailure> copyItem(int fromDir, const std::string& name,
                                                        const std::string& fromPath, int toDir,
                                                        const std::string& toName,
                                                        const std::string& toPath,
                                                        const CopyOptions& options);

// Renames without ever replacing: EEXIST when `to` exists. Where the file system lacks
// RENAME_NOREPLACE, a file is hard-linked then unlinked and a folder renamed after checking
// that the name is free (the kernel refuses to put a folder over anything but an empty
// folder, so nothing with contents can be lost in between). `kernelNoReplace` false goes
// straight to that fallback.
[[nodiscard]] std::error_code renameNoReplace(int fromDir, const std::string& from, int toDir,
                                              const std::string& to, bool kernelNoReplace);

// Removes the item `name` of `dir` and everything in it, never following links. Only for
// items this process made; failures are ignored.
void removeTree(int dir, const std::string& name);

// Removes the copied source items that are still exactly as they were copied, contents
// before their folders. A changed or new item stays, and so do the folders holding it.
// Answers whether everything was removed.
bool removeCopiedSource(int fromDir, const std::vector<CopiedItem>& manifest);

// A new empty folder "<prefix>XXXXXX" in `dir` that only this process uses; its name.
[[nodiscard]] std::expected<std::string, std::error_code> makeStagingFolder(
    int dir, std::string_view prefix);

}  // namespace orvane::internal
