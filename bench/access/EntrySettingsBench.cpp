// The entry settings store over 100,000 records, one per item of a generated workspace:
// saving, reading an existing item's settings, and the expiry sweep; next to them the
// floor of a lookup (its one statx) and, run in the same process invocation, the Python
// prepared-statement baseline of the bench kit. A summary with the ratios ends the run.
//
// ORVANE_BENCH_WS       the workspace (default /tmp/notes-bench/ws100k; its paths come from
//                       the sibling ".meta/paths.txt")
// ORVANE_BENCH_SQL      the kit's SQL fixtures (default /tmp/notes-bench/fixtures/sql)
// ORVANE_BENCH_BASELINE the kit's sqlite_py.py (default ../shared/bench/sqlite_py.py)

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>

#include "OrvaneCore/access/EntrySettingsStore.h"
#include "OrvaneCore/access/internal/EntrySettingsDatabase.h"
#include "OrvaneCore/entries/SortOrderPayload.h"
#include "Platform/FileHandle.h"
#include "Platform/MainExecutor.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A variable that is set but empty counts as unset, unlike in fromEnvironment of BenchSupport.h,
// which returns the empty string.
std::string setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// A fixed time given to the stores as their clock, so a record's age in the sweep depends on the
// arithmetic here and not on the day of the run.
std::chrono::system_clock::time_point benchNow() { return std::chrono::system_clock::time_point(1'700'000'000s); }

// Figures kept for the closing summary (medians over repetitions).
std::map<std::string, std::vector<double>>& figures() {
  // Never deleted, so no static destructor can take the figures away before the summary or an exit
  // handler is done.
  static auto* kept = new std::map<std::string, std::vector<double>>();
  return *kept;
}

// `urls` and `records` run in parallel: index i means the same item in both, and `order` holds
// such indices. Code that adds to one must add to the other.
struct Workspace {
  std::vector<CanonicalFileURL> urls;
  std::vector<EntryRecord> records;  // what a store would record for each item
  std::vector<std::size_t> order;    // a fixed shuffle
  std::string scratch;               // a folder for the benchmark's databases
};

// Built once, on the first call, and shared by all benchmarks, which only read it. main calls it
// early so that the file system work here falls into no measurement.
const Workspace& workspace() {
  static Workspace* made = [] {
    auto* ws = new Workspace();
    std::string root = setting("ORVANE_BENCH_WS", "/tmp/notes-bench/ws100k");
    // One path per line, relative to the root. The list lies beside the workspace folder, not in
    // it: for a root of /tmp/x it is /tmp/x.meta/paths.txt.
    std::ifstream in(root + ".meta/paths.txt");
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) continue;
      auto url = CanonicalFileURL::fromFilePath(root + "/" + line);
      if (!url) continue;
      auto identity = EntrySettingsStore::readVolumeAndInode(*url);
      auto kind = EntrySettingsStore::onDiskKind(*url);
      // Items that cannot be examined on disk are left out whole, so the workspace may be smaller
      // than the list. The loops therefore count by these vectors and not by a fixed 100,000.
      if (!identity || !kind) continue;
      EntryRecord record;
      record.canonicalPath = url->path();
      record.normalizedPath = url->id();
      record.volume = identity->volume;
      record.inode = identity->inode;
      record.kind = *kind;
      record.fileHandle = platform::fileHandleOf(url->path());
      ws->urls.push_back(*url);
      ws->records.push_back(std::move(record));
    }
    // Going on with no items would divide by zero in the per-item figures and in the index
    // arithmetic of the save benchmark.
    if (ws->urls.empty()) {
      std::fprintf(stderr, "no items under %s: run the bench kit's gen_workspace.py first\n", root.c_str());
      std::exit(1);
    }
    ws->order.resize(ws->urls.size());
    for (std::size_t i = 0; i < ws->order.size(); ++i) ws->order[i] = i;
    // The constant seed repeats the same order from run to run with one standard library.
    // Shuffling keeps lookups from following the order in which the records were inserted.
    std::shuffle(ws->order.begin(), ws->order.end(), std::mt19937(1));
    std::string scratch = (std::filesystem::temp_directory_path() / "orvane-settings-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs this writable string, and the
    // name is copied into the workspace only afterwards.
    if (!::mkdtemp(scratch.data())) std::exit(1);
    ws->scratch = scratch;
    // The handler cannot capture anything, so it reaches the folder through workspace(), which is
    // complete by then. It also runs on the std::exit(1) paths of the later helpers.
    std::atexit([] { std::filesystem::remove_all(workspace().scratch); });
    return ws;
  }();
  return *made;
}

void removeDatabase(const std::string& path) {
  // SQLite keeps its write-ahead log and shared memory in files with these suffixes; a stale log
  // must not be left beside a new database. Removing a file that does not exist is no error, so
  // this also works the first time.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
}

// A fresh database holding every item's record, last seen at `seen`, each with one setting.
void populate(const std::string& path, std::chrono::system_clock::time_point seen, bool withSettings = true) {
  removeDatabase(path);
  auto db = internal::EntrySettingsDatabase::openMain(path, false, path);
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().describe().c_str());
    std::exit(1);
  }
  SettingBytes value = encodeSortOrderPayload({});
  // One transaction spans all the inserts. Without it each insert would be committed by itself,
  // and the bulk figure would measure commits.
  if (!(*db)->beginWrite()) std::exit(1);
  // A copy on purpose: the shared workspace records keep their own state while this one gets the
  // wanted last-seen time.
  for (auto record : workspace().records) {
    record.lastSeen = seen;
    auto id = (*db)->insertRecord(record);
    if (!id) std::exit(1);
    // The setting hangs on the id that the insert just returned, so the record has to go in first.
    if (withSettings && !(*db)->upsertSetting(*id, "sortOrder", value)) std::exit(1);
  }
  if (!(*db)->commit()) std::exit(1);
}

