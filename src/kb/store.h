#pragma once
// The Knowledge Base commands' work: list, search and create notes in a root folder.
#include <string>

#include "lib/error.h"
#include "lib/json.h"

namespace penrik::kb {

// Each answers the page's JSON value, or the rejection.
using Answer = Result<Json>;

// Every note, newest first.
Answer list_notes(const std::string& root);

// The notes that match the query, best first, with their score and snippet. A blank
// query answers the list.
Answer search_notes(const std::string& root, const std::string& query);

// Writes a new note under a free name in `root` (created when missing) and answers
// its full path. The name is claimed exclusively, so calls at the same moment never
// pick the same name or replace each other's notes.
Answer create_note(const std::string& root, const std::string& filename,
                   const std::string& content);

}  // namespace penrik::kb
