/*
 * Lets a dispatcher be given the body of the "print_native" command.
 */
#pragma once
#include "lib/dispatcher.h"

namespace penrik::pdf_export {
void register_commands(Dispatcher& d);
}  // namespace penrik::pdf_export
