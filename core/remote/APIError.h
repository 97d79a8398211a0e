#pragma once

#include <exception>
#include <string>

namespace velmora {

// The failure of every remote-control operation: the HTTP status to answer with and one complete
// sentence for the caller. Thrown by the setting keys and the command executor, returned by the router.
class APIError : public std::exception {
public:
    APIError(int status, std::string message) : status(status), message(std::move(message)) {}

    int status;
    std::string message;

    const char* what() const noexcept override { return message.c_str(); }

    friend bool operator==(const APIError& a, const APIError& b) {
        return a.status == b.status && a.message == b.message;
    }
};

} // namespace velmora
