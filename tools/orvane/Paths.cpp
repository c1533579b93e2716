/*
 * Turns command-line arguments into absolute paths and checks them against the file system,
 * answering either the path or a ready failure for the session. The lookups normalise first, so
 * their messages and results carry the same spelling of the path.
 */
#include "tools/orvane/Paths.h"

#include <filesystem>

#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "Platform/Xdg.h"

namespace orvane::cli {

std::string absolutePath(const std::string& argument) {
  std::error_code ignored;
  std::filesystem::path absolute = std::filesystem::absolute(argument, ignored);
  // Normalising is textual: "a/../b" becomes "b" without asking whether "a" is a link. It keeps a
  // trailing slash, which the loop strips, except for the root itself.
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

std::string parentOf(const std::string& path) {
  auto parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "/" : parent;
}

bool isWithin(const std::string& path, const std::string& folder) {
  // The added slash stops a sibling from matching: "/a/bc" is not within "/a/b". The root already
  // ends in one, and "//" would match nothing normalised.
  return path == folder || path.starts_with(folder == "/" ? folder : folder + "/");
}

std::expected<std::string, Failure> existingFolder(const std::string& argument) {
  std::string path = absolutePath(argument);
  std::error_code error;
  auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status))
    return std::unexpected(Failure{ErrorCode::notFound, "no such folder: " + path, path});
  if (!std::filesystem::is_directory(status)) {
    return std::unexpected(Failure{ErrorCode::notAFolder, "not a folder: " + path, path});
  }
  return path;
}

std::expected<std::string, Failure> existingItem(const std::string& argument) {
  std::string path = absolutePath(argument);
  std::error_code error;
  // Looks at the link itself, not its target, unlike the folder lookup above.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
    return std::unexpected(Failure{ErrorCode::notFound, "no such file or folder: " + path, path});
  }
  return path;
}

std::optional<Failure> refuseTooWide(const std::string& path, bool force) {
  if (force) return std::nullopt;
  auto url = CanonicalFileURL::fromFilePath(path);
  auto home = CanonicalFileURL::fromFilePath(platform::xdg::home());
  // The root is compared as text; home is compared in canonical form, so another spelling of it
  // can match.
  if (path != "/" && !(url && home && *url == *home)) return std::nullopt;
  return Failure{ErrorCode::refused,
                 "a grant of " + path + " reaches every file " + (path == "/" ? "on the system" : "you have") +
                     "; --force records it",
                 path};
}

}  // namespace orvane::cli
