// Opening entries whose files are offloaded: a downloader that finishes later, and a real
// workspace whose file-system events report the arrival.

#include "OrvaneCore/workspace/DownloadOpenResolver.h"

#include <gtest/gtest.h>

#include <fstream>

#include "OrvaneCore/entries/EntryMutation.h"
#include "testing/WorkspaceFixture.h"
#include "testing/Urls.h"

namespace orvane {
namespace {

using testing::WorkspaceFixture;

using testing::url;

// Starts nothing itself: the test brings the file "down" by writing to it, as a sync client
// would, or makes the start fail.
class LaterDownloader final : public FileDownloader {
 public:
  // Records the path before deciding the outcome, so failed attempts appear in `started` too.
  std::expected<void, std::error_code> startDownloading(WorkspaceEntry& entry) override {
    started.push_back(entry.canonicalFileURL().path());
    if (failWith) return std::unexpected(*failWith);
    entry.markAsDownloading();
    return {};
  }
  std::vector<std::string> started;
  std::optional<std::error_code> failWith;
};

// Takes the real metadata and flips a single flag. The file stays on disk, so its next reading
// from there finds it present, which is what stands for arrival in these tests.
void markOffloaded(WorkspaceEntry& entry) {
  auto metadata = *FileMetadata::read(entry.canonicalFileURL());
  metadata.isOffloaded = true;
  internal::EntryMutation::applyMetadata(entry, metadata);
}

// Appending changes the file's size, giving the workspace a real change to notice.
void arrive(const std::string& path) {
  std::ofstream(path, std::ios::app) << "downloaded";
}

struct Fixture {
  // Here.md stays present while the other two are marked offloaded, so the tests have an entry of
  // each kind and a second one to replace the first.
  Fixture() {
    f.dir.write("ws/Here.md", "x");
    f.dir.write("ws/Away.md", "x");
    f.dir.write("ws/Other.md", "x");
    auto parts = f.parts();
    parts.fileDownloader = downloader;
    workspace =
        Workspace::makeFolder(*PlainFolder::fromFilePath(f.root()), std::nullopt, std::move(parts));
    // `EXPECT_TRUE`, because the fatal `ASSERT` macros return from the function and cannot be used
    // in a constructor.
    EXPECT_TRUE(workspace->activate());
    resolver =
        DownloadOpenResolver::make(workspace, [this](const DownloadOpenResolver::Resolution& r) {
          // Flattens each answer to a word and a filename, such as "open Here.md", so a whole
          // sequence can be compared at once. The entry is kept separately for identity checks.
          std::visit(
              [&](const auto& c) {
                using Case = std::decay_t<decltype(c)>;
                const char* kind =
                    std::is_same_v<Case, DownloadOpenResolver::Resolution::OpenNow> ? "open"
                    : std::is_same_v<Case, DownloadOpenResolver::Resolution::ShowDownloading>
                        ? "downloading"
                        : "failed";
                delivered.push_back(std::string(kind) + " " + c.entry->filename());
                entries.push_back(c.entry);
              },
              r.value);
        });
    away = workspace->itemFor(url(f / "Away.md"));
    other = workspace->itemFor(url(f / "Other.md"));
    markOffloaded(*away);
    markOffloaded(*other);
  }

