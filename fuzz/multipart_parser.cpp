// Feeds arbitrary bytes, cut into arbitrary pieces, through the multipart parser.
#include "http/HTTPText.h"
#include "http/MultipartParser.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t step = 1 + data[0] % 128;
    // A short boundary makes delimiters easy for the fuzzer to find.
    const std::string_view boundary = (data[1] & 1) ? "b" : "boundary";
    std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
    velmora::MultipartParser parser(boundary);
    std::size_t in = 0, out = 0;
    for (std::size_t i = 0; i < input.size(); i += step) {
        auto piece = input.substr(i, step);
        in += piece.size();
        for (const auto& part : parser.append(piece)) {
            out += part.body.size();
            if (part.body.size() > velmora::http::kMaxPartBytes)
                std::abort();
        }
        if (out > in)
            std::abort();
    }
    return 0;
}
