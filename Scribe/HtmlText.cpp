/*
 * Holds the text-level decisions behind an exported note: what is escaped, which addresses and raw
 * tags are let through, and how identifiers, character references and Base64 are written. Most
 * functions depend on their arguments alone and either append to a string the caller owns or
 * return a new value. CharacterReferences is different: it keeps decoded text between calls. The
 * checks on addresses and tags work by permitted lists, so whatever is not recognised is refused.
 */
#include "Scribe/HtmlText.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "Fennel/AST.h"

namespace scribe {
namespace {

// U+FFFD, the replacement character, in UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at `text[i]`, or 0 (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF).
std::size_t sequenceLength(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  // The first byte fixes the length. C0 and C1 could only begin overlong forms and F5 upwards
  // would exceed U+10FFFF, so they give 0, as does a continuation byte standing alone.
  std::size_t length = c < 0x80                 ? 1
                       : c >= 0xC2 && c <= 0xDF ? 2
                       : c >= 0xE0 && c <= 0xEF ? 3
                       : c >= 0xF0 && c <= 0xF4 ? 4
                                                : 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  if (length == 3) {
    unsigned char next = byte(i + 1);
    // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would be a
    // surrogate, as in ED A0 80 for U+D800.
    if ((c == 0xE0 && next < 0xA0) || (c == 0xED && next > 0x9F)) return 0;
  } else if (length == 4) {
    unsigned char next = byte(i + 1);
    // F0 followed by less than 90 is overlong, and F4 followed by more than 8F lies above
    // U+10FFFF.
    if ((c == 0xF0 && next < 0x90) || (c == 0xF4 && next > 0x8F)) return 0;
  }
  return length;
}

std::string_view trimmed(std::string_view text) {
  // Compares unsigned values, so the space and all control characters below it go while the bytes
  // of non-ASCII text stay.
  auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
  while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
  return text;
}

char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

}  // namespace

namespace {

// Text a reader may see: control characters and invalid UTF-8 as U+FFFD; with `markup`, the
// five characters HTML gives meaning escaped too.
void appendSafely(std::string& out, std::string_view text, bool markup) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      std::size_t length = sequenceLength(text, i);
      // C1 controls (U+0080–U+009F) are C2 80 – C2 9F.
      bool control = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
      if (length == 0 || control) {
        out += kReplacement;
      } else {
        out.append(text.substr(i, length));
      }
      // An invalid byte is skipped alone, so the scan picks up again at the very next byte and a
      // valid character after it is not lost.
      i += std::max<std::size_t>(length, 1);
      continue;
    }
    // The index moves on before the switch, because its cases continue the outer loop directly.
    ++i;
    if (markup) {
      switch (c) {
        case '&':
          out += "&amp;";
          continue;
        case '<':
          out += "&lt;";
          continue;
        case '>':
          out += "&gt;";
          continue;
        case '"':
          out += "&quot;";
          continue;
        case '\'':
          out += "&#39;";
          continue;
        default:
          break;
      }
    }
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
      out += kReplacement;
    } else {
      out += static_cast<char>(c);
    }
  }
}

}  // namespace

void appendHtmlEscaped(std::string& out, std::string_view text) {
  appendSafely(out, text, true);
}

void appendDisplayText(std::string& out, std::string_view text) {
  // Leaves markup characters as they are, so the result must still be escaped before it goes into
  // HTML.
  appendSafely(out, text, false);
}

