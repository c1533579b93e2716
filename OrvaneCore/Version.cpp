// The shared library's own symbol: its version, for programs that want to report it.
extern "C" const char* orvane_core_version() { return ORVANE_VERSION; }
