/*
 * Splits URL text into decoded parts, resolves relative references and writes the encoded text
 * back out. Parsing cuts the text at its delimiters first and decodes each piece afterwards;
 * encoding runs when text is asked for. A relative URL holds its base through a shared pointer,
 * and path(), absoluteString() and equality see it in resolved form through absoluteURL().
 */
#include "Platform/Url.h"

#include <unistd.h>

#include <cctype>

#include "Platform/PathOps.h"

namespace orvane::platform {
namespace {

bool isUnreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// RFC 3986 5.2.4, applied to a decoded path.
std::string removeDotSegments(std::string_view path) {
  // Each pass of the loop below removes one "/.." and leaves the next slash in front: "/../../etc"
  // becomes "/../etc", then "/etc".
  std::string standardized = path::lightStandardized(path);
  // The light form keeps ".." below the root; URL resolution drops it.
  while (standardized.rfind("/../", 0) == 0) standardized.erase(0, 3);
  if (standardized == "/..") standardized = "/";
  return standardized;
}

// Puts the reference in place of everything after the base path's last slash:
// "/notes/daily/today.md" with "../assets/a.png" gives "/notes/daily/../assets/a.png", whose dots
// the caller then removes.
std::string mergePaths(const URL& base, std::string_view relative) {
  const std::string& basePath = base.rawPath();
  if (base.host() && basePath.empty()) return "/" + std::string(relative);
  auto slash = basePath.rfind('/');
  if (slash == std::string::npos) return std::string(relative);
  return basePath.substr(0, slash + 1) + std::string(relative);
}

}  // namespace

std::optional<std::string> percentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must exist: in "a%2" the sign is at 1, and 1 + 2 reaches the size 3, so decoding
    // fails.
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hexValue(text[i + 1]);
    int low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::string percentEncoded(std::string_view text, std::string_view allowed) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (isUnreserved(c) || allowed.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::optional<URL> URL::parse(std::string_view text) {
  // Checked before decoding, so a raw space fails while "%20" passes; bytes of 0x80 and above are
  // accepted.
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F) return std::nullopt;
  }
  URL url;
  std::string_view rest = text;

  // Scheme: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":" before any "/", "?" or "#".
  auto colon = rest.find(':');
  auto firstDelimiter = rest.find_first_of("/?#");
  // A colon after the first delimiter, as in "a/b:c", does not end a scheme, and the text stays a
  // relative reference.
  if (colon != std::string_view::npos && colon > 0 &&
      (firstDelimiter == std::string_view::npos || colon < firstDelimiter)) {
    std::string_view scheme = rest.substr(0, colon);
    bool valid = std::isalpha(static_cast<unsigned char>(scheme[0]));
    for (unsigned char c : scheme) {
      valid = valid && (std::isalnum(c) || c == '+' || c == '-' || c == '.');
    }
    if (!valid) return std::nullopt;
    for (unsigned char c : scheme) url.scheme_.push_back(static_cast<char>(std::tolower(c)));
    rest.remove_prefix(colon + 1);
  }

