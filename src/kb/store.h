#pragma once
// The Knowledge Base commands' work: list, search and create notes in a root folder.
#include <functional>
#include <string>

#include "lib/error.h"
#include "lib/json.h"

namespace penrik::kb {

// Each answers the page's JSON value, or the rejection.
using Answer = Result<Json>;

// Takes a long answer's records as they are made, a batch at a time, before they
// are sorted (from any thread, one batch after the other); the answer then is their
// order: for each place of the list, its record's position counted over the batches.
using Batches = std::function<void(Json::array_t)>;

// Every note, newest first. With `batches`, a long list's records go there as they are
// made (see Batches).
Answer list_notes(const std::string& root, const Batches* batches = nullptr);

// The notes that match the query, best first, with their score and snippet. A blank
// query answers the list. `batches` as for list_notes.
Answer search_notes(const std::string& root, const std::string& query,
                    const Batches* batches = nullptr);

// Writes a new note under a free name in `root` (created when missing) and answers
// its full path. The name is claimed exclusively, so calls at the same moment never
// pick the same name or replace each other's notes.
Answer create_note(const std::string& root, const std::string& filename,
                   const std::string& content);

}  // namespace penrik::kb
