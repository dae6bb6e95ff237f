#pragma once
// Secrets of this profile in the user's keyring: the freedesktop Secret Service on
// the session bus, through libsecret. Items carry the application's identifier, the
// web view's profile folder (whose settings they belong to) and a name. Blocking:
// a locked keyring may ask the user to unlock it, so never call these on the main
// thread. Safe to call from any other thread. Every call that asks nothing of the
// user has the D-Bus time limit; a keyring that does not answer within it is the error
// "The keyring did not answer within 3 seconds".
#include <string>

#include "lib/error.h"

namespace penrik::platform::gio {

// The secret stored under `name`; an empty text when none is. A keyring that cannot
// be reached, or stays locked, is an error (its message as the service gave it).
Result<std::string> read_secret(const std::string& name);

// Stores `value` under `name` with `label` in the default collection, replacing what
// was there; an empty value deletes the item instead.
Result<void> store_secret(const std::string& name, const std::string& label, const std::string& value);

}  // namespace penrik::platform::gio
