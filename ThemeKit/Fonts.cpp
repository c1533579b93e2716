#include "ThemeKit/Fonts.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace themekit {

std::expected<void, std::string> loadFontAliases(const std::string& path) {
  // fontconfig takes a relative name from its own configuration folder, not the working one.
  std::string fontsConfPath = path;
  if (!path.empty() && path.front() != '/') {
    if (char* cwd = ::getcwd(nullptr, 0)) {
      fontsConfPath = std::string(cwd) + "/" + path;
      std::free(cwd);
    }
  }
  // fontconfig reports a missing file as success when asked not to complain, and prints the
  // parse errors itself; the file is checked here so the caller gets a reason either way.
  struct stat st {};
  if (::stat(fontsConfPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return std::unexpected("no font alias file at " + fontsConfPath);
  }
  FcConfig* config = FcConfigGetCurrent();
  if (!config) return std::unexpected(std::string("fontconfig has no configuration"));
  if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(fontsConfPath.c_str()), FcTrue)) {
    return std::unexpected("fontconfig could not read " + fontsConfPath);
  }
  return {};
}

std::optional<std::string> matchedFontFile(std::string_view family) {
  FcPattern* pattern = FcPatternCreate();
  std::string name(family);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::optional<std::string> file;
  FcChar8* path = nullptr;
  if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
    file = reinterpret_cast<const char*>(path);
  }
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return file;
}

}  // namespace themekit
