/*
 * Walks a value tree recursively in either direction and builds its counterpart on the way.
 * Reading goes through convert, which tests the simple types before arrays and plain objects;
 * writing switches on the JSON type. Child values fetched or created during the walk are owned
 * references, released as soon as they have been converted or attached to their parent.
 */
#include "platform/gtk/js_json.h"

#include <cmath>
#include <string>

namespace penrik::platform {
namespace {

// Bounds the recursion in convert: an object that contains itself ends in null at depth 257
// instead of running until the stack is exhausted.
constexpr int kMaxDepth = 256;
constexpr double kMaxSafeInteger = 9007199254740991.0;

std::string take_string(char* s) {
  std::string out = s != nullptr ? s : "";
  g_free(s);
  return out;
}

// A JavaScript string as UTF-8, including any NUL characters inside it.
std::string string_of(JSCValue* value) {
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  if (bytes == nullptr) return {};
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // The explicit size keeps embedded NULs. An empty GBytes may hand out a null pointer, from which
  // std::string must not be built.
  std::string out(data != nullptr ? data : "", size);
  g_bytes_unref(bytes);
  return out;
}

// Applied to object members only. In an array the same values pass through convert and become
// null, so the items after them keep their indexes.
bool skipped_in_objects(JSCValue* v) {
  return jsc_value_is_undefined(v) || jsc_value_is_function(v);
}

Json convert(JSCValue* v, int depth) {
  if (depth > kMaxDepth || jsc_value_is_undefined(v) || jsc_value_is_null(v) ||
      jsc_value_is_function(v)) {
    return nullptr;
  }
  if (jsc_value_is_boolean(v)) return static_cast<bool>(jsc_value_to_boolean(v));
  if (jsc_value_is_number(v)) {
    double d = jsc_value_to_double(v);
    if (!std::isfinite(d)) return nullptr;
    // 3.0 becomes the unsigned integer 3 and -3.0 the signed -3, while 2.5 stays a double, as do
    // whole numbers beyond the safe range. Negative zero is not below zero, so it becomes unsigned
    // 0.
    if (d == std::trunc(d) && std::fabs(d) <= kMaxSafeInteger) {
      if (d < 0) return static_cast<std::int64_t>(d);
      return static_cast<std::uint64_t>(d);
    }
    return d;
  }
  if (jsc_value_is_string(v)) return string_of(v);
  // Must come before the object test, since a JavaScript array is an object too.
  if (jsc_value_is_array(v)) {
    JSCValue* len = jsc_value_object_get_property(v, "length");
    auto n = static_cast<guint>(jsc_value_to_double(len));
    g_object_unref(len);
    Json arr = Json::array();
    arr.get_ref<Json::array_t&>().reserve(n);
    for (guint i = 0; i < n; ++i) {
      JSCValue* item = jsc_value_object_get_property_at_index(v, i);
      arr.push_back(convert(item, depth + 1));
      g_object_unref(item);
    }
    return arr;
  }
  if (jsc_value_is_object(v)) {
    Json obj = Json::object();
    gchar** names = jsc_value_object_enumerate_properties(v);
    for (gchar** n = names; n != nullptr && *n != nullptr; ++n) {
      JSCValue* item = jsc_value_object_get_property(v, *n);
      if (!skipped_in_objects(item)) obj[*n] = convert(item, depth + 1);
      g_object_unref(item);
    }
    g_strfreev(names);
    return obj;
  }
  return take_string(jsc_value_to_string(v));
}

}  // namespace

Json json_from_js(JSCValue* value) { return convert(value, 0); }

JSCValue* js_from_json(JSCContext* ctx, const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return jsc_value_new_null(ctx);
    case Json::value_t::boolean:
      return jsc_value_new_boolean(ctx, j.get<bool>());
    case Json::value_t::number_integer:
      // JavaScript numbers are doubles, so integers beyond 2^53 are rounded: 9007199254740993
      // arrives as 9007199254740992.
      return jsc_value_new_number(ctx, static_cast<double>(j.get<std::int64_t>()));
    case Json::value_t::number_unsigned:
      return jsc_value_new_number(ctx, static_cast<double>(j.get<std::uint64_t>()));
    case Json::value_t::number_float:
      return jsc_value_new_number(ctx, j.get<double>());
    case Json::value_t::string: {
      const auto& s = j.get_ref<const std::string&>();
      // The GBytes only borrows the JSON string's memory, so the string must outlive it; passing
      // the size lets NUL characters through.
      GBytes* bytes = g_bytes_new_static(s.data(), s.size());
      JSCValue* out = jsc_value_new_string_from_bytes(ctx, bytes);
      g_bytes_unref(bytes);
      return out;
    }
    case Json::value_t::array: {
      JSCValue* arr = jsc_value_new_array(ctx, G_TYPE_NONE);
      guint i = 0;
      for (const auto& item : j) {
        JSCValue* v = js_from_json(ctx, item);
        jsc_value_object_set_property_at_index(arr, i++, v);
        g_object_unref(v);
      }
      return arr;
    }
    case Json::value_t::object: {
      JSCValue* obj = jsc_value_new_object(ctx, nullptr, nullptr);
      for (const auto& [key, item] : j.items()) {
        JSCValue* v = js_from_json(ctx, item);
        jsc_value_object_set_property(obj, key.c_str(), v);
        g_object_unref(v);
      }
      return obj;
    }
    case Json::value_t::binary:
      return jsc_value_new_null(ctx);
  }
  return jsc_value_new_null(ctx);
}

}  // namespace penrik::platform
