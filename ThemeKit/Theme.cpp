/*
 * Loads a theme from a file, bytes or a ready JSON value, and reads or changes its values by
 * dotted key paths. The three ways in form a chain: the file's bytes go to the byte reader, whose
 * parsed document goes to the function that checks it and creates the theme. Size, depth and value
 * caps apply along that chain, each failure coming back as a typed error. Lookups share one walk
 * down the document, and the typed readers only add a check of the value's type.
 */
#include "ThemeKit/Theme.h"

#include <utility>

#include "Platform/AtomicWrite.h"

namespace themekit {
namespace {

// The keys of a path; empty when the path is empty or has an empty key.
std::vector<std::string_view> keysOf(std::string_view keyPath) {
  // The keys are views into the path, so they must not outlive the text the caller passed.
  std::vector<std::string_view> keys;
  if (keyPath.empty()) return keys;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = keyPath.find('.', start);
    std::string_view key = keyPath.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // One empty key voids the whole path: "a..b", ".a" and "a." all give no keys. After a final
    // dot the search starts at the end of the text, which substr still accepts.
    if (key.empty()) return {};
    keys.push_back(key);
    if (dot == std::string_view::npos) return keys;
    start = dot + 1;
  }
}

// Drops nlohmann's "[json.exception.parse_error.101] " prefix: the rest says where and why.
std::string parseErrorText(const std::string& what) {
  if (!what.empty() && what.front() == '[') {
    if (std::size_t end = what.find("] "); end != std::string::npos) return what.substr(end + 2);
  }
  return what;
}

// A first pass over the text that builds nothing: it stops at the first value past the depth
// or count caps, so a hostile file never becomes a huge or deeply nested document (whose
// copies and comparisons would recurse).
class LimitingSax final : public nlohmann::json_sax<ThemeValue> {
 public:
  // Set just before a callback returns false, which ends the parse; it tells the caller which cap
  // or syntax error stopped it.
  std::optional<ThemeReadError> failure;

  bool null() override { return count(); }
  bool boolean(bool) override { return count(); }
  bool number_integer(number_integer_t) override { return count(); }
  bool number_unsigned(number_unsigned_t) override { return count(); }
  bool number_float(number_float_t, const string_t&) override { return count(); }
  bool string(string_t&) override { return count(); }
  bool binary(binary_t&) override { return count(); }
  bool start_object(std::size_t) override { return count() && enter(); }
  // Keys are not counted, only values and containers. {"a":[1,2]} counts 4 (object, array, 1 and
  // 2) and reaches depth 2.
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return count() && enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    failure = ThemeReadError{ThemeReadError::Kind::notJSON, parseErrorText(error.what())};
    return false;
  }

 private:
  bool count() {
    if (++values_ <= kMaxThemeValues) return true;
    failure = ThemeReadError{ThemeReadError::Kind::tooManyValues, {}};
    return false;
  }
  bool enter() {
    if (++depth_ <= kMaxThemeDepth) return true;
    failure = ThemeReadError{ThemeReadError::Kind::tooDeep, {}};
    return false;
  }
  bool leave() {
    --depth_;
    return true;
  }
  int depth_ = 0;
  std::size_t values_ = 0;
};

// The same caps over a value already built, without recursion.
std::optional<ThemeReadError> checkLimits(const ThemeValue& root) {
  // The root has depth 1, as in the parsing pass. The pointers lead into the root, which must stay
  // unchanged during the walk.
  std::vector<std::pair<const ThemeValue*, int>> pending{{&root, 1}};
  std::size_t values = 0;
  while (!pending.empty()) {
    auto [value, depth] = pending.back();
    pending.pop_back();
    if (++values > kMaxThemeValues) return ThemeReadError{ThemeReadError::Kind::tooManyValues, {}};
    // Plain values have no depth of their own, so one inside a container at the deepest allowed
    // level still passes.
    if (!value->is_structured()) continue;
    if (depth > kMaxThemeDepth) return ThemeReadError{ThemeReadError::Kind::tooDeep, {}};
    for (const auto& child : *value) pending.emplace_back(&child, depth + 1);
  }
  return std::nullopt;
}