// Returns the trimmed address, or none if a browser should not follow it. The result is not
// escaped for HTML; that is left to the caller.
std::optional<std::string> navigableHref(std::string_view destination) {
  std::string cleaned;
  cleaned.reserve(destination.size());
  for (char c : trimmed(destination)) {
    // Browsers drop tabs and line breaks inside an address, so they must go before the scheme is
    // read: "java", a tab, then "script:x" would otherwise pass as something else.
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  if (cleaned.empty()) return std::nullopt;
  // A scheme is a letter, then letters, digits, "+", "-" or ".", then ":"; a reference
  // whose first ":" comes after a "/", "?" or "#" (or that has none) has no scheme.
  std::size_t colon = cleaned.find(':');
  std::size_t firstDelimiter = cleaned.find_first_of("/?#");
  // In "?q=1:2" the question mark at 0 comes before the colon at 4, so the colon belongs to the
  // query and there is no scheme.
  if (colon == std::string::npos || (firstDelimiter != std::string::npos && firstDelimiter < colon)) return cleaned;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = cleaned[i];
    bool valid = std::isalpha(static_cast<unsigned char>(c)) ||
                 (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
    // Not a scheme at all ("./a:b", "a b:c"): a browser reads it as a path too.
    if (!valid) return cleaned;
    scheme += lower(c);
  }
  if (scheme.empty()) return cleaned;  // ":x" is a path
  static constexpr std::array<std::string_view, 4> kNavigable{"http", "https", "mailto", "file"};
  // An unknown scheme is refused, not just a known bad one. This includes drive letters, as "C:/a"
  // reads as the scheme "c".
  if (std::find(kNavigable.begin(), kNavigable.end(), scheme) == kNavigable.end()) return std::nullopt;
  return cleaned;
}

std::optional<AllowedTag> allowedInlineTag(std::string_view raw) {
  if (raw.size() < 3 || raw.front() != '<' || raw.back() != '>') return std::nullopt;
  std::string_view inner = raw.substr(1, raw.size() - 2);
  AllowedTag tag;
  if (!inner.empty() && inner.front() == '/') {
    tag.closing = true;
    inner.remove_prefix(1);
  }
  bool selfClosing = false;
  if (!tag.closing && !inner.empty() && inner.back() == '/') {
    selfClosing = true;
    // Spaces are dropped only in front of a closing slash, so "br /" is accepted while "kbd"
    // followed by a space fails in the loop below.
    inner.remove_suffix(1);
    while (!inner.empty() && inner.back() == ' ') inner.remove_suffix(1);
  }
  for (char c : inner) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return std::nullopt;  // attributes, spaces
    tag.name += lower(c);
  }
  static constexpr std::array<std::string_view, 10> kAllowed{"kbd", "sub", "sup", "mark",  "ins",
                                                             "del", "s",   "u",   "small", "br"};
  if (std::find(kAllowed.begin(), kAllowed.end(), tag.name) == kAllowed.end()) return std::nullopt;
  // HTML ignores the slash on an element that has content, so a self-closed sub would really open
  // one and leave it open.
  if (selfClosing && !tag.isVoid()) return std::nullopt;
  if (tag.closing && tag.isVoid()) return std::nullopt;
  return tag;
}

std::string headingSlug(std::string_view text) {
  std::string slug;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      slug += lower(c);
    } else if (u >= 0x80) {
      slug += c;
    } else if ((c == ' ' || c == '-' || c == '\t') && !slug.empty() && slug.back() != '-') {
      slug += '-';
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  // Gives headings made only of punctuation something to link to. Equal headings give equal slugs,
  // so keeping them distinct is up to the caller.
  if (slug.empty()) return "section";
  return slug;
}

std::string identifierFor(std::string_view label) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (char c : label) {
    auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '_') {
      id += c;
    } else {
      // The dot is itself escaped, as ".2e", so two different labels cannot end up with the same
      // identifier.
      id += '.';
      id += kHex[u >> 4];
      id += kHex[u & 0xF];
    }
  }
  return id;
}

