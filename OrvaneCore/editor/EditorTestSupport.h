#pragma once
// An application editor for the controller's tests: editable or not, counting how often it
// took keyboard focus.

#include "OrvaneCore/editor/MDEditorCoreViewController.h"

namespace orvane::testing {

struct TestEditor : MDEditorCoreViewController {
  using MDEditorCoreViewController::MDEditorCoreViewController;
  bool isEditable() const override { return editable; }
  bool makeFirstResponder(EditorTextView&) override {
    ++firstResponder;
    return true;
  }
  bool editable = true;
  int firstResponder = 0;
};

}  // namespace orvane::testing
