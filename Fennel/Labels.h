#pragma once
// Reference and footnote labels in the form Fennel compares them (case-folded, inner white
// space collapsed, no leading or trailing white space), for callers that keep their own
// tables of definitions. Pure functions, callable from any thread.

#include <string>
#include <string_view>

namespace fennel {

// The compared form of a label as written between the brackets ("Foo  Bar" → "foo bar").
std::string normalizedLabel(std::string_view label);

}  // namespace fennel
