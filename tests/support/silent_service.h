/*
 * The constructor starts a thread that connects, registers the object, asks for the name and then
 * runs a main loop, and it returns once that thread has reported success or an error text. Each
 * incoming call is kept in a list and counted. The destructor stops the loop and joins the thread,
 * which lets go of the kept calls and closes the connection on its way out.
 */
#pragma once
// A D-Bus service that takes every call of its interface and never answers: how a
// program that hangs looks to its callers. It serves from a thread of its own, so
// the test may block meanwhile.
#include <gio/gio.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace penrik::testing {

class SilentService {
 public:
  // Owns `name` on the bus at `address` and serves `path` with the one interface of
  // `introspection` (a <node> document).
  SilentService(const std::string& address, std::string name, std::string path,
                std::string introspection)
      : name_(std::move(name)), path_(std::move(path)), xml_(std::move(introspection)) {
    std::promise<std::string> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, address, ready = std::move(ready)]() mutable {
      serve(address, ready);
    });
    // Waits until serve() has reported. loop_ is written before that report, so the destructor can
    // read it without a lock.
    problem = started.get();
  }
  ~SilentService() {
    // A null loop_ means the start failed and the thread is ending by itself; only the join
    // remains.
    if (loop_ != nullptr) {
      GMainLoop* loop = loop_;
      // The quit is queued on the service's own context because the loop may not be running yet: a
      // direct g_main_loop_quit before g_main_loop_run would be lost.
      g_main_context_invoke(g_main_loop_get_context(loop),
                            [](gpointer l) -> gboolean {
                              g_main_loop_quit(static_cast<GMainLoop*>(l));
                              return G_SOURCE_REMOVE;
                            },
                            loop);
    }
    // serve() uses the members up to its end, so the thread must finish before they are destroyed.
    thread_.join();
  }
  SilentService(const SilentService&) = delete;
  SilentService& operator=(const SilentService&) = delete;

  // The calls taken so far.
  int calls() const { return calls_; }
  std::string problem;  // empty when it serves

 private:
  void serve(const std::string& address, std::promise<std::string>& ready) {
    GMainContext* context = g_main_context_new();
    // GDBus delivers calls to the context that was the thread default at registration; without
    // this push they would go to the global one, which this thread does not run.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    // A connection of its own, not the process's shared one, so closing it below disturbs nobody
    // else.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    GDBusNodeInfo* info = bus != nullptr ? g_dbus_node_info_new_for_xml(xml_.c_str(), &error) : nullptr;
    if (info != nullptr) {
      static const GDBusInterfaceVTable vtable = {&SilentService::on_call, nullptr, nullptr, {}};
      g_dbus_connection_register_object(bus, path_.c_str(), info->interfaces[0], &vtable, this,
                                        nullptr, &error);
      g_dbus_node_info_unref(info);
    }
    // The name is requested after the object is registered, so whoever finds the name finds the
    // object too.
    if (error == nullptr) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "RequestName", g_variant_new("(su)", name_.c_str(), 4u), nullptr,
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
      if (reply != nullptr) g_variant_unref(reply);
    }
    if (error != nullptr) {
      ready.set_value(error->message);
      g_error_free(error);
    } else {
      loop_ = g_main_loop_new(context, FALSE);
      ready.set_value("");
      g_main_loop_run(loop_);
      g_main_loop_unref(loop_);
    }
    // Reached after the loop has ended, so no call can still be added to the list.
    for (GDBusMethodInvocation* held : held_) g_object_unref(held);
    if (bus != nullptr) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                      GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
    auto* me = static_cast<SilentService*>(self);
    // The handler owns the invocation it is given; keeping it holds the call open.
    me->held_.push_back(invocation);  // never answered
    ++me->calls_;
  }

  std::string name_, path_, xml_;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::vector<GDBusMethodInvocation*> held_;
  // Counted on the service thread and read by the test, hence atomic; held_ stays on the service
  // thread.
  std::atomic<int> calls_{0};
};

}  // namespace penrik::testing
