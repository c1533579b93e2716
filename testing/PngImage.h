#pragma once
// A PNG read back for looking at, as a person would: pixels, colours counted, rows that hold
// ink, and a comparison with a reference that tolerates small differences (font rasterising,
// antialiasing) but not a changed picture. Header-only: the test program links Cairo. Tests only.

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace orvane::testing {

using Rgb = std::array<int, 3>;

class PngImage {
 public:
  explicit PngImage(const std::string& path) : surface_(cairo_image_surface_create_from_png(path.c_str())) {}
  ~PngImage() { cairo_surface_destroy(surface_); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;

  bool valid() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }
  Rgb pixel(int x, int y) const {
    cairo_surface_flush(surface_);
    auto* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[x];
    return {static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255)};
  }
  static bool near(const Rgb& a, const Rgb& b, int tolerance) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(a[c] - b[c]) > tolerance) return false;
    }
    return true;
  }
  // Pixels within `tolerance` of a colour in every channel.
  int count(Rgb color, int tolerance) const {
    int n = 0;
    for (int y = 0; y < height(); ++y) {
      for (int x = 0; x < width(); ++x) n += near(pixel(x, y), color, tolerance);
    }
    return n;
  }
  // Runs of rows holding a pixel far from `background` (lines of text, pictures), from the top,
  // as [first, last] rows, within the columns [left, right).
  std::vector<std::pair<int, int>> inkRows(Rgb background, int tolerance = 60, int left = 0, int right = -1) const {
    if (right < 0) right = width();
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < height(); ++y) {
      bool ink = false;
      for (int x = left; x < right && !ink; ++x) ink = !near(pixel(x, y), background, tolerance);
      if (!ink) continue;
      if (!runs.empty() && runs.back().second == y - 1) {
        runs.back().second = y;
      } else {
        runs.emplace_back(y, y);
      }
    }
    return runs;
  }
  // The rightmost column holding ink in rows [top, bottom]; -1 when none.
  int inkRight(Rgb background, int top, int bottom, int tolerance = 60) const {
    for (int x = width() - 1; x >= 0; --x) {
      for (int y = top; y <= bottom; ++y) {
        if (!near(pixel(x, y), background, tolerance)) return x;
      }
    }
    return -1;
  }
  // The share of pixels that differ from `other` by more than `delta` in some channel; 1 when
  // the sizes differ.
  double differingFraction(const PngImage& other, int delta) const {
    if (width() != other.width() || height() != other.height()) return 1;
    long differing = 0;
    for (int y = 0; y < height(); ++y) {
      for (int x = 0; x < width(); ++x) differing += !near(pixel(x, y), other.pixel(x, y), delta);
    }
    return static_cast<double>(differing) / (static_cast<double>(width()) * height());
  }

 private:
  cairo_surface_t* surface_;
};

}  // namespace orvane::testing
