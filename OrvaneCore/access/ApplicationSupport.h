#pragma once

#include "OrvaneCore/foundations/CanonicalFileURL.h"

namespace orvane {

// The folder that holds the application's own stores ("bookmarks.plist",
// "EntrySettings.sqlite"): the XDG data folder plus the process's application identifier.
// Each program identity has its own. Not created here.
CanonicalFileURL applicationSupportFolder();

}  // namespace orvane
