/*
 * Turns bytes that arrive in arbitrary pieces into whole parts, with a state machine that can
 * pause at any byte. append adds input to buffer_ and calls nextPart until no further part is
 * complete. A part passes through its delimiter, the rest of that line, its header block and its
 * body, which is cut by length or at the next delimiter. The phase and positions survive between
 * calls, so a search resumes near where it stopped. Once failure_ is set, append ignores further
 * input.
 */
#include "http/MultipartParser.h"

#include "http/HTTPText.h"
#include "text/Text.h"

#include <algorithm>
#include <cstring>

namespace velmora {

MultipartParser::MultipartParser(std::string_view boundary) : delimiter_("--" + std::string(boundary)) {}

std::vector<MultipartParser::Part> MultipartParser::append(std::string_view bytes) {
    std::vector<Part> parts;
    if (failure_)
        return parts;
    compact();
    buffer_.append(bytes);
    // Parts completed before a bound breaks are still returned; the caller sees them together with
    // failure().
    while (auto part = nextPart())
        parts.push_back(std::move(*part));
    return parts;
}

// Erasing moves the remaining bytes to the front, so it waits until the consumed ones reach half
// the buffer or 64 KiB. With 100 bytes held, a start_ of 30 stays and one of 50 is erased.
void MultipartParser::compact() {
    if (start_ == 0 || (start_ < buffer_.size() / 2 && start_ < (1u << 16)))
        return;
    buffer_.erase(0, start_);
    // Positions must shift with the bytes: after 50 are erased, a bodyAt_ of 70 becomes 20. One
    // left from an earlier part may lie below start_ and becomes 0, because the unsigned
    // subtraction would wrap.
    for (std::size_t* p : {&delimiterAt_, &headersAt_, &bodyAt_, &scanFrom_})
        *p = *p >= start_ ? *p - start_ : 0;
    start_ = 0;
}

namespace {

// Returns an index into the whole buffer, not one relative to `from`, so callers can store it as a
// position.
std::size_t findIn(const std::string& buffer, std::string_view needle, std::size_t from) {
    if (from > buffer.size() || needle.empty())
        return std::string::npos;
    const void* hit = memmem(buffer.data() + from, buffer.size() - from, needle.data(), needle.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - buffer.data()) : std::string::npos;
}

} // namespace

std::optional<MultipartParser::Part> MultipartParser::nextPart() {
    const std::size_t dlen = delimiter_.size();
    for (;;) {
        switch (phase_) {
        case Phase::seekDelimiter: {
            const auto at = findIn(buffer_, delimiter_, std::max(start_, scanFrom_));
            if (at == std::string::npos) {
                // Keep only what could be the start of a delimiter cut by the network.
                if (buffer_.size() - start_ > dlen) {
                    // With 100 bytes held and a 10-byte delimiter, 90 are passed over and the last
                    // 10 stay. The count runs across calls, since buffer_ itself stays short here
                    // and could not show how much went by.
                    passedOver_ += buffer_.size() - dlen - start_;
                    start_ = buffer_.size() - dlen;
                }
                scanFrom_ = start_;
                // Endless bytes with no delimiter in them are no stream of parts.
                if (passedOver_ > http::kMaxPartBytes) {
                    failure_ = "no part delimiter";
                    lacksDelimiter_ = true;
                }
                return std::nullopt;
            }
            passedOver_ = 0;
            start_ = at; // bytes before the delimiter (a preamble, a CR LF) are passed over
            delimiterAt_ = at;
            scanFrom_ = at + dlen;
            phase_ = Phase::delimiterLine;
            break;
        }
        case Phase::delimiterLine: {
            const auto lf = buffer_.find('\n', scanFrom_);
            if (lf == std::string::npos) {
                // Measured from the end of the delimiter, because scanFrom_ moves forward with
                // each fruitless search.
                if (buffer_.size() - (delimiterAt_ + dlen) > http::kMaxLineBytes)
                    failure_ = "oversized multipart delimiter line";
                scanFrom_ = buffer_.size();
                return std::nullopt;
            }
            const std::size_t p = lf + 1;
            // Telling an empty part from a header block takes a full delimiter's length after the
            // LF, so the decision waits for those bytes.
            if (buffer_.size() - p < dlen)
                return std::nullopt; // scanFrom_ still finds the same LF next time
            if (buffer_.compare(p, dlen, delimiter_) == 0) {
                // An empty part: the next delimiter line starts at p.
                start_ = p;
                delimiterAt_ = p;
                // The phase stays at delimiterLine, so the new delimiter's own line is read next
                // and no Part comes out for the empty one.
                scanFrom_ = p + dlen;
                break;
            }
            headersAt_ = p;
            scanFrom_ = p;
            phase_ = Phase::headers;
            break;
        }
        case Phase::headers: {
            const auto end = findIn(buffer_, "\r\n\r\n", scanFrom_);
            if (end == std::string::npos) {
                if (buffer_.size() - headersAt_ > http::kMaxHeaderBlockBytes) {
                    failure_ = "oversized part header";
                    return std::nullopt;
                }
                // Steps back three bytes because the four-byte terminator may be split between
                // reads, but never to before the header block.
                scanFrom_ = std::max(headersAt_, buffer_.size() >= 3 ? buffer_.size() - 3 : 0);
                return std::nullopt;
            }
            // Checked again when the end is found: a block that arrives whole in one read never
            // meets the check above.
            if (end - headersAt_ > http::kMaxHeaderBlockBytes) {
                failure_ = "oversized part header";
                return std::nullopt;
            }
            auto headers = parseHeaders(std::string_view(buffer_).substr(headersAt_, end - headersAt_));
            // Moving from an optional leaves it engaged, so without the reset a part lacking
            // Content-Type would report a leftover value.
            contentType_.reset();
            if (auto it = headers.find("content-type"); it != headers.end())
                contentType_ = it->second;
            bodyAt_ = end + 4;
            scanFrom_ = bodyAt_;
            std::optional<std::int64_t> length;
            if (auto it = headers.find("content-length"); it != headers.end())
                length = text::readInteger(it->second);
            // A negative length cannot cut anything: the part then ends at the next delimiter.
            if (length && *length >= 0) {
                // Refused before any waiting, so an announced length cannot make the buffer grow
                // towards it. The cast is sound because negative values were excluded above.
                if (static_cast<std::uint64_t>(*length) > http::kMaxPartBytes) {
                    failure_ = "oversized part";
                    return std::nullopt;
                }
                length_ = static_cast<std::size_t>(*length);
                phase_ = Phase::bodyByLength;
            } else {
                phase_ = Phase::bodyByDelimiter;
            }
            break;
        }
        case Phase::bodyByLength: {
            if (buffer_.size() - bodyAt_ < length_)
                return std::nullopt;
            // The body is taken by count alone, so delimiter bytes inside it do no harm. A CR LF
            // after it is skipped by the next delimiter search.
            Part part{std::move(contentType_), buffer_.substr(bodyAt_, length_)};
            start_ = bodyAt_ + length_;
            scanFrom_ = start_;
            phase_ = Phase::seekDelimiter;
            return part;
        }
        case Phase::bodyByDelimiter: {
            const auto at = findIn(buffer_, delimiter_, scanFrom_);
            if (at == std::string::npos) {
                if (buffer_.size() - bodyAt_ > http::kMaxPartBytes) {
                    failure_ = "oversized part";
                    return std::nullopt;
                }
                // A delimiter cut by the network may begin within the last dlen - 1 bytes.
                scanFrom_ = std::max(bodyAt_, buffer_.size() >= dlen ? buffer_.size() - dlen + 1 : 0);
                return std::nullopt;
            }
            std::size_t end = at;
            // Only one CR LF belongs to the delimiter: a body sent as "ab", CR LF, CR LF keeps the
            // first pair.
            if (end - bodyAt_ >= 2 && buffer_[end - 2] == '\r' && buffer_[end - 1] == '\n')
                end -= 2;
            Part part{std::move(contentType_), buffer_.substr(bodyAt_, end - bodyAt_)};
            // The delimiter is left unconsumed, since it also opens the next part; seekDelimiter
            // finds it at once.
            start_ = at;
            scanFrom_ = at;
            phase_ = Phase::seekDelimiter;
            return part;
        }
        }
        if (failure_)
            return std::nullopt;
    }
}

std::map<std::string, std::string> MultipartParser::parseHeaders(std::string_view block) {
    std::map<std::string, std::string> headers;
    // splitLines needs valid UTF-8 and returns views, so the repaired copy must outlive the loop.
    const std::string text = text::replacingInvalidUTF8(block);
    for (std::string_view line : http::splitLines(text)) {
        // The first colon separates, so a value may hold more of them. A line without one is
        // skipped and does not fail the part.
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        headers[text::asciiLowercased(http::trimBlanks(line.substr(0, colon)))] =
            std::string(http::trimBlanks(line.substr(colon + 1)));
    }
    return headers;
}

} // namespace velmora
