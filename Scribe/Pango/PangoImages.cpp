/*
 * Decodes PNG, SVG, JPEG, GIF and BMP bytes into a picture that fits a given box. decodeImage
 * chooses the decoder from the content itself. PNG is decoded at full size by Cairo and then
 * scaled, the pixbuf formats are scaled while loading, and SVG is rendered straight at its final
 * size. The raster paths check the declared dimensions before decoding pixels. Input that cannot
 * be decoded gives an empty optional.
 */
#include "Scribe/Pango/PangoImages.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace scribe {
namespace {

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t at = 0) {
  // The length test comes first, so a short buffer is not read past its end.
  return bytes.size() >= at + prefix.size() && std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

bool sizeAllowed(std::int64_t width, std::int64_t height) {
  // The sides are bounded before they are multiplied.
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}

// The scale that fits (width, height) into the box, never above `scale`.
double fitScale(double width, double height, int maxWidth, int maxHeight, double scale) {
  // A 400 by 200 image in a 100 by 100 box at scale 1 gives the smallest of 1, 0.25 and 0.5, so it
  // becomes 100 by 50.
  return std::min({scale, maxWidth / width, maxHeight / height});
}

PangoPicture scaled(cairo_surface_t* source, double width, double height, int maxWidth, int maxHeight, double wanted) {
  double scale = fitScale(width, height, maxWidth, maxHeight, wanted);
  // Very thin images would round to nothing: 1000 by 1 at scale 0.1 has a height of 0.1, which is
  // raised to 1.
  PangoPicture picture(std::max(1, static_cast<int>(std::lround(width * scale))),
                       std::max(1, static_cast<int>(std::lround(height * scale))));
  cairo_t* cr = cairo_create(picture.surface());
  // The scale has to be set before the source, because Cairo fixes a source's placement by the
  // transformation in force when it is set.
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, source, 0, 0);
  // The filter belongs to the pattern made by the call above, so it cannot be set earlier.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_destroy(cr);
  return picture;
}

// The read position Cairo's callback keeps between calls; at moves only after a length check, so
// it stays within bytes.
struct PngReader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

std::optional<PangoPicture> decodePng(std::span<const std::uint8_t> bytes, int maxWidth, int maxHeight, double wanted) {
  // IHDR: width and height as big-endian 32-bit numbers at offsets 16 and 20.
  if (bytes.size() < 24) return std::nullopt;
  auto be32 = [&](std::size_t at) {
    // The bytes 0, 0, 1, 44 give 256 + 44 = 300. The top byte is widened to 64 bits first, so a
    // value with its high bit set stays positive and fails the size check as too large.
    return (std::int64_t{bytes[at]} << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
  };
  if (!sizeAllowed(be32(16), be32(20))) return std::nullopt;
  PngReader reader{bytes};
  auto read = [](void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    // Cairo wants exactly the length it asks for, so a truncated file is an error, not a short
    // read.
    if (r->bytes.size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes.data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
  };
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read, &reader);
  // Cairo reports failure through the surface's status, not a null pointer, and the failed surface
  // is still released.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  PangoPicture picture = scaled(surface, cairo_image_surface_get_width(surface),
                                cairo_image_surface_get_height(surface), maxWidth, maxHeight, wanted);
  // The pixels have been drawn into the picture's own surface by now.
  cairo_surface_destroy(surface);
  return picture;
}

std::optional<PangoPicture> decodeSvg(std::span<const std::uint8_t> bytes, int maxWidth, int maxHeight) {
  // No base file: references to other files cannot be resolved, so nothing else is read.
  RsvgHandle* handle = rsvg_handle_new_from_data(bytes.data(), bytes.size(), nullptr);
  if (!handle) return std::nullopt;
  double width = 0, height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) || width <= 0 || height <= 0) {
    width = maxWidth;  // sized by a viewBox alone, or not at all: fill the box
    height = maxHeight;
  }
  // Unlike the raster formats, a drawing may be enlarged: 10 by 20 in a 100 by 100 box gets scale
  // 5 and becomes 50 by 100.
  double scale = std::min(maxWidth / width, maxHeight / height);
  int w = std::max(1, static_cast<int>(std::lround(width * scale)));
  int h = std::max(1, static_cast<int>(std::lround(height * scale)));
  PangoPicture picture(w, h);
  cairo_t* cr = cairo_create(picture.surface());
  RsvgRectangle viewport{0, 0, static_cast<double>(w), static_cast<double>(h)};
  gboolean drawn = rsvg_handle_render_document(handle, cr, &viewport, nullptr);
  cairo_destroy(cr);
  // Released before the result is tested, so that both ways out free it.
  g_object_unref(handle);
  if (!drawn) return std::nullopt;
  return picture;
}

