/*
 * Keeps typed settings as a JSON object in memory and writes the whole object to a file on each
 * change. The constructor loads the file once and reads are answered from memory; set() and
 * remove() both go through write(), which loads the file again before changing one key. One mutex
 * in State guards the stored object, the registered defaults and the observer list. Observers are
 * called last, after that mutex is released.
 */
#include "Platform/UserDefaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Platform/AppInfo.h"
#include "Platform/AtomicWrite.h"
#include "Platform/Log.h"
#include "Platform/PathOps.h"
#include "Platform/Xdg.h"

namespace orvane::platform {
namespace {

using Json = nlohmann::json;
constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

void logLine(LogLevel level, const std::string& line) {
  LogSink& sink = logSink();
  if (sink.isEnabled(level, "settings")) sink.write(level, applicationIdentifier(), "settings", line);
}

// The JSON parser yields non-negative integers as unsigned, so 15 comes through the unsigned case
// and is returned as a signed integer. Above INT64_MAX the value becomes a double and may lose
// exactness. Null, arrays and objects give no value.
std::optional<DefaultsValue> fromJson(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean: return DefaultsValue(value.get<bool>());
    case Json::value_t::number_integer: return DefaultsValue(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
      auto raw = value.get<std::uint64_t>();
      if (raw > static_cast<std::uint64_t>(INT64_MAX)) return DefaultsValue(static_cast<double>(raw));
      return DefaultsValue(static_cast<std::int64_t>(raw));
    }
    case Json::value_t::number_float: return DefaultsValue(value.get<double>());
    case Json::value_t::string: return DefaultsValue(value.get<std::string>());
    default: return std::nullopt;
  }
}

Json toJson(const DefaultsValue& value) {
  return std::visit([](const auto& v) { return Json(v); }, value);
}

struct Loaded {
  Json object = Json::object();
  bool damaged = false;
};

// Reads the file; a missing file is an empty store, anything unparsable is damaged.
Loaded load(const std::string& file, bool quiet = false) {
  Loaded loaded;
  if (file.empty()) return loaded;
  auto bytes = readWholeFile(file, kMaxFileBytes);
  if (!bytes) {
    if (bytes.error() != std::errc::no_such_file_or_directory && !quiet) {
      logLine(LogLevel::error, fmt::format("Could not read the user defaults — {} | path={}",
                                           bytes.error().message(), file));
      loaded.damaged = bytes.error() != std::errc::permission_denied;
    }
    return loaded;
  }
  // With exceptions off, bad text gives a discarded value instead of a throw. Valid JSON that is
  // not an object, such as "[1, 2, 3]", counts as damaged too.
  Json parsed = Json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    if (!quiet) {
      logLine(LogLevel::error,
              fmt::format("The user defaults file is damaged; reading it as empty | path={}", file));
    }
    loaded.damaged = true;
    return loaded;
  }
  loaded.object = std::move(parsed);
  return loaded;
}

struct Registration {
  std::string key;
  UserDefaults::Observer observer;
};

}  // namespace

struct UserDefaults::State {
  mutable std::mutex mutex;
  std::string file;
  Json stored = Json::object();
  bool damaged = false;
  std::map<std::string, DefaultsValue> registered;
  // Weak, because the caller's Observation owns the registration; dropping it ends the
  // subscription.
  std::vector<std::weak_ptr<Registration>> observers;
};

UserDefaults& UserDefaults::standard() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static UserDefaults* defaults = new UserDefaults(
      path::appending(xdg::applicationFolder(xdg::configHome()), "defaults.json"));
  return *defaults;
}

UserDefaults::UserDefaults(std::string file) : state_(std::make_shared<State>()) {
  state_->file = std::move(file);
  Loaded loaded = load(state_->file);
  state_->stored = std::move(loaded.object);
  state_->damaged = loaded.damaged;
}

UserDefaults::~UserDefaults() = default;

const std::string& UserDefaults::file() const { return state_->file; }

