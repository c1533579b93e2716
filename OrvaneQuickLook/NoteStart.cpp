/*
 * Reads the opening text of a note kept as a plain file, a package folder or a zip archive, and
 * later the images that text names. NoteStart::read settles the format once and records it in
 * State; image follows that choice, because each format fills only its own members: access and
 * noteURL for a plain note, zip and inner for an archive. The three ways of reading text all end
 * in firstScreenText, which shortens and checks it. An archive stays open as long as its State, so
 * images can still be read from it after the text.
 */
#include "OrvaneQuickLook/NoteStart.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "OrvaneCore/access/AssetAccess.h"
#include "OrvaneCore/access/BookmarkRepository.h"
#include "OrvaneCore/documents/ZipManager.h"
#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "OrvaneQuickLook/PreviewFiles.h"
#include "Platform/PathOps.h"
#include "Platform/Text.h"
#include "Platform/Url.h"
#include "Satchel/TextBundleWrapper.h"
#include "Satchel/Zip.h"
#include "Scribe/Pango/PangoPreview.h"

namespace orvane::quicklook {
namespace {

using Kind = NoteReadError::Kind;

// ENOTDIR means that a parent in the path is not a folder, so it counts as missing just as ENOENT
// does.
NoteReadError systemError(const std::string& path, int code) {
  return {code == ENOENT || code == ENOTDIR ? Kind::missing : Kind::unreadable, path,
          std::error_code(code, std::generic_category()).message()};
}

// Reads at most `limit` + 1 bytes, so the caller can tell a longer file.
std::expected<std::string, int> readStart(int fd, std::size_t limit) {
  std::string bytes(limit + 1, '\0');
  std::size_t got = 0;
  // One read may deliver less than asked, so the loop goes on until the buffer is full or the file
  // ends; a call interrupted by a signal is simply repeated.
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// The text of the first screen: cut when longer, then checked.
std::expected<std::string, NoteReadError> firstScreenText(std::string bytes, const std::string& path) {
  // Callers pass up to kFirstScreenBytes + 1 bytes, and the one extra byte is the sign that the
  // note goes on. Cutting comes before the UTF-8 check because the byte limit can fall inside a
  // multibyte character, which would make a valid long note look like broken text.
  if (bytes.size() > scribe::kFirstScreenBytes) bytes.resize(scribe::firstScreenCut(bytes));
  if (bytes.empty()) return std::unexpected(NoteReadError{Kind::empty, path, {}});
  if (!platform::isValidUtf8(bytes)) return std::unexpected(NoteReadError{Kind::notUTF8, path, {}});
  return bytes;
}

std::expected<std::string, NoteReadError> readFileStart(const std::string& path, bool followLinks) {
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one; the check below then turns both away. O_NOFOLLOW
  // concerns the last part of the path only, so links among the parent folders are still followed.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0) return std::unexpected(systemError(path, errno));
  struct stat info {};
  // Asking the open descriptor, not the path, means that the file checked is the file read, even
  // if the path is replaced in between.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    int code = errno;
    ::close(fd);
    return std::unexpected(
        NoteReadError{Kind::unreadable, path, S_ISDIR(info.st_mode) ? "a folder" : std::strerror(code)});
  }
  auto bytes = readStart(fd, scribe::kFirstScreenBytes);
  ::close(fd);
  if (!bytes) return std::unexpected(systemError(path, bytes.error()));
  return firstScreenText(std::move(*bytes), path);
}

// How well a "text.*" name fits as a package's text file; lower is better (Markdown names
// first, then text.txt, then any other).
int textFileRank(std::string name) {
  // The copy is lowercased, so "Text.MD" ranks as "text.md" while the caller keeps the real
  // spelling for opening it. The unsigned char cast is needed because tolower is undefined for
  // negative values, which bytes above 127 can be.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 11> kMarkdown{
      "text.md",   "text.markdown", "text.mdown",  "text.mkd", "text.mkdn",         "text.mkdown",
      "text.mdwn", "text.mdtxt",    "text.mdtext", "text.mmd", "text.multimarkdown"};
  if (auto it = std::find(kMarkdown.begin(), kMarkdown.end(), name); it != kMarkdown.end()) {
    // The place in the list is the rank: "text.md" gives 0 and "text.mdown" gives 2, both ahead of
    // the 100 for "text.txt".
    return static_cast<int>(it - kMarkdown.begin());
  }
  if (name == "text.txt") return 100;
  // A bare "text." has five characters and no extension, so it gets -1, which callers take as no
  // fit; "text.rtf" gets 200.
  return name.starts_with("text.") && name.size() > 5 ? 200 : -1;
}

// A path inside a package as a note writes it, made safe: no absolute path, no "..", no
// backslash; percent escapes decoded as a second choice (links write spaces as %20).
std::vector<std::string> packagePaths(std::string_view destination) {
  std::vector<std::string> paths;
  auto safe = [](std::string_view p) {
    if (p.empty() || p.starts_with('/') || p.find('\\') != std::string_view::npos) return false;
    if (p.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    // Whole parts are compared, so "a/../b" is refused while "a..b/c" passes. The <= lets a path
    // ending in a slash finish with an empty part.
    while (start <= p.size()) {
      std::size_t end = p.find('/', start);
      std::string_view part = p.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      if (part == "..") return false;
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    return true;
  };
  // One leading "./" is dropped because archive entries are looked up by their exact name, which
  // would not match with it.
  std::string raw(destination.starts_with("./") ? destination.substr(2) : destination);
  if (safe(raw)) paths.push_back(raw);
  // The decoded form is checked again: "%2e%2e/x" passes as written but decodes to "../x". The
  // written form stays first, so a file really named "a%20b.png" wins over "a b.png".
  if (auto decoded = platform::percentDecoded(raw); decoded && *decoded != raw && safe(*decoded)) {
    paths.push_back(*decoded);
  }
  return paths;
}

}  // namespace

std::string NoteReadError::describe() const {
  switch (kind) {
    case Kind::missing:
      return fmt::format("There is no note at {}", path);
    case Kind::unreadable:
      return fmt::format("The note {} cannot be read: {}", path, detail);
    case Kind::notUTF8:
      return fmt::format("The file {} is not UTF-8 text, so it is not previewed", path);
    case Kind::empty:
      return fmt::format("The note {} is empty", path);
    case Kind::damagedPackage:
      return fmt::format("The package {} cannot be read: {}", path, detail);
  }
  return {};
}

// What a NoteStart holds for its format. It sits behind a unique_ptr, so moving a NoteStart passes
// on the open archive without a second owner of the handle.
struct NoteStart::State {
  enum class Format { plain, bundle, archive };
  Format format = Format::plain;
  std::string path;
  std::string text;
  // Plain notes: the note's URL and the access rules for what it names.
  std::optional<CanonicalFileURL> noteURL;
  std::unique_ptr<AssetAccess> access;
  // Archives: read in place; entries of the package folder start with `inner`.
  zip_t* zip = nullptr;
  std::string inner;

  ~State() {
    // Closes the archive without writing anything back; zip is null for the other formats and
    // after a failed open.
    if (zip) zip_discard(zip);
  }

  std::expected<void, NoteReadError> readBundle() {
    DIR* folder = ::opendir(path.c_str());
    if (!folder) return std::unexpected(systemError(path, errno));
    std::string best;
    // Higher than any rank textFileRank gives (200 at most), so the first name that fits is taken.
    int bestRank = 1000;
    while (dirent* entry = ::readdir(folder)) {
      std::string name = entry->d_name;
      int rank = textFileRank(name);
      // readdir promises no order, so equal ranks are settled by name: of "text.rtf" and
      // "text.org" the second wins, whichever is listed first.
      if (rank >= 0 && (rank < bestRank || (rank == bestRank && name < best))) {
        best = name;
        bestRank = rank;
      }
    }
    ::closedir(folder);
    if (best.empty()) return std::unexpected(NoteReadError{Kind::damagedPackage, path, "it holds no text file"});
    // Links are not followed here: a "text.md" that is a link fails to open, so it cannot bring in
    // text from outside the package.
    auto start = readFileStart(platform::path::appending(path, best), false);
    if (!start) return std::unexpected(start.error());
    text = std::move(*start);
    return {};
  }

  std::expected<void, NoteReadError> readArchive() {
    int error = 0;
    // The handle goes straight into the member, so each error return below leaves the closing to
    // the destructor.
    zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip) {
      zip_error_t failure;
      zip_error_init_with_code(&failure, error);
      // The message belongs to `failure`, so it is copied into the error before zip_error_fini
      // releases it.
      NoteReadError readError{Kind::damagedPackage, path, zip_error_strerror(&failure)};
      if (error == ZIP_ER_NOENT) readError = {Kind::missing, path, {}};
      if (error == ZIP_ER_OPEN || error == ZIP_ER_READ) readError.kind = Kind::unreadable;
      zip_error_fini(&failure);
      return std::unexpected(readError);
    }
    zip_int64_t count = zip_get_num_entries(zip, 0);
    // The loops below go over all entries, so their number is limited first.
    if (count < 0 || static_cast<std::uint64_t>(count) > satchel::ZipLimits::kMaxEntries) {
      return std::unexpected(NoteReadError{Kind::damagedPackage, path, "too many entries"});
    }
    // The package folder: the first visible top-level folder by name, as unpacking chooses.
    std::optional<std::string> folder;
    for (zip_int64_t i = 0; i < count; ++i) {
      // zip_get_name can answer null, which a string_view must not be built from; an empty name is
      // passed over by both loops.
      std::string_view name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS) ?: "";
      std::size_t slash = name.find('/');
      if (slash == std::string_view::npos || slash == 0 || name.starts_with('.') || name.starts_with("__MACOSX/")) {
        continue;
      }
      std::string top(name.substr(0, slash + 1));
      // The smallest name wins whatever the order of entries: with "b/text.md" before "a/text.md",
      // the folder is "a/".
      if (!folder || top < *folder) folder = top;
    }
    // The slash at the end is kept, as in "Trip.textbundle/". Without any folder this is empty,
    // and names count from the archive's root.
    inner = folder.value_or("");
    std::optional<zip_uint64_t> best;
    int bestRank = 1000;
    std::string bestName;
    for (zip_int64_t i = 0; i < count; ++i) {
      std::string_view name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS) ?: "";
      // Only files directly in the folder count: with "Trip/" as `inner`, "Trip/text.md" is
      // considered and "Trip/assets/text.md" is not.
      if (!name.starts_with(inner) || name.substr(inner.size()).find('/') != std::string_view::npos) continue;
      std::string file(name.substr(inner.size()));
      int rank = textFileRank(file);
      if (rank >= 0 && (rank < bestRank || (rank == bestRank && file < bestName))) {
        best = static_cast<zip_uint64_t>(i);
        bestRank = rank;
        bestName = file;
      }
    }
    if (!best) return std::unexpected(NoteReadError{Kind::damagedPackage, path, "it holds no text file"});
    // One byte more than a first screen, as readStart does, so firstScreenText can tell that the
    // text goes on.
    auto bytes = readEntry(*best, scribe::kFirstScreenBytes + 1, true);
    if (!bytes) return std::unexpected(NoteReadError{Kind::damagedPackage, path, "its text cannot be read"});
    auto start = firstScreenText(std::string(bytes->begin(), bytes->end()), path);
    if (!start) return std::unexpected(start.error());
    text = std::move(*start);
    return {};
  }

  // An entry's bytes: at most `limit` (with `partial`, the first `limit`; without, none when
  // it holds more).
  std::optional<std::vector<std::uint8_t>> readEntry(zip_uint64_t index, std::size_t limit, bool partial) {
    zip_stat_t stat;
    if (zip_stat_index(zip, index, 0, &stat) != 0) return std::nullopt;
    // This only spares the work of unpacking; the size may be absent from the entry, so the bytes
    // counted below decide.
    if (!partial && (stat.valid & ZIP_STAT_SIZE) && stat.size > limit) return std::nullopt;
    zip_file_t* file = zip_fopen_index(zip, index, 0);
    if (!file) return std::nullopt;
    // The extra byte shows an entry that is too long: with a limit of 4, getting 5 bytes means
    // there is more than allowed. A partial read trims that byte off at the end.
    std::vector<std::uint8_t> bytes(limit + 1);
    std::size_t got = 0;
    bool failed = false;
    while (got < bytes.size()) {
      zip_int64_t n = zip_fread(file, bytes.data() + got, bytes.size() - got);
      if (n < 0) failed = true;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    zip_fclose(file);
    // A read error discards what came before it, for a partial read too.
    if (failed || (!partial && got > limit)) return std::nullopt;
    bytes.resize(std::min(got, limit));
    return bytes;
  }
};

