#pragma once
// "data:" URIs (RFC 2397), as notes embed images: data:image/png;base64,iVBOR…
//
// The media type is what the URI declares (lower-cased; "text/plain" when it declares none);
// the bytes are never sniffed. Base64 payloads may hold white space and percent escapes and
// may omit their padding; other payloads are percent-decoded, a "%" that starts no escape
// staying as it is. Payloads that decode to more than kMaxDataURIBytes are refused.
// Values, usable from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fennel {

inline constexpr std::size_t kMaxDataURIBytes = std::size_t{64} << 20;

enum class DataURIError {
  notDataURI,         // no "data:" scheme, or no "," after the media type
  malformedMediaType,
  invalidBase64,
  tooLarge,           // decodes to more than kMaxDataURIBytes
};
std::string_view describe(DataURIError error);

class DataURI {
 public:
  // None unless `text` (surrounding white space ignored) is a well-formed data URI.
  [[nodiscard]] static std::optional<DataURI> fromString(std::string_view text);
  // The same, saying why a text is not one.
  [[nodiscard]] static std::expected<DataURI, DataURIError> parse(std::string_view text);

  const std::string& mediaType() const { return mediaType_; }
  // Parameters other than "base64", names lower-cased, values as written.
  const std::vector<std::pair<std::string, std::string>>& parameters() const { return parameters_; }
  bool isBase64() const { return base64_; }
  bool isImage() const;
  // "png" for image/png, "jpg" for image/jpeg, …; none for a media type without a usual
  // file name extension.
  [[nodiscard]] std::optional<std::string> preferredFilenameExtension() const;
  const std::vector<std::uint8_t>& data() const { return data_; }

  bool operator==(const DataURI&) const = default;

 private:
  std::string mediaType_;
  std::vector<std::pair<std::string, std::string>> parameters_;
  bool base64_ = false;
  std::vector<std::uint8_t> data_;
};

}  // namespace fennel
