#pragma once
// A URL value: scheme, authority, path, query and fragment, parsed from RFC 3986 reference
// text, optionally relative to a base URL. Paths are held percent-decoded; the encoded
// form is produced on demand. File URLs are the common case: `fileURL` builds one from a
// local path without any parsing.
//
// Immutable value; safe to share between threads.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

class URL {
 public:
  // Parses URL reference text. No value when the text has control characters or spaces,
  // an invalid percent escape, or a malformed scheme. A reference without a scheme is
  // relative and needs a base to mean anything (see `parse(text, base)`).
  [[nodiscard]] static std::optional<URL> parse(std::string_view text);
  // Parses `text` relative to `base`; an absolute reference ignores the base.
  [[nodiscard]] static std::optional<URL> parse(std::string_view text, const URL& base);

  // A file URL for a path. A relative path stays relative to the current directory, as
  // the platform's file URLs do. `isDirectory` marks the path as a folder (trailing "/");
  // when absent, a trailing "/" in `path` decides.
  static URL fileURL(std::string_view path, std::optional<bool> isDirectory = std::nullopt);
  // A file URL for a relative path below a base folder URL.
  static URL fileURL(std::string_view relativePath, const URL& base);

  const std::string& scheme() const { return scheme_; }  // lower case; empty when relative
  bool isFileURL() const;
  bool hasBase() const { return base_ != nullptr; }
  const URL* baseURL() const { return base_.get(); }
  // The absolute form: a relative URL resolved against its base; itself otherwise.
  URL absoluteURL() const;

  const std::optional<std::string>& host() const { return host_; }
  // The decoded path as written, a trailing "/" included.
  const std::string& rawPath() const { return path_; }
  // The decoded path without a trailing "/" (the root stays "/").
  std::string path() const;
  bool hasDirectoryPath() const;
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  std::string lastPathComponent() const;
  std::string pathExtension() const;

  // The encoded text form (absolute form for a relative file URL).
  std::string absoluteString() const;
  // The encoded text of this reference alone (relative part for a relative URL).
  std::string relativeString() const;

  bool operator==(const URL& other) const;

 private:
  std::string scheme_;
  std::optional<std::string> host_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::shared_ptr<const URL> base_;
};

// Percent-decoding; no value for a malformed escape.
[[nodiscard]] std::optional<std::string> percentDecoded(std::string_view text);
// Percent-encoding of everything outside RFC 3986's unreserved set and `allowed`.
std::string percentEncoded(std::string_view text, std::string_view allowed = "/");

}  // namespace orvane::platform