NoteStart::NoteStart(std::unique_ptr<State> state) : state_(std::move(state)) {}
// These are defaulted here and not in the header because State is incomplete there, and unique_ptr
// needs the whole type to delete it.
NoteStart::NoteStart(NoteStart&&) noexcept = default;
NoteStart& NoteStart::operator=(NoteStart&&) noexcept = default;
NoteStart::~NoteStart() = default;

// The reference stays valid while the State lives, even when the NoteStart is moved. A moved-from
// NoteStart has no State and must not be asked.
const std::string& NoteStart::text() const {
  return state_->text;
}

std::expected<NoteStart, NoteReadError> NoteStart::read(const std::string& path) {
  (void)ZipManager::shared();  // registers the archive extensions (nimbo) before they are asked about
  auto state = std::make_unique<State>();
  state->path = path;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(systemError(path, errno));
  // Starts out as success, so the plain branch, which returns its own error, passes the check at
  // the end.
  std::expected<void, NoteReadError> read;
  if (satchel::TextBundleWrapper::urlConformsToTextBundle(path)) {
    state->format = State::Format::bundle;
    read = state->readBundle();
  } else if (S_ISREG(info.st_mode) && satchel::TextBundleWrapper::urlConformsToTextPack(path)) {
    state->format = State::Format::archive;
    read = state->readArchive();
  } else {
    auto start = readFileStart(path, true);
    if (!start) return std::unexpected(start.error());
    state->text = std::move(*start);
    state->noteURL = CanonicalFileURL::fromFilePath(absolutePath(path));
    auto folder =
        state->noteURL ? CanonicalFileURL::fromFilePath(platform::path::parent(state->noteURL->path())) : std::nullopt;
    // Without a URL for the note or its folder, access stays null: the text is still shown, and
    // image answers none for whatever it is asked.
    if (folder) {
      state->access =
          std::make_unique<AssetAccess>(AssetAccess::Scope::rooted(*folder), BookmarkRepository::standard());
    }
  }
  if (!read) return std::unexpected(read.error());
  return NoteStart(std::move(state));
}

