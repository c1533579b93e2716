/*
 * Parses "data:" URIs into a media type, parameters and decoded bytes. parse() splits the text at
 * the first comma, reads the header between semicolons, and sends the payload through base64 or
 * percent decoding. Both paths estimate the decoded size before they copy, so a payload over
 * kMaxDataURIBytes is refused early. Media types and parameter names are stored in lower case, and
 * isImage() and preferredFilenameExtension() compare against them without folding case again.
 */
#include "Fennel/DataURI.h"

#include <array>

#include "Fennel/internal/Utf8.h"

namespace fennel {

namespace {

using internal::asciiLower;
using internal::isAsciiAlnum;
using internal::isAsciiWhitespace;

std::string lowered(std::string_view text) {
  std::string out(text);
  // Goes through unsigned char because char may be signed, and bytes of 0x80 and above would turn
  // negative.
  for (char& c : out) c = static_cast<char>(asciiLower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isAsciiWhitespace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && isAsciiWhitespace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// RFC 2045 token characters.
bool isTokenCharacter(unsigned char c) {
  if (isAsciiAlnum(c)) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '{': case '|': case '}': case '~':
      return true;
    default:
      return false;
  }
}

bool isToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!isTokenCharacter(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes decoded; a "%" that starts none is kept.
template <typename Out>
void percentDecode(std::string_view text, Out& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present: "%41" becomes "A", while the "%" in "100%" or "%4" is copied as
    // it stands. percentDecodedSize() and decodeBase64() use the same test and have to agree with
    // this one.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hexValue(text[i + 1]);
      int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<typename Out::value_type>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(static_cast<typename Out::value_type>(static_cast<unsigned char>(text[i])));
  }
}

constexpr std::array<std::int8_t, 256> makeBase64Table() {
  std::array<std::int8_t, 256> table{};
  // -1 marks a byte that is no symbol. "=" keeps it too, so padding left anywhere but at the end
  // is refused.
  for (auto& value : table) value = -1;
  for (int i = 0; i < 26; ++i) {
    table['A' + i] = static_cast<std::int8_t>(i);
    table['a' + i] = static_cast<std::int8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(52 + i);
  table['+'] = table['-'] = 62;  // "-" and "_": the URL-safe alphabet
  table['/'] = table['_'] = 63;
  return table;
}
constexpr auto kBase64 = makeBase64Table();

// Bytes a percent-decoded payload would take.
std::size_t percentDecodedSize(std::string_view text) {
  std::size_t size = text.size();
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == '%' && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      // An escape takes three characters and yields one byte: "a%20b" has 5 characters and gives
      // 3.
      size -= 2;
      i += 2;
    }
  }
  return size;
}

std::expected<std::vector<std::uint8_t>, DataURIError> decodeBase64(std::string_view payload) {
  // Sized before anything is copied, so a huge payload is refused cheaply: the symbols left
  // once escapes are decoded and white space dropped (padding counted too, hence the slack).
  std::size_t symbolCount = 0;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    auto c = static_cast<unsigned char>(payload[i]);
    if (c == '%' && i + 2 < payload.size() && hexValue(payload[i + 1]) >= 0 && hexValue(payload[i + 2]) >= 0) {
      c = static_cast<unsigned char>(hexValue(payload[i + 1]) * 16 + hexValue(payload[i + 2]));
      i += 2;
    }
    if (!isAsciiWhitespace(c)) ++symbolCount;
  }
  // At most two of the counted symbols can be padding, so taking off two gives a lower bound.
  // Nothing is refused here that the exact check further down would accept.
  if (symbolCount > 2 && (symbolCount - 2) / 4 * 3 > kMaxDataURIBytes) return std::unexpected(DataURIError::tooLarge);
  std::string symbols;
  if (payload.find('%') != std::string_view::npos) {
    percentDecode(payload, symbols);
  } else {
    symbols.assign(payload);
  }
  std::string compact;
  compact.reserve(symbols.size());
  for (char c : symbols) {
    // White space is dropped after the escapes are decoded, so "%0A" between symbols is ignored
    // just like a plain line end.
    if (!isAsciiWhitespace(static_cast<unsigned char>(c))) compact.push_back(c);
  }
  std::size_t padding = 0;
  // Padding is optional and at most two are removed: "QQ" and "QQ==" both decode to "A". In
  // "QQ===" one "=" remains and fails the table lookup.
  while (!compact.empty() && compact.back() == '=' && padding < 2) {
    compact.pop_back();
    ++padding;
  }
  // One symbol left over carries 6 bits, too few for a byte.
  if (compact.size() % 4 == 1) return std::unexpected(DataURIError::invalidBase64);
  if (compact.size() / 4 * 3 > kMaxDataURIBytes) return std::unexpected(DataURIError::tooLarge);
  std::vector<std::uint8_t> out;
  // The extra 2 covers a last group of two or three symbols, which gives one or two bytes.
  out.reserve(compact.size() / 4 * 3 + 2);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : compact) {
    std::int8_t value = kBase64[static_cast<unsigned char>(c)];
    if (value < 0) return std::unexpected(DataURIError::invalidBase64);
    // "QQ" puts 16 and 16 in the buffer, 1040 in 12 bits; shifting right by 4 gives 65, "A", and
    // the 4 bits left are dropped. Older bits that run out at the top have already been written.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  // The earlier check counted only full groups of four, so the one or two bytes of a last short
  // group are checked here.
  if (out.size() > kMaxDataURIBytes) return std::unexpected(DataURIError::tooLarge);
  return out;
}

}  // namespace

