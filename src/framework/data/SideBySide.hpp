#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "db/Query.hpp"
#include "db/SessionConnection.hpp"

namespace corvane::framework {

// Runs the fetches side by side on the session's parallel connections (no more than its limit and the
// server's free slots allow): the calling thread reads on one of them, the rest on the query lanes' own
// threads, each connection taking the next fetch still waiting. Without a parallel connection the fetches
// run one after another on the session's connection, as they do inside its open
// transaction. Returns when every fetch has run; every connection
// is given back by then. While it runs, the session's cancel reaches every statement.
// They start in order of need: those not marked `background` first, each group slowest first by the time
// its statement last took. onDone, when given, runs on the calling thread for each fetch as soon as it has
// run (its index), while the others go on; when it throws, the rest still run, the error comes after them.
void runSideBySide(db::SessionConnection& session, std::vector<db::Query::Fetch>& fetches,
                   const std::vector<bool>& background = {},
                   const std::function<void(std::size_t)>& onDone = {});

}  // namespace corvane::framework
