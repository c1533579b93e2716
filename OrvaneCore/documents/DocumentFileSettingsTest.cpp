/*
 * Checks that fold text survives reopening the store and renaming the file, that a document
 * without a file leaves the store alone, and that unreadable bytes count as no folds. Most tests
 * build DocumentFileSettings directly over a store of their own; the last one goes through
 * fileSettings() and a workspace.
 */
#include "OrvaneCore/documents/DocumentFileSettings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "OrvaneCore/foundations/DocumentTypes.h"
#include "testing/CapturingLogSink.h"
#include "testing/WorkspaceFixture.h"
#include "testing/Urls.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using platform::URL;

using testing::url;

struct Fixture {
  testing::TempDir dir;
  std::string database = dir / "EntrySettings.sqlite";
  EntrySettingsStore::Clock clock = [] { return std::chrono::system_clock::now(); };

  // Each call opens the same database file anew, so a value seen through a second store must have
  // been written to disk and not just remembered by a settings object.
  std::shared_ptr<EntrySettingsStore> openStore() {
    auto store = EntrySettingsStore::open(database, clock);
    EXPECT_TRUE(store) << (store ? "" : store.error().describe());
    return *store;
  }
  std::shared_ptr<MarkdownCoreDocument> open(const std::string& path) {
    auto document = MarkdownCoreDocument::make();
    EXPECT_TRUE(document->readFromURL(URL::fileURL(path), DocumentTypes::markdown().identifier));
    return document;
  }
};

TEST(DocumentFileSettings, FoldsPersistAndFollowTheFileAcrossARename) {
  Fixture f;
  std::string note = f.dir.write("Notes/n.md", "# A\n## B\n");
  {
    // The inner scope drops the document, the settings and their store before the rename, so
    // nothing in memory can carry the folds over.
    auto document = f.open(note);
    DocumentFileSettings settings(f.openStore(), document);
    EXPECT_EQ(settings.folds(), "");
    ASSERT_TRUE(settings.saveFolds("1,3"));
    EXPECT_EQ(settings.folds(), "1,3");
  }
  // Renamed directly on disk, without telling the store, which therefore has to recognise the file
  // by itself.
  fs::rename(note, f.dir / "Notes/renamed.md");
  auto document = f.open(f.dir / "Notes/renamed.md");
  DocumentFileSettings reopened(f.openStore(), document);
  EXPECT_EQ(reopened.folds(), "1,3");
  // Empty folds are a real value to save: they differ from "1,3" and must replace it, as the fresh
  // store on the next line confirms.
  ASSERT_TRUE(reopened.saveFolds(""));
  EXPECT_EQ(DocumentFileSettings(f.openStore(), document).folds(), "");
}

TEST(DocumentFileSettings, WithoutAUsableDocumentNothingIsTouched) {
  Fixture f;
  auto store = EntrySettingsStore::openForReading(f.database, f.clock);
  ASSERT_FALSE(store) << "no database yet";
  auto inMemory = EntrySettingsStore::inMemory(f.clock);
  auto untitled = MarkdownCoreDocument::make();
  DocumentFileSettings settings(inMemory, untitled);
  EXPECT_EQ(settings.folds(), "");
  // Success here means there was nothing to do, because an untitled document has no file to keep
  // settings for.
  EXPECT_TRUE(settings.saveFolds("1"));
  EXPECT_TRUE(settings.noteSeen());

  // A closed document: the settings object does not keep it alive and does nothing.
  auto document = f.open(f.dir.write("n.md", "x"));
  DocumentFileSettings closed(inMemory, document);
  // This was the last strong reference, so the weak pointer inside `closed` can no longer be
  // locked.
  document.reset();
  EXPECT_EQ(closed.folds(), "");
  EXPECT_TRUE(closed.saveFolds("2"));
}

TEST(DocumentFileSettings, StoredFoldsThatAreNotTextReadAsNone) {
  Fixture f;
  std::string note = f.dir.write("n.md", "x");
  auto store = f.openStore();
  // The byte 0xff never occurs in UTF-8, so decoding has to reject this value.
  SettingBytes garbage{0xff, 0xfe, 0x00};
  ASSERT_TRUE(store->save({{std::string(kFoldsSettingKey), garbage}}, url(note), EntryKind::file));

  testing::ScopedLogCapture logs;
  auto document = f.open(note);
  DocumentFileSettings settings(store, document);
  EXPECT_EQ(settings.folds(), "");
  EXPECT_THAT(logs.lines(),
              ::testing::Contains(::testing::HasSubstr("Could not read an entry setting")));
  // The rejected value was read as empty, so "4" counts as a change and overwrites the garbage.
  ASSERT_TRUE(settings.saveFolds("4"));
  EXPECT_EQ(settings.folds(), "4");
}

TEST(DocumentFileSettings, TheWorkspaceGivesSettingsOverItsStore) {
  testing::WorkspaceFixture ws;
  ws.dir.write("ws/n.md", "x");
  ws.open();
  auto document = MarkdownCoreDocument::make();
  ASSERT_TRUE(
      document->readFromURL(URL::fileURL(ws / "n.md"), DocumentTypes::markdown().identifier));
  auto settings = fileSettings(*ws.workspace, document);
  EXPECT_EQ(settings->store(), ws.store);
  ASSERT_TRUE(settings->saveFolds("7"));
  // Reads the store directly, past the settings object and its remembered value, to show that the
  // byte '7' really arrived there.
  auto stored = ws.store->settings(url(ws / "n.md"), EntryKind::file);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->at(std::string(kFoldsSettingKey)), (SettingBytes{'7'}));
}

}  // namespace
}  // namespace orvane
