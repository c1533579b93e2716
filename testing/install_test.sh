#!/usr/bin/env bash
# Installs the build into a fresh prefix, as `cmake --install` does for a user, and checks what
# a desktop and a developer meet there: the desktop entry, the MIME types and the thumbnailer
# entry are valid, the installed previewer finds its data and library, and a program builds
# against the installed library both through pkg-config and through find_package.
#   install_test.sh BUILD_DIR SOURCE_DIR "CXX FLAGS"
set -euo pipefail
build=$1 source=$2 cxxflags=${3:-}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
export ASAN_OPTIONS=detect_leaks=0

cmake --install "$build" --prefix "$prefix" >/dev/null

desktop-file-validate "$prefix/share/applications/org.orvane.Orvane.QuickLook.desktop"
grep -q '^NoDisplay=true$' "$prefix/share/applications/org.orvane.Orvane.QuickLook.desktop"

thumbnailer="$prefix/share/thumbnailers/orvane.thumbnailer"
grep -qx '\[Thumbnailer Entry\]' "$thumbnailer"
grep -qx 'TryExec=orvane-quicklook' "$thumbnailer"
grep -qx 'Exec=orvane-quicklook --thumbnail -s %s %i %o' "$thumbnailer"
for type in text/markdown text/plain application/x-textbundle application/x-textpack application/x-nimbo; do
  grep -q "^MimeType=.*$type;" "$thumbnailer" || { echo "thumbnailer misses $type"; exit 1; }
done

# The MIME definitions are well-formed, and shared-mime-info's own compiler takes them: each
# type comes out with its glob and its parent.
xmllint --noout "$prefix/share/mime/packages/orvane.xml"
update-mime-database "$prefix/share/mime"
grep -q '<sub-class-of type="inode/directory"/>' "$prefix/share/mime/application/x-textbundle.xml"
grep -q '<sub-class-of type="application/zip"/>' "$prefix/share/mime/application/x-textpack.xml"
for glob in '*.textbundle' '*.textpack' '*.nimbo'; do
  grep -qF ":$glob" "$prefix/share/mime/globs2" || { echo "no glob $glob"; exit 1; }
done

# The installed previewer runs from its prefix alone: library beside it, data folder in share.
env -u ORVANE_DATA_DIR -u LD_LIBRARY_PATH ORVANE_LOG='*:error' \
  "$prefix/bin/orvane-quicklook" --thumbnail -s 128 "$source/examples/Notes/Welcome.md" "$prefix/thumb.png"
test -s "$prefix/thumb.png"
env -u ORVANE_DATA_DIR "$prefix/bin/orvane" tree "$source/examples/Notes" >/dev/null

cat > "$prefix/consumer.cpp" <<'CPP'
#include <cstdio>
#include "OrvaneCore/foundations/CanonicalFileURL.h"
#include "Scribe/HtmlText.h"
extern "C" const char* orvane_core_version();
int main() {
  auto url = orvane::CanonicalFileURL::fromFilePath("/Notes/Café.md");
  std::string escaped;
  scribe::appendHtmlEscaped(escaped, "<b>");
  std::printf("%s %s %s\n", orvane_core_version(), url ? url->id().c_str() : "none", escaped.c_str());
  return url && escaped == "&lt;b&gt;" ? 0 : 1;
}
CPP

# pkg-config
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046,SC2086
c++ -std=c++23 $cxxflags "$prefix/consumer.cpp" $(pkg-config --cflags --libs orvane-core) \
  -Wl,-rpath,"$prefix/lib" -o "$prefix/consumer-pc"
"$prefix/consumer-pc"

# find_package
mkdir -p "$prefix/cmake-consumer"
cat > "$prefix/cmake-consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(Consumer CXX)
find_package(OrvaneCore REQUIRED)
add_executable(consumer ../consumer.cpp)
target_link_libraries(consumer PRIVATE Orvane::OrvaneCore)
CMAKE
cmake -S "$prefix/cmake-consumer" -B "$prefix/cmake-consumer/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_BUILD_RPATH="$prefix/lib" >/dev/null
cmake --build "$prefix/cmake-consumer/build" >/dev/null
"$prefix/cmake-consumer/build/consumer"
echo "install: all checks passed"
