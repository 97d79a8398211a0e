#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Cuts an endless "multipart/x-mixed-replace" body into parts as bytes arrive. A part comes out
// only when it is complete, so a consumer never sees half a picture.
class MultipartParser {
public:
    struct Part {
        std::optional<std::string> contentType; // absent when the part has no Content-Type
        std::string body;
        friend bool operator==(const Part&, const Part&) = default;
    };

    // The boundary is taken as given (quotes are the caller's to remove).
    explicit MultipartParser(std::string_view boundary);

    // Appends bytes and returns every part they complete, in stream order.
    std::vector<Part> append(std::string_view bytes);

    // Set when the stream breaks a bound (a part, header block or delimiter line too large);
    // parsing has stopped. The text is the detail of the stream's error.
    const std::optional<std::string>& failure() const { return failure_; }

    // Set with failure() when more than a part's size limit arrived without a delimiter: the
    // stream carries no parts at all.
    bool lacksDelimiter() const { return lacksDelimiter_; }

    // Reads one part's header block: names lower-cased and trimmed, values trimmed, later wins.
    static std::map<std::string, std::string> parseHeaders(std::string_view block);

private:
    enum class Phase { seekDelimiter, delimiterLine, headers, bodyByLength, bodyByDelimiter };

    std::optional<Part> nextPart();
    void compact();

    std::string delimiter_;
    std::string buffer_;
    std::size_t start_ = 0; // bytes before start_ are consumed
    // Where the part being read stands; all positions index buffer_.
    Phase phase_ = Phase::seekDelimiter;
    std::size_t delimiterAt_ = 0;
    std::size_t headersAt_ = 0;
    std::size_t bodyAt_ = 0;
    std::size_t scanFrom_ = 0; // where the next search may resume
    std::size_t length_ = 0;
    std::optional<std::string> contentType_;
    std::optional<std::string> failure_;
    std::size_t passedOver_ = 0; // bytes dropped in search of a delimiter since the last one
    bool lacksDelimiter_ = false;
};

} // namespace velmora
