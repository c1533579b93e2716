#pragma once
// `orvane show`'s output: the note as shown, printed as it is or answered as JSON. Shared by
// the full command line and the quick path, which shows notes without colour (no theme to read).

#include <optional>
#include <string>
#include <string_view>

#include "Scribe/TerminalShow.h"
#include "tools/orvane/Output.h"

namespace orvane::cli {

// Shows `text`, the note at `path`, styled by `sheet`; `appearance` and `theme` name what the
// sheet came from (none without colour). Answers the exit status.
int answerShow(const std::string& path, std::string text, const scribe::StyleSheet& sheet,
               const scribe::ShowOptions& options, std::optional<std::string_view> appearance,
               std::optional<std::string_view> theme, Session& session);

}  // namespace orvane::cli
