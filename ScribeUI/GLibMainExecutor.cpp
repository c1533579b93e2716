#include "ScribeUI/GLibMainExecutor.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "Platform/MainExecutor.h"

namespace scribeui {
namespace {

using orvane::platform::MainExecutor;

gboolean drain(gpointer) {
  MainExecutor::shared().drain();
  return G_SOURCE_REMOVE;
}

class GLibAdapter final : public MainExecutor::Adapter {
 public:
  // g_idle_add and g_timeout_add are safe from any thread: they wake the default context.
  void wake() override { g_idle_add_full(G_PRIORITY_DEFAULT, &drain, nullptr, nullptr); }
  void wakeAt(MainExecutor::Clock::time_point deadline) override {
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - MainExecutor::Clock::now());
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::max<long long>(0, wait.count())), &drain, nullptr,
                       nullptr);
  }
};

}  // namespace

void installGLibMainExecutor() {
  MainExecutor::shared().setAdapter(std::make_shared<GLibAdapter>());
  g_idle_add_full(G_PRIORITY_DEFAULT, &drain, nullptr, nullptr);  // what was posted before
}

}  // namespace scribeui
