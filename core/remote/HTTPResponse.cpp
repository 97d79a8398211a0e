#include "remote/HTTPResponse.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>

namespace velmora {

namespace {

// A copy of `value` fit to be written, or nothing when it holds something JSON cannot express.
std::optional<nlohmann::json> writable(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [key, member] : value.items()) {
            auto copy = writable(member);
            if (!copy)
                return std::nullopt;
            out[key] = std::move(*copy);
        }
        return out;
    }
    case nlohmann::json::value_t::array: {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& element : value) {
            auto copy = writable(element);
            if (!copy)
                return std::nullopt;
            out.push_back(std::move(*copy));
        }
        return out;
    }
    case nlohmann::json::value_t::number_float: {
        double number = value.get<double>();
        if (!std::isfinite(number))
            return std::nullopt;
        // A whole number reads as an integer (3, not 3.0), within the range a double holds exactly.
        if (number == std::trunc(number) && std::fabs(number) < 9007199254740992.0)
            return nlohmann::json(static_cast<std::int64_t>(number));
        return value;
    }
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
        return std::nullopt;
    default:
        return value;
    }
}

std::string written(const nlohmann::json& value) {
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
    std::optional<nlohmann::json> copy;
    if (object.is_object())
        copy = writable(object);
    if (!copy)
        return error(APIError(500, "The answer could not be written as JSON."));
    return HTTPResponse{status, written(*copy)};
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
    out += std::to_string(body.size());
    out += "\r\nAccess-Control-Allow-Origin: *\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

} // namespace velmora
