#include "platform/gio/keyring.h"

#include <libsecret/secret.h>

#include <memory>

#include <fmt/format.h>

#include "config/app_config.h"
#include "lib/app_paths.h"
#include "platform/gio/dbus_limit.h"
#include "platform/gio/glib_error.h"

namespace penrik::platform::gio {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.brackenfieldco.penrik.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"profile", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

struct HashFree {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, HashFree>;

struct ObjectFree {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct ValueFree {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};

std::string profile_folder() {
  auto dir = paths::webview_profile_dir();
  return dir ? dir->string() : std::string();
}

// The attributes that name one secret of this profile; the table holds its own copies.
Attributes attributes_for(const std::string& name) {
  Attributes t(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(t.get(), g_strdup("application"), g_strdup(std::string(config::kIdentifier).c_str()));
  g_hash_table_insert(t.get(), g_strdup("profile"), g_strdup(profile_folder().c_str()));
  g_hash_table_insert(t.get(), g_strdup("name"), g_strdup(name.c_str()));
  return t;
}

Error glib_failure(GError* error, const char* fallback) {
  return Error{error != nullptr ? take_error_text(error) : std::string(fallback)};
}

// The failure of a call made under `limit`: the limit's own text when it cut the call.
Error limited_failure(GError* error, const DbusLimit& limit, const char* fallback) {
  if (limit.passed()) {
    if (error != nullptr) g_error_free(error);
    return Error{fmt::format("The keyring did not answer within {} seconds", kDbusLimitMs / 1000)};
  }
  return glib_failure(error, fallback);
}

using Service = std::unique_ptr<SecretService, ObjectFree>;

// The keyring with a session open. Reaching it asks nothing of the user, so it is
// bounded; libsecret keeps the service it reached for the calls that follow.
Result<Service> reach_keyring() {
  DbusLimit limit;
  GError* error = nullptr;
  Service service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, limit.cancellable(), &error));
  if (!service) return limited_failure(error, limit, "The keyring cannot be reached");
  return service;
}

}  // namespace

Result<std::string> read_secret(const std::string& name) {
  auto service = reach_keyring();
  if (!service) return service.error();
  GError* error = nullptr;
  Attributes attrs = attributes_for(name);
  std::unique_ptr<GList, ListFree> items;
  {
    DbusLimit limit;
    items.reset(secret_service_search_sync(service->get(), schema(), attrs.get(), SECRET_SEARCH_NONE,
                                           limit.cancellable(), &error));
    if (error != nullptr) return limited_failure(error, limit, "");
  }
  if (!items) return std::string();
  auto* item = static_cast<SecretItem*>(items->data);
  if (secret_item_get_locked(item)) {
    // Unlocking may ask the user, who takes the time they need: no limit here. An item
    // that stays locked is an error, never "none".
    GList one{item, nullptr, nullptr};
    gint unlocked = secret_service_unlock_sync(service->get(), &one, nullptr, nullptr, &error);
    if (error != nullptr) return glib_failure(error, "");
    if (unlocked < 1) return Error{"The keyring is locked"};
  }
  {
    DbusLimit limit;
    if (!secret_item_load_secret_sync(item, limit.cancellable(), &error)) {
      return limited_failure(error, limit, "The keyring gave no secret");
    }
  }
  std::unique_ptr<SecretValue, ValueFree> value(secret_item_get_secret(item));
  if (!value) return Error{"The keyring gave no secret"};
  const gchar* text = secret_value_get_text(value.get());
  if (text == nullptr) return Error{"The stored secret is not text"};
  return std::string(text);
}

Result<void> store_secret(const std::string& name, const std::string& label,
                          const std::string& value) {
  if (auto service = reach_keyring(); !service) return service.error();
  GError* error = nullptr;
  Attributes attrs = attributes_for(name);
  if (value.empty()) {
    // Nothing stored is not a failure; only the service's own error is. Deleting asks
    // nothing of the user.
    DbusLimit limit;
    secret_password_clearv_sync(schema(), attrs.get(), limit.cancellable(), &error);
    if (error != nullptr) return limited_failure(error, limit, "");
    return {};
  }
  // Storing may ask the user to unlock the collection first: no limit here.
  if (!secret_password_storev_sync(schema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   value.c_str(), nullptr, &error)) {
    return glib_failure(error, "The keyring did not store the secret");
  }
  return {};
}

}  // namespace penrik::platform::gio
