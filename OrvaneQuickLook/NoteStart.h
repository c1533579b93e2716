#pragma once
// The start of a note, read for its first screen: never more than a page can show, whatever
// the size of the note or its package. Plain notes are read from their first bytes; a
// TextBundle's text file and a TextPack's text entry the same way (an archive is read in
// place, nothing is unpacked to disk). The images the first screen shows are read one by one
// when asked: a plain note's through the asset rules (its folder, and folders the user
// granted), a package's from inside the package only.
//
// Main thread (asset access is confined to it).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::quicklook {

struct NoteReadError {
  enum class Kind {
    missing,         // nothing at the path
    unreadable,      // an error of the system (see `detail`), a folder that is no package
    notUTF8,         // the text's bytes are not UTF-8
    empty,           // no text at all
    damagedPackage,  // a package without a text file, or an archive that cannot be read
  };
  Kind kind = Kind::unreadable;
  std::string path;
  std::string detail;
  std::string describe() const;
};

// Images larger than this are not read for a preview.
inline constexpr std::size_t kMaxPreviewImageBytes = 32u << 20;

class NoteStart {
 public:
  [[nodiscard]] static std::expected<NoteStart, NoteReadError> read(const std::string& path);
  NoteStart(NoteStart&&) noexcept;
  NoteStart& operator=(NoteStart&&) noexcept;
  ~NoteStart();

  // The text, cut at a block boundary when the note is longer than a first screen needs.
  const std::string& text() const;
  // The bytes of an image the note names (as written in it), when the rules allow reading it
  // and it is no larger than kMaxPreviewImageBytes.
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> image(std::string_view destination);

 private:
  struct State;
  explicit NoteStart(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace orvane::quicklook
