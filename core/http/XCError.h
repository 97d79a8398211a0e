#pragma once

#include "transport/LinkFailure.h"

#include <cstdint>
#include <exception>
#include <string>
#include <system_error>
#include <type_traits>

namespace velmora {

// The error of the whole camera connection: what a camera answered or sent wrongly, with the
// message the operator reads. Failures of sockets and TLS are not XCError: they pass through as
// std::system_error with their system message.
class XCError : public std::exception, public LinkFailure {
public:
    enum class Kind {
        http,
        livescope,
        notJPEG,
        notMultipart,
        badResponse,
        unauthorized,
        noPictures,
        pictureTooLarge,
        tooManyScans,
        oversizedStatus,
    };

    static XCError http(int status) { return XCError(Kind::http, status, {}); }
    static XCError livescope(std::int64_t code) { return XCError(Kind::livescope, code, {}); }
    static XCError notJPEG(std::string contentType) {
        return XCError(Kind::notJPEG, 0, std::move(contentType));
    }
    static XCError notMultipart(std::string contentType) {
        return XCError(Kind::notMultipart, 0, std::move(contentType));
    }
    static XCError badResponse(std::string detail) {
        return XCError(Kind::badResponse, 0, std::move(detail));
    }
    static XCError unauthorized() { return XCError(Kind::unauthorized, 0, {}); }
    // The video answer goes on, but no picture comes out of it within the video time-out (bytes
    // without a part boundary, or too few to complete one).
    static XCError noPictures() { return XCError(Kind::noPictures, 0, {}); }
    // Pictures refused before decoding: more memory than one camera's picture may take (`picture`
    // says what the camera sent, "9000 × 5000 pixels"), or more progressive scans than are decoded.
    static XCError pictureTooLarge(std::string picture) {
        return XCError(Kind::pictureTooLarge, 0, std::move(picture));
    }
    static XCError tooManyScans(std::int64_t scans) { return XCError(Kind::tooManyScans, scans, {}); }
    // A part of the status stream of `bytes` bytes, far more than a camera's status takes.
    static XCError oversizedStatus(std::int64_t bytes) { return XCError(Kind::oversizedStatus, bytes, {}); }

    Kind kind() const { return kind_; }
    std::int64_t code() const { return code_; }       // HTTP or protocol status, scans or bytes
    const std::string& text() const { return text_; } // content type, detail or picture

    const std::string& errorDescription() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    // A refused password, a page that is not a camera's stream, a video stream in another format,
    // or an address the camera does not serve (4xx other than a time-out or a rate limit).
    bool isPermanent() const noexcept override;

    friend bool operator==(const XCError& a, const XCError& b) {
        return a.kind_ == b.kind_ && a.code_ == b.code_ && a.text_ == b.text_;
    }

private:
    XCError(Kind kind, std::int64_t code, std::string text);

    Kind kind_;
    std::int64_t code_;
    std::string text_;
    std::string message_;
};

// Network failures that the camera link finds itself, before any traffic. Like the failures of
// sockets and TLS they are thrown as std::system_error, with a message in the same plain words.
enum class XCNetworkError {
    invalidAddress = 1, // the camera's address cannot be read, or names a port that cannot be used
};

const std::error_category& xcNetworkCategory();
std::error_code make_error_code(XCNetworkError error);

// How an XCNetworkError is thrown: a std::system_error like any network failure, that no retry
// can mend.
class XCNetworkFailure : public std::system_error, public LinkFailure {
public:
    explicit XCNetworkFailure(XCNetworkError error) : std::system_error(make_error_code(error)) {}
    bool isPermanent() const noexcept override { return true; }
};

} // namespace velmora

template <> struct std::is_error_code_enum<velmora::XCNetworkError> : std::true_type {};
