#pragma once
// Where a Markdown link of a note leads on disk, and how a new path is written back in the
// link's own form. A destination is a URL reference read against the note's folder:
// "Other.md", "../Projects/My%20plan.md#Goals", "/home/me/Notes/x.md",
// "file:///home/me/Notes/x.md". Web addresses, mail addresses and fragment-only
// destinations ("#Intro") lead to no file.
//
// Pure text functions, any thread; nothing here touches the disk.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// How a destination is written, so a rewritten one reads the same way.
struct DestinationStyle {
  enum class Form : std::uint8_t { relative, absolute, fileURL };
  Form form = Form::relative;
  bool dotSlash = false;         // relative, written "./…"
  bool percentEscapes = false;   // the destination as written has %XX escapes
  bool escapesNonASCII = false;  // …and escapes characters beyond ASCII
  bool operator==(const DestinationStyle&) const = default;
};

struct LocalDestination {
  std::string path;  // absolute, standardized, percent-decoded
  DestinationStyle style;
  std::string suffix;  // "?query#fragment" as the reader sees it; empty when none
};

// `destination` as a reader sees it (escapes resolved, no angle brackets); `written` as the
// note writes it (for its escaping style); `folder` the absolute folder relative
// destinations start from: the note's folder, or a TextBundle's own folder. Malformed
// percent escapes are kept as written.
[[nodiscard]] std::optional<LocalDestination> localDestination(std::string_view destination, std::string_view written,
                                                               std::string_view folder);

// The URL reference (before Markdown escaping) that leads from `folder` to `path` in
// `style`, with `suffix` appended. Relative paths climb with "..".
std::string destinationReference(std::string_view path, std::string_view folder, const DestinationStyle& style,
                                 std::string_view suffix);

// The destination as the note must write it: the reference in Markdown form, bare or in
// angle brackets as `pointy` says (or as it must be), with the note's percent escaping.
std::string writtenDestination(std::string_view reference, bool pointy, const DestinationStyle& style);

// `path` relative to the folder `folder` (both absolute and standardized), with ".." steps.
std::string relativePath(std::string_view path, std::string_view folder);

}  // namespace orvane
