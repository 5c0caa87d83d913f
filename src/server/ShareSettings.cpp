/*
 * Keeps the share-image limit as one atomic byte count, read through shareImageLimitBytes and set
 * in kilobytes.
 */
#include "server/ShareSettings.hpp"

#include <atomic>

namespace corvane::server {

namespace {

std::atomic<std::uint64_t> limitBytes{kDefaultShareImageLimitKb * 1024};

}  // namespace

std::uint64_t shareImageLimitBytes() {
    return limitBytes;
}

void setShareImageLimitKb(int kilobytes) {
    // For example, 0 or -3 gives 16384 KB, which is 16,777,216 bytes.
    limitBytes = static_cast<std::uint64_t>(kilobytes > 0 ? kilobytes : kDefaultShareImageLimitKb) * 1024;
}

}  // namespace corvane::server
