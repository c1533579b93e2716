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

const OrvaneLogger& logger() {
  static const OrvaneLogger quickLook(LogCategory::quickLook);
  return quickLook;
}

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
      break;
  }
  return std::unexpected(PreviewError{"this build of orvane-quicklook has no window; use --png, --html or --check"});
}

}  // namespace

int runPreview(const PreviewRequest& request) {
  auto start = std::chrono::steady_clock::now();
  auto prepared = prepare(request);
  if (!prepared) {
    logger().error("Previewing a note failed", prepared.error(), LogContext{{"url", request.note}});
    std::fprintf(stderr, "orvane-quicklook: %s\n", prepared.error().description.c_str());
    return 1;
  }
  logger().debug([&] {
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return fmt::format("Previewed {} in {} seconds", platform::path::lastComponent(request.note), elapsed.count());
  });
  return 0;
}

}  // namespace orvane::quicklook
