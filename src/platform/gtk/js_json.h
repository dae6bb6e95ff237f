#pragma once
// Converts between the page's JavaScript values and JSON values directly, without
// passing through JSON text: a large text argument or answer then costs one copy
// instead of a print and a parse on each side.
#include <jsc/jsc.h>

#include "lib/json.h"

namespace penrik::platform {

// Reads a value as JSON.stringify would see it: undefined and functions inside
// objects are left out, numbers that are whole become integers, NaN becomes null.
Json json_from_js(JSCValue* value);

// A new JavaScript value in `context` holding the JSON value.
JSCValue* js_from_json(JSCContext* context, const Json& value);

}  // namespace penrik::platform
