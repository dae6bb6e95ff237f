#pragma once
// Which Google account the Drive sync uses: Drive's "about" resource read with a
// usable access token.
#include <string>

#include "config/google_endpoints.h"
#include "lib/error.h"

namespace penrik::google {

struct GoogleAccount {
  std::string email;  // empty when Drive gives none
  std::string name;
};

// One request, no retries.
Result<GoogleAccount> drive_about(const std::string& access_token,
                                  const config::DriveEndpoints& endpoints);
// A usable token from the store, then drive_about.
Result<GoogleAccount> google_account_now(const config::DriveEndpoints& endpoints);
// {"email":…,"name":…}
std::string write_google_account(const GoogleAccount& account);

}  // namespace penrik::google
