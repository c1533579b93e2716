#pragma once
// The file identity of a path a test knows to be absolute and well formed.

#include <gtest/gtest.h>

#include <string>

#include "OrvaneCore/foundations/CanonicalFileURL.h"

namespace orvane::testing {

inline CanonicalFileURL url(const std::string& path) {
  auto made = CanonicalFileURL::fromFilePath(path);
  if (!made) {
    ADD_FAILURE() << "not a file path: " << path;
    return CanonicalFileURL::fromNormalizedPath(path);
  }
  return *made;
}

}  // namespace orvane::testing
