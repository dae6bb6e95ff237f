#include "platform/gio/keyring.h"

#include <libsecret/secret.h>

#include <memory>

#include "config/app_config.h"
#include "lib/app_paths.h"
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

}  // namespace

Result<std::string> read_secret(const std::string& name) {
  GError* error = nullptr;
  std::unique_ptr<SecretService, ObjectFree> service(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
  if (!service) return glib_failure(error, "The keyring cannot be reached");
  Attributes attrs = attributes_for(name);
  // Unlocking may ask the user; an item that stays locked is an error, never "none".
  std::unique_ptr<GList, ListFree> items(secret_service_search_sync(
      service.get(), schema(), attrs.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &error));
  if (error != nullptr) return glib_failure(error, "");
  if (!items) return std::string();
  auto* item = static_cast<SecretItem*>(items->data);
  if (secret_item_get_locked(item)) return Error{"The keyring is locked"};
  std::unique_ptr<SecretValue, ValueFree> value(secret_item_get_secret(item));
  if (!value) {
    if (!secret_item_load_secret_sync(item, nullptr, &error)) {
      return glib_failure(error, "The keyring gave no secret");
    }
    value.reset(secret_item_get_secret(item));
    if (!value) return Error{"The keyring gave no secret"};
  }
  const gchar* text = secret_value_get_text(value.get());
  if (text == nullptr) return Error{"The stored secret is not text"};
  return std::string(text);
}

Result<void> store_secret(const std::string& name, const std::string& label,
                          const std::string& value) {
  GError* error = nullptr;
  Attributes attrs = attributes_for(name);
  if (value.empty()) {
    // Nothing stored is not a failure; only the service's own error is.
    secret_password_clearv_sync(schema(), attrs.get(), nullptr, &error);
    if (error != nullptr) return glib_failure(error, "");
    return {};
  }
  if (!secret_password_storev_sync(schema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                   value.c_str(), nullptr, &error)) {
    return glib_failure(error, "The keyring did not store the secret");
  }
  return {};
}

}  // namespace penrik::platform::gio
