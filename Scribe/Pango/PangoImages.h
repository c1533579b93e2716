#pragma once
// Images a note shows, decoded for drawing: PNG by Cairo, SVG by librsvg, JPEG, GIF and BMP by
// gdk-pixbuf (scaled down while decoding). The kind is read from the bytes, never from a name.
// Bytes come from anywhere: pictures wider or taller than kMaxImageSide, or larger than
// kMaxImagePixels, are refused before they are decoded, and SVG is drawn without loading
// anything it refers to. Any thread; nothing shared.

#include <cstdint>
#include <optional>
#include <span>

#include "Scribe/Pango/PangoPicture.h"

namespace scribe {

inline constexpr int kMaxImageSide = 16384;
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{64} << 20;

enum class ImageKind { png, svg, jpeg, gif, bmp };
[[nodiscard]] std::optional<ImageKind> sniffImageKind(std::span<const std::uint8_t> bytes);

// The picture at `scale` times its own size (SVG: as large as the box), made smaller when
// needed to fit `maxWidth` × `maxHeight` pixels, its aspect kept; none for bytes that are no
// image of the kinds above, are damaged, or are too large.
[[nodiscard]] std::optional<PangoPicture> decodeImage(std::span<const std::uint8_t> bytes, int maxWidth, int maxHeight,
                                                      double scale = 1.0);

}  // namespace scribe
