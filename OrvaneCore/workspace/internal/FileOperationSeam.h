#pragma once
// Test seams of the workspace's file operations, for what reality cannot stage on demand:
// another program taking a name between the check and the write, and a file system without
// no-replace renames. Main thread; reset them after use.

#include <functional>
#include <string>

namespace orvane::internal {

struct FileOperationSeam {
  // Called with the destination path after every check and right before an operation
  // creates or places an item there.
  static std::function<void(const std::string& destination)>& beforePlacing();
  // Makes every no-replace rename behave as on a file system without it, so the fallback
  // (a hard link for files, a checked rename for folders) runs.
  static bool& noReplaceUnsupported();
};

}  // namespace orvane::internal