  WorkspaceFixture f;
  std::shared_ptr<LaterDownloader> downloader = std::make_shared<LaterDownloader>();
  std::shared_ptr<Workspace> workspace;
  std::shared_ptr<DownloadOpenResolver> resolver;
  std::vector<std::string> delivered;
  WorkspaceEntryList entries;
  WorkspaceEntryPtr away, other;
};

TEST(DownloadOpenResolver, APresentNoteOpensAtOnceAndAnOffloadedOneWhenItArrives) {
  Fixture x;
  x.resolver->requestOpen(x.workspace->itemFor(url(x.f / "Here.md")));
  EXPECT_EQ(x.delivered, (std::vector<std::string>{"open Here.md"}));
  EXPECT_TRUE(x.downloader->started.empty());

  x.resolver->requestOpen(x.away);
  EXPECT_EQ(x.delivered.back(), "downloading Away.md");
  EXPECT_EQ(x.resolver->pendingEntry(), x.away);
  EXPECT_EQ(x.downloader->started, (std::vector<std::string>{x.f / "Away.md"}));
  EXPECT_TRUE(x.away->isDownloading());

  // Listed as updated while still offloaded: nothing yet.
  Workspace::RebuildOutcome stillAway;
  // Posted by hand to name the entry as updated while its offloaded flag is still set; the count
  // must stay at the two earlier answers.
  stillAway.updated = {x.away};
  x.workspace->post(stillAway);
  EXPECT_EQ(x.delivered.size(), 2u);

  arrive(x.f / "Away.md");
  // The arrival is reported through file-system events, so the third answer has to be waited for.
  ASSERT_TRUE(x.f.waitFor([&] { return x.delivered.size() == 3; }));
  EXPECT_EQ(x.delivered.back(), "open Away.md");
  // The update keeps the same entry object, not just an equal path.
  EXPECT_EQ(x.entries.back(), x.away);
  EXPECT_FALSE(x.resolver->pendingEntry());
  EXPECT_FALSE(x.away->isDownloading());
  arrive(x.f / "Away.md");  // later changes of the same file open nothing more
  x.f.settle();
  EXPECT_EQ(x.delivered.size(), 3u);
}

TEST(DownloadOpenResolver, ACancelledOrReplacedRequestOpensNothingWhenItsFileArrives) {
  Fixture x;
  x.resolver->requestOpen(x.away);
  x.resolver->cancelPendingRequest();
  arrive(x.f / "Away.md");
  // Gives the events time to be handled; without it, the check below could pass before the arrival
  // was noticed.
  x.f.settle();
  EXPECT_EQ(x.delivered, (std::vector<std::string>{"downloading Away.md"}));

  // The arrival above made the entry present again. Unless it is marked once more, the next
  // request would open it at once.
  markOffloaded(*x.away);
  x.resolver->requestOpen(x.away);
  // Only one request can wait, so this one pushes out Away.md, whose arrival then goes unanswered.
  x.resolver->requestOpen(x.other);
  EXPECT_EQ(x.resolver->pendingEntry(), x.other);
  arrive(x.f / "Away.md");
  arrive(x.f / "Other.md");
  ASSERT_TRUE(x.f.waitFor([&] { return x.delivered.back() == "open Other.md"; }));
  x.f.settle();
  // Away.md appears twice because it was requested twice, once before the cancellation and once
  // before being replaced. Neither request leads to an "open" line.
  EXPECT_EQ(x.delivered, (std::vector<std::string>{"downloading Away.md", "downloading Away.md",
                                                   "downloading Other.md", "open Other.md"}));
}

TEST(DownloadOpenResolver, AFailedStartIsReportedAndAGoneWorkspaceStartsNothing) {
  Fixture x;
  // Put in place first, so that the failed request below has a pending entry it could wrongly
  // disturb.
  x.resolver->requestOpen(x.other);
  x.downloader->failWith = std::make_error_code(std::errc::network_unreachable);
  x.resolver->requestOpen(x.away);
  EXPECT_EQ(x.delivered.back(), "failed Away.md");
  EXPECT_EQ(x.resolver->pendingEntry(), x.other) << "the earlier request still waits";

  // The resolver does not keep the workspace alive; without it nothing is started.
  x.downloader->failWith.reset();
  x.downloader->started.clear();
  std::weak_ptr<Workspace> weak = x.workspace;
  // The fixture held the last strong reference; the check that `weak` has expired would catch a
  // resolver that keeps the workspace alive.
  x.workspace.reset();
  EXPECT_TRUE(weak.expired());
  x.resolver->requestOpen(x.away);
  // A start that has no workspace to go to counts as successful, hence "downloading" although the
  // downloader was not called.
  EXPECT_EQ(x.delivered.back(), "downloading Away.md");
  EXPECT_TRUE(x.downloader->started.empty());
}

// (A use after free here shows under the sanitizers.)
TEST(DownloadOpenResolver, AHandlerMayReleaseTheResolver) {
  Fixture x;
  std::shared_ptr<DownloadOpenResolver> resolver;
  int calls = 0;
  // Captures the shared pointer by reference, so the reset inside the handler drops the test's
  // only owner while `requestOpen` is still running.
  resolver = DownloadOpenResolver::make(x.workspace, [&](const DownloadOpenResolver::Resolution&) {
    ++calls;
    resolver.reset();
  });
  // Called through a raw pointer so that no extra owner prolongs the resolver's life during the
  // call.
  DownloadOpenResolver* raw = resolver.get();
  raw->requestOpen(x.away);
  // Away.md is offloaded, so the single call is the "downloading" answer, delivered as the last
  // step of the request.
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(resolver);
}

}  // namespace
}  // namespace orvane
