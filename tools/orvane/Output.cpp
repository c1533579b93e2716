/*
 * Collects what one command reports and turns it into output and an exit status. A command hands
 * its JSON fields and any failure to the session, and the closing call decides what still has to
 * be printed: the error merged with the fields, a plain line on stderr, the fields alone, or
 * nothing. That call belongs last, since it reads the state the earlier calls left.
 */
#include "tools/orvane/Output.h"

#include <cstdio>
#include <ctime>
#include <iostream>

#include <fmt/format.h>

namespace orvane::cli {

std::string_view rawValue(ErrorCode code) {
  switch (code) {
    case ErrorCode::usage:
      return "usage";
    case ErrorCode::notFound:
      return "notFound";
    case ErrorCode::notAFolder:
      return "notAFolder";
    case ErrorCode::notANote:
      return "notANote";
    case ErrorCode::invalidName:
      return "invalidName";
    case ErrorCode::fileSystem:
      return "fileSystem";
    case ErrorCode::outsideWorkspace:
      return "outsideWorkspace";
    case ErrorCode::refused:
      return "refused";
    case ErrorCode::noMatch:
      return "noMatch";
    case ErrorCode::linksBroken:
      return "linksBroken";
    case ErrorCode::notStored:
      return "notStored";
    case ErrorCode::badArchive:
      return "badArchive";
    case ErrorCode::badTheme:
      return "badTheme";
  }
  return "refused";
}

int Session::fail(Failure failure, bool shown) {
  // Copied before the move below empties the argument, so a later failure still answers its own
  // status though it isn't recorded.
  int status = failure.status;
  // The first failure is the command's; later ones are already among its fields.
  if (!failure_) {
    failure_ = std::move(failure);
    shown_ = shown;
  }
  return status;
}

Json errorDocument(const Failure& failure, const Json& fields) {
  Json document{{"error",
                 {{"code", rawValue(failure.code)},
                  {"message", failure.message},
                  {"path", failure.path ? Json(*failure.path) : Json(nullptr)}}}};
  // The keys keep insertion order, so "error" comes first; a field of that name is skipped so it
  // can't overwrite the failure.
  for (const auto& [key, value] : fields.items()) {
    if (key != "error") document[key] = value;
  }
  return document;
}

int Session::finish(int status) {
  if (status != kExitOK && !failure_) {
    // Every non-zero status carries its reason; a command that forgot one is a bug worth seeing.
    failure_ = Failure{ErrorCode::refused, "failed", std::nullopt, status};
  }
  if (failure_) {
    if (json) {
      // A stream's lines are compact, and the line that failed may carry the error already.
      if (!(streamed_ && shown_)) printJson(errorDocument(*failure_, document_), !streamed_);
    } else if (!shown_) {
      std::cerr << "orvane: " << failure_->message << '\n';
    }
    // A recorded failure outweighs a success status: finish(0) after a failure of status 1 answers
    // 1, while finish(2) stays 2.
    return status == kExitOK ? failure_->status : status;
  }
  if (json && !streamed_) printJson(document_);
  return status;
}

void printJson(const Json& document, bool pretty) {
  std::cout << document.dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace) << '\n';
  std::cout.flush();
}

std::string isoDate(std::chrono::system_clock::time_point time) {
  auto sinceEpoch = time.time_since_epoch();
  // Rounding down rather than toward zero keeps the milliseconds within 0 to 999 before 1970 too:
  // -0.25 s becomes second -1 plus 750 ms, giving 23:59:59.750.
  auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
  std::time_t t = static_cast<std::time_t>(seconds.count());
  std::tm utc{};
  gmtime_r(&t, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &utc);
  return fmt::format("{}.{:03}Z", buffer, millis);
}

}  // namespace orvane::cli
