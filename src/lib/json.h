#pragma once
// One JSON type for the whole program. Ordered, because several records the page
// reads (Knowledge Base entries among them) have a fixed key order.
#include <nlohmann/json.hpp>

namespace penrik {
using Json = nlohmann::ordered_json;
}
