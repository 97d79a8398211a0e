// Feeds arbitrary bytes, cut into arbitrary pieces, through the chunked transfer decoder.
#include "http/ChunkedDecoder.h"
#include "http/HTTPText.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the piece size, so the fuzzer explores every network split.
    const std::size_t step = 1 + data[0] % 64;
    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    velmora::ChunkedDecoder decoder;
    std::size_t in = 0, out = 0;
    for (std::size_t i = 0; i < input.size(); i += step) {
        auto piece = input.substr(i, step);
        in += piece.size();
        out += decoder.decode(piece).size();
        // Decoding never makes bytes: the payload is at most what came in.
        if (out > in)
            std::abort();
        if (decoder.failure() && !decoder.decode("5\r\nhello\r\n").empty())
            std::abort();
    }
    return 0;
}
