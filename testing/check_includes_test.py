#!/usr/bin/env python3
"""The include check catches what it is there for: a planted include of a module the target
does not depend on, another module's internal header, a test helper outside a test, and a
cycle in the declared graph; a tree that keeps to its graph passes."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "check-includes")


def make_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)


BASE = {
    "low/CMakeLists.txt": "orvane_module(low DEPENDS fmt::fmt)\n",
    "low/Low.h": "#pragma once\n#include <string>\n",
    "low/internal/Secret.h": "#pragma once\n",
    "low/Low.cpp": '#include "low/Low.h"\n#include "low/internal/Secret.h"\n',
    "mid/CMakeLists.txt": "orvane_module(mid DEPENDS low)\n",
    "mid/Mid.h": '#pragma once\n#include "low/Low.h"\n',
    "top/CMakeLists.txt": "orvane_module(top DEPENDS mid TEST_DEPENDS other)\n",
    "top/Top.cpp": '#include "low/Low.h"\n',  # reachable through mid
    "top/TopTest.cpp": '#include "other/Other.h"\n#include "testing/TempDir.h"\n',
    "other/CMakeLists.txt": "orvane_module(other)\n",
    "other/Other.h": "#pragma once\n",
}

CASES = [
    ("clean tree", {}, 0, None),
    ("include of a module not depended on", {"low/Bad.cpp": '#include "mid/Mid.h"\n'}, 1,
     "low/Bad.cpp:1: includes mid/Mid.h, but low does not depend on mid"),
    ("another module's internal header", {"mid/Mid.cpp": '#include "low/internal/Secret.h"\n'}, 1,
     "internal to low"),
    ("test-only dependency outside a test", {"top/Uses.cpp": '#include "other/Other.h"\n'}, 1,
     "top does not depend on other"),
    ("test helper outside a test", {"mid/Helper.cpp": '#include "testing/TempDir.h"\n'}, 1,
     "test helper"),
    ("cycle in the declared graph", {"low/CMakeLists.txt": "orvane_module(low DEPENDS top)\n"}, 1,
     "cycle"),
]


def main():
    failures = 0
    for name, overlay, expected_code, expected_text in CASES:
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {**BASE, **overlay})
            run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
            ok = run.returncode == expected_code and (expected_text is None or expected_text in run.stdout)
            print(("ok   " if ok else "FAIL ") + name)
            if not ok:
                failures += 1
                print(run.stdout + run.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