  // The fragment is cut off before the query because a "?" may appear inside a fragment, and both
  // before the authority so that a "/" within them is not taken for the start of the path.
  auto hash = rest.find('#');
  if (hash != std::string_view::npos) {
    auto fragment = percentDecoded(rest.substr(hash + 1));
    if (!fragment) return std::nullopt;
    url.fragment_ = std::move(*fragment);
    rest = rest.substr(0, hash);
  }
  auto question = rest.find('?');
  if (question != std::string_view::npos) {
    auto query = percentDecoded(rest.substr(question + 1));
    if (!query) return std::nullopt;
    url.query_ = std::move(*query);
    rest = rest.substr(0, question);
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    auto host = percentDecoded(rest.substr(0, slash));
    if (!host) return std::nullopt;
    url.host_ = std::move(*host);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  auto decodedPath = percentDecoded(rest);
  if (!decodedPath) return std::nullopt;
  url.path_ = std::move(*decodedPath);
  return url;
}

std::optional<URL> URL::parse(std::string_view text, const URL& base) {
  auto url = parse(text);
  if (!url) return std::nullopt;
  if (!url->scheme_.empty()) return url;
  // Resolving the base here keeps the chain one link long, which absoluteURL() relies on when it
  // copies the base's scheme and host directly.
  url->base_ = std::make_shared<const URL>(base.absoluteURL());
  return url;
}

URL URL::fileURL(std::string_view path, std::optional<bool> isDirectory) {
  URL url;
  url.scheme_ = "file";
  url.path_ = std::string(path);
  if (isDirectory.has_value()) {
    bool endsWithSlash = !url.path_.empty() && url.path_.back() == '/';
    if (*isDirectory && !endsWithSlash) url.path_ += '/';
    if (!*isDirectory) {
      while (url.path_.size() > 1 && url.path_.back() == '/') url.path_.pop_back();
    }
  }
  if (!url.path_.empty() && url.path_.front() != '/') {
    // Relative file paths are relative to the current directory, kept as a base.
    char buffer[4096];
    std::string cwd = getcwd(buffer, sizeof buffer) ? buffer : "/";
    url.base_ = std::make_shared<const URL>(fileURL(cwd, true));
    // The scheme is cleared to make this a relative reference; isFileURL() then answers from the
    // base.
    url.scheme_.clear();
  }
  if (url.path_.empty()) url.path_ = "./";
  return url;
}

URL URL::fileURL(std::string_view relativePath, const URL& base) {
  URL url;
  url.path_ = std::string(relativePath);
  url.base_ = std::make_shared<const URL>(base.absoluteURL());
  return url;
}

bool URL::isFileURL() const {
  if (!scheme_.empty()) return scheme_ == "file";
  return base_ && base_->isFileURL();
}

// Fills in from the base what the reference lacks. A reference with its own host takes only the
// scheme; one with an empty path takes the base's path, and its query too unless it has one. The
// base's fragment is never taken over.
URL URL::absoluteURL() const {
  if (!base_) return *this;
  const URL& base = *base_;
  URL out;
  out.scheme_ = base.scheme_;
  out.fragment_ = fragment_;
  if (host_) {
    out.host_ = host_;
    out.path_ = removeDotSegments(path_);
    out.query_ = query_;
  } else if (path_.empty()) {
    out.host_ = base.host_;
    out.path_ = base.path_;
    out.query_ = query_ ? query_ : base.query_;
  } else {
    out.host_ = base.host_;
    out.path_ = removeDotSegments(path_.front() == '/' ? path_ : mergePaths(base, path_));
    out.query_ = query_;
  }
  return out;
}

std::string URL::path() const {
  std::string result = base_ ? absoluteURL().path_ : path_;
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

bool URL::hasDirectoryPath() const { return !path_.empty() && path_.back() == '/'; }

std::string URL::lastPathComponent() const { return path::lastComponent(path()); }

std::string URL::pathExtension() const { return path::extension(path()); }

std::string URL::relativeString() const {
  std::string out;
  if (!scheme_.empty()) out += scheme_ + ":";
  if (host_) out += "//" + percentEncoded(*host_, ":@");
  // "?" and "#" are not in the allowed set, so a decoded one in the path is written as "%3F" or
  // "%23" and is not read back as a delimiter.
  out += percentEncoded(path_, "/:@!$&'()*+,;=");
  if (query_) out += "?" + percentEncoded(*query_, "/:@!$&'()*+,;=?");
  if (fragment_) out += "#" + percentEncoded(*fragment_, "/:@!$&'()*+,;=?");
  return out;
}

std::string URL::absoluteString() const {
  URL absolute = absoluteURL();
  if (absolute.scheme_ == "file" && !absolute.host_) {
    absolute.host_ = std::string();
  }
  return absolute.relativeString();
}

// A relative URL equals the absolute one it resolves to.
bool URL::operator==(const URL& other) const {
  return absoluteString() == other.absoluteString();
}

}  // namespace orvane::platform