std::string_view describe(DataURIError error) {
  switch (error) {
    case DataURIError::notDataURI: return "the text is not a data URI";
    case DataURIError::malformedMediaType: return "the data URI's media type is malformed";
    case DataURIError::invalidBase64: return "the data URI's base64 payload is invalid";
    case DataURIError::tooLarge: return "the data URI's payload is larger than Fennel decodes";
  }
  // Reached only for a value outside the enum; the switch has no default.
  return "unknown data URI error";
}

std::optional<DataURI> DataURI::fromString(std::string_view text) {
  // Same parsing, for callers that don't need the reason for a failure.
  auto parsed = parse(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::expected<DataURI, DataURIError> DataURI::parse(std::string_view text) {
  // Trims the payload's outer end as well, so plain white space at the end of the text isn't part
  // of the data; escaped white space such as "%20" is kept when the payload isn't base64.
  text = trimmed(text);
  if (text.size() < 5 || lowered(text.substr(0, 5)) != "data:") return std::unexpected(DataURIError::notDataURI);
  // The first comma ends the header; later ones belong to the payload.
  std::size_t comma = text.find(',', 5);
  if (comma == std::string_view::npos) return std::unexpected(DataURIError::notDataURI);
  std::string_view header = text.substr(5, comma - 5);
  std::string_view payload = text.substr(comma + 1);

  DataURI uri;
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    std::size_t semicolon = header.find(';', start);
    // Runs at least once, even for an empty header, so parts.front() below always exists. A
    // trailing semicolon adds an empty part, which then fails as a parameter without "=".
    parts.push_back(trimmed(header.substr(start, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - start)));
    if (semicolon == std::string_view::npos) break;
    start = semicolon + 1;
  }
  // "base64" counts only as the last part and never as the first: in "data:base64,x" it is read as
  // a media type and fails for want of a slash.
  if (parts.size() > 1 && lowered(parts.back()) == "base64") {
    uri.base64_ = true;
    parts.pop_back();
  }
  std::string_view type = parts.front();
  if (type.empty()) {
    uri.mediaType_ = "text/plain";
  } else {
    std::size_t slash = type.find('/');
    // A token can't contain "/", so a second slash is refused along with an empty type or subtype.
    if (slash == std::string_view::npos || !isToken(type.substr(0, slash)) || !isToken(type.substr(slash + 1)))
      return std::unexpected(DataURIError::malformedMediaType);
    uri.mediaType_ = lowered(type);
  }
  // Starts at 1 because part 0 is the media type. Names are lowered but values keep their case and
  // any quotes; repeated names are kept in order.
  for (std::size_t k = 1; k < parts.size(); ++k) {
    std::size_t equals = parts[k].find('=');
    if (equals == std::string_view::npos || !isToken(trimmed(parts[k].substr(0, equals))))
      return std::unexpected(DataURIError::malformedMediaType);
    uri.parameters_.emplace_back(lowered(trimmed(parts[k].substr(0, equals))),
                                 std::string(trimmed(parts[k].substr(equals + 1))));
  }
  // The default charset applies only when type and parameters are both absent.
  // "data:;charset=utf-8,x" gets text/plain with utf-8 alone.
  if (type.empty() && uri.parameters_.empty()) uri.parameters_.emplace_back("charset", "US-ASCII");

  if (uri.base64_) {
    auto decoded = decodeBase64(payload);
    if (!decoded) return std::unexpected(decoded.error());
    uri.data_ = std::move(*decoded);
  } else {
    if (percentDecodedSize(payload) > kMaxDataURIBytes) return std::unexpected(DataURIError::tooLarge);
    percentDecode(payload, uri.data_);
    if (uri.data_.size() > kMaxDataURIBytes) return std::unexpected(DataURIError::tooLarge);
  }
  return uri;
}

bool DataURI::isImage() const { return mediaType_.starts_with("image/"); }

std::optional<std::string> DataURI::preferredFilenameExtension() const {
  static constexpr std::pair<std::string_view, std::string_view> kExtensions[] = {
      {"image/png", "png"},         {"image/jpeg", "jpg"},       {"image/jpg", "jpg"},
      {"image/pjpeg", "jpg"},       {"image/gif", "gif"},        {"image/webp", "webp"},
      {"image/svg+xml", "svg"},     {"image/bmp", "bmp"},        {"image/x-ms-bmp", "bmp"},
      {"image/tiff", "tiff"},       {"image/heic", "heic"},      {"image/heif", "heif"},
      {"image/avif", "avif"},       {"image/x-icon", "ico"},     {"image/vnd.microsoft.icon", "ico"},
      {"application/pdf", "pdf"},   {"application/json", "json"}, {"application/zip", "zip"},
      {"text/plain", "txt"},        {"text/markdown", "md"},     {"text/html", "html"},
      {"text/css", "css"},          {"text/csv", "csv"},         {"audio/mpeg", "mp3"},
      {"video/mp4", "mp4"},
  };
  for (const auto& [type, extension] : kExtensions) {
    // An exact match on type and subtype, since parameters are stored apart from mediaType_.
    // Several types may share an extension, and an unlisted type gives none.
    if (mediaType_ == type) return std::string(extension);
  }
  return std::nullopt;
}

}  // namespace fennel
