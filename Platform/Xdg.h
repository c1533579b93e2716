#pragma once
// The user's well-known folders under the XDG Base Directory and user-dirs rules.
// Relative values in the environment are ignored, as the rules require.

#include <string>

namespace orvane::platform::xdg {

std::string home();
std::string configHome();  // $XDG_CONFIG_HOME or ~/.config
std::string dataHome();    // $XDG_DATA_HOME or ~/.local/share
std::string stateHome();   // $XDG_STATE_HOME or ~/.local/state
// XDG_DOCUMENTS_DIR from the environment or from user-dirs.dirs; the home folder otherwise.
std::string documentsDir();

// The application's own folder inside one of the above: <base>/<application identifier>.
std::string applicationFolder(const std::string& base);

}  // namespace orvane::platform::xdg
