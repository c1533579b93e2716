#pragma once
// Saved web locations dropped into a note: a freedesktop link entry (".desktop" with
// Type=Link and URL=), an internet shortcut (".url", [InternetShortcut] URL=) and a ".webloc"
// property list (a dictionary whose "URL" is the address). Each is read with its own parser;
// the bytes come from anywhere, so they are read under a size cap and every shape that is not
// the expected one is an error, never a guess.
//
// Pure functions; any thread (the type registry is thread-safe).

#include <expected>
#include <string>
#include <string_view>

namespace orvane {

struct SavedWebLocationError {
  std::string reason;
  bool operator==(const SavedWebLocationError&) const = default;
  std::string describe() const { return reason; }
};

// Larger files are not web locations (a real one is a few hundred bytes).
inline constexpr std::size_t kMaxSavedWebLocationBytes = 64 * 1024;

// Declares the ".webloc" type, which the MIME database does not know, so that typing a file
// by its extension finds it. Idempotent; called by isSavedWebLocationType too.
void declareSavedWebLocationType();

// Whether files of the content type `type` are saved web locations.
bool isSavedWebLocationType(std::string_view type);

// The address the file at `path` holds, by the format its content type names.
[[nodiscard]] std::expected<std::string, SavedWebLocationError> readSavedWebLocation(const std::string& path,
                                                                                     std::string_view type);

// Whether a note may link to `address`: a web, FTP or mail address without control
// characters. Anything else (javascript:, file:, data:, unknown schemes) is inserted as text.
bool isNavigableAddress(std::string_view address);

// `text` as Markdown that reads back as exactly that text: every ASCII punctuation character
// escaped, line breaks and other control characters turned into spaces.
std::string markdownPlainText(std::string_view text);

}  // namespace orvane
