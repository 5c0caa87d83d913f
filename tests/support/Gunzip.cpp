/*
 * Inflates a complete gzip stream with zlib in 64 KiB chunks, appending each chunk's output to one
 * string, and yields nullopt unless zlib reports the stream's proper end.
 */
#include "support/Gunzip.hpp"

#include <zlib.h>

#include <array>

namespace corvane::test {

std::optional<std::string> gunzip(std::string_view compressed) {
    z_stream stream{};
    // Window bits 15 plus 16 tell zlib to expect a gzip header and trailer rather than a bare zlib
    // stream.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    std::array<char, 1 << 16> chunk;
    int result = Z_OK;
    // The loop stops on any result other than Z_OK, and only Z_STREAM_END counts as success below.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk.data(), chunk.size() - stream.avail_out);
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END) return std::nullopt;
    return out;
}

}  // namespace corvane::test
