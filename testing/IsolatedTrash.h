#pragma once
// A trash of the test program's own. GIO reads HOME and XDG_DATA_HOME once per process and
// keeps them, so this points both at a fresh temporary folder, makes GIO read them at
// once, and then puts the environment back: the trash lives in that folder for the whole
// run while every other test sees the environment it started with. Register it before
// anything in the program uses GIO (a global test environment does).

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace orvane::testing {

class IsolatedTrash : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-trash-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    auto swap = [](const char* name, const std::string& value) {
      const char* old = std::getenv(name);
      std::optional<std::string> kept = old ? std::optional<std::string>(old) : std::nullopt;
      ::setenv(name, value.c_str(), 1);
      return kept;
    };
    auto oldHome = swap("HOME", home_);
    auto oldData = swap("XDG_DATA_HOME", home_ + "/data");
    bool pinned = std::string(g_get_home_dir()) == home_ &&
                  std::string(g_get_user_data_dir()) == home_ + "/data";
    oldHome ? ::setenv("HOME", oldHome->c_str(), 1) : ::unsetenv("HOME");
    oldData ? ::setenv("XDG_DATA_HOME", oldData->c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(pinned) << "GIO read HOME before the isolated trash was set up";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  // The trash's "files" and "info" folders.
  static std::string files() { return std::string(g_get_user_data_dir()) + "/Trash/files"; }
  static std::string info() { return std::string(g_get_user_data_dir()) + "/Trash/info"; }
  // Forgets what earlier tests trashed.
  static void empty() {
    std::error_code ignored;
    std::filesystem::remove_all(std::string(g_get_user_data_dir()) + "/Trash", ignored);
  }

 private:
  std::string home_;
};

}  // namespace orvane::testing
