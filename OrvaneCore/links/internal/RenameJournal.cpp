/*
 * Stores an applied rename plan as a file of JSON lines and reads it back for undo. writeJournal()
 * builds the file under a hidden temporary name and renames it once its bytes are flushed; the
 * mark functions later append single lines to it, and retiring or discarding takes it out of
 * newestJournal()'s sight. readJournalSummary() and forEachJournalNote() parse what was written,
 * so a key or kind name changed on one side must change on the other. The file's name carries its
 * age, and both finding the newest journal and pruning old ones rely on sorting those names.
 */
#include "OrvaneCore/links/internal/RenameJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "Platform/AtomicWrite.h"
#include "Platform/DirectoryEnumerator.h"
#include "Platform/PathOps.h"
#include "Platform/Posix.h"
#include "Platform/Text.h"

namespace orvane::internal {
namespace {

using nlohmann::json;

// Written into each header; readJournalSummary() rejects a journal with another number.
constexpr int kVersion = 1;
constexpr std::string_view kSuffix = ".journal";
constexpr std::size_t kJournalsKept = 20;

// JSON strings must be UTF-8, and dump() throws on other bytes by default. Such text becomes an
// object with two hex digits per byte: the single byte 0xff is kept as {"hex":"ff"}.
json bytes(std::string_view text) {
  if (platform::isValidUtf8(text)) return std::string(text);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex.push_back(kHex[c >> 4]);
    hex.push_back(kHex[c & 15]);
  }
  return json{{"hex", hex}};
}

// Reverses bytes(): a plain string is taken as it is, and a "hex" object is decoded pair by pair,
// "e9" giving 14 * 16 + 9 = 233. An odd length, a character that is no hex digit or another JSON
// shape gives no value.
std::optional<std::string> bytesFrom(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_object() || !value.contains("hex") || !value["hex"].is_string()) return std::nullopt;
  std::string hex = value["hex"].get<std::string>();
  if (hex.size() % 2) return std::nullopt;
  auto digit = [](char c) { return c >= 'a' ? c - 'a' + 10 : c - '0'; };
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    if (!std::isxdigit(static_cast<unsigned char>(hex[i])) || !std::isxdigit(static_cast<unsigned char>(hex[i + 1])))
      return std::nullopt;
    out.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
  }
  return out;
}

std::string_view kindName(RenamePlan::Kind kind) {
  switch (kind) {
    case RenamePlan::Kind::rename:
      return "rename";
    case RenamePlan::Kind::move:
      return "move";
    case RenamePlan::Kind::renameHeading:
      return "renameHeading";
  }
  return "";
}

// Carries a path along when it is the moved item or lies below it. With "/r/Plan" moved to
// "/r/Idea", "/r/Plan/text.md" becomes "/r/Idea/text.md"; "/r/Plan 2.md" stays, because the
// character after the prefix must be a slash.
std::string movedPath(const std::string& path, const std::string& from, const std::string& to) {
  if (path == from) return to;
  if (path.size() > from.size() && path.starts_with(from) && path[from.size()] == '/') {
    return to + path.substr(from.size());
  }
  return path;
}

