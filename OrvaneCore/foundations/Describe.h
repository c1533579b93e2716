#pragma once
// The textual description of a value, as log lines and error texts show it: texts as
// they are, booleans as true/false, numbers in decimal, errors and values through their
// `describe()` or `description()`, error codes through their message.

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include <fmt/format.h>

namespace orvane {

template <class T>
std::string describeValue(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return std::string(std::string_view(value));
  } else if constexpr (std::is_arithmetic_v<T>) {
    return fmt::format("{}", value);
  } else if constexpr (std::is_same_v<T, std::error_code>) {
    return value.message();
  } else if constexpr (requires { { value.describe() } -> std::convertible_to<std::string>; }) {
    return value.describe();
  } else if constexpr (requires { { value.description() } -> std::convertible_to<std::string>; }) {
    return std::string(value.description());
  } else if constexpr (requires { typename T::value_type; value.has_value(); *value; }) {
    return value.has_value() ? describeValue(*value) : std::string("nil");
  } else if constexpr (std::is_enum_v<T>) {
    return fmt::format("{}", static_cast<std::underlying_type_t<T>>(value));
  } else {
    return fmt::format("{}", value);
  }
}

}  // namespace orvane
