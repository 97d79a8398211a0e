/*
 * Words each kind of camera failure for the operator and sorts the failures into lasting and
 * passing ones. The XCError constructor runs describe once and keeps the sentence, so what() only
 * hands out a finished string. Network failures take another path: an XCNetworkError becomes a
 * std::error_code, whose category supplies the text.
 */
#include "http/XCError.h"

#include "text/Text.h"

#include "http/HTTPText.h"

namespace velmora {

namespace {

std::string describe(XCError::Kind kind, std::int64_t code, const std::string& text) {
    using K = XCError::Kind;
    const std::string n = text::decimal(code);
    // A missing content type reads as "an unknown format" rather than an empty gap in the sentence.
    const std::string format = text.empty() ? std::string("an unknown format") : text;
    // Without a default label, a compiler that checks enum switches can point out a new Kind that
    // has no sentence yet.
    switch (kind) {
    case K::http:
        return "The camera answered with HTTP " + n + ".";
    case K::livescope:
        if (code == 503)
            return "The camera has too many clients connected.";
        if (code == 301)
            return "Another controller currently holds control of the camera.";
        // Both ends of the range count: 509 and 513 read as standby, while 508 and 514 get the
        // general refusal below.
        if (code >= 509 && code <= 513)
            return "The camera is in standby or changing mode (status " + n + ").";
        return "The camera refused the request (status " + n + ").";
    case K::notJPEG:
        return "The selected video stream is " + format +
               ", not JPEG. Choose a stream set to JPEG in the camera's video settings.";
    case K::notMultipart:
        return "The camera sent " + format + " where a live stream was expected.";
    case K::badResponse:
        return "Unexpected answer from the camera: " + text;
    case K::unauthorized:
        return "The camera rejected the user name or password.";
    case K::noPictures:
        return "The camera sends no pictures.";
    case K::pictureTooLarge:
        return "The camera sends pictures too large to show (" + text +
               "). Choose a smaller picture size in the camera's video settings.";
    case K::tooManyScans:
        return "The camera sends pictures in " + n + " progressive scans, too many to decode in time.";
    case K::oversizedStatus:
        // Rounds up to whole KB: 1024 bytes give 1, 1025 give (1025 + 1023) / 1024 = 2.
        return "The camera sent a status report of " + text::decimal((code + 1023) / 1024) +
               " KB, far more than a camera's status takes.";
    }
    return {};
}

} // namespace

const std::error_category& xcNetworkCategory() {
    class Category final : public std::error_category {
    public:
        const char* name() const noexcept override { return "camera network"; }
        std::string message(int value) const override {
            switch (static_cast<XCNetworkError>(value)) {
            case XCNetworkError::invalidAddress:
                return "The camera's address is not valid.";
            }
            // Reached for numbers outside the enum, since an error_code can carry any int.
            return "Unknown camera network error.";
        }
    };
    // Error codes compare their categories by address, so all of them must refer to this one
    // object.
    static const Category category;
    return category;
}

std::error_code make_error_code(XCNetworkError error) {
    return {static_cast<int>(error), xcNetworkCategory()};
}

bool XCError::isPermanent() const noexcept {
    switch (kind_) {
    case Kind::unauthorized:
    case Kind::notJPEG:
    case Kind::notMultipart:
        return true;
    case Kind::http:
        // A 404 is lasting; 408, 429 and any 5xx are not.
        return code_ >= 400 && code_ < 500 && code_ != 408 && code_ != 429;
    case Kind::livescope:
    case Kind::badResponse:
    case Kind::noPictures:
    case Kind::pictureTooLarge:
    case Kind::tooManyScans:
    case Kind::oversizedStatus:
        return false;
    }
    return false;
}

// Members are initialised in the order the class declares them, so message_ must stay declared
// last: describe reads the three others, and text_ only after the move has filled it.
XCError::XCError(Kind kind, std::int64_t code, std::string text)
    : kind_(kind), code_(code), text_(std::move(text)), message_(describe(kind_, code_, text_)) {}

} // namespace velmora
