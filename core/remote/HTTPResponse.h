#pragma once

#include "remote/APIError.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace velmora {

// One answer of the remote-control server, sent followed by the close of the connection.
struct HTTPResponse {
    int status = 200;
    std::string body; // bytes
    std::string contentType = "application/json; charset=utf-8";

    // `object` written as pretty-printed JSON with sorted keys; whole numbers are written as
    // integers and invalid UTF-8 in texts is replaced. An object that cannot be written as JSON
    // (not an object, or holding a non-finite number or binary data) gives a 500 error answer, so a
    // caller never mistakes a lost answer for success.
    static HTTPResponse json(int status, const nlohmann::json& object);
    // The same, making the object fit to be written where it is rather than in a copy.
    static HTTPResponse json(int status, nlohmann::json&& object);
    // {"error": message, "ok": false} with the error's status.
    static HTTPResponse error(const APIError& error);

    // Status line, the five header lines, a blank line, then the body.
    std::string serialized() const;

    friend bool operator==(const HTTPResponse&, const HTTPResponse&) = default;
};

} // namespace velmora
