#pragma once

#include <cstdint>

namespace corvane::server {

// LimiteImagemCompartilhaKB of CONFIG.INI: the largest page picture a dashboard share takes (a larger upload
// is refused before its body is read). Set by readServerConfig when the server starts, like the settings of
// ServerConfig, and never changed afterwards.
inline constexpr std::uint64_t kDefaultShareImageLimitKb = 16 * 1024;
std::uint64_t shareImageLimitBytes();
void setShareImageLimitKb(int kilobytes);  // 0 or less: the default

}  // namespace corvane::server
