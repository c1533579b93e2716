#pragma once
// The order in which candidate folders are tried: component by component with the file
// browser's comparison; a folder precedes what lies inside it; equal paths give false.

#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "Platform/Url.h"

namespace orvane {

bool precedesInPathOrder(const platform::URL& a, const platform::URL& b);
bool precedesInPathOrder(const CanonicalFileURL& a, const CanonicalFileURL& b);

}  // namespace orvane
