#pragma once
// How long a call over D-Bus may hold its caller. A service that hangs would otherwise
// hold a command for D-Bus's own 25 s, or for ever where a library waits without a
// time-out (libsecret).
#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace penrik::platform::gio {

inline constexpr int kDbusLimitMs = 3000;

// A cancellable for the blocking calls made while this lives, cancelled once the
// limit has passed. For calls that take a cancellable but no time-out; a call made
// after the limit passed fails at once.
class DbusLimit {
 public:
  explicit DbusLimit(int limit_ms = kDbusLimitMs);
  ~DbusLimit();
  DbusLimit(const DbusLimit&) = delete;
  DbusLimit& operator=(const DbusLimit&) = delete;

  GCancellable* cancellable() const { return cancellable_; }
  // Whether the limit passed, so that a failure is the limit's and not the service's.
  bool passed() const { return passed_; }

 private:
  GCancellable* cancellable_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool ended_ = false;
  std::atomic<bool> passed_{false};
  std::thread timer_;  // the blocking call holds the caller's thread, so the clock runs here
};

}  // namespace penrik::platform::gio
