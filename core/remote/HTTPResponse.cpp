/*
 * Builds the remote control's JSON answers and writes them out as complete HTTP messages. json has
 * makeWritable check and adjust the object and written turn it into text; serialized later puts
 * the status line and headers before that body. An object that cannot be expressed is replaced by
 * a 500 from error, which needs no such check because it writes only a string and a bool.
 */
#include "remote/HTTPResponse.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>

namespace velmora {

namespace {

// Makes `value` fit to be written, in place: false when it holds something JSON cannot express.
bool makeWritable(nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::object:
    case nlohmann::json::value_t::array:
        // Stops at the first member that fails, when earlier ones may already have been changed;
        // json then drops the whole object.
        for (auto& member : value)
            if (!makeWritable(member))
                return false;
        return true;
    case nlohmann::json::value_t::number_float: {
        double number = value.get<double>();
        // JSON has no NaN or infinity.
        if (!std::isfinite(number))
            return false;
        // A whole number reads as an integer (3, not 3.0), within the range a double holds exactly.
        if (number == std::trunc(number) && std::fabs(number) < 9007199254740992.0)
            value = static_cast<std::int64_t>(number);
        return true;
    }
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
        return false;
    default:
        return true;
    }
}

std::string written(const nlohmann::json& value) {
    // Invalid UTF-8 in a string is replaced, where dump would by default throw.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    default:
        return "Error";
    }
}

} // namespace

HTTPResponse HTTPResponse::json(int status, const nlohmann::json& object) {
    // The copy keeps the caller's object unchanged, since the overload called here edits its
    // argument in place.
    return json(status, nlohmann::json(object));
}

HTTPResponse HTTPResponse::json(int status, nlohmann::json&& object) {
    if (!object.is_object() || !makeWritable(object))
        return error(APIError(500, "The answer could not be written as JSON."));
    return HTTPResponse{status, written(object)};
}

HTTPResponse HTTPResponse::error(const APIError& error) {
    nlohmann::json object = nlohmann::json::object();
    object["error"] = error.message;
    object["ok"] = false;
    return HTTPResponse{error.status, written(object)};
}

std::string HTTPResponse::serialized() const {
    std::string out;
    out.reserve(200 + contentType.size() + body.size());
    out += "HTTP/1.1 ";
    out += std::to_string(status);
    out += ' ';
    out += reasonPhrase(status);
    out += "\r\nContent-Type: ";
    out += contentType;
    out += "\r\nContent-Length: ";
    // Counts bytes, as Content-Length requires, not characters: "é" adds 2.
    out += std::to_string(body.size());
    out += "\r\nAccess-Control-Allow-Origin: *\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

} // namespace velmora
