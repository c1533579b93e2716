/*
 * Recognises files that hold one web address, extracts the address and decides how text may go
 * into a note. A content type passes the type check first; the reader then picks a parser by the
 * same type, GLib key files for two formats and a property list otherwise. Failures come back as
 * values with a reason. The reader does not look at the scheme, so a caller asks
 * isNavigableAddress about the result before linking to it.
 */
#include "OrvaneCore/editor/SavedWebLocation.h"

#include <glib.h>

#include <array>
#include <cctype>
#include <memory>
#include <variant>

#include "Platform/AppInfo.h"
#include "Platform/AtomicWrite.h"
#include "Platform/PropertyList.h"
#include "Platform/Text.h"
#include "Platform/TypeRegistry.h"

namespace orvane {
namespace {

constexpr std::string_view kDesktopEntryType = "application/x-desktop";
constexpr std::string_view kInternetShortcutType = "application/x-mswinurl";

// The function-local static runs the lambda once, even when several threads make the first call
// together, so the type is declared a single time and later calls return the same string.
const std::string& weblocType() {
  static const std::string type = [] {
    std::string identifier = std::string(platform::applicationIdentifier()) + ".web-location";
    platform::TypeRegistry::shared().declare(platform::TypeDeclaration{
        identifier, {}, {"webloc"}, "", "Web Location", "Kind description for saved web location files (.webloc)."});
    return identifier;
  }();
  return type;
}

std::unexpected<SavedWebLocationError> failure(std::string reason) {
  return std::unexpected(SavedWebLocationError{std::move(reason)});
}

struct KeyFileDeleter {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

// Reads URL from `group`. A non-null `typeKey` names a key that must equal "Link" first; null
// skips that check, for the format that has no such key.
std::expected<std::string, SavedWebLocationError> keyFileValue(const std::string& bytes, const char* group,
                                                               const char* typeKey) {
  std::unique_ptr<GKeyFile, KeyFileDeleter> file(g_key_file_new());
  GError* error = nullptr;
  // On failure GLib allocates `error`, so the message is copied before g_clear_error frees it. On
  // success `error` stays null, as GLib requires before it is passed again for the URL lookup.
  if (!g_key_file_load_from_data(file.get(), bytes.data(), bytes.size(), G_KEY_FILE_NONE, &error)) {
    std::string reason = error ? error->message : "not a key file";
    g_clear_error(&error);
    return failure(std::move(reason));
  }
  if (typeKey) {
    // No error is requested here: a missing key gives null and ends in the same refusal as
    // Type=Application. The comparison comes before g_free, which accepts null.
    gchar* type = g_key_file_get_string(file.get(), group, typeKey, nullptr);
    const bool isLink = type && std::string_view(type) == "Link";
    g_free(type);
    if (!isLink) return failure("the entry is not of Type=Link");
  }
  gchar* value = g_key_file_get_string(file.get(), group, "URL", &error);
  if (!value) {
    std::string reason = error ? error->message : "no URL";
    g_clear_error(&error);
    return failure(std::move(reason));
  }
  // Copied so that the GLib buffer can be freed before any further return. The cast in the
  // trimming loop matters because std::isspace is undefined for negative char values.
  std::string url(value);
  g_free(value);
  while (!url.empty() && std::isspace(static_cast<unsigned char>(url.back()))) url.pop_back();
  if (url.empty()) return failure("the URL is empty");
  return url;
}

}  // namespace

void declareSavedWebLocationType() {
  (void)weblocType();
}

bool isSavedWebLocationType(std::string_view type) {
  auto& registry = platform::TypeRegistry::shared();
  return type == weblocType() || registry.conforms(type, kDesktopEntryType) ||
         registry.conforms(type, kInternetShortcutType);
}

std::expected<std::string, SavedWebLocationError> readSavedWebLocation(const std::string& path, std::string_view type) {
  auto bytes = platform::readWholeFile(path, kMaxSavedWebLocationBytes);
  if (!bytes) return failure(bytes.error().message());
  auto& registry = platform::TypeRegistry::shared();
  // Any type that conforms to neither key file format falls through to the property list parser,
  // so callers check isSavedWebLocationType first.
  if (registry.conforms(type, kDesktopEntryType)) return keyFileValue(*bytes, "Desktop Entry", "Type");
  if (registry.conforms(type, kInternetShortcutType)) return keyFileValue(*bytes, "InternetShortcut", nullptr);
  auto decoded = platform::decodeDictionaryText(*bytes, "URL");
  if (!decoded) return failure(decoded.error().describe());
  // A successful decode can still hold a shape mismatch instead of a string. It has to be handled
  // here, since std::get below throws on the wrong alternative.
  if (const auto* mismatch = std::get_if<platform::PropertyListShapeMismatch>(&*decoded)) {
    return failure(mismatch->description);
  }
  std::string url = std::get<std::string>(*decoded);
  if (url.empty()) return failure("the URL is empty");
  return url;
}

bool isNavigableAddress(std::string_view address) {
  for (unsigned char c : address) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  const auto colon = address.find(':');
  if (colon == std::string_view::npos) return false;
  // Only the part before the first colon is compared, in lower case: "HTTPS:" passes as "https",
  // while "javascript:" matches no entry. An address without a colon was refused above.
  const std::string scheme = platform::lowercased(address.substr(0, colon));
  static constexpr std::array<std::string_view, 5> kSchemes{"http", "https", "ftp", "ftps", "mailto"};
  for (auto allowed : kSchemes) {
    if (scheme == allowed) return true;
  }
  return false;
}

std::string markdownPlainText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (unsigned char c : text) {
    // Works byte by byte: "a*b" becomes "a\*b", and a CR LF pair becomes two spaces. Bytes from
    // 0x80 up are copied unchanged, so multi-byte UTF-8 characters stay whole whatever the
    // locale's std::ispunct says.
    if (c < 0x20 || c == 0x7F) {
      out += ' ';
    } else if (c < 0x80 && std::ispunct(c)) {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace orvane
