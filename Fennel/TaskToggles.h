#pragma once
// How toggling the tasks of a range changes their checkboxes. The raw values are stable (the
// editor passes 0, `toggleEach`, for a click on one checkbox).

#include <cstdint>

namespace fennel {

enum class TaskToggles : std::uint8_t {
  toggleEach = 0,  // every task flips: open ones become done, done ones open
  checkAll = 1,    // every task becomes done
  uncheckAll = 2,  // every task becomes open
  toggleAll = 3,   // all done when any is open, otherwise all open (one state for the range)
};

}  // namespace fennel
