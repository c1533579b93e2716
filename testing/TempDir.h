#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it when
// the value goes away.

#include <string>
#include <string_view>

namespace orvane::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's real path (symbolic links in the temporary folder resolved).
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view relative) const;

  // Writes a file (creating missing folders); answers its path.
  std::string write(std::string_view relative, std::string_view contents = "") const;
  std::string mkdir(std::string_view relative) const;

 private:
  std::string path_;
};

}  // namespace orvane::testing
