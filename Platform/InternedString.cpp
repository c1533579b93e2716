#include "Platform/InternedString.h"

#include <mutex>
#include <unordered_set>

namespace orvane::platform {
namespace {

struct Pool {
  std::mutex mutex;
  std::unordered_set<std::string> texts;  // nodes never move, so pointers to them stay valid
};

Pool& pool() {
  static Pool* instance = new Pool();  // lives for the whole process
  return *instance;
}

const std::string* intern(std::string_view text) {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  return &*p.texts.emplace(text).first;
}

}  // namespace

InternedString::InternedString() : text_(intern({})) {}
InternedString::InternedString(std::string_view text) : text_(intern(text)) {}

}  // namespace orvane::platform
