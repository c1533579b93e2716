#pragma once
// Output conventions of the command-line tool. With --json every invocation prints exactly
// one JSON document on stdout (a stream prints one per line); a failure's document holds
// {"error": {"code", "message", "path"}} beside whatever the command could still report.
// In text mode a failure is one "orvane: …" line on stderr. Exit statuses: 0 success, 1 the
// command ran and failed (or found nothing it had to find), 2 a usage error.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvane::cli {

using Json = nlohmann::ordered_json;

inline constexpr int kExitOK = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The "code" of a JSON error; the README lists them.
enum class ErrorCode {
  usage,             // the command line is wrong (exit 2)
  notFound,          // a named file or folder does not exist
  notAFolder,        // a folder was expected
  notANote,          // a note (or package) was expected, or it cannot be read as one
  invalidName,       // a name the file operations refuse
  fileSystem,        // the operating system refused an operation
  outsideWorkspace,  // an item or folder outside the workspace
  refused,           // the command will not do this (replace an item, grant "/" without --force, …)
  noMatch,           // nothing matches: a link, a query, a grant
  linksBroken,       // `links --check` found dead or ambiguous links
  notStored,         // an asset could not be placed
  badArchive,        // an archive is refused or is no package
  badTheme,          // a shipped theme cannot be read
};
std::string_view rawValue(ErrorCode code);

struct Failure {
  ErrorCode code = ErrorCode::refused;
  std::string message;
  std::optional<std::string> path;  // the item the failure is about, absolute
  int status = kExitFailure;
};

// What one command answers. Commands print their text output themselves; in JSON mode they
// hand their document here, and `finish` prints it (or the failure) once.
class Session {
 public:
  bool json = false;

  // The command's JSON document (JSON mode). A failure adds "error" beside its fields.
  void answer(Json document) { document_ = std::move(document); }
  // Records the failure; answers its status. `shown`: the text lines are printed already
  // (for a stream in JSON mode: the line that carries the error).
  int fail(Failure failure, bool shown = false);
  int fail(ErrorCode code, std::string message, std::optional<std::string> path = std::nullopt) {
    return fail(Failure{code, std::move(message), std::move(path)});
  }
  int usage(std::string message) { return fail(Failure{ErrorCode::usage, std::move(message), {}, kExitUsage}); }
  // The command prints its own documents (a stream), one compact line each: nothing is
  // printed on success, and a failure is one line.
  void streamed() { streamed_ = true; }
  // Prints what the command answered; answers the exit status.
  int finish(int status);

 private:
  Json document_ = Json::object();
  std::optional<Failure> failure_;
  bool shown_ = false;
  bool streamed_ = false;
};

// The JSON error document of a failure, with `fields` beside it.
Json errorDocument(const Failure& failure, const Json& fields = Json::object());

// Writes one JSON document and a newline; text that is not UTF-8 is replaced, never fatal.
void printJson(const Json& document, bool pretty = true);

// RFC 3339 in UTC with milliseconds, e.g. "2026-12-16T07:29:19.123Z".
std::string isoDate(std::chrono::system_clock::time_point time);

}  // namespace orvane::cli
