#pragma once

#include <spdlog/spdlog.h>

#include <string_view>
#include <utility>

namespace corvane::framework {

class Session;

namespace detail {
void writeSessionLine(spdlog::level::level_enum level, const Session& session, std::string_view text);
}  // namespace detail

// The one way to log about a session: the line reads "Sessão <tag>: <text>", the tag a digest of the id.
// The id itself never reaches a log: a hello that carries it resumes the session, logged in or not.
template <typename... Args>
void logSession(spdlog::level::level_enum level, const Session& session, fmt::format_string<Args...> format,
                Args&&... args) {
    detail::writeSessionLine(level, session, fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace corvane::framework
