/*
 * Translates between a link destination in a note and a local file path, in both directions.
 * Reading a destination yields the path, the query or fragment after it, and the style it was
 * written in: relative, absolute or file URL, with "./" or not, with escapes or not. A new
 * reference for a moved file is then built from the new path, that style and that suffix, so the
 * link keeps its look. Writing it into Markdown is a separate last step, left to Fennel.
 */
#include "OrvaneCore/links/LinkDestinations.h"

#include <cctype>
#include <vector>

#include "Fennel/Snippets.h"
#include "Platform/PathOps.h"

namespace orvane {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Both digits must exist: in "100%" or "%4" at the end of the text the "%" is an ordinary
// character.
bool isEscapeAt(std::string_view text, std::size_t i) {
  return text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0;
}

// %XX escapes decoded; a "%" that starts none stays, as a lenient reader keeps it.
std::string leniently(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isEscapeAt(text, i)) {
      // Decodes byte by byte, so "%C3%A9" becomes the two UTF-8 bytes of one letter.
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The scheme of a URL reference ("file", "https"), when it has one: letters, digits, "+",
// "." and "-" after a letter, then ":", before any "/", "?" or "#". A single letter is a
// drive name in the wild, not a scheme we could follow; it names no local file either.
std::optional<std::string_view> schemeOf(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return text.substr(0, i);
    // A "/", "?" or "#" before any colon ends the search here, so "a/b:c" has no scheme and is
    // read as a path.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '.' && c != '-') return std::nullopt;
  }
  return std::nullopt;
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for negative values, which bytes beyond ASCII can
    // have as plain char.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

void appendEscaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

}  // namespace

std::optional<LocalDestination> localDestination(std::string_view destination, std::string_view written,
                                                 std::string_view folder) {
  // A bare fragment or query points within the current note and names no file.
  if (destination.empty() || destination.front() == '#' || destination.front() == '?') return std::nullopt;
  LocalDestination result;
  std::string_view rest = destination;
  if (auto scheme = schemeOf(destination)) {
    if (!equalsIgnoringASCIICase(*scheme, "file")) return std::nullopt;
    rest.remove_prefix(scheme->size() + 1);
    if (rest.starts_with("//")) {
      rest.remove_prefix(2);
      auto slash = rest.find('/');
      std::string_view host = rest.substr(0, slash);
      if (!host.empty() && !equalsIgnoringASCIICase(host, "localhost")) return std::nullopt;
      if (slash == std::string_view::npos) return std::nullopt;
      rest.remove_prefix(slash);
    }
    // A file URL must hold an absolute path: "file:/a.md" passes, "file:a.md" does not.
    if (!rest.starts_with('/')) return std::nullopt;
    result.style.form = DestinationStyle::Form::fileURL;
  } else {
    result.style.form = rest.starts_with('/') ? DestinationStyle::Form::absolute : DestinationStyle::Form::relative;
    result.style.dotSlash = rest.starts_with("./");
  }
  // Cut before decoding, so an escaped "#" stays part of the name: "a%23b.md#Top" gives the path
  // "a#b.md" and the suffix "#Top".
  auto cut = rest.find_first_of("?#");
  std::string_view pathPart = rest.substr(0, cut);
  if (cut != std::string_view::npos) result.suffix = std::string(rest.substr(cut));
  std::string decoded = leniently(pathPart);
  // A NUL, which "%00" decodes to, cannot be part of a file path.
  if (decoded.empty() || decoded.find('\0') != std::string::npos) return std::nullopt;
  if (result.style.form == DestinationStyle::Form::relative) {
    result.path = platform::path::fullStandardized(std::string(folder) + "/" + decoded);
  } else {
    result.path = platform::path::fullStandardized(decoded);
  }
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (!isEscapeAt(written, i)) continue;
    result.style.percentEscapes = true;
    // A first digit of 8 or more means a byte of 0x80 or above: "%C3" sets the flag, "%20" does
    // not.
    if (hexValue(written[i + 1]) >= 8) result.style.escapesNonASCII = true;
  }
  return result;
}

std::string relativePath(std::string_view path, std::string_view folder) {
  auto to = platform::path::components(path);
  auto from = platform::path::components(folder);
  std::size_t common = 0;
  while (common < to.size() && common < from.size() && to[common] == from[common]) ++common;
  std::string out;
  // One ".." for each folder component beyond the common part. From "/ws/b/c" to "/ws/a/x.md" the
  // common part ends at "ws", two steps up give "../..", and the result is "../../a/x.md".
  for (std::size_t i = common; i < from.size(); ++i) out += out.empty() ? ".." : "/..";
  for (std::size_t i = common; i < to.size(); ++i) {
    if (!out.empty()) out += '/';
    out += to[i];
  }
  // Path and folder are the same, and an empty reference would not name the folder.
  return out.empty() ? "." : out;
}

std::string destinationReference(std::string_view path, std::string_view folder, const DestinationStyle& style,
                                 std::string_view suffix) {
  std::string plain;
  switch (style.form) {
    case DestinationStyle::Form::relative:
      plain = relativePath(path, folder);
      // The "./" is kept unless the path now climbs out of the folder or is the folder itself.
      if (style.dotSlash && !plain.starts_with("..") && plain != ".") plain = "./" + plain;
      break;
    case DestinationStyle::Form::absolute:
    case DestinationStyle::Form::fileURL:
      plain = std::string(path);
      break;
  }
  // Whatever a reader would take for an escape, a query or a fragment is escaped; so is
  // everything beyond ASCII when the note escapes it.
  std::string out = style.form == DestinationStyle::Form::fileURL ? "file://" : "";
  for (char ch : plain) {
    auto c = static_cast<unsigned char>(ch);
    // Escaping "%" keeps a name such as "a%20b.md" from being decoded later: it becomes
    // "a%2520b.md". Spaces pass through here unchanged.
    if (ch == '%' || ch == '#' || ch == '?' || (c >= 0x80 && style.escapesNonASCII)) {
      appendEscaped(out, c);
    } else {
      out.push_back(ch);
    }
  }
  // The suffix was cut from the destination undecoded, so it goes back as it was; escaping it
  // would turn its "#" or "?" into part of the name.
  out += suffix;
  return out;
}

// Expects a reference whose "%", "#" and "?" in the path are already escaped, and passes on
// whether the original destination used percent escapes.
std::string writtenDestination(std::string_view reference, bool pointy, const DestinationStyle& style) {
  return fennel::linkDestination(reference, pointy, style.percentEscapes);
}

}  // namespace orvane
