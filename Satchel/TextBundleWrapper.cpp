/*
 * Turns a folder tree held in memory into an editable text package and back. Reading loads the
 * tree, chooses a text file, checks the text and the assets, and takes what it can from info.json.
 * The tree stays in root_ for the life of the package, so items that are not interpreted travel
 * along untouched. Text and metadata live in separate fields, and edits to them reach root_ when
 * fileWrapper() runs, which write() does before saving. Asset edits change root_ directly.
 */
#include "Satchel/TextBundleWrapper.h"

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Platform/PathOps.h"
#include "Platform/Text.h"
#include "Satchel/Zip.h"
#include "Satchel/internal/SatchelLog.h"

namespace satchel {
namespace {

namespace platform = orvane::platform;
using platform::FileWrapper;
using platform::LogLevel;
using Json = nlohmann::json;

void warn(std::string_view problem, std::string_view where) {
  internal::log(LogLevel::notice,
                fmt::format("Reading a text bundle: {} | path={}", problem, where));
}

// How well a "text.*" name fits as the text file; lower is better. Markdown names first,
// then plain text, then anything else another writer may have chosen.
int textFileRank(const std::string& foldedName) {
  // The array order is the preference order, since the index is the rank: "text.md" gives 0 and
  // "text.multimarkdown" gives 10. The fixed ranks 100 and 200 below must stay above the last
  // index if names are added.
  static constexpr std::array<std::string_view, 11> kMarkdown = {
      "text.md",   "text.markdown", "text.mdown",  "text.mkd", "text.mkdn",         "text.mkdown",
      "text.mdwn", "text.mdtxt",    "text.mdtext", "text.mmd", "text.multimarkdown"};
  for (std::size_t i = 0; i < kMarkdown.size(); ++i) {
    if (foldedName == kMarkdown[i]) return static_cast<int>(i);
  }
  if (foldedName == "text.txt") return 100;
  return 200;
}

// Decodes bytes, not characters, so a multi-byte UTF-8 character written as several escapes comes
// out whole. "%41" gives 4 * 16 + 1 = 65, the letter A.
std::string percentDecoded(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An incomplete or non-hex escape such as "50%" or "%zz" is copied as it stands. The length
    // test must come first, because it keeps both digit lookups inside the text.
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Follows a relative path down from the root one component at a time. Empty components and "." are
// skipped, so "./assets//cat.png" finds the same item as "assets/cat.png".
std::shared_ptr<FileWrapper> walk(const std::shared_ptr<FileWrapper>& root, std::string_view path) {
  if (path.empty() || path.front() == '/') return nullptr;
  std::shared_ptr<FileWrapper> current = root;
  std::size_t start = 0;
  // The start may equal the size after a trailing slash. That last round sees an empty component,
  // finds no further slash and leaves the loop.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string_view component = path.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Refused even where the target would still lie inside the package, as in "assets/../text.md".
    if (component == "..") return nullptr;
    if (!component.empty() && component != ".") {
      if (!current->isDirectory()) return nullptr;
      current = current->fileWrapper(component);
      if (!current) return nullptr;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // A path such as "." names no item, and the package folder itself is not handed out as an asset.
  return current == root ? nullptr : current;
}

}  // namespace

std::string TextBundleError::describe() const {
  switch (code) {
    case Code::unreadable:
      return fmt::format("Cannot read the text bundle {}: {}", path,
                         cause ? cause->describe() : std::string("unknown reason"));
    case Code::notAFolder:
      return fmt::format("Not a text bundle folder: {}", path);
    case Code::missingTextFile:
      return fmt::format("The text bundle {} holds no text file", path);
    case Code::textNotUtf8:
      return fmt::format("The text of the text bundle {} is not valid UTF-8", path);
    case Code::assetsNotAFolder:
      return fmt::format("The assets of the text bundle {} are not a folder", path);
  }
  return "Text bundle error";
}

// A new package starts with an empty tree; its text file and info.json appear there on the first
// fileWrapper() call.
TextBundleWrapper::TextBundleWrapper() : root_(FileWrapper::makeDirectory()) {}

std::shared_ptr<TextBundleWrapper> TextBundleWrapper::make() {
  return std::shared_ptr<TextBundleWrapper>(new TextBundleWrapper());
}

std::expected<std::shared_ptr<TextBundleWrapper>, TextBundleError> TextBundleWrapper::read(
    const std::string& path, const platform::FileReadingOptions& options) {
  auto folder = FileWrapper::read(path, options);
  if (!folder) {
    return std::unexpected(
        TextBundleError{TextBundleError::Code::unreadable, path, folder.error()});
  }
  return fromFileWrapper(std::move(*folder), path);
}

// The checks run in a fixed order: folder, text file, encoding, assets. A package with several
// problems therefore reports the first of these. A bundle is built once they have passed, and
// nothing about info.json can make the read fail after that.
std::expected<std::shared_ptr<TextBundleWrapper>, TextBundleError>
TextBundleWrapper::fromFileWrapper(std::shared_ptr<FileWrapper> folder,
                                   std::string_view pathForMessages) {
  std::string where(pathForMessages);
  if (!folder || !folder->isDirectory()) {
    return std::unexpected(TextBundleError{TextBundleError::Code::notAFolder, where, std::nullopt});
  }

  // Points at a key inside the folder's own map, so the folder must not change until the name has
  // been copied into the bundle.
  const std::string* textKey = nullptr;
  int bestRank = std::numeric_limits<int>::max();
  for (const auto& [key, child] : folder->fileWrappers()) {
    if (!child->isRegularFile()) continue;
    std::string folded = internal::foldedName(key);
    // The name is folded for comparison while the original key is kept, so "TEXT.MD" is accepted
    // and later written under that same spelling. A bare "text." is five characters long and has
    // no extension, so it does not count.
    if (!folded.starts_with("text.") || folded.size() == 5) continue;
    // Keys come in byte order, so on equal ranks the first name wins, every time.
    if (int rank = textFileRank(folded); rank < bestRank) {
      bestRank = rank;
      textKey = &key;
    }
  }
  if (!textKey) {
    return std::unexpected(
        TextBundleError{TextBundleError::Code::missingTextFile, where, std::nullopt});
  }
  const std::string& text = folder->fileWrapper(*textKey)->regularFileContents();
  if (!platform::isValidUtf8(text)) {
    return std::unexpected(
        TextBundleError{TextBundleError::Code::textNotUtf8, where, std::nullopt});
  }
  if (auto assets = folder->fileWrapper(kAssetsFolderName); assets && !assets->isDirectory()) {
    return std::unexpected(
        TextBundleError{TextBundleError::Code::assetsNotAFolder, where, std::nullopt});
  }

  auto bundle = make();
  // Moving the pointer hands over the same tree, which keeps the text reference and the key
  // pointer usable for the two copies that follow.
  bundle->root_ = std::move(folder);
  bundle->text_ = text;
  bundle->textFileName_ = *textKey;
  if (auto info = bundle->root_->fileWrapper(kInfoFileName)) {
    bundle->readInfo(*info, where);
  } else {
    warn("no info.json; defaults apply", where);
  }
  return bundle;
}

// Overwrites fields that already hold their defaults, so an early return or a rejected value
// simply leaves the default in place. It is meant for a freshly made bundle, as keys absent from
// the file reset nothing.
void TextBundleWrapper::readInfo(const FileWrapper& info, std::string_view where) {
  if (!info.isRegularFile()) return warn("info.json is not a file; defaults apply", where);
  const std::string& bytes = info.regularFileContents();
  if (bytes.size() > kMaxInfoBytes) return warn("info.json is too large; defaults apply", where);
  bool tooDeep = false;
  Json parsed;
  try {
    // The callback notes excessive nesting in a flag, since returning false merely drops that
    // value and could leave a valid-looking object. The flag makes the whole file count as
    // unusable: a good version next to a value nested 100 deep is ignored too.
    parsed = Json::parse(
        bytes,
        [&](int depth, Json::parse_event_t, Json&) {
          if (depth > kMaxInfoDepth) tooDeep = true;
          return !tooDeep;
        },
        /*allow_exceptions=*/false);
  } catch (const std::exception&) {
    parsed = Json::value_t::discarded;
  }
  if (parsed.is_discarded() || tooDeep || !parsed.is_object()) {
    return warn("info.json is not a JSON object; defaults apply", where);
  }
  auto wrongType = [&](const std::string& key) {
    warn(fmt::format("info.json has a \"{}\" of the wrong type; its default applies", key), where);
  };
  for (const auto& [key, value] : parsed.items()) {
    if (key == "version") {
      // A count of format revisions: a whole number, also when a writer put it as 2.0.
      double number = value.is_number() ? value.get<double>() : 0;
      // Range and wholeness are checked before the cast, which would be undefined for a double
      // outside int. 2.0 passes and becomes 2, while 1.9, 0 and 1e300 leave the default.
      if (value.is_number() && std::isfinite(number) && number == std::floor(number) &&
          number >= 1 && number <= 1000) {
        version_ = static_cast<int>(number);
      } else {
        wrongType(key);
      }
    } else if (key == "type") {
      if (value.is_string())
        type_ = value.get<std::string>();
      else
        wrongType(key);
    } else if (key == "transient") {
      if (value.is_boolean())
        transient_ = value.get<bool>();
      else
        wrongType(key);
    } else if (key == "creatorIdentifier") {
      if (value.is_string())
        creatorIdentifier_ = value.get<std::string>();
      else
        wrongType(key);
    } else if (key == "creatorURL" || key == "sourceURL") {
      auto& field = key == "creatorURL" ? creatorURL_ : sourceURL_;
      if (value.is_string())
        field = value.get<std::string>();
      else
        wrongType(key);
    } else {
      // Stored as compact text and parsed again by infoJson(). The replace handler substitutes
      // invalid UTF-8 instead of throwing.
      additionalInfo_[key] = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
  }
}

// Uninterpreted keys go in first, so the package's own fields win should a name ever coincide. An
// empty creator identifier and unset URLs are left out rather than written as empty or null.
std::string TextBundleWrapper::infoJson() const {
  Json info = Json::object();
  for (const auto& [key, text] : additionalInfo_) {
    Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!value.is_discarded()) info[key] = std::move(value);
  }
  // Writes the fixed layout version, not version_, so a package read as version 1 is saved as 2.
  info["version"] = kVersion;
  info["type"] = type_;
  info["transient"] = transient_;
  if (!creatorIdentifier_.empty()) info["creatorIdentifier"] = creatorIdentifier_;
  if (creatorURL_) info["creatorURL"] = *creatorURL_;
  if (sourceURL_) info["sourceURL"] = *sourceURL_;
  return info.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::shared_ptr<FileWrapper> TextBundleWrapper::fileWrapper() {
  // Replaces a child when its bytes differ and otherwise keeps the very same wrapper. An info.json
  // with equal content but other spacing or key order differs in bytes, so it is replaced even
  // when no field was edited.
  auto refresh = [&](const std::string& key, std::string contents) {
    auto existing = root_->fileWrapper(key);
    if (existing && existing->isRegularFile() && existing->regularFileContents() == contents)
      return;
    // The keys are fixed, valid names and the child is new: this cannot be refused.
    (void)root_->setFileWrapper(key, FileWrapper::makeRegularFile(std::move(contents)));
  };
  refresh(std::string(kInfoFileName), infoJson());
  refresh(textFileName_, text_);
  return root_;
}

// Creates the folder as a side effect, which is why lookups and removal query root_ directly and
// leave a package without assets as it was.
std::shared_ptr<FileWrapper> TextBundleWrapper::assetsFileWrapper() {
  std::string key(kAssetsFolderName);
  auto assets = root_->fileWrapper(key);
  if (assets && assets->isDirectory()) return assets;
  assets = FileWrapper::makeDirectory();
  (void)root_->setFileWrapper(key, assets);  // a fixed, valid name: cannot be refused
  return assets;
}

std::shared_ptr<FileWrapper> TextBundleWrapper::assetFileWrapperAtPath(
    std::string_view path) const {
  // The literal path is tried first, so a file whose real name contains "%20" stays reachable.
  // Decoding comes before the path is split, which subjects an encoded ".." or leading slash to
  // the same refusals.
  if (auto found = walk(root_, path)) return found;
  if (path.find('%') == std::string_view::npos) return nullptr;
  return walk(root_, percentDecoded(path));
}

std::shared_ptr<FileWrapper> TextBundleWrapper::assetFileWrapperNamed(std::string_view name) const {
  auto assets = root_->fileWrapper(kAssetsFolderName);
  if (!assets || !assets->isDirectory()) return nullptr;
  return assets->fileWrapper(name);
}

std::optional<std::string> TextBundleWrapper::insertAssetFileWrapper(
    const std::shared_ptr<FileWrapper>& asset) {
  if (!asset) return std::nullopt;
  // The current file name outranks the preferred one, so a replacement given the old asset's name
  // can take its place. A missing asset or name is refused before assetsFileWrapper() can create
  // an empty folder.
  const std::string& name =
      !asset->filename().empty() ? asset->filename() : asset->preferredFilename();
  if (name.empty()) return std::nullopt;
  return assetsFileWrapper()->addFileWrapper(asset, name);
}

bool TextBundleWrapper::removeAssetFileWrapper(const FileWrapper& asset) {
  auto assets = root_->fileWrapper(kAssetsFolderName);
  return assets && assets->isDirectory() && assets->removeFileWrapper(asset);
}

std::expected<void, platform::FileWrapperError> TextBundleWrapper::write(
    const std::string& path, const platform::FileWritingOptions& options) {
  return fileWrapper()->write(path, options);
}

bool TextBundleWrapper::urlConformsToTextBundle(const std::string& path) {
  std::string standardized = platform::path::fullStandardized(path);
  // The extension is compared before the file system is asked, and a failing stat counts as no
  // bundle.
  if (internal::foldedName(platform::path::extension(standardized)) != kPackageExtension)
    return false;
  struct stat st {};
  return ::stat(standardized.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool TextBundleWrapper::urlConformsToTextPack(const std::string& path) {
  std::string standardized = platform::path::fullStandardized(path);
  if (!isPackageArchiveExtension(platform::path::extension(standardized))) return false;
  struct stat st {};
  return ::stat(standardized.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void TextBundleWrapper::addValidZipFileExtension(std::string_view extension) {
  satchel::addValidZipFileExtension(extension);
}

}  // namespace satchel
