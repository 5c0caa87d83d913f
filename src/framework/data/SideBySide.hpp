#pragma once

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
void runSideBySide(db::SessionConnection& session, std::vector<db::Query::Fetch>& fetches);

}  // namespace corvane::framework
