/*
 * Carries out one headless preview request and turns the outcome into an exit code. prepare hands
 * the request to the function for its mode, and failures come back as PreviewError values, which
 * runPreview both logs and prints to standard error.
 */
#include "OrvaneQuickLook/Preview.h"

#include <chrono>
#include <cstdio>
#include <expected>

#include <fmt/format.h>

#include "OrvaneCore/foundations/OrvaneLogger.h"
#include "OrvaneQuickLook/FirstScreen.h"
#include "OrvaneQuickLook/HtmlExport.h"
#include "Platform/PathOps.h"

namespace orvane::quicklook {
namespace {

std::expected<void, PreviewError> prepare(const PreviewRequest& request) {
  switch (request.mode) {
    case PreviewRequest::Mode::html:
      return exportHtml(request.note, request.output);
    case PreviewRequest::Mode::png:
      return drawPng(request.note, request.output, request.size, request.appearance);
    case PreviewRequest::Mode::thumbnail:
      return drawThumbnail(request.note, request.output, request.size);
    case PreviewRequest::Mode::check:
      return checkNote(request.note, request.appearance);
    case PreviewRequest::Mode::window:
      // Leaves the switch for the error below, so a window request given to runPreview answers 1.
      break;  // the window program's (PreviewWindow.h)
  }
  return std::unexpected(PreviewError{"not a headless mode"});
}

}  // namespace

const OrvaneLogger& quickLookLogger() {
  // Built on the first call, so it can be used from other static initializers whatever their
  // order.
  static const OrvaneLogger quickLook(LogCategory::quickLook);
  return quickLook;
}

void logPreviewed(std::string_view note, std::chrono::steady_clock::time_point start) {
  // The time is taken when the logger calls this, so `start` has to come from before the work.
  quickLookLogger().debug([&] {
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return fmt::format("Previewed {} in {} seconds", platform::path::lastComponent(note), elapsed.count());
  });
}

void logPreviewFailed(const PreviewError& error, const std::string& note) {
  quickLookLogger().error("Previewing a note failed", error, LogContext{{"url", note}});
}

int runPreview(const PreviewRequest& request) {
  auto start = std::chrono::steady_clock::now();
  auto prepared = prepare(request);
  if (!prepared) {
    logPreviewFailed(prepared.error(), request.note);
    std::fprintf(stderr, "orvane-quicklook: %s\n", prepared.error().description.c_str());
    return 1;
  }
  logPreviewed(request.note, start);
  return 0;
}

}  // namespace orvane::quicklook
