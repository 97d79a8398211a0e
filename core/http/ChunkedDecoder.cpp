/*
 * Turns chunked body bytes, arriving in pieces of whatever length, back into plain payload. Each
 * call appends to a buffer kept between calls and alternates between two states: without pending_
 * it needs a complete size line, with it that many data bytes plus two. Input cut off in either
 * state stays in the buffer, and the next call resumes at start_. A zero or unreadable size
 * finishes the stream, a negative or too large one sets failure_, and both states are final.
 */
#include "http/ChunkedDecoder.h"

#include "http/HTTPText.h"
#include "text/Ascii.h"
#include "text/Text.h"

namespace velmora {

namespace {

enum class SizeResult { ok, unreadable, negative, tooLarge };

SizeResult readSize(std::string_view line, std::uint64_t& size) {
    // The first non-empty piece before a ";" (a chunk extension follows it).
    std::string_view text;
    std::size_t start = 0;
    while (start <= line.size()) {
        auto semi = line.find(';', start);
        auto end = semi == std::string_view::npos ? line.size() : semi;
        if (end > start) {
            text = line.substr(start, end - start);
            break;
        }
        if (semi == std::string_view::npos)
            break;
        // Empty pieces are skipped, so ";;1a;x" yields "1a"; a piece of blanks alone counts as
        // non-empty and ends up unreadable.
        start = semi + 1;
    }
    text = http::trimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return SizeResult::unreadable;
    std::uint64_t value = 0;
    bool overflow = false;
    for (char c : text) {
        const int digit = ascii::hexValue(c);
        if (digit < 0)
            return SizeResult::unreadable;
        // Tested before the shift, which would push the top four bits out. The flag stays set
        // because a wrapped value could look small again.
        if (value > (UINT64_MAX >> 4))
            overflow = true;
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    if (overflow || value > http::kMaxPartBytes)
        return SizeResult::tooLarge;
    // "-0" passes as zero and so ends the stream like "0".
    if (negative && value != 0)
        return SizeResult::negative;
    size = value;
    return SizeResult::ok;
}

} // namespace

std::string ChunkedDecoder::decode(std::string_view bytes) {
    std::string out;
    // After the end nothing is read again, so nothing is kept either.
    if (finished_ || failure_)
        return out;
    // Dropping the consumed prefix only once it is half the buffer or 64 KiB avoids moving the
    // remaining bytes on every call.
    if (start_ > 0 && (start_ >= buffer_.size() / 2 || start_ >= (1u << 16))) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
    for (;;) {
        if (!pending_) {
            std::string_view rest(buffer_.data() + start_, buffer_.size() - start_);
            const auto crlf = rest.find("\r\n");
            if (crlf == std::string_view::npos) {
                // An unfinished line is kept for the next call, but only up to the limit, so input
                // without a line end cannot grow the buffer forever.
                if (rest.size() > http::kMaxLineBytes)
                    failure_ = "oversized chunk size line";
                break;
            }
            if (crlf > http::kMaxLineBytes) {
                failure_ = "oversized chunk size line";
                break;
            }
            std::uint64_t size = 0;
            const std::string line = text::replacingInvalidUTF8(rest.substr(0, crlf));
            switch (readSize(line, size)) {
            case SizeResult::unreadable:
                finished_ = true;
                break;
            case SizeResult::negative:
                failure_ = "invalid chunk size";
                break;
            case SizeResult::tooLarge:
                failure_ = "oversized chunk";
                break;
            case SizeResult::ok:
                if (size == 0)
                    finished_ = true;
                break;
            }
            if (finished_ || failure_) {
                buffer_.clear();
                start_ = 0;
                break;
            }
            start_ += crlf + 2;
            pending_ = size;
        }
        // The size is bounded above, so size + 2 cannot overflow.
        const std::uint64_t need = *pending_ + 2;
        // pending_ stays set here, so the next call goes straight to the data. For
        // "5\r\nhello\r\n" start_ is 3 and need is 7; once all are in, start_ becomes 10.
        if (buffer_.size() - start_ < need)
            break;
        out.append(buffer_, start_, static_cast<std::size_t>(*pending_));
        start_ += static_cast<std::size_t>(need);
        pending_.reset();
    }
    return out;
}

} // namespace velmora
