#pragma once
// The notification center: named messages with a user-info map, delivered synchronously on
// the main executor to the observers registered for the name.
//
// Observers are held weakly: `addObserver` answers a token, and the registration lasts as
// long as the token does. Posting on the main thread delivers before `post` returns;
// posting from another thread queues the delivery onto the main thread.
//
// Typed messages are structs with a static `name`, a `userInfo()` that renders their fields
// (keys are the field names) and a static `from(const Notification&)` that reads them back.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

using UserInfo = std::map<std::string, std::any>;

struct Notification {
  std::string name;
  // The object that sent it, compared by identity only; may be null.
  const void* sender = nullptr;
  UserInfo userInfo;
};

template <class M>
concept NotificationMessage = requires(const M& message, const Notification& notification) {
  { M::name } -> std::convertible_to<std::string_view>;
  { message.userInfo() } -> std::convertible_to<UserInfo>;
  { M::from(notification) } -> std::same_as<std::optional<M>>;
};

class NotificationCenter {
 public:
  using Handler = std::function<void(const Notification&)>;
  // Keeps a registration alive; dropping it removes the observer.
  using Observation = std::shared_ptr<void>;

  static NotificationCenter& shared();
  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // Registers `handler` for notifications named `name`; with a `sender`, only for those it
  // sends. Handlers run on the main thread. Any thread may register.
  [[nodiscard]] Observation addObserver(std::string name, const void* sender, Handler handler);

  void post(Notification notification);

  template <NotificationMessage M>
  [[nodiscard]] Observation observe(const void* sender, std::function<void(const M&)> handler) {
    return addObserver(std::string(M::name), sender,
                       [handler = std::move(handler)](const Notification& notification) {
                         if (auto message = M::from(notification)) handler(*message);
                       });
  }

  template <NotificationMessage M>
  void post(const M& message, const void* sender = nullptr) {
    post(Notification{std::string(M::name), sender, message.userInfo()});
  }

 private:
  void deliver(const Notification& notification);
  struct State;
  std::shared_ptr<State> state_;
};

// Reads a typed value from a user-info map; no value when absent or of another type.
template <class T>
std::optional<T> userInfoValue(const UserInfo& info, const std::string& key) {
  auto it = info.find(key);
  if (it == info.end()) return std::nullopt;
  if (const T* value = std::any_cast<T>(&it->second)) return *value;
  return std::nullopt;
}

}  // namespace orvane::platform
