#include "OrvaneCore/access/ApplicationSupport.h"

#include "Platform/Xdg.h"

namespace orvane {

CanonicalFileURL applicationSupportFolder() {
  std::string folder = platform::xdg::applicationFolder(platform::xdg::dataHome());
  if (auto url = CanonicalFileURL::fromFilePath(folder)) return *url;
  // The XDG rules only ever give absolute paths; keep a usable answer regardless.
  return CanonicalFileURL::fromNormalizedPath("/tmp", true);
}

}  // namespace orvane
