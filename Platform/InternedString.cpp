#include "Platform/InternedString.h"

#include <functional>
#include <mutex>
#include <unordered_set>

namespace orvane::platform {
namespace {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct Pool {
  std::mutex mutex;
  // Nodes never move, so pointers to them stay valid.
  std::unordered_set<std::string, TextHash, std::equal_to<>> texts;
};

Pool& pool() {
  static Pool* instance = new Pool();  // lives for the whole process
  return *instance;
}

// Looked up before anything is made: every item of a listing interns its kind.
const std::string* intern(std::string_view text) {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  if (auto it = p.texts.find(text); it != p.texts.end()) return &*it;
  return &*p.texts.emplace(text).first;
}

}  // namespace

InternedString::InternedString() {
  static const std::string* const empty = intern({});
  text_ = empty;
}
InternedString::InternedString(std::string_view text) : text_(intern(text)) {}

}  // namespace orvane::platform
