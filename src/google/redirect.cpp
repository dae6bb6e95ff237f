/*
 * Runs a sign-in in two halves that meet in one process-wide slot. The first half puts a challenge
 * and a state in the authorization URL and stores the verifier and state behind them. The second
 * takes that pair out, requires the callback's state to equal the stored one, then trades the code
 * and verifier for tokens and saves them.
 */
#include "google/redirect.h"

#include <mutex>
#include <optional>
#include <vector>

#include "config/google_endpoints.h"
#include "google/form.h"
#include "google/loopback.h"
#include "google/sign_in.h"
#include "google/token_store.h"

namespace penrik::google {
namespace {

struct Pending {
  std::string verifier;
  std::string state;
};

// A C++ mutex is released when its holder unwinds, so the slot cannot be left
// "poisoned" the way a failed holder would leave it elsewhere.
std::mutex& pending_mutex() {
  static std::mutex mu;
  return mu;
}
std::optional<Pending>& pending_slot() {
  static std::optional<Pending> slot;
  return slot;
}

// Turns 12-ab.x.y.z into z.y.x.12-ab: the labels after the first dot are collected left to right
// and written back to front. An id without a dot is returned unchanged.
std::string reversed_client_id(std::string_view id) {
  auto dot = id.find('.');
  if (dot == std::string_view::npos) return std::string(id);
  std::string_view head = id.substr(0, dot);
  std::string_view domain = id.substr(dot + 1);
  std::vector<std::string_view> labels;
  while (!domain.empty()) {
    auto d = domain.find('.');
    labels.push_back(domain.substr(0, d));
    domain = d == std::string_view::npos ? std::string_view() : domain.substr(d + 1);
  }
  std::string out;
  for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
    out += *it;
    out += '.';
  }
  return out + std::string(head);
}

}  // namespace

std::string redirect_scheme_uri() {
  return reversed_client_id(config::google_clients().mobile_id) + ":/oauth2redirect";
}

Result<std::string> begin_redirect_sign_in() {
  auto clients = config::google_clients();
  if (clients.mobile_id.empty()) return Error{std::string(kNotConfigured)};
  auto verifier = pkce_verifier(32);
  if (!verifier) return verifier.error();
  auto state = pkce_verifier(16);
  if (!state) return state.error();
  std::string url = auth_url(config::oauth_endpoints().auth_url, clients.mobile_id,
                             pkce_challenge(*verifier), *state, redirect_scheme_uri());
  // Reached only once both random values exist, so a failed start leaves an earlier pending
  // sign-in usable.
  std::lock_guard lock(pending_mutex());
  pending_slot() = Pending{std::move(*verifier), std::move(*state)};
  return url;
}

Result<void> complete_redirect_sign_in(std::string_view callback_url) {
  auto query = parse_query(callback_url);
  if (query.empty()) return Error{std::string(kNoCode)};
  if (auto e = query.find("error"); e != query.end()) {
    return Error{"Google login was cancelled or failed: " + e->second};
  }
  if (!query.count("code")) return Error{std::string(kNoCode)};
  if (!query.count("state")) return Error{std::string(kNoState)};
  std::optional<Pending> pending;
  {
    std::lock_guard lock(pending_mutex());
    // Taking the pair out under the lock makes it single use: of two callbacks arriving together,
    // one gets it and the other finds nothing. The lock ends before the network exchange.
    pending.swap(pending_slot());
  }
  if (!pending) return Error{std::string(kNothingPending)};
  // The pair is already gone here, so a mismatch ends this sign-in and a new one has to be begun.
  if (query["state"] != pending->state) return Error{std::string(kStateMismatch)};
  // The redirect address must equal the one in the authorization request, so both come from
  // redirect_scheme_uri().
  auto tokens = post_token_request({{"grant_type", "authorization_code"},
                                    {"code", query["code"]},
                                    {"redirect_uri", redirect_scheme_uri()},
                                    {"client_id", config::google_clients().mobile_id},
                                    {"code_verifier", pending->verifier}});
  if (!tokens) return tokens.error();
  if (tokens->refresh_token.empty()) return Error{std::string(kNoRefreshToken)};
  return save_token_set(*tokens);
}

}  // namespace penrik::google