// Carries the request into the size-prepared handler and its refusal back out. It lives on the
// caller's stack, which suffices because the loader is closed before that function returns.
struct Box {
  int maxWidth;
  int maxHeight;
  double scale;
  bool refused = false;
};

std::optional<PangoPicture> decodeWithPixbuf(std::span<const std::uint8_t> bytes, const char* type, int maxWidth,
                                             int maxHeight, double wanted) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
  if (!loader) return std::nullopt;
  Box box{maxWidth, maxHeight, wanted};
  // Told the size before any pixel is decoded: refuse a huge one, decode the rest scaled down.
  auto prepared = +[](GdkPixbufLoader* l, gint width, gint height, gpointer data) {
    auto* b = static_cast<Box*>(data);
    if (!sizeAllowed(width, height)) {
      b->refused = true;
      // The handler has no way to return an error, so it sets the flag and shrinks the output to a
      // single pixel to keep the remaining decoding small.
      gdk_pixbuf_loader_set_size(l, 1, 1);
      return;
    }
    double scale = fitScale(width, height, b->maxWidth, b->maxHeight, b->scale);
    gdk_pixbuf_loader_set_size(l, std::max(1, static_cast<int>(std::lround(width * scale))),
                               std::max(1, static_cast<int>(std::lround(height * scale))));
  };
  g_signal_connect(loader, "size-prepared", G_CALLBACK(prepared), &box);
  bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
  // Close comes first in the expression so that it runs even after a failed write; a loader has to
  // be closed before its last reference goes.
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  // The loader owns this pixbuf, so the loader is kept until the pixels are copied.
  GdkPixbuf* pixbuf = ok && !box.refused ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  std::optional<PangoPicture> picture;
  if (pixbuf) {
    int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    // Other layouts leave the picture empty, which the caller sees as a failed decode.
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 && channels >= 3) {
      picture.emplace(width, height);
      cairo_surface_t* surface = picture->surface();
      // Cairo needs a flush before its memory is written directly and mark_dirty afterwards, or it
      // may work from stale contents.
      cairo_surface_flush(surface);
      unsigned char* data = cairo_image_surface_get_data(surface);
      int outStride = cairo_image_surface_get_stride(surface);
      for (int y = 0; y < height; ++y) {
        // Rows may be padded, so each one is found by its stride, which can differ between the two
        // images.
        const guchar* in = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * outStride);
        for (int x = 0; x < width; ++x, in += channels) {
          std::uint32_t a = alpha ? in[3] : 255;
          // Cairo expects colour already multiplied by alpha. Adding 127 rounds to nearest: 150 at
          // alpha 100 gives 15127 / 255 = 59, where plain division would give 58.
          auto premultiplied = [&](std::uint32_t c) { return (c * a + 127) / 255; };
          out[x] = (a << 24) | (premultiplied(in[0]) << 16) | (premultiplied(in[1]) << 8) | premultiplied(in[2]);
        }
      }
      cairo_surface_mark_dirty(surface);
    }
  }
  g_object_unref(loader);
  return picture;
}

}  // namespace

std::optional<ImageKind> sniffImageKind(std::span<const std::uint8_t> bytes) {
  if (startsWith(bytes, "\x89PNG\r\n\x1a\n")) return ImageKind::png;
  if (startsWith(bytes, "\xFF\xD8\xFF")) return ImageKind::jpeg;
  if (startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a")) return ImageKind::gif;
  if (startsWith(bytes, "BM")) return ImageKind::bmp;
  // SVG: markup with an <svg element in its first kilobyte; librsvg decides the rest.
  std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 1024));
  // A byte order mark would otherwise hide the opening bracket tested below.
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  std::size_t first = head.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && head[first] == '<' && head.find("<svg") != std::string_view::npos) {
    return ImageKind::svg;
  }
  return std::nullopt;
}

std::optional<PangoPicture> decodeImage(std::span<const std::uint8_t> bytes, int maxWidth, int maxHeight,
                                        double scale) {
  // A box without area would give a zero or negative scale.
  if (maxWidth < 1 || maxHeight < 1) return std::nullopt;
  auto kind = sniffImageKind(bytes);
  if (!kind) return std::nullopt;
  switch (*kind) {
    case ImageKind::png:
      return decodePng(bytes, maxWidth, maxHeight, scale);
    case ImageKind::svg:
      // No scale is passed on, since a drawing fills the box whatever the caller asked for.
      return decodeSvg(bytes, maxWidth, maxHeight);
    case ImageKind::jpeg:
      return decodeWithPixbuf(bytes, "jpeg", maxWidth, maxHeight, scale);
    case ImageKind::gif:
      return decodeWithPixbuf(bytes, "gif", maxWidth, maxHeight, scale);
    case ImageKind::bmp:
      return decodeWithPixbuf(bytes, "bmp", maxWidth, maxHeight, scale);
  }
  return std::nullopt;
}

}  // namespace scribe
