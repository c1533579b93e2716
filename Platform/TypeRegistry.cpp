/*
 * Answers which type a file extension has, whether one type is a kind of another, and how a type
 * is described to the user. The program's own declarations are asked first and GIO's content type
 * database fills the gaps. Extension and description answers are cached, and a new declaration
 * empties both caches because it can change either. Conformance is worked out afresh on each call.
 */
#include "Platform/TypeRegistry.h"

#include <gio/gio.h>

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "Platform/Localization.h"
#include "Platform/Text.h"

namespace orvane::platform {

// One mutex guards the list and both caches. An empty optional in typeByExtension is a remembered
// "no type", so a fruitless lookup is not repeated.
struct TypeRegistry::State {
  mutable std::shared_mutex mutex;
  std::vector<TypeDeclaration> declarations;
  mutable std::unordered_map<std::string, std::optional<std::string>> typeByExtension;
  mutable std::unordered_map<std::string, std::string> descriptionByType;
};

TypeRegistry::TypeRegistry() : state_(new State) {}

TypeRegistry& TypeRegistry::shared() {
  static TypeRegistry* registry = new TypeRegistry();  // lives for the whole process
  return *registry;
}

void TypeRegistry::declare(TypeDeclaration declaration) {
  std::unique_lock lock(state_->mutex);
  // Keeps one declaration per identifier. Declaring it again also moves it to the end, where
  // typeForExtension looks first.
  std::erase_if(state_->declarations,
                [&](const TypeDeclaration& d) { return d.identifier == declaration.identifier; });
  state_->declarations.push_back(std::move(declaration));
  state_->typeByExtension.clear();
  state_->descriptionByType.clear();
}

// Returns a copy, so the caller holds neither the lock nor a reference that a later declare could
// invalidate.
std::optional<TypeDeclaration> TypeRegistry::declaration(std::string_view identifier) const {
  std::shared_lock lock(state_->mutex);
  for (const auto& d : state_->declarations) {
    if (d.identifier == identifier) return d;
  }
  return std::nullopt;
}

std::optional<std::string> TypeRegistry::typeForExtension(std::string_view extension) const {
  if (extension.empty()) return std::nullopt;
  std::string key(extension);
  {
    std::shared_lock lock(state_->mutex);
    if (auto it = state_->typeByExtension.find(key); it != state_->typeByExtension.end()) {
      return it->second;
    }
  }
  std::optional<std::string> answer;
  // Declared extensions are compared with the lower-cased form, so they must be declared in lower
  // case. The cache and the GIO guess use the spelling given: "PNG" and "png" are separate
  // entries.
  std::string lower = lowercased(extension);
  {
    std::shared_lock lock(state_->mutex);
    // Exported and imported declarations win over the system database, latest first.
    for (auto it = state_->declarations.rbegin(); it != state_->declarations.rend() && !answer; ++it) {
      for (const auto& ext : it->extensions) {
        if (ext == lower) {
          answer = it->identifier;
          break;
        }
      }
    }
  }
  if (!answer) {
    // GIO guesses from a file name, so "png" is asked as "x.png", with no contents to look at.
    std::string probe = "x." + key;
    gboolean uncertain = FALSE;
    gchar* guessed = g_content_type_guess(probe.c_str(), nullptr, 0, &uncertain);
    if (guessed) {
      std::string type(guessed);
      g_free(guessed);
      // "Unknown" and directory-like answers are not data types.
      if (!(uncertain && type == "application/octet-stream") && type.rfind("inode/", 0) != 0) {
        answer = type;
      }
    }
  }
  std::unique_lock lock(state_->mutex);
  state_->typeByExtension.emplace(key, answer);
  return answer;
}

// A declared type is followed depth first through its parents, then through its MIME type; the
// chains must not form a cycle. The lock is not held across the recursion, since a thread may not
// lock a shared_mutex it already holds.
bool TypeRegistry::conforms(std::string_view type, std::string_view supertype) const {
  if (type == supertype) return true;
  if (auto declared = declaration(type)) {
    for (const auto& parent : declared->conformsTo) {
      if (conforms(parent, supertype)) return true;
    }
    if (declared->mimeType.empty()) return false;
    return conforms(declared->mimeType, supertype);
  }
  // These supertypes are matched by prefix for undeclared types: "image/png" conforms to
  // kImageType, and "audio/ogg" to kAudiovisualContentType but not to kMovieType.
  if (supertype == kImageType) return type.rfind("image/", 0) == 0;
  if (supertype == kMovieType) return type.rfind("video/", 0) == 0;
  if (supertype == kAudiovisualContentType) {
    return type.rfind("video/", 0) == 0 || type.rfind("audio/", 0) == 0;
  }
  // An undeclared type has no declared parents to lead it to a declared supertype, so GIO is not
  // asked.
  if (declaration(supertype)) return false;
  std::string a(type), b(supertype);
  return g_content_type_is_a(a.c_str(), b.c_str());
}

std::string TypeRegistry::description(std::string_view type) const {
  std::string key(type);
  {
    std::shared_lock lock(state_->mutex);
    if (auto it = state_->descriptionByType.find(key); it != state_->descriptionByType.end()) {
      return it->second;
    }
  }
  std::string text;
  auto declared = declaration(type);
  if (declared && !declared->descriptionKey.empty()) {
    text = localized(declared->descriptionKey.c_str(), declared->descriptionComment);
  } else {
    // Without a description key the declared MIME type is described instead; if that is empty too,
    // the text stays empty and is cached so.
    std::string mime = declared ? declared->mimeType : key;
    if (!mime.empty()) {
      gchar* described = g_content_type_get_description(mime.c_str());
      if (described) {
        text = described;
        g_free(described);
      }
    }
  }
  std::unique_lock lock(state_->mutex);
  // If another thread stored this type meanwhile, emplace keeps its entry, and this call still
  // returns its own text.
  state_->descriptionByType.emplace(key, text);
  return text;
}

}  // namespace orvane::platform
