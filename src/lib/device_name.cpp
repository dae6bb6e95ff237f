/*
 * Asks for the host name with the zeroed buffer's last byte withheld, guaranteeing termination.
 */
#include "lib/device_name.h"

#include <limits.h>
#include <unistd.h>

#include "lib/text.h"

namespace penrik {

std::string device_default_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return text::to_valid_utf8(buf);
}

}  // namespace penrik