std::shared_ptr<EntrySettingsStore> openStore(const std::string& path) {
  // The store reads benchNow as its clock, the same time base that populate's callers use for
  // `seen`.
  auto store = EntrySettingsStore::open(path, benchNow);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().describe().c_str());
    std::exit(1);
  }
  return *store;
}

void perItem(benchmark::State& state, std::size_t itemsPerIteration) {
  // The invariant rate gives items per second, and inverting it gives seconds per item: 100,000
  // items in 0.5 s is 200,000 per second, shown as 5 microseconds. The library uses processor time
  // here unless a benchmark asks for real or manual time, so this can differ from the wall-clock
  // figures passed to keep().
  state.counters["per_item"] = benchmark::Counter(static_cast<double>(itemsPerIteration),
                                                  benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
}

void keep(const char* figure, double value) { figures()[figure].push_back(value); }

// ---------------------------------------------------------------------------------------

// Bulk insert of every record in one transaction, as the baseline's insert does (the
// store itself only ever writes one item per transaction).
void BM_InsertAllRecordsOneTransaction(benchmark::State& state) {
  const auto& ws = workspace();
  std::string path = ws.scratch + "/insert.sqlite";
  for (auto _ : state) {
    state.PauseTiming();
    // Deleted while the clock is stopped; populate deletes again but then finds nothing, so the
    // cost of dropping the last round's file stays out.
    removeDatabase(path);
    state.ResumeTiming();
    auto started = Clock::now();
    populate(path, benchNow(), /*withSettings=*/false);
    // Covers opening the new database, the inserts and the commit. For example, 0.8 s over 100,000
    // records is 800,000 / 100,000 = 8 microseconds each.
    keep("insert_us", std::chrono::duration<double, std::micro>(Clock::now() - started).count() / ws.records.size());
  }
  perItem(state, ws.records.size());
}
BENCHMARK(BM_InsertAllRecordsOneTransaction)->Unit(benchmark::kMillisecond)->Iterations(3);

// `settings(for:kind:)` of every item, in shuffled order.
void BM_SettingsOfExistingItems(benchmark::State& state) {
  const auto& ws = workspace();
  std::string path = ws.scratch + "/lookup.sqlite";
  populate(path, benchNow());
  auto store = openStore(path);
  std::size_t found = 0;
  for (auto _ : state) {
    auto started = Clock::now();
    for (std::size_t index : ws.order) {
      auto settings = store->settings(ws.urls[index], ws.records[index].kind);
      // Adds 1 only for a lookup that succeeded and returned at least one setting; populate gave
      // each record one.
      found += settings && !settings->empty();
    }
    keep("lookup_us", std::chrono::duration<double, std::micro>(Clock::now() - started).count() / ws.order.size());
  }
  // Guards against a fast but empty result: with 100,000 items and 4 iterations the count has to
  // be 400,000.
  if (found != ws.order.size() * state.iterations()) state.SkipWithError("an item's settings were not found");
  perItem(state, ws.order.size());
}
// To reach the minimum time the library may call the function several times with growing iteration
// counts. Each call fills the database anew, and the figures of the trial calls enter the median
// too.
BENCHMARK(BM_SettingsOfExistingItems)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The floor of a lookup: the one statx it makes of the item.
void BM_StatxOfEachItem(benchmark::State& state) {
  const auto& ws = workspace();
  for (auto _ : state) {
    auto started = Clock::now();
    for (std::size_t index : ws.order) {
      // The word struct is required, because the function statx hides the type of the same name.
      struct statx sx {};
      // DoNotOptimize keeps the result in use. A symbolic link is examined itself, not its target,
      // and no automount is triggered.
      benchmark::DoNotOptimize(::statx(AT_FDCWD, ws.urls[index].path().c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                                       STATX_TYPE | STATX_INO | STATX_NLINK, &sx));
    }
    keep("statx_us", std::chrono::duration<double, std::micro>(Clock::now() - started).count() / ws.order.size());
  }
  perItem(state, ws.order.size());
}
BENCHMARK(BM_StatxOfEachItem)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// `save` of one setting for an existing item: a lookup, the changes and one durable commit.
void BM_SaveOneSetting(benchmark::State& state) {
  const auto& ws = workspace();
  std::string path = ws.scratch + "/save.sqlite";
  populate(path, benchNow());
  auto store = openStore(path);
  SettingBytes value = encodeSortOrderPayload({WorkspaceSortOrder::Key::kind, WorkspaceSortOrder::Direction::descending, true});
  std::size_t next = 0;
  // One pair of clock readings spans all the saves, so save_us is the mean of a run rather than a
  // figure for each save.
  auto started = Clock::now();
  for (auto _ : state) {
    // Walks the shuffled order and wraps round: with 100,000 items, the save counted from 0 as
    // number 100,000 is again for the first item.
    std::size_t index = ws.order[next++ % ws.order.size()];
    if (!store->save({{"sortOrder", value}}, ws.urls[index], ws.records[index].kind)) {
      state.SkipWithError("save failed");
      break;
    }
  }
  keep("save_us", std::chrono::duration<double, std::micro>(Clock::now() - started).count() / state.iterations());
}
BENCHMARK(BM_SaveOneSetting)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The sweep of 100,000 records last seen 400 days ago: the files are deleted, the folders
// (still on disk) renewed. Besides its wall time: the longest slice the store reports, and
// the longest a main-executor task posted every millisecond had to wait past its due time.
void BM_SweepAllExpired(benchmark::State& state) {
  const auto& ws = workspace();
  std::string path = ws.scratch + "/sweep.sqlite";
  auto& main = platform::MainExecutor::shared();
  for (auto _ : state) {
    state.PauseTiming();
    // Filled anew in each iteration, because a sweep deletes or renews the records and would leave
    // the next one nothing old to handle.
    populate(path, benchNow() - std::chrono::hours(24 * 400));
    auto store = openStore(path);
    state.ResumeTiming();

    bool done = false;
    std::vector<double> waits;  // milliseconds each heartbeat ran past its due time
    // Notes how late it ran, then posts its successor. Due at 10 ms but run at 13 ms, it records 3
    // and sets the next due time to 14, so one long slice counts as one long wait and not as a
    // train of late beats. The posted task refers to `heartbeat` and `waits`, which must therefore
    // outlive it.
    std::function<void(Clock::time_point)> heartbeat = [&](Clock::time_point due) {
      waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - due).count());
      if (!done) main.postAfter(1ms, [&, next = Clock::now() + 1ms] { heartbeat(next); });
    };
    // Posted before the sweep starts, so the heartbeat is already queued when the store's work
    // begins.
    main.post([&, due = Clock::now()] { heartbeat(due); });
    std::optional<std::expected<SweepResult, EntrySettingsError>> outcome;
    auto started = Clock::now();
    store->sweep([&](auto result) { outcome = std::move(result); });
    // Runs the main executor until the callback has delivered a result, or gives up after 600
    // seconds with `outcome` still empty.
    main.runUntil([&] { return outcome.has_value(); }, 600s);
    auto elapsed = Clock::now() - started;
    done = true;
    // Lets the last pending heartbeat run while its captured locals still exist; since `done` is
    // set, it posts no other. `elapsed` was taken earlier, so sweep_ms leaves out these 5 ms.
    main.runFor(5ms);

    state.PauseTiming();
    // An empty optional means the wait timed out; an optional holding an error means the sweep
    // itself reported a failure.
    if (!outcome || !*outcome) {
      state.SkipWithError("the sweep failed");
      break;
    }
    const SweepResult& result = **outcome;
    std::sort(waits.begin(), waits.end());
    // Needs the sorted waits. With 50 of them, 0.99 gives 49.5, cut to index 49, the largest; the
    // clamp keeps an index of p = 1 inside the vector.
    auto percentile = [&](double p) { return waits.empty() ? 0.0 : waits[std::min(waits.size() - 1, std::size_t(p * waits.size()))]; };
    double sliceMs = std::chrono::duration<double, std::milli>(result.longestMainThreadSlice).count();
    double sliceCpuMs = std::chrono::duration<double, std::milli>(result.longestMainThreadSliceCpu).count();
    keep("sweep_ms", std::chrono::duration<double, std::milli>(elapsed).count());
    keep("sweep_slices", static_cast<double>(result.mainThreadSlices));
    keep("sweep_slice_ms", sliceMs);
    keep("sweep_slice_cpu_ms", sliceCpuMs);
    keep("sweep_wait_p50_ms", percentile(0.5));
    keep("sweep_wait_p99_ms", percentile(0.99));
    keep("sweep_wait_max_ms", waits.empty() ? 0.0 : waits.back());
    state.counters["deleted"] = static_cast<double>(result.deleted);
    state.counters["renewed"] = static_cast<double>(result.renewed);
    state.counters["slices"] = static_cast<double>(result.mainThreadSlices);
    state.counters["longest_slice_ms"] = sliceMs;
    state.counters["longest_slice_cpu_ms"] = sliceCpuMs;
    state.counters["wait_p99_ms"] = percentile(0.99);
    state.counters["wait_max_ms"] = waits.empty() ? 0.0 : waits.back();
    // Let go while the clock is stopped and before the next round deletes the database files.
    store.reset();
    state.ResumeTiming();
  }
}
// Real time, because the executor may spend part of a sweep waiting, which processor time would
// not show.
BENCHMARK(BM_SweepAllExpired)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The baseline: the bench kit's Python script with prepared statements, in-process times.
double runBaseline(const std::string& mode, const std::string& database) {
  std::string script = setting("ORVANE_BENCH_BASELINE", "../shared/bench/sqlite_py.py");
  std::string sql = setting("ORVANE_BENCH_SQL", "/tmp/notes-bench/fixtures/sql");
  // Standard error is folded into the pipe, so a failed script's message can be printed below.
  std::string command = "python3 '" + script + "' '" + database + "' '" + sql + "' " + mode + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // pclose waits for the shell and returns its wait status, so a script that fails lands here even
  // if it printed a figure.
  if (::pclose(pipe) != 0) {
    std::fprintf(stderr, "%s", output.c_str());
    return -1;
  }
  std::smatch match;
  static const std::regex kFigure(R"((\d+) rows in ([0-9.]+) ms)");
  if (!std::regex_search(output, match, kFigure)) return -1;
  // For example, "100000 rows in 250.0 ms" gives 250 * 1000 / 100000 = 2.5 microseconds per row.
  return std::stod(match[2]) * 1000.0 / std::stod(match[1]);  // microseconds per row
}

