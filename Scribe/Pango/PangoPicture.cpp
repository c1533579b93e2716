/*
 * Holds one Cairo image surface, reads single pixels back without premultiplied alpha and encodes
 * the whole as PNG in memory. The surface pointer is the only state. Moving hands it over, so a
 * moved-from picture can hold null; the destructor checks for that, while the other methods need a
 * surface.
 */
#include "Scribe/Pango/PangoPicture.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace scribe {

PangoPicture::PangoPicture(int width, int height)
    : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, width), std::max(1, height))) {}

PangoPicture::PangoPicture(cairo_surface_t* surface) : surface_(surface) {}

PangoPicture::PangoPicture(PangoPicture&& other) noexcept : surface_(std::exchange(other.surface_, nullptr)) {}

// The old surface goes to `other` and is released when that object dies; assigning a picture to
// itself changes nothing.
PangoPicture& PangoPicture::operator=(PangoPicture&& other) noexcept {
  std::swap(surface_, other.surface_);
  return *this;
}

PangoPicture::~PangoPicture() {
  if (surface_) cairo_surface_destroy(surface_);
}

int PangoPicture::width() const {
  return cairo_image_surface_get_width(surface_);
}

int PangoPicture::height() const {
  return cairo_image_surface_get_height(surface_);
}

Rgba PangoPicture::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return {};
  // Drawing still pending in Cairo must reach memory before the bytes are read.
  cairo_surface_flush(surface_);
  const unsigned char* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
  std::uint32_t value;
  std::memcpy(&value, row + 4 * x, 4);
  auto channel = [&](int shift) -> std::uint8_t {
    std::uint32_t alpha = value >> 24;
    std::uint32_t c = (value >> shift) & 0xFF;
    // Undoes the premultiplication with rounding: a channel of 64 at alpha 128 gives (64 * 255 +
    // 64) / 128 = 128. Alpha 0 would divide by zero.
    return static_cast<std::uint8_t>(alpha == 0 ? 0 : std::min<std::uint32_t>(255, (c * 255 + alpha / 2) / alpha));
  };
  return {channel(16), channel(8), channel(0), static_cast<std::uint8_t>(value >> 24)};
}

std::expected<std::vector<std::uint8_t>, std::string> PangoPicture::encodePng() const {
  std::vector<std::uint8_t> bytes;
  auto write = [](void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
  };
  cairo_status_t status = cairo_surface_write_to_png_stream(surface_, write, &bytes);
  if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(std::string(cairo_status_to_string(status)));
  return bytes;
}

}  // namespace scribe
