#pragma once
// Why a shipped theme could not be loaded by name.

#include <string>
#include <variant>

namespace orvane {

struct ThemeError {
  // No top-level "<name>.theme" in the data folder; `name` as it was asked for.
  struct Missing {
    std::string name;
    bool operator==(const Missing&) const = default;
  };
  // The theme's file could not be read as a theme. `reason` is for people (the log line);
  // two errors about one file are the same error whatever the reason says.
  struct Unreadable {
    std::string path;
    std::string reason;
    bool operator==(const Unreadable& other) const { return path == other.path; }
  };

  std::variant<Missing, Unreadable> value;

  static ThemeError missing(std::string name) { return {Missing{std::move(name)}}; }
  static ThemeError unreadable(std::string path, std::string reason = {}) {
    return {Unreadable{std::move(path), std::move(reason)}};
  }
  const Missing* asMissing() const { return std::get_if<Missing>(&value); }

  bool operator==(const ThemeError&) const = default;
  std::string describe() const;
};

}  // namespace orvane
