/*
 * Emits one session log line at the given level, prefixing the text with the session's log tag.
 */
#include "framework/SessionLog.hpp"

#include "framework/Session.hpp"

namespace corvane::framework::detail {

void writeSessionLine(spdlog::level::level_enum level, const Session& session, std::string_view text) {
    spdlog::log(level, "Sessão {}: {}", session.logTag(), text);
}

}  // namespace corvane::framework::detail
