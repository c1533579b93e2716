// orvane-quicklook: a note previewed as the file browser's previewer shows it.
//
//   orvane-quicklook NOTE [--screenshot OUT [--keep-open]] [--appearance light|dark]   the note in a window
//   orvane-quicklook NOTE --png OUT [--size N] [--appearance light|dark]
//   orvane-quicklook NOTE --html OUT
//   orvane-quicklook NOTE --check
//   orvane-quicklook --thumbnail -s SIZE INPUT OUTPUT     (Exec=orvane-quicklook --thumbnail -s %s %i %o)
//
// Each mode lives in its own file; this one only reads the command line. It is built twice:
// orvane-quicklook runs the headless modes and hands the window to orvane-quicklook-window
// beside it (the same command line, with GTK 4), so that thumbnails and exports load no GTK.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "OrvaneQuickLook/FirstScreen.h"
#include "OrvaneQuickLook/Preview.h"
#include "OrvaneQuickLook/ThumbnailerInput.h"
#include "Platform/MainExecutor.h"
#include "Platform/PathOps.h"
#ifdef ORVANE_QUICKLOOK_WINDOW
#include "OrvaneQuickLook/PreviewWindow.h"
#endif

extern "C" const char* orvane_core_version();

namespace {

using orvane::quicklook::PreviewRequest;

constexpr int kExitUsage = 2;

// The window: here in the window program; otherwise that program, found beside this one.
int showWindow(const PreviewRequest& request, char** argv) {
#ifdef ORVANE_QUICKLOOK_WINDOW
  (void)argv;
  return orvane::quicklook::runWindow(request);
#else
  (void)request;
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    std::perror("orvane-quicklook: cannot find orvane-quicklook-window");
    return 1;
  }
  const std::string window =
      orvane::platform::path::parent(std::string(self, static_cast<std::size_t>(length))) + "/orvane-quicklook-window";
  ::execv(window.c_str(), argv);
  std::fprintf(stderr, "orvane-quicklook: cannot run %s\n", window.c_str());
  return 1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  (void)orvane::platform::MainExecutor::shared().isCurrent();  // this thread is the main thread

  CLI::App app{
      "Previews a note as the file browser shows it: a window, a PNG of its first screen, "
      "a thumbnail, or a safe self-contained HTML file.",
      "orvane-quicklook"};
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.set_version_flag("--version", std::string("orvane-quicklook ") + orvane_core_version(),
                       "Print the version and exit");
  app.get_formatter()->column_width(34);

  PreviewRequest request;
  std::vector<std::string> files;
  std::string png, html, appearance, screenshot;
  int thumbnailSize = 0;
  bool check = false, thumbnail = false, keepOpen = false;
  app.add_option("files", files, "NOTE; or INPUT OUTPUT with --thumbnail (INPUT may be a file:// URI)")->expected(1, 2);
  auto* pngOption = app.add_option("--png", png, "Write the first screen as PNG to OUT")->type_name("OUT");
  auto* htmlOption =
      app.add_option("--html", html, "Write the note as one self-contained HTML file to OUT")->type_name("OUT");
  auto* checkFlag = app.add_flag("--check", check, "Prepare the preview and exit with its result");
  auto* thumbnailFlag = app.add_flag("--thumbnail", thumbnail, "Write a thumbnail of INPUT to OUTPUT (PNG)");
  app.add_option("--size", request.size, "The PNG's height in pixels (its width is 4/5 of it)")
      ->check(CLI::Range(orvane::quicklook::kMinPreviewSize, orvane::quicklook::kMaxPreviewSize))
      ->needs(pngOption);
  auto* sizeOption = app.add_option("-s", thumbnailSize, "The thumbnail's largest side in pixels")
                         ->check(CLI::Range(orvane::quicklook::kMinPreviewSize, orvane::quicklook::kMaxPreviewSize))
                         ->needs(thumbnailFlag);
  auto* screenshotOption =
      app.add_option("--screenshot", screenshot, "Window: save it as PNG to OUT after its first frame, then close it")
          ->type_name("OUT");
  app.add_flag("--keep-open", keepOpen, "With --screenshot: keep the window open; SIGUSR1 saves OUT again")
      ->needs(screenshotOption);
  auto* appearanceOption = app.add_option("--appearance", appearance, "light or dark (default: the desktop's)")
                               ->check(CLI::IsMember({"light", "dark"}));
  pngOption->excludes(htmlOption)->excludes(checkFlag)->excludes(thumbnailFlag);
  htmlOption->excludes(checkFlag)->excludes(thumbnailFlag)->excludes(appearanceOption);
  checkFlag->excludes(thumbnailFlag);
  screenshotOption->excludes(pngOption)->excludes(htmlOption)->excludes(checkFlag)->excludes(thumbnailFlag);
  thumbnailFlag->needs(sizeOption)->excludes(appearanceOption);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // Help and version are successes; every other parse failure is a usage error, whatever
    // number the argument library gives it.
    int printed = app.exit(error);
    return printed == 0 ? 0 : kExitUsage;
  }

  if (thumbnail) {
    if (files.size() != 2) {
      std::fprintf(stderr, "orvane-quicklook: --thumbnail takes INPUT and OUTPUT\n");
      return kExitUsage;
    }
    auto input = orvane::quicklook::thumbnailerInputPath(files[0]);
    if (!input) {
      std::fprintf(stderr, "orvane-quicklook: not a local file: %s\n", files[0].c_str());
      return 1;
    }
    request.mode = PreviewRequest::Mode::thumbnail;
    request.note = *input;
    request.output = files[1];
    request.size = thumbnailSize;
    return orvane::quicklook::runPreview(request);
  }
  if (files.size() != 1) {
    std::fprintf(stderr, "orvane-quicklook: expected one note\n%s", app.help().c_str());
    return kExitUsage;
  }
  request.note = files[0];
  if (!appearance.empty()) {
    request.appearance =
        appearance == "dark" ? orvane::platform::ColorScheme::preferDark : orvane::platform::ColorScheme::preferLight;
  }
  if (!png.empty()) {
    request.mode = PreviewRequest::Mode::png;
    request.output = png;
  } else if (!html.empty()) {
    request.mode = PreviewRequest::Mode::html;
    request.output = html;
  } else if (check) {
    request.mode = PreviewRequest::Mode::check;
  } else {
    request.mode = PreviewRequest::Mode::window;
    request.screenshot = screenshot;
    request.keepOpen = keepOpen;
    return showWindow(request, argv);
  }
  return orvane::quicklook::runPreview(request);
}