void BM_PythonPreparedBaseline(benchmark::State& state) {
  std::string database = workspace().scratch + "/python.sqlite";
  bool lookup = state.range(0) == 1;
  // The insert variant is registered first and normally leaves this database behind. When a filter
  // selects the lookup alone, it has to be made here, outside the measured loop.
  if (lookup && !std::filesystem::exists(database)) runBaseline("insert", database);
  for (auto _ : state) {
    double perRow = runBaseline(lookup ? "lookup" : "insert", database);
    if (perRow < 0) {
      state.SkipWithError("the baseline did not run (see ORVANE_BENCH_SQL, ORVANE_BENCH_BASELINE)");
      break;
    }
    keep(lookup ? "python_lookup_us" : "python_insert_us", perRow);
    // Turns microseconds per row back into seconds for 100,000 rows: 2.5 becomes 0.25. The library
    // thus reports the script's own figure and not the life of the whole process.
    state.SetIterationTime(perRow * 100'000 / 1e6);
  }
  state.SetLabel(lookup ? "lookup" : "insert");
}
BENCHMARK(BM_PythonPreparedBaseline)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Takes a copy, so sorting leaves the kept figures in their order. With an even count it answers
// the upper of the two middle values: 3 for 1, 2, 3, 4. No values give -1.
double median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void printSummary() {
  // A benchmark that was filtered out leaves no entry, and its figure prints as -1; differences
  // and ratios built on it then carry no meaning.
  auto figure = [](const char* name) {
    auto found = figures().find(name);
    return found == figures().end() ? -1.0 : median(found->second);
  };
  // Lookup minus statx estimates the store's own share. With 5 for the lookup, 1 for statx and 4
  // for Python, the ratios are 1.25 and, without statx, 1.00.
  double lookup = figure("lookup_us"), statx = figure("statx_us"), pyLookup = figure("python_lookup_us");
  double insert = figure("insert_us"), pyInsert = figure("python_insert_us");
  std::printf("\nSummary (medians, microseconds per item unless marked)\n");
  std::printf("  settings(for:) lookup      %8.2f   (statx alone %.2f; lookup without it %.2f)\n", lookup, statx,
              lookup - statx);
  std::printf("  Python prepared lookup     %8.2f   ratio lookup/python %.2f, without statx %.2f\n", pyLookup,
              lookup / pyLookup, (lookup - statx) / pyLookup);
  std::printf("  bulk insert, 1 transaction %8.2f   Python %.2f, ratio %.2f\n", insert, pyInsert, insert / pyInsert);
  std::printf("  save (durable commit)      %8.2f\n", figure("save_us"));
  std::printf("  sweep of 100k records      %8.1f ms in %.0f main-executor slices\n", figure("sweep_ms"),
              figure("sweep_slices"));
  std::printf("    longest slice %.2f ms wall, %.2f ms of main-thread processor time\n", figure("sweep_slice_ms"),
              figure("sweep_slice_cpu_ms"));
  std::printf("    a task due every 1 ms waited p50 %.2f ms, p99 %.2f ms, at most %.2f ms\n", figure("sweep_wait_p50_ms"),
              figure("sweep_wait_p99_ms"), figure("sweep_wait_max_ms"));
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  // Takes the library's own flags out of argv, so what is left after this call is unknown and ends
  // the program with status 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  orvane::workspace();  // read outside every timing
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  orvane::printSummary();
  return 0;
}

