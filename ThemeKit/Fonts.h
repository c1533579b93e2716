#pragma once
// The font names themes use ("MossSansUI-Regular", "RobotoMono-Regular", …) are not fonts a
// Linux machine has: the data folder's fonts.conf maps each to an open font packaged by the
// distribution. Loading that file into the process's fontconfig configuration makes every
// renderer of the process (Pango, Cairo) pick the same fonts on every machine.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace themekit {

// Adds the rules of a fontconfig file to the process's current configuration. Call once at
// start-up, before the first text is laid out (a relative path is taken from the working
// folder). Fails with a reason when fontconfig cannot read or parse the file. Any thread.
[[nodiscard]] std::expected<void, std::string> loadFontAliases(const std::string& fontsConfPath);

// The file of the font fontconfig picks for a family name at regular weight, as a renderer
// would get it; none when fontconfig finds no font at all.
[[nodiscard]] std::optional<std::string> matchedFontFile(std::string_view family);

}  // namespace themekit
