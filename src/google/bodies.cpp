#include "google/bodies.h"

#include "config/google_endpoints.h"
#include "google/account.h"
#include "google/drive_sync.h"
#include "google/loopback.h"
#include "google/redirect.h"
#include "google/sign_in.h"
#include "google/token_store.h"
#include "sync/run_request.h"

namespace penrik::google {

Outcome drive_sync(const Args& a, CommandContext& ctx) {
  DriveSyncArgs args{sync::read_sync_run_request(a), a.text("driveFolder")};
  start_drive_sync(ctx.platform, std::move(args));
  return Outcome::value();
}

Outcome google_configured(const Args&, CommandContext&) {
  return Outcome::value(!config::google_clients().desktop_id.empty());
}

Outcome google_status(const Args&, CommandContext&) {
  auto tokens = load_token_set();
  return Outcome::value(tokens.has_value() && !tokens->refresh_token.empty());
}

Outcome google_disconnect(const Args&, CommandContext&) {
  remove_drive_change_tokens();
  if (auto removed = delete_token_file(); !removed) return removed.error();
  return Outcome::value();
}

Outcome google_cancel_connect(const Args&, CommandContext&) {
  cancel_sign_in();
  return Outcome::value();
}

Outcome google_account(const Args&, CommandContext&) {
  // Runs on a thread of its own (the table's mode): nothing here may end the program.
  try {
    auto account = google_account_now(config::drive_endpoints());
    if (!account) return account.error();
    return Outcome::value(Json::parse(write_google_account(*account)));
  } catch (...) {
    return Outcome::error(std::string(kWorkerCrashed));
  }
}

Outcome google_connect(const Args&, CommandContext& ctx) {
  // Runs on a thread of its own (the table's mode): nothing here may end the program.
  try {
    auto& platform = ctx.platform;
    auto signed_in = loopback_sign_in(
        [&platform](const std::string& url) { return platform.open_default_uri(url); });
    if (!signed_in) return signed_in.error();
    return Outcome::value();
  } catch (...) {
    return Outcome::error(std::string(kWorkerCrashed));
  }
}

Outcome google_ios_connect(const Args&, CommandContext& ctx) {
  auto url = begin_redirect_sign_in();
  if (!url) return url.error();
  if (auto opened = ctx.platform.open_default_uri(*url); !opened) return opened.error();
  return Outcome::value();
}

Outcome google_ios_complete(const Args& a, CommandContext&) {
  // Runs on a thread of its own (the table's mode): nothing here may end the program.
  std::string callback = a.text("callbackUrl");
  try {
    auto done = complete_redirect_sign_in(callback);
    if (!done) return done.error();
    return Outcome::value();
  } catch (...) {
    return Outcome::error(std::string(kWorkerCrashed));
  }
}

}  // namespace penrik::google