// write() may take only part of the bytes, so the loop goes on with the rest, and it retries when
// a signal interrupts the call.
std::error_code writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::error_code(errno, std::generic_category());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// A rename or unlink changes the folder, not the file, so the folder needs its own flush to
// survive a crash. Failure is ignored: callers get no word of it.
void syncFolder(const std::string& folder) {
  platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

// Names come back oldest first. Hidden files must stay out: a temporary name also contains
// ".journal." and would otherwise pass for a retired journal such as "….journal.undone".
std::vector<std::string> journalsIn(const std::string& folder, bool includeRetired) {
  std::vector<std::string> names;
  auto listed = platform::listDirectoryNames(folder, {.includeHidden = false});
  if (!listed) return names;
  for (const auto& item : *listed) {
    if (item.type != platform::FileType::regular) continue;
    if (item.name.ends_with(kSuffix) ||
        (includeRetired && item.name.find(std::string(kSuffix) + ".") != std::string::npos))
      names.push_back(item.name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Old journals go: only the newest few are worth undoing.
void prune(const std::string& folder) {
  auto names = journalsIn(folder, true);
  if (names.size() <= kJournalsKept) return;
  // Adding on the left avoids subtracting unsigned sizes. With 23 names, i runs over 0, 1 and 2,
  // the three oldest. Retired journals count towards the limit too.
  for (std::size_t i = 0; i + kJournalsKept < names.size(); ++i)
    ::unlink(platform::path::appending(folder, names[i]).c_str());
}

}  // namespace

std::expected<std::string, std::error_code> writeJournal(const std::string& folder, const RenamePlan& plan) {
  if (auto made = platform::createDirectories(folder); !made) return std::unexpected(made.error());
  // Zero-padding to 20 digits makes the order of the names the order of the numbers, since a
  // 64-bit nanosecond count has at most 19. The process id keeps two processes apart should they
  // read the same time.
  auto now = std::chrono::system_clock::now().time_since_epoch();
  // Names sort by time: the newest journal is the last name.
  std::string name = fmt::format("{:020}-{}{}", std::chrono::duration_cast<std::chrono::nanoseconds>(now).count(),
                                 ::getpid(), kSuffix);
  std::string path = platform::path::appending(folder, name);
  // The leading dot hides an unfinished journal from journalsIn(), and sharing the folder lets the
  // final rename replace the name in one step. mkostemp() fills in the X's within this very
  // string, which the later rename and unlink use.
  std::string temporary = platform::path::appending(folder, "." + name + ".XXXXXX");
  platform::UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  // The error code is built from errno before this runs, so the unlink can't overwrite it.
  auto fail = [&](std::error_code error) -> std::expected<std::string, std::error_code> {
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  };
  const std::string& from = plan.item.path();
  const std::string& to = plan.destination.path();
  json header{{"version", kVersion}, {"kind", kindName(plan.kind)}, {"root", plan.root.path()},
              {"item", from},        {"destination", to},           {"notes", plan.notes.size()}};
  if (auto error = writeAll(fd.get(), header.dump() + "\n")) return fail(error);
  // One note at a time, so a plan over ten thousand notes never holds its journal whole.
  for (const NoteEdits& note : plan.notes) {
    json edits = json::array();
    // An edit's begin counts in the old text, but the journal stores its place in the new one, so
    // shift sums how much the earlier edits grew or shrank the text. If bytes 10 to 14 are
    // replaced by 6 bytes, shift becomes 2 and an edit at 30 is stored at 32. This relies on the
    // edits being in ascending order.
    std::int64_t shift = 0;
    for (const TextEdit& edit : note.edits) {
      json item{{"at", static_cast<std::int64_t>(edit.begin) + shift},
                {"new", bytes(edit.newText)},
                {"old", bytes(edit.oldText)},
                {"wiki", edit.isWikiLink}};
      // The key's mere presence is what makes the reader set isAnchor.
      if (edit.reason == LinkEditReason::headingRenamed) item["anchorOf"] = bytes(edit.linkTarget);
      if (edit.reason == LinkEditReason::heading) item["heading"] = true;
      edits.push_back(std::move(item));
      shift += static_cast<std::int64_t>(edit.newText.size()) - static_cast<std::int64_t>(edit.end - edit.begin);
    }
    json line{{"note", note.note.path()},  {"noteAfter", note.noteAfter.path()},
              {"textFile", note.textFile}, {"textFileAfter", movedPath(note.textFile, from, to)},
              {"size", note.stamp.size},   {"hash", fmt::format("{:016x}", note.stamp.hash)},
              {"edits", std::move(edits)}};
    if (auto error = writeAll(fd.get(), line.dump() + "\n")) return fail(error);
  }
  // The contents must reach the disk before the rename; otherwise a crash could leave the final
  // name on a journal with missing lines.
  if (::fsync(fd.get()) != 0) return fail(std::error_code(errno, std::generic_category()));
  // release() gives up ownership first, so the descriptor isn't closed a second time and the
  // result of close() can be checked.
  if (::close(fd.release()) != 0) return fail(std::error_code(errno, std::generic_category()));
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(std::error_code(errno, std::generic_category()));
  syncFolder(folder);
  // Run last, so the new journal counts among those kept and a failed write removes no old one.
  prune(folder);
  return path;
}

namespace {
// Without O_CREAT a journal that is gone isn't made anew as a file holding only a mark. Failures
// are dropped, so callers can't tell whether the line was written.
void append(const std::string& path, const json& line, bool flush) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (fd.get() < 0) return;
  (void)writeAll(fd.get(), line.dump() + "\n");
  if (flush) ::fsync(fd.get());
}
}  // namespace

void markJournalComplete(const std::string& path) {
  append(path, json{{"complete", true}}, true);
}

// Not flushed: should the mark be lost in a crash, undo finds the note unchanged by the plan
// and reports it, which is safe.
void markJournalSkipped(const std::string& path, std::size_t note) {
  append(path, json{{"skipped", note}}, false);
}

// The new name no longer ends in the suffix, so newestJournal() passes it over, while prune()
// still counts it and removes it in time.
void retireJournal(const std::string& path) {
  ::rename(path.c_str(), (path + ".undone").c_str());
  syncFolder(platform::path::parent(path));
}

void discardJournal(const std::string& path) {
  ::unlink(path.c_str());
  syncFolder(platform::path::parent(path));
}

std::optional<std::string> newestJournal(const std::string& folder) {
  auto names = journalsIn(folder, false);
  if (names.empty()) return std::nullopt;
  return platform::path::appending(folder, names.back());
}

std::optional<RenameJournalSummary> readJournalSummary(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // With exceptions turned off, a damaged line gives a discarded value to test for instead of a
  // throw.
  json header = json::parse(line, nullptr, false);
  if (header.is_discarded() || !header.is_object() || header.value("version", 0) != kVersion) return std::nullopt;
  RenameJournalSummary summary;
  summary.path = path;
  std::string kind = header.value("kind", "");
  if (kind == "rename") {
    summary.kind = RenamePlan::Kind::rename;
  } else if (kind == "move") {
    summary.kind = RenamePlan::Kind::move;
  } else if (kind == "renameHeading") {
    summary.kind = RenamePlan::Kind::renameHeading;
  } else {
    return std::nullopt;
  }
  for (auto [field, key] :
       {std::pair{&summary.root, "root"}, {&summary.item, "item"}, {&summary.destination, "destination"}}) {
    if (!header.contains(key) || !header[key].is_string()) return std::nullopt;
    *field = header[key].get<std::string>();
  }
  if (header.contains("notes") && header["notes"].is_number_unsigned())
    summary.notes = header["notes"].get<std::size_t>();
  // The completion mark comes after the notes, so the whole file is read. Lines that don't parse
  // are passed over here; forEachJournalNote() is the one that reports them.
  while (std::getline(in, line)) {
    json value = json::parse(line, nullptr, false);
    if (!value.is_discarded() && value.is_object() && value.value("complete", false)) summary.complete = true;
  }
  return summary;
}

bool forEachJournalNote(const std::string& path, const std::function<void(const JournalNote&)>& visit) {
  // The marks of skipped notes follow the notes: a first pass reads only them.
  std::set<std::size_t> skipped;
  {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      // Matches the compact form dump() gives the mark, such as {"skipped":3}, and spares parsing
      // every note line in this pass.
      if (!line.starts_with("{\"skipped\"")) continue;
      json value = json::parse(line, nullptr, false);
      if (!value.is_discarded() && value.is_object() && value["skipped"].is_number_unsigned())
        skipped.insert(value["skipped"].get<std::size_t>());
    }
  }
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return false;
  // Counts note lines only, as the marks are passed over before it advances. writeJournal() writes
  // one line per note in plan order, so it equals the number given to markJournalSkipped().
  std::size_t index = 0;
  while (std::getline(in, line)) {
    json value = json::parse(line, nullptr, false);
    // Notes before the damaged line have already been visited by now, so a caller that must act on
    // all or none has to collect them or make a first run.
    if (value.is_discarded() || !value.is_object()) return false;
    if (value.contains("complete") || value.contains("skipped")) continue;
    JournalNote note;
    note.skipped = skipped.contains(index++);
    for (auto [field, key] : {std::pair{&note.note, "note"},
                              {&note.noteAfter, "noteAfter"},
                              {&note.textFile, "textFile"},
                              {&note.textFileAfter, "textFileAfter"}}) {
      if (!value.contains(key) || !value[key].is_string()) return false;
      *field = value[key].get<std::string>();
    }
    if (!value.contains("size") || !value["size"].is_number_unsigned() || !value.contains("hash") ||
        !value["hash"].is_string() || !value.contains("edits") || !value["edits"].is_array())
      return false;
    note.size = value["size"].get<std::uint64_t>();
    const std::string hash = value["hash"].get<std::string>();
    // Fails when the text doesn't start with a hex digit or the number exceeds 64 bits.
    if (std::from_chars(hash.data(), hash.data() + hash.size(), note.hash, 16).ec != std::errc()) return false;
    for (const json& item : value["edits"]) {
      // A parsed number counts as unsigned when it has no minus sign, so a negative position is
      // refused.
      if (!item.is_object() || !item.contains("at") || !item["at"].is_number_unsigned() || !item.contains("new") ||
          !item.contains("old"))
        return false;
      JournalEdit edit;
      edit.begin = item["at"].get<std::uint64_t>();
      auto newText = bytesFrom(item["new"]);
      auto oldText = bytesFrom(item["old"]);
      if (!newText || !oldText) return false;
      edit.newText = std::move(*newText);
      edit.oldText = std::move(*oldText);
      edit.isWikiLink = item.value("wiki", false);
      edit.isHeading = item.value("heading", false);
      if (item.contains("anchorOf")) {
        auto target = bytesFrom(item["anchorOf"]);
        if (!target) return false;
        edit.isAnchor = true;
        edit.linkTarget = std::move(*target);
      }
      note.edits.push_back(std::move(edit));
    }
    // Reached only once the whole line has passed its checks. The note lives for this turn of the
    // loop, so a visitor must copy what it wants to keep.
    visit(note);
  }
  return true;
}

}  // namespace orvane::internal
