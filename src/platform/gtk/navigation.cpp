// Where the web view may go. The top-level page is always the program's own: outside
// content never runs as script there. Frames may also show inline content (about:,
// data:, blob:), diagrams and HTML previews; new windows are never opened: a pop-up of
// a web address that the user asked for (a click in a preview) goes to the system
// browser instead.
#include "platform/gio/desktop.h"
#include "platform/gtk/headless/caller_check.h"
#include "platform/gtk/headless/preview_document.h"
#include "platform/gtk/shell.h"

namespace penrik::platform {

gboolean Shell::on_decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer) {
  const char* uri = nullptr;
  bool main_frame = false;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (target != nullptr && webkit_navigation_action_is_user_gesture(action) &&
          preview_popup_allowed(target)) {
        // A link the user followed out of a preview: nobody waits for its answer.
        (void)gio::open_default_uri(target);
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // The request does not say which frame it is for; frames' rules apply here,
      // and the main frame's are checked on its response below.
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      break;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response);
      uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      break;
    }
    default:
      return FALSE;
  }
  if (uri != nullptr && navigation_allowed(uri, main_frame)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace penrik::platform
