#pragma once
// Runs the main executor's tasks from GLib's main loop (the default main context), so that a
// GTK program and the core share one main thread: posted tasks run on the next turn of the
// loop, delayed ones when their time comes. Install once, on the main thread, before the loop
// runs; it stays for the process.

namespace scribeui {

void installGLibMainExecutor();

}  // namespace scribeui
