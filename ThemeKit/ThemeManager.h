#pragma once
// The base theme manager: one current theme, colour lookups in it, and the objects it styles.
// Stylable objects are held weakly: an object that went away is skipped and forgotten.
// Main executor only.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ThemeKit/Theme.h"

namespace themekit {

class ThemeManager;

class Stylable {
 public:
  virtual ~Stylable() = default;
  virtual void styleObjectWithThemeManager(ThemeManager& manager) = 0;
  virtual void themeManagerWillChangeStyles(ThemeManager&) {}
  virtual void themeManagerDidChangeStyles(ThemeManager&) {}
};

class ThemeManager {
 public:
  ThemeManager() = default;
  virtual ~ThemeManager() = default;
  ThemeManager(const ThemeManager&) = delete;
  ThemeManager& operator=(const ThemeManager&) = delete;

  // Makes the theme current (null clears it). Does not restyle: callers decide when.
  void loadTheme(std::shared_ptr<Theme> theme);
  const std::shared_ptr<Theme>& currentTheme() const { return current_; }
  // A colour of the current theme; none without a theme or a colour at that key path.
  std::optional<Color> colorForKey(std::string_view keyPath) const;

  void registerStylableObject(const std::shared_ptr<Stylable>& object);
  void unregisterStylableObject(const Stylable* object);
  // Will-change to every live object, then styles each, then did-change to each.
  void styleRegisteredStylableObjects();

 private:
  std::shared_ptr<Theme> current_;
  std::vector<std::weak_ptr<Stylable>> stylables_;
};

}  // namespace themekit
