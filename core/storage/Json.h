#pragma once

// Strict readers for the application's JSON records. nlohmann::json converts freely between
// kinds (true reads as 1, 2.5 as 2); these do not: a value of the wrong kind throws JSONError so
// that the whole record fails to read. A missing key and a null value both count as absent.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace velmora {

class JSONError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json {

// Value conversions.
double asNumber(const nlohmann::json& value, const char* what);
bool asBool(const nlohmann::json& value, const char* what);
// An integer, or a floating-point number with an integral value, within [min, max].
std::int64_t asInteger(const nlohmann::json& value, const char* what,
                       std::int64_t min = std::numeric_limits<std::int64_t>::min(),
                       std::int64_t max = std::numeric_limits<std::int64_t>::max());
std::string asString(const nlohmann::json& value, const char* what);
void requireObject(const nlohmann::json& value, const char* what);
void requireArray(const nlohmann::json& value, const char* what);

// Member lookups on an object. `member` returns nullptr for a missing or null key.
const nlohmann::json* member(const nlohmann::json& object, const char* key);
// The value under the key; a missing or null key throws JSONError.
const nlohmann::json& required(const nlohmann::json& object, const char* key);
std::optional<double> optNumber(const nlohmann::json& object, const char* key);
double number(const nlohmann::json& object, const char* key, double fallback);
double requiredNumber(const nlohmann::json& object, const char* key);
std::optional<bool> optBool(const nlohmann::json& object, const char* key);
bool boolean(const nlohmann::json& object, const char* key, bool fallback);
std::optional<std::int64_t> optInteger(const nlohmann::json& object, const char* key,
                                       std::int64_t min = std::numeric_limits<int>::min(),
                                       std::int64_t max = std::numeric_limits<int>::max());
int integer(const nlohmann::json& object, const char* key, int fallback);
std::optional<std::string> optString(const nlohmann::json& object, const char* key);
std::string string(const nlohmann::json& object, const char* key, const std::string& fallback);
std::string requiredString(const nlohmann::json& object, const char* key);

// JSON text: parse never throws nlohmann's own errors: text that is no JSON becomes a JSONError
// in plain words with the line and column where it goes wrong. dump writes pretty-printed text
// with sorted keys, the form of every file the application writes.
nlohmann::json parse(const std::string& text);
std::string dumpPretty(const nlohmann::json& value);

// Runs `read`, putting `where` in front of the message of a JSONError it throws, so that an error
// deep inside a record says where it lies ("camera 2 “Balcony”: zone 1: “panMin” is missing").
template <typename Read> auto within(const std::string& where, Read&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const JSONError& error) {
        throw JSONError(where + ": " + error.what());
    }
}

} // namespace json
} // namespace velmora
