// Any bytes as a data URI, alone and behind a "data:" scheme with each media type shape.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Fennel/DataURI.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "fennel_data_uri: %s\n", what);
    std::abort();
  }
}

void probe(const std::string& text) {
  // Both entry points get the same text, and their agreement is checked first: once uri is known
  // to be empty, parsed surely holds an error, so parsed.error() can be read.
  auto parsed = fennel::DataURI::parse(text);
  auto uri = fennel::DataURI::fromString(text);
  check(parsed.has_value() == uri.has_value(), "parse and fromString disagree");
  if (!uri) {
    check(!fennel::describe(parsed.error()).empty(), "an error without a description");
    return;
  }
  check(uri->data().size() <= fennel::kMaxDataURIBytes, "payload over the cap");
  check(!uri->mediaType().empty() && uri->mediaType().find('/') != std::string::npos, "bad media type");
  if (auto extension = uri->preferredFilenameExtension()) check(!extension->empty(), "empty extension");
  (void)uri->isImage();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // One input goes through probe four times, as the scheme, the media type and both kinds of
  // payload. "QUJD" behind the base64 prefix, for instance, stands for the bytes "ABC".
  probe(text);
  probe("data:" + text);
  probe("data:image/png;base64," + text);
  probe("data:text/plain," + text);
  return 0;
}
