/*
 * Asks Drive which user an access token belongs to and turns the answer into a small JSON object.
 * google_account_now takes a token from the store and hands it to drive_about, which sends a
 * single request. The first step that fails ends the chain, and its error goes back to the caller.
 */
#include "google/account.h"

#include "drive/google_records.h"
#include "drive/request.h"
#include "google/token_store.h"
#include "lib/json_text.h"
#include "web/fetch.h"

namespace penrik::google {

Result<GoogleAccount> drive_about(const std::string& access_token,
                                  const config::DriveEndpoints& endpoints) {
  web::FetchRequest request;
  request.url = endpoints.api_base + "/about?fields=user(displayName,emailAddress)";
  request.headers.emplace_back("Authorization", "Bearer " + access_token);
  web::FetchLimits limits;
  limits.total_timeout = std::chrono::seconds(30);
  web::Client client;
  auto res = client.send(request, [](std::string_view) { return true; }, limits);
  if (!res.ok()) return Error{res.error};
  const auto& reply = *res.response;
  if (!drive::is_success(reply.status)) {
    return Error{"Drive about " + web::status_line(reply.status)};
  }
  auto about = drive::read_about(reply.body);
  if (!about) return Error{std::string(drive::kDecodeError)};
  GoogleAccount account;
  // A reply without a user, or with either field missing, still counts as success and leaves the
  // strings empty, so callers must not take success as proof of an address.
  if (about->user) {
    account.email = about->user->email_address.value_or(std::string());
    account.name = about->user->display_name.value_or(std::string());
  }
  return account;
}

Result<GoogleAccount> google_account_now(const config::DriveEndpoints& endpoints) {
  auto token = fresh_access_token();
  if (!token) return token.error();
  return drive_about(*token, endpoints);
}

std::string write_google_account(const GoogleAccount& account) {
  std::string out = "{\"email\":";
  append_json_string(out, account.email);
  out += ",\"name\":";
  append_json_string(out, account.name);
  out += "}";
  return out;
}

}  // namespace penrik::google
