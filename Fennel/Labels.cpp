/*
 * Exposes the internal label normalization to callers by plain forwarding.
 */
#include "Fennel/Labels.h"

#include "Fennel/internal/LinkSyntax.h"

namespace fennel {

std::string normalizedLabel(std::string_view label) {
  return internal::normalizeLabel(label);
}

}  // namespace fennel
