#pragma once
// The desktop shell: the main window with its web view, the page's own URI scheme,
// the command bridge and the shell operations the page may call. Its parts live in
// files by concern: shell.cpp (window and life), bridge.cpp (calls and their caller
// check), page_scheme.cpp (the page's files), navigation.cpp.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "config/app_config.h"
#include "dispatch/context.h"
#include "dispatch/dispatcher.h"
#include "platform/gtk/headless/answer_timing.h"
#include "platform/gtk/headless/bridge_held.h"
#include "platform/gtk/headless/bridge_wire.h"
#include "platform/gtk/headless/first_load.h"
#include "platform/gtk/headless/page_files.h"
#include "platform/platform.h"

namespace penrik::platform {

// An answer channel for one call of the page; may be used from any thread. Only its
// first answer reaches the page.
using Reply = std::function<void(Outcome)>;
// A shell operation: runs on the main thread with the call's arguments.
using ShellOp = std::function<void(const Json& args, Reply reply)>;

struct ShellOptions {
  bool automation = false;  // let WebKitWebDriver drive the main web view
};

// Automation is honoured only in a start made for tests, which sets this variable
// to "1" beside the flag; in any other start the flag is ignored.
inline constexpr const char* kAutomationEnv = "PENRIK_TEST_AUTOMATION";

class Shell final : public Platform {
 public:
  Shell(const config::AppContext& app, ShellOptions options);
  ~Shell() override;

  // Creates the main window and its web view, and loads the page. Main thread.
  void create_main_window();

  void set_dispatcher(Dispatcher* d) { dispatcher_ = d; }
  void add_op(const std::string& key, ShellOp op);

  // Platform
  void emit(const std::string& event, const Json& payload) override;
  void bring_main_to_front() override;
  void clipboard_html(std::function<void(std::optional<std::string>)> done) override;
  Result<void> move_to_trash(const std::string& path) override;
  Result<void> open_default_uri(const std::string& uri) override;
  Result<void> open_default_path(const std::string& path) override;
  Result<void> reveal_in_file_manager(const std::string& path) override;
  // print_windows.cpp
  std::optional<std::string> open_print_window(const std::string& label, const std::string& uri,
                                               const std::string& title,
                                               std::function<void(PageLoad)> on_load) override;
  std::optional<std::string> print_window_to_pdf(
      const std::string& label, const std::string& pdf_path,
      std::function<void(std::optional<std::string>)> done) override;
  void close_print_window(const std::string& label) override;
  // export_view.cpp
  void build_in_export_view(const std::string& request,
                            std::function<void(Result<std::string>)> done) override;
  Result<std::string> read_secret(const std::string& name) override;
  Result<void> store_secret(const std::string& name, const std::string& label,
                            const std::string& value) override;

  GtkWindow* main_window() const { return window_; }
  WebKitWebView* main_view() const { return view_; }
  const config::AppContext& app() const { return app_; }

  // The startup id or activation token of a second start, used by the next
  // bring_main_to_front so that the desktop lets the window come forward.
  void set_activation_token(std::string token);

  // Whether the page listens for the window's close request.
  bool page_handles_close() const;
  void destroy_main_window();

  // Runs `fn` on the main thread (at once when called there).
  static void on_main(std::function<void()> fn);

 private:
  WebKitWebContext* make_context();
  void add_bridge_script();
  void watch_main_view();

  // bridge.cpp
  void handle_message(JSCValue* message, WebKitScriptMessageReply* reply);
  void serve_bridge_call(WebKitURISchemeRequest* request);
  // The answer channel of a call whose reply `deliver` sends on the main thread. With
  // `timing`, the answer carries where the native time went; with `posted`, a large
  // value is made to be held for the page to take by message.
  Reply answer_channel(std::function<void(WireAnswer)> deliver, bool posted,
                       std::shared_ptr<AnswerTiming> timing = nullptr);
  // `items`, for a command that runs off the main thread, takes a long list's items as
  // they are made (see list_pieces).
  void dispatch_call(std::string name, bool raw, std::string text, Reply answer,
                     bool on_decoder = false, std::shared_ptr<AnswerTiming> timing = nullptr,
                     dispatch::ListSink items = {});
  // A decoded call, on the decoder thread: a command that runs off the main thread is
  // handed its body there, any other call goes to the main thread.
  void run_decoded(const std::string& name, CallBody body, Reply answer,
                   std::shared_ptr<AnswerTiming> timing, dispatch::ListSink items = {});
  // A message call's answer channel and its list sink: each batch the body hands over
  // crosses as a piece while the body goes on (the first brings the call's "p" reply
  // through `deliver`), and the answer, the list's order, is the last piece; a call
  // that hands over nothing is answered through `whole`, the call's usual channel.
  std::pair<Reply, dispatch::ListSink> list_pieces(std::function<void(WireAnswer)> deliver,
                                                   Reply whole);
  bool runs_off_main(const std::string& name) const;
  void handle_call(const std::string& name, CallBody body, Reply reply);
  bool caller_allowed(std::string_view token_given) const;
  void forget_page_state();
  // Holds a large answer of the page `page` for the page to take by message, and
  // answers its ticket: a posted call's packet, or a message's answer in pieces (each a
  // reply's text). The page takes each packet once, in order (held_).
  std::string hold_answer(std::uint64_t page, std::vector<std::string> packets);

  // page_scheme.cpp
  void serve_page(WebKitURISchemeRequest* request);
  // Answers with one of the page's files, its type and its policy headers.
  void send_page_file(WebKitURISchemeRequest* request, const std::string& path, std::string content);
  // export_view.cpp: the page files an export view loads.
  void serve_export_view_file(WebKitURISchemeRequest* request);

  // shell.cpp
  void request_close();
  void reload_page_after_crash();

  static gboolean on_message_cb(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                                gpointer self);
  static void on_page_request_cb(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy_cb(WebKitWebView*, WebKitPolicyDecision*,
                                      WebKitPolicyDecisionType, gpointer self);
  static gboolean on_delete_event_cb(GtkWidget*, GdkEvent*, gpointer self);
  static void on_automation_started_cb(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* on_automation_create_view_cb(WebKitAutomationSession*, gpointer self);

  const config::AppContext& app_;
  PageFiles page_files_;
  FirstLoadFiles first_load_;
  ShellOptions options_;
  std::string token_;      // given to the page's top frame; every call carries it
  std::string asset_key_;  // given to the page's top frame for its <img> addresses
  bool trace_ready_;       // print one line when the page first collects its requests
  Dispatcher* dispatcher_ = nullptr;
  std::map<std::string, ShellOp> ops_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_manager_ = nullptr;

  std::string activation_token_;  // main thread only

  // Large answers waiting for the page to take them (main thread only). A new page
  // starts a new generation without them.
  static constexpr std::chrono::seconds kHoldFor{120};
  HeldAnswers held_{kHoldFor};
  std::uint64_t page_generation_ = 0;
  guint close_watch_ = 0;         // a close request waiting for the page to answer

  // Event listeners registered by the page: id -> event name.
  mutable std::mutex listeners_mu_;
  std::map<std::uint64_t, std::string> listeners_;
  std::uint64_t next_listener_ = 1;
  friend void register_core_ops(Shell& shell);
};

// The event raised in the page when the user asks to close the main window.
inline constexpr const char* kCloseRequestedEvent = "window:close-requested";

void register_core_ops(Shell& shell);

}  // namespace penrik::platform
