#pragma once
// A theme: one JSON object whose values are addressed by key paths. A key path is a list of
// keys joined by "." ("editor.text size", "editor.headers.h1.size multiplier"); keys may hold
// spaces but never a ".". Each object member is an item: its key, its value and, when the
// value is an object, its child items in the order the file writes them.
//
// Values are JSON as read, members kept in file order (`ThemeValue`). Typed getters answer no
// value for a missing path or a value of another type: a theme from outside never makes a
// reader fail, it makes the reader fall back (see THEMES.md for every key path the engine
// reads and its fallback).
// Not thread-safe: one theme is read and written on one thread (the main executor).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ThemeKit/Color.h"

namespace themekit {

using ThemeValue = nlohmann::ordered_json;

// Why a theme could not be made from a file or a parsed object.
struct ThemeReadError {
  enum class Kind {
    unreadable,     // the file could not be read (missing, a folder, too large, no permission)
    notJSON,        // not JSON
    notAnObject,    // JSON, but the top level is not an object
    tooDeep,        // objects or arrays nested deeper than kMaxThemeDepth
    tooManyValues,  // more than kMaxThemeValues values in all
  };
  Kind kind = Kind::unreadable;
  std::string detail;
  bool operator==(const ThemeReadError&) const = default;
  std::string describe() const;
};

// Caps that keep a hostile file from costing more than a theme can need.
inline constexpr std::size_t kMaxThemeFileSize = 4 * 1024 * 1024;
inline constexpr int kMaxThemeDepth = 32;  // the top-level object is level 1
// Members are found by a linear search (file order is kept), so their number is bounded too.
inline constexpr std::size_t kMaxThemeValues = 10'000;

struct ThemeItem {
  std::string key;
  ThemeValue value;                   // the member's value (an object for a parent item)
  std::vector<ThemeItem> childItems;  // empty unless `value` is a non-empty object
};

class Theme {
 public:
  // A theme from a file of at most kMaxThemeFileSize bytes holding one JSON object.
  [[nodiscard]] static std::expected<std::shared_ptr<Theme>, ThemeReadError> fromFile(const std::string& path);
  // A theme from a file's bytes (UTF-8 JSON, a leading byte order mark allowed).
  [[nodiscard]] static std::expected<std::shared_ptr<Theme>, ThemeReadError> fromBytes(std::string_view bytes);
  // A theme from a parsed value; anything but an object (or one nested too deep or holding
  // too many values) is refused.
  [[nodiscard]] static std::expected<std::shared_ptr<Theme>, ThemeReadError> fromJSONObject(ThemeValue object);

  // The value at a key path; null when any key on the way is missing or not an object.
  const ThemeValue* valueForKeyPath(std::string_view keyPath) const;
  // The item at a key path, with its children; none when the path leads nowhere.
  std::optional<ThemeItem> themeItemForKeyPath(std::string_view keyPath) const;
  // The top-level items, in file order.
  std::vector<ThemeItem> themeItems() const;
  // Sets a value, making the objects on the way (a non-object on the way is replaced).
  // An empty key path, or one with an empty key, changes nothing.
  void setThemeValue(ThemeValue value, std::string_view keyPath);

  // Typed reads; none for a missing path or another type.
  std::optional<std::string> stringForKeyPath(std::string_view keyPath) const;
  std::optional<double> numberForKeyPath(std::string_view keyPath) const;  // integers too
  std::optional<bool> boolForKeyPath(std::string_view keyPath) const;
  std::optional<Color> colorForKeyPath(std::string_view keyPath) const;  // see Color::parse

  // The whole document (for writing it out, or for overlaying).
  const ThemeValue& json() const { return json_; }

 private:
  explicit Theme(ThemeValue json) : json_(std::move(json)) {}
  ThemeValue json_;
};

}  // namespace themekit