std::vector<ThemeItem> itemsOf(const ThemeValue& object) {
  std::vector<ThemeItem> items;
  items.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it) {
    ThemeItem item{it.key(), it.value(), {}};
    // Only objects get child items. An array stays whole in its item's value, including any
    // objects inside it.
    if (it.value().is_object()) item.childItems = itemsOf(it.value());
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

std::string ThemeReadError::describe() const {
  switch (kind) {
    case Kind::unreadable:
      return "The theme file could not be read" + (detail.empty() ? "" : ": " + detail);
    case Kind::notJSON:
      return "The theme is not JSON" + (detail.empty() ? "" : ": " + detail);
    case Kind::notAnObject:
      return "The theme is not a JSON object";
    case Kind::tooDeep:
      return "The theme nests values more than " + std::to_string(kMaxThemeDepth) + " levels deep";
    case Kind::tooManyValues:
      return "The theme holds more than " + std::to_string(kMaxThemeValues) + " values";
  }
  return "The theme could not be read";
}

std::expected<std::shared_ptr<Theme>, ThemeReadError> Theme::fromFile(const std::string& path) {
  auto bytes = orvane::platform::readWholeFile(path, kMaxThemeFileSize);
  if (!bytes) {
    // Two error codes get wording that fits a theme file; the others use the system's message.
    std::string reason = bytes.error() == std::errc::file_too_large
                             ? "larger than " + std::to_string(kMaxThemeFileSize) + " bytes"
                         : bytes.error() == std::errc::invalid_argument ? "not a regular file"
                                                                        : bytes.error().message();
    return std::unexpected(ThemeReadError{ThemeReadError::Kind::unreadable, std::move(reason)});
  }
  return fromBytes(*bytes);
}

std::expected<std::shared_ptr<Theme>, ThemeReadError> Theme::fromBytes(std::string_view bytes) {
  LimitingSax limits;
  // This pass has to come first: the parse below builds the whole document, and by then the caps
  // would be too late to limit the work.
  if (!ThemeValue::sax_parse(bytes, &limits)) {
    return std::unexpected(limits.failure.value_or(ThemeReadError{ThemeReadError::Kind::notJSON, {}}));
  }
  // With exceptions off, a failed parse returns a discarded value instead of throwing.
  ThemeValue json = ThemeValue::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return std::unexpected(ThemeReadError{ThemeReadError::Kind::notJSON, {}});
  return fromJSONObject(std::move(json));
}

std::expected<std::shared_ptr<Theme>, ThemeReadError> Theme::fromJSONObject(ThemeValue object) {
  // The root must be an object, because setting a value indexes it by key without checking it
  // again.
  if (!object.is_object()) return std::unexpected(ThemeReadError{ThemeReadError::Kind::notAnObject, {}});
  // Values handed in directly have not been through the parsing pass, so the caps are checked here
  // for them as well.
  if (auto failure = checkLimits(object)) return std::unexpected(std::move(*failure));
  return std::shared_ptr<Theme>(new Theme(std::move(object)));
}

// Returns a pointer into the theme's own document, so it should not be kept across a call that
// sets a value. An empty or malformed path gives null, not the root.
const ThemeValue* Theme::valueForKeyPath(std::string_view keyPath) const {
  std::vector<std::string_view> keys = keysOf(keyPath);
  if (keys.empty()) return nullptr;
  const ThemeValue* node = &json_;
  for (std::string_view key : keys) {
    // Arrays are not entered: "a.0" finds nothing when "a" is an array.
    if (!node->is_object()) return nullptr;
    auto found = node->find(key);
    if (found == node->end()) return nullptr;
    node = &*found;
  }
  return node;
}

std::optional<ThemeItem> Theme::themeItemForKeyPath(std::string_view keyPath) const {
  const ThemeValue* value = valueForKeyPath(keyPath);
  if (!value) return std::nullopt;
  // A value was found, so the path has at least one key and taking the last is valid.
  ThemeItem item{std::string(keysOf(keyPath).back()), *value, {}};
  if (value->is_object()) item.childItems = itemsOf(*value);
  return item;
}

std::vector<ThemeItem> Theme::themeItems() const {
  return itemsOf(json_);
}

void Theme::setThemeValue(ThemeValue value, std::string_view keyPath) {
  std::vector<std::string_view> keys = keysOf(keyPath);
  // A malformed path changes nothing, and the caller is not told.
  if (keys.empty()) return;
  ThemeValue* node = &json_;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    ThemeValue& child = (*node)[std::string(keys[i])];
    // A missing key has just been inserted as null, and an existing plain value may be in the way;
    // both become an empty object. Setting "a.b" to 1 in {"a":5} gives {"a":{"b":1}}, and the 5 is
    // lost.
    if (!child.is_object()) child = ThemeValue::object();
    node = &child;
  }
  (*node)[std::string(keys.back())] = std::move(value);
}

std::optional<std::string> Theme::stringForKeyPath(std::string_view keyPath) const {
  const ThemeValue* value = valueForKeyPath(keyPath);
  // A missing key and a value of another type look the same to the caller, here and in the readers
  // below; nothing is converted, so the number 12 is not read as "12".
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<double> Theme::numberForKeyPath(std::string_view keyPath) const {
  const ThemeValue* value = valueForKeyPath(keyPath);
  // Integers count as numbers too: 12 comes back as 12.0.
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<bool> Theme::boolForKeyPath(std::string_view keyPath) const {
  const ThemeValue* value = valueForKeyPath(keyPath);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<Color> Theme::colorForKeyPath(std::string_view keyPath) const {
  const ThemeValue* value = valueForKeyPath(keyPath);
  if (!value || !value->is_string()) return std::nullopt;
  // The string is read in place, and one that is not a valid hex colour gives none.
  return Color::parse(value->get_ref<const std::string&>());
}

}  // namespace themekit
