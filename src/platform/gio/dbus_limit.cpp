/*
 * A timer thread sleeps until the limit passes or the destructor wakes it, and cancels the shared
 * cancellable only in the first case.
 */
#include "platform/gio/dbus_limit.h"

#include <chrono>

namespace penrik::platform::gio {

DbusLimit::DbusLimit(int limit_ms) : cancellable_(g_cancellable_new()) {
  timer_ = std::thread([this, limit_ms] {
    std::unique_lock lock(mu_);
    if (cv_.wait_for(lock, std::chrono::milliseconds(limit_ms), [this] { return ended_; })) return;
    // Set before the cancel, so a caller woken by it already sees passed() as true.
    passed_ = true;
    g_cancellable_cancel(cancellable_);
  });
}

DbusLimit::~DbusLimit() {
  {
    std::lock_guard lock(mu_);
    ended_ = true;
  }
  cv_.notify_one();
  // The thread uses the cancellable, so it must end before the reference goes.
  timer_.join();
  g_object_unref(cancellable_);
}

}  // namespace penrik::platform::gio