void UserDefaults::registerDefaults(const std::map<std::string, DefaultsValue>& defaults) {
  std::lock_guard lock(state_->mutex);
  for (const auto& [key, value] : defaults) state_->registered[key] = value;
}

std::optional<DefaultsValue> UserDefaults::storedObject(const std::string& key) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->stored.find(key);
  if (it == state_->stored.end()) return std::nullopt;
  return fromJson(*it);
}

std::optional<DefaultsValue> UserDefaults::object(const std::string& key) const {
  std::lock_guard lock(state_->mutex);
  // A stored entry of an unsupported type ends the search here with no value; a registered default
  // does not stand in for it.
  if (auto it = state_->stored.find(key); it != state_->stored.end()) return fromJson(*it);
  if (auto it = state_->registered.find(key); it != state_->registered.end()) return it->second;
  return std::nullopt;
}

void UserDefaults::set(const std::string& key, DefaultsValue value) { write(key, value); }

void UserDefaults::remove(const std::string& key) { write(key, std::nullopt); }

void UserDefaults::write(const std::string& key, const std::optional<DefaultsValue>& value) {
  // Shared pointers keep the registrations alive until they are called, so an observer can still
  // run once after its Observation is dropped on another thread.
  std::vector<std::shared_ptr<Registration>> toNotify;
  {
    std::lock_guard lock(state_->mutex);
    const std::string& file = state_->file;
    int lockFd = -1;
    if (!file.empty()) {
      if (auto made = createDirectories(path::parent(file)); !made) {
        logLine(LogLevel::error, fmt::format("Could not create the user defaults folder — {} | path={}",
                                             made.error().message(), file));
      }
      // The lock is on a separate file because the data file itself is renamed or replaced during
      // a write. Once taken, it is held from the read below to the end of the write, so other
      // writers that take it cannot change the file in between.
      lockFd = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (lockFd >= 0) ::flock(lockFd, LOCK_EX);
      // Take in what other processes wrote meanwhile; our own key is decided below.
      // Damage already reported at loading is not reported again.
      Loaded current = load(file, /*quiet=*/state_->damaged);
      if (!current.damaged) {
        state_->stored = std::move(current.object);
      } else {
        state_->damaged = true;
      }
      // Covers damage found now or at loading, so that the old bytes can be moved aside before the
      // new file takes their place.
      if (state_->damaged) {
        std::string aside = file + ".damaged";
        if (::rename(file.c_str(), aside.c_str()) == 0) {
          logLine(LogLevel::error,
                  fmt::format("Kept the damaged user defaults file aside | path={}", aside));
        }
        state_->damaged = false;
      }
    }
    if (value) {
      state_->stored[key] = toJson(*value);
    } else {
      state_->stored.erase(key);
    }
    if (!file.empty()) {
      // Text that is not valid UTF-8 would make dump throw; the replace handler writes U+FFFD
      // instead.
      std::string text = state_->stored.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
      if (auto written = writeFileAtomically(file, text, 0600); !written) {
        logLine(LogLevel::error, fmt::format("Could not write the user defaults — {} | path={}",
                                             written.error().message(), file));
      }
      // Closing the descriptor releases the lock, so it comes after the write.
      if (lockFd >= 0) ::close(lockFd);
    }
    std::erase_if(state_->observers, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : state_->observers) {
      if (auto registration = weak.lock(); registration && registration->key == key) {
        toNotify.push_back(std::move(registration));
      }
    }
  }
  // The mutex is free here, so an observer may read or write this store; under the lock that would
  // deadlock. Setting an equal value notifies as well.
  for (const auto& registration : toNotify) registration->observer(key);
}

UserDefaults::Observation UserDefaults::observe(const std::string& key, Observer observer) {
  auto registration = std::make_shared<Registration>(Registration{key, std::move(observer)});
  std::lock_guard lock(state_->mutex);
  state_->observers.push_back(registration);
  return registration;
}

}  // namespace orvane::platform