std::optional<std::vector<std::uint8_t>> NoteStart::image(std::string_view destination) {
  State& s = *state_;
  switch (s.format) {
    case State::Format::plain: {
      if (!s.access || !s.noteURL) return std::nullopt;
      FileAccess verdict = s.access->resolveAccessToAssetPath(destination, *s.noteURL);
      if (verdict.kind() != FileAccess::Case::available) return std::nullopt;
      return readCappedFile(verdict.url().path(), kMaxPreviewImageBytes);
    }
    case State::Format::bundle:
      // The first spelling that can be read wins: "my%20pic.png" is tried as written, then as "my
      // pic.png". Passing false refuses an image file that is itself a link.
      for (const std::string& inside : packagePaths(destination)) {
        if (auto bytes = readCappedFile(platform::path::appending(s.path, inside), kMaxPreviewImageBytes, false)) {
          return bytes;
        }
      }
      return std::nullopt;
    case State::Format::archive:
      for (const std::string& inside : packagePaths(destination)) {
        zip_int64_t index = zip_name_locate(s.zip, (s.inner + inside).c_str(), ZIP_FL_ENC_GUESS);
        // Not found under this spelling, so the next is tried; an entry that is too large or
        // cannot be read moves on in the same way.
        if (index < 0) continue;
        if (auto bytes = s.readEntry(static_cast<zip_uint64_t>(index), kMaxPreviewImageBytes, false)) return bytes;
      }
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace orvane::quicklook
