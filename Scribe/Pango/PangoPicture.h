#pragma once
// A drawn picture in memory: 32-bit pixels, premultiplied alpha, as Cairo keeps them. Owns its
// surface; movable, not copyable. One thread at a time.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace scribe {

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;
  bool operator==(const Rgba&) const = default;
};

class PangoPicture {
 public:
  // A transparent picture of at least 1 × 1 pixels.
  PangoPicture(int width, int height);
  // Takes over an image surface (ARGB32).
  explicit PangoPicture(cairo_surface_t* surface);
  PangoPicture(PangoPicture&& other) noexcept;
  PangoPicture& operator=(PangoPicture&& other) noexcept;
  PangoPicture(const PangoPicture&) = delete;
  PangoPicture& operator=(const PangoPicture&) = delete;
  ~PangoPicture();

  int width() const;
  int height() const;
  // The pixel at (x, y), not premultiplied; transparent outside the picture.
  Rgba pixel(int x, int y) const;
  cairo_surface_t* surface() const { return surface_; }

  // The picture as PNG bytes.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> encodePng() const;

 private:
  cairo_surface_t* surface_ = nullptr;
};

}  // namespace scribe
