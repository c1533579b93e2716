/*
 * Answers colour lookups from the theme in use and takes the registered objects through a restyle.
 * Registering, unregistering and restyling share one list of weak pointers and prune its expired
 * entries, so a dying object need not report back. Loading a theme leaves that list alone, so
 * objects hear of it only at the next restyle.
 */
#include "ThemeKit/ThemeManager.h"

#include <algorithm>

namespace themekit {

void ThemeManager::loadTheme(std::shared_ptr<Theme> theme) {
  current_ = std::move(theme);
}

std::optional<Color> ThemeManager::colorForKey(std::string_view keyPath) const {
  if (!current_) return std::nullopt;
  return current_->colorForKeyPath(keyPath);
}

void ThemeManager::registerStylableObject(const std::shared_ptr<Stylable>& object) {
  if (!object) return;
  std::erase_if(stylables_, [](const auto& held) { return held.expired(); });
  // Compared by identity: a second registration keeps the object's first place in the order.
  bool known =
      std::any_of(stylables_.begin(), stylables_.end(), [&](const auto& held) { return held.lock() == object; });
  if (!known) stylables_.push_back(object);
}

void ThemeManager::unregisterStylableObject(const Stylable* object) {
  std::erase_if(stylables_, [&](const auto& held) {
    // A null argument matches no live object, so it only prunes.
    auto live = held.lock();
    return !live || live.get() == object;
  });
}

void ThemeManager::styleRegisteredStylableObjects() {
  // The objects alive now, held for the three rounds: one that registers or unregisters
  // others while it is styled changes the next restyle, not this one.
  std::vector<std::shared_ptr<Stylable>> live;
  std::erase_if(stylables_, [](const auto& held) { return held.expired(); });
  for (const auto& held : stylables_) {
    if (auto object = held.lock()) live.push_back(std::move(object));
  }
  for (const auto& object : live) object->themeManagerWillChangeStyles(*this);
  for (const auto& object : live) object->styleObjectWithThemeManager(*this);
  for (const auto& object : live) object->themeManagerDidChangeStyles(*this);
}

}  // namespace themekit