// Takes a reference with its "&" and ";" and returns a view into this object's own storage. The
// text of a numeric reference is overwritten by the next numeric one, so use or copy it before
// calling again.
std::string_view CharacterReferences::decoded(std::string_view written) {
  if (written.size() > 3 && written[1] == '#') {
    bool hex = written[2] == 'x' || written[2] == 'X';
    std::uint32_t value = 0;
    // Cuts out the digits alone: "&#x41;" leaves "41" and "&#169;" leaves "169".
    for (char c : written.substr(hex ? 3 : 2, written.size() - (hex ? 4 : 3))) {
      auto u = static_cast<unsigned char>(c);
      int digit = std::isdigit(u) ? c - '0' : hex && std::isxdigit(u) ? std::tolower(u) - 'a' + 10 : -1;
      // The range is tested before each multiplication, so a long row of digits stops here instead
      // of wrapping round to a valid value.
      if (digit < 0 || value > 0x10FFFF) return kReplacement;
      value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kReplacement;
    numeric_.clear();
    // Encodes the code point as UTF-8 in one to four bytes: 169 (A9) takes two, C2 A9.
    if (value < 0x80) {
      numeric_ += static_cast<char>(value);
    } else if (value < 0x800) {
      numeric_ += static_cast<char>(0xC0 | (value >> 6));
      numeric_ += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
      numeric_ += static_cast<char>(0xE0 | (value >> 12));
      numeric_ += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      numeric_ += static_cast<char>(0x80 | (value & 0x3F));
    } else {
      numeric_ += static_cast<char>(0xF0 | (value >> 18));
      numeric_ += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
      numeric_ += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
      numeric_ += static_cast<char>(0x80 | (value & 0x3F));
    }
    return numeric_;
  }
  auto [it, inserted] = named_.try_emplace(std::string(written));
  if (inserted) {
    // Named references are decoded by parsing them as a tiny note of their own, which leaves the
    // table of names to the parser. The result is kept per spelling, so each one is parsed once;
    // if parsing fails, the text stands as written.
    auto alone = fennel::AST::fromMarkdown(std::string(written));
    it->second = alone ? alone->humanizedText({0, static_cast<std::uint32_t>(written.size())}) : std::string(written);
  }
  return it->second;
}

std::size_t blankLinesBetween(std::string_view text, std::uint32_t end, std::uint32_t begin) {
  if (end >= begin || begin > text.size()) return 0;
  auto lineEnds = static_cast<std::size_t>(std::count(text.begin() + end, text.begin() + begin, '\n'));
  // When the range starts inside a line, its first newline only ends that line: in "a\n\nb" the
  // range from 1 to 3 holds two newlines but one blank line. When it starts just after a newline,
  // each one counts.
  bool endedLine = end > 0 && text[end - 1] == '\n';
  return endedLine ? lineEnds : (lineEnds > 0 ? lineEnds - 1 : 0);
}

ImageReference classifyImageReference(std::string_view destination) {
  // The schemes looked for fit well within 16 bytes, so a long data URI is not searched to its
  // end.
  std::string_view head = destination.substr(0, 16);
  std::size_t colon = head.find(':');
  if (colon == std::string_view::npos) return ImageReference::local;
  std::string scheme;
  for (char c : head.substr(0, colon)) scheme += lower(c);
  if (scheme == "data") return ImageReference::embedded;
  if (scheme == "http" || scheme == "https") return ImageReference::remote;
  return ImageReference::local;
}

std::string linkDestination(const fennel::AST& ast, fennel::NodeIndex index) {
  const fennel::Node& node = ast.node(index);
  if (!node.has(fennel::NodeFlag::reference)) return ast.destination(index);
  // "[b][r]" is looked up by its label r. A short form such as "[r]" has no separate label, so its
  // content serves as one. An undefined reference gives an empty string.
  fennel::SourceRange label = node.details == fennel::Node::kNoDetails || ast.details(index).label.empty()
                                  ? node.content
                                  : ast.details(index).label;
  auto definition = ast.referenceDefinition(ast.source(label));
  return definition ? ast.destination(*definition) : std::string();
}

void appendBase64(std::string& out, std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Packs three bytes into 24 bits and reads them back as four groups of six: "foo" gives
    // "Zm9v".
    std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    // The missing bytes count as zero bits and their places are filled with "=": the single byte
    // "f" gives "Zg==".
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
}

bool isDisplayableImageType(std::string_view mediaType) {
  static constexpr std::array<std::string_view, 8> kTypes{"image/png", "image/jpeg", "image/gif",     "image/webp",
                                                          "image/bmp", "image/avif", "image/svg+xml", "image/x-icon"};
  // The match is exact, so a type in capitals or with parameters is refused.
  return std::find(kTypes.begin(), kTypes.end(), mediaType) != kTypes.end();
}

}  // namespace scribe
