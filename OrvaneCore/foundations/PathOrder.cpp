/*
 * Orders two paths by their components, so the first component that differs decides. Both
 * overloads share one comparison.
 */
#include "OrvaneCore/foundations/PathOrder.h"

#include "Platform/PathOps.h"
#include "Platform/Text.h"

namespace orvane {
namespace {
bool precedes(const std::string& a, const std::string& b) {
  auto left = platform::path::components(a);
  auto right = platform::path::components(b);
  for (std::size_t i = 0; i < left.size() && i < right.size(); ++i) {
    auto order = platform::localizedStandardCompare(left[i], right[i]);
    if (order != 0) return order < 0;
  }
  // The shared components are all equal here, so "/a" precedes "/a/b". Equal paths give false both
  // ways, which a strict ordering for sorting needs.
  return left.size() < right.size();
}
}  // namespace

bool precedesInPathOrder(const platform::URL& a, const platform::URL& b) {
  return precedes(a.path(), b.path());
}

bool precedesInPathOrder(const CanonicalFileURL& a, const CanonicalFileURL& b) {
  return precedes(a.path(), b.path());
}

}  // namespace orvane
