/*
 * Exercises the store through real files in temporary folders, plus one in-memory store for the
 * observers. Persistence is checked by opening another store over the same file, and log output by
 * a sink that captures lines.
 */
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/CapturingLogSink.h"
#include "testing/TempDir.h"

namespace orvane::platform {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(UserDefaults, StoresTypedValuesAndFallsBackToRegisteredOnes) {
  testing::TempDir dir;
  std::string file = dir / "config/app/defaults.json";
  {
    UserDefaults defaults(file);
    defaults.registerDefaults({{"size", std::int64_t{15}}, {"name", std::string("x")}});
    EXPECT_EQ(defaults.object("size"), DefaultsValue(std::int64_t{15}));
    EXPECT_FALSE(defaults.storedObject("size"));
    defaults.set("size", std::int64_t{20});
    defaults.set("ratio", 1.5);
    defaults.set("on", true);
    defaults.set("name", std::string("y"));
    defaults.remove("name");
    EXPECT_EQ(defaults.object("name"), DefaultsValue(std::string("x")));
  }
  // A new store has no registered defaults, so "name" is absent here although the first store
  // answered "x".
  UserDefaults reread(file);
  EXPECT_EQ(reread.object("size"), DefaultsValue(std::int64_t{20}));
  EXPECT_EQ(reread.object("ratio"), DefaultsValue(1.5));
  EXPECT_EQ(reread.object("on"), DefaultsValue(true));
  EXPECT_FALSE(reread.object("name"));
  // The file is written with mode 0600, so the others-read bit must be clear.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
}

TEST(UserDefaults, DamagedFilesAreLoggedReadAsEmptyAndKeptAside) {
  // The first is not JSON, the next two are valid JSON but no object, and the last is not valid
  // UTF-8.
  const char* kDamaged[] = {"{not json", "[1, 2, 3]", "\"text\"", "\xFF\xFE garbage"};
  for (const char* content : kDamaged) {
    SCOPED_TRACE(content);
    testing::TempDir dir;
    std::string file = dir.write("defaults.json", content);
    // Must exist before the store, since the constructor logs the damage.
    testing::ScopedLogCapture capture;
    UserDefaults defaults(file);
    EXPECT_FALSE(defaults.object("anything"));
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_NE(capture.lines()[0].find("damaged"), std::string::npos);

    defaults.set("key", true);
    EXPECT_EQ(readFile(file + ".damaged"), content) << "the damaged file is never lost";
    EXPECT_EQ(UserDefaults(file).object("key"), DefaultsValue(true));
    // The write loads the file quietly, so the damage is not reported twice; the second line comes
    // from the rename, and reopening the new file adds none.
    EXPECT_EQ(capture.lines().size(), 2u) << "keeping it aside is logged too";
  }
}

TEST(UserDefaults, EntriesOfOtherTypesReadAsAbsentAndSurviveWrites) {
  testing::TempDir dir;
  // 2^64 - 1 does not fit a signed 64-bit integer and so reads as a double.
  std::string file = dir.write("defaults.json", R"({"list": [1, 2], "nothing": null, "big": 18446744073709551615})");
  UserDefaults defaults(file);
  EXPECT_FALSE(defaults.object("list"));
  EXPECT_FALSE(defaults.object("nothing"));
  EXPECT_TRUE(std::holds_alternative<double>(*defaults.object("big")));
  defaults.set("k", std::string("v"));
  std::string after = readFile(file);
  EXPECT_NE(after.find("\"list\""), std::string::npos);
  EXPECT_NE(after.find("\"nothing\""), std::string::npos);
}

TEST(UserDefaults, WritersOfDifferentKeysDoNotLoseEachOthersValues) {
  testing::TempDir dir;
  std::string file = dir / "defaults.json";
  // Two stores over one file stand for two processes that both loaded it early.
  UserDefaults first(file), second(file);
  first.set("a", std::int64_t{1});
  // This store loaded the file before "a" was written and keeps that value only because write()
  // reads the file again first.
  second.set("b", std::int64_t{2});
  first.set("c", std::int64_t{3});
  UserDefaults reread(file);
  EXPECT_EQ(reread.object("a"), DefaultsValue(std::int64_t{1}));
  EXPECT_EQ(reread.object("b"), DefaultsValue(std::int64_t{2}));
  EXPECT_EQ(reread.object("c"), DefaultsValue(std::int64_t{3}));
}

TEST(UserDefaults, ObserversHearChangesOfTheirKeyWhileTheyLive) {
  UserDefaults defaults("");
  std::vector<std::string> heard;
  std::vector<bool> visible;  // whether the observer already sees a stored value
  // Reading the store inside the callback would deadlock if observers ran under the mutex.
  auto observation = defaults.observe("k", [&](const std::string& key) {
    heard.push_back(key);
    visible.push_back(defaults.storedObject(key).has_value());
  });
  defaults.set("k", true);
  defaults.set("other", true);
  defaults.remove("k");
  EXPECT_EQ(heard, (std::vector<std::string>{"k", "k"}));
  // True after set(), false after remove(); the change to "other" is not heard.
  EXPECT_EQ(visible, (std::vector<bool>{true, false}));
  observation.reset();
  defaults.set("k", false);
  EXPECT_EQ(heard.size(), 2u);
}

}  // namespace
}  // namespace orvane::platform
