#pragma once
// Paths named on the command line: made absolute, and checked before anything is opened.

#include <expected>
#include <optional>
#include <string>

#include "tools/orvane/Output.h"

namespace orvane::cli {

// An absolute, lexically normal path for an argument, without resolving its last component
// (a link given is the link).
std::string absolutePath(const std::string& argument);
// The folder holding `path` ("/" for an item directly below the root).
std::string parentOf(const std::string& path);
bool isWithin(const std::string& path, const std::string& folder);

// The argument's absolute path when a folder is there (links followed); else the failure.
std::expected<std::string, Failure> existingFolder(const std::string& argument);
// The argument's absolute path when anything is there (a dangling link counts); else the failure.
std::expected<std::string, Failure> existingItem(const std::string& argument);

// A grant of the whole file system or of the home folder reaches every file the user has,
// so it is only recorded when asked for twice (`force`): the refusal, or none.
std::optional<Failure> refuseTooWide(const std::string& path, bool force);

}  // namespace orvane::cli
