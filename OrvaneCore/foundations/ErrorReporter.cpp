/*
 * Logs a failure and, for an alert, hands it to the installed presenter, whose slot is guarded by
 * a mutex.
 */
#include "OrvaneCore/foundations/ErrorReporter.h"

#include <mutex>

namespace orvane {
namespace {
std::mutex gPresenterMutex;
ErrorReporter::Presenter& presenterSlot() {
  static ErrorReporter::Presenter slot;
  return slot;
}
}  // namespace

void ErrorReporter::setPresenter(Presenter presenter) {
  Presenter previous;
  {
    std::lock_guard lock(gPresenterMutex);
    previous = std::exchange(presenterSlot(), std::move(presenter));
  }
  // `previous` is released here, outside the lock.
}

void ErrorReporter::reportDescribed(const std::string& message, const std::string& error,
                                    LogCategory category, Presentation presentation,
                                    const LogContext& context) {
  OrvaneLogger(category).error(message, error, context);
  if (presentation != Presentation::alert) return;
  Presenter presenter;
  {
    std::lock_guard lock(gPresenterMutex);
    // The presenter is copied under the lock and called after it is released, so it may itself
    // report or replace the presenter without deadlocking.
    presenter = presenterSlot();
  }
  if (presenter) presenter(message, error);
}

}  // namespace orvane
