#pragma once
// The mobile workspace: two folders of the application data folder that the phone
// layout keeps its notes and its Knowledge Base in.
#include <string>

#include "lib/error.h"

namespace penrik::mobile {

struct MobileRoots {
  std::string notes_root;  // "notesRoot"
  std::string kb_root;     // "kbRoot"
};

// Creates "mobile-workspace/notes" and "mobile-workspace/knowledge" in the
// application data folder when missing (notes first) and answers their paths.
Result<MobileRoots> mobile_roots();

}  // namespace penrik::mobile
