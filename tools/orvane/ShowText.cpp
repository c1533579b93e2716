/*
 * Renders a note and delivers it by one of two routes. In JSON mode the result is left with the
 * session, which prints it when the command finishes; in text mode it goes straight to stdout.
 */
#include "tools/orvane/ShowText.h"

#include <cstdio>

namespace orvane::cli {
namespace {

std::string_view rawValue(scribe::ColorMode mode) {
  switch (mode) {
    case scribe::ColorMode::none:
      return "none";
    case scribe::ColorMode::palette256:
      return "256";
    case scribe::ColorMode::trueColor:
      return "24bit";
  }
  return "none";
}

Json nameOrNull(std::optional<std::string_view> name) {
  return name ? Json(std::string(*name)) : Json(nullptr);
}

}  // namespace

int answerShow(const std::string& path, std::string text, const scribe::StyleSheet& sheet,
               const scribe::ShowOptions& options, std::optional<std::string_view> appearance,
               std::optional<std::string_view> theme, Session& session) {
  auto shown = scribe::showMarkdown(std::move(text), sheet, options);
  // Nothing has been written at this point, so a caller can still drop the session and answer
  // another way.
  if (!shown) return session.fail(ErrorCode::notANote, path + ": too large to show", path);
  if (session.json) {
    session.answer(Json{{"note", path},
                        {"width", options.terminal.width},
                        {"color", rawValue(options.terminal.color)},
                        {"appearance", nameOrNull(appearance)},
                        {"theme", nameOrNull(theme)},
                        {"text", std::move(*shown)}});
    return kExitOK;
  }
  // Written by length, so a zero byte in the note doesn't cut it short, and no newline is added.
  std::fwrite(shown->data(), 1, shown->size(), stdout);
  std::fflush(stdout);
  return kExitOK;
}

}  // namespace orvane::cli
