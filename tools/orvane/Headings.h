#pragma once
// `orvane headings`: the note's headings, printed as text or answered as JSON. Shared by the
// full command line and the quick path that runs without loading the core.

#include <string>

#include "tools/orvane/Output.h"

namespace orvane::cli {

// Lists the headings of `text`, the note at `path`; answers the exit status.
int answerHeadings(const std::string& path, std::string text, Session& session);

}  // namespace orvane::cli
