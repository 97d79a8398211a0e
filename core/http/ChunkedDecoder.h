#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Undoes chunked transfer coding incrementally. Only chunk sizes and data are read; extensions
// and trailers are ignored. A chunk comes out once its data and the two bytes after it are in.
class ChunkedDecoder {
public:
    // The payload of every chunk completed by these bytes, concatenated (often empty).
    std::string decode(std::string_view bytes);

    // The last chunk, or a size line that is not a number, has been met; later input is dropped.
    bool finished() const { return finished_; }
    // Set when the input cannot be decoded safely (a negative or oversized chunk size, a size line
    // without end); decoding has stopped. The text is the detail of the stream's error.
    const std::optional<std::string>& failure() const { return failure_; }

private:
    std::string buffer_;
    std::size_t start_ = 0;                // first byte of buffer_ not yet decoded
    std::optional<std::uint64_t> pending_; // size of the chunk whose size line has been read
    bool finished_ = false;
    std::optional<std::string> failure_;
};

} // namespace velmora
