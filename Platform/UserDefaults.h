#pragma once
// User defaults: a per-user store of typed values (boolean, text, integer, float) kept as
// a JSON object in one file, with registered defaults that answer while a key has no
// stored value.
//
// Writes replace the file atomically. Each write re-reads the file under an advisory lock
// and changes only its own key, so two processes writing different keys lose nothing.
// A file that cannot be parsed is logged and read as empty; before it is first replaced it
// is kept beside the original as "<name>.damaged" (and that is logged too).
// Entries of other JSON types are kept in the file untouched but read as absent.
//
// Thread-safe. Observers of a key hear every change this process makes to it, on the
// thread that made the change, after the change is visible.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace orvane::platform {

using DefaultsValue = std::variant<bool, std::int64_t, double, std::string>;

class UserDefaults {
 public:
  using Observer = std::function<void(const std::string& key)>;
  using Observation = std::shared_ptr<void>;

  // The process's store: "defaults.json" in the application's XDG configuration folder.
  static UserDefaults& standard();

  // A store over `file` (its folder is created on first write). An empty path keeps the
  // store in memory only.
  explicit UserDefaults(std::string file);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  const std::string& file() const;

  // Registered values answer while a key has no stored value; they are never written.
  void registerDefaults(const std::map<std::string, DefaultsValue>& defaults);

  // The stored value, else the registered one; no value when neither exists (or the stored
  // entry is of a type outside the four).
  [[nodiscard]] std::optional<DefaultsValue> object(const std::string& key) const;
  [[nodiscard]] std::optional<DefaultsValue> storedObject(const std::string& key) const;

  void set(const std::string& key, DefaultsValue value);
  // Removes the stored value; the registered default answers again.
  void remove(const std::string& key);

  [[nodiscard]] Observation observe(const std::string& key, Observer observer);

 private:
  struct State;
  std::shared_ptr<State> state_;
  void write(const std::string& key, const std::optional<DefaultsValue>& value);
};

}  // namespace orvane::platform
