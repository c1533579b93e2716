#pragma once
// The commands `orvane` answers without loading the core: previewers and editor plugins start
// it once per file or keystroke, and loading the core's libraries (GIO, SQLite, ICU's
// collation, zip, crypto) costs several times the work itself.

#include <optional>

namespace orvane::cli {

// The exit status when the quick path answered the command; nullopt when the full command line
// must (another command, --help, an unusual argument, any failure: the full command line
// words every error), having printed nothing.
std::optional<int> runQuickPath(int argc, char** argv);

}  // namespace orvane::cli
