/*
 * Wraps the JSON library in strict readers whose errors name the key at fault. The as... functions
 * check and convert one value; the opt... functions find a member and pass it to them; the
 * required and fallback forms build on those and differ only in how they treat absence. So a value
 * of the wrong type throws in each of these forms, even where a fallback is given. Parsing and
 * printing of whole texts sit at the end.
 */
#include "storage/Json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace velmora::json {

namespace {
[[noreturn]] void fail(const char* what, const char* expected) {
    throw JSONError(std::string("\u201C") + what + "\u201D is not " + expected);
}

[[noreturn]] void missing(const char* key) {
    throw JSONError(std::string("\u201C") + key + "\u201D is missing");
}

// Line and column (from 1) of the byte at `offset` (counted from 1, as the parser reports it).
std::string position(const std::string& text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t column = 1;
    const std::size_t end = std::min(text.size(), offset > 0 ? offset - 1 : 0);
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            // UTF-8 continuation bytes (binary 10xxxxxx) are not counted, so an accented letter of
            // two bytes moves the column by one.
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}
} // namespace

double asNumber(const nlohmann::json& value, const char* what) {
    if (!value.is_number())
        fail(what, "a number");
    return value.get<double>();
}

bool asBool(const nlohmann::json& value, const char* what) {
    if (!value.is_boolean())
        fail(what, "a boolean");
    return value.get<bool>();
}

std::int64_t asInteger(const nlohmann::json& value, const char* what, std::int64_t min, std::int64_t max) {
    std::int64_t result = 0;
    // Unsigned values must be tested first: is_number_integer is true for them as well, and
    // reading one above the signed maximum as int64 would turn it negative.
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(what, "an integer in range");
        result = static_cast<std::int64_t>(u);
    } else if (value.is_number_integer()) {
        result = value.get<std::int64_t>();
    } else if (value.is_number_float()) {
        double d = value.get<double>();
        // A float passes only when it is whole: 3.0 gives 3, 2.5 is refused. The bounds lie just
        // inside the int64 range (about 9.22e18), because casting a double outside that range is
        // undefined.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2e18 || d > 9.2e18)
            fail(what, "an integer");
        result = static_cast<std::int64_t>(d);
    } else {
        fail(what, "an integer");
    }
    // Reached by all three number forms, so 3 and 3.0 meet the same limits; both ends are allowed.
    if (result < min || result > max)
        fail(what, "an integer in range");
    return result;
}

std::string asString(const nlohmann::json& value, const char* what) {
    if (!value.is_string())
        fail(what, "a string");
    return value.get<std::string>();
}

void requireObject(const nlohmann::json& value, const char* what) {
    if (!value.is_object())
        fail(what, "an object");
}

void requireArray(const nlohmann::json& value, const char* what) {
    if (!value.is_array())
        fail(what, "an array");
}

// Gives null both for a missing key and for one holding null, so the two mean the same to every
// reader built on it. The pointer refers into `object` and lasts no longer than it.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    // find() on an array or a number reports nothing found; without this check such a value would
    // pass for an object with all its keys missing.
    if (!object.is_object())
        throw JSONError("a value is not a JSON object where one belongs");
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    if (auto* value = member(object, key))
        return *value;
    missing(key);
}

std::optional<double> optNumber(const nlohmann::json& object, const char* key) {
    if (auto* v = member(object, key))
        return asNumber(*v, key);
    return std::nullopt;
}

// The fallback stands in only for a missing or null member; a text such as "5" still throws.
double number(const nlohmann::json& object, const char* key, double fallback) {
    return optNumber(object, key).value_or(fallback);
}

double requiredNumber(const nlohmann::json& object, const char* key) {
    if (auto v = optNumber(object, key))
        return *v;
    missing(key);
}

std::optional<bool> optBool(const nlohmann::json& object, const char* key) {
    if (auto* v = member(object, key))
        return asBool(*v, key);
    return std::nullopt;
}

bool boolean(const nlohmann::json& object, const char* key, bool fallback) {
    return optBool(object, key).value_or(fallback);
}

std::optional<std::int64_t> optInteger(const nlohmann::json& object, const char* key, std::int64_t min,
                                       std::int64_t max) {
    if (auto* v = member(object, key))
        return asInteger(*v, key, min, max);
    return std::nullopt;
}

int integer(const nlohmann::json& object, const char* key, int fallback) {
    return static_cast<int>(optInteger(object, key).value_or(fallback));
}

std::optional<std::string> optString(const nlohmann::json& object, const char* key) {
    if (auto* v = member(object, key))
        return asString(*v, key);
    return std::nullopt;
}

std::string string(const nlohmann::json& object, const char* key, const std::string& fallback) {
    return optString(object, key).value_or(fallback);
}

// An empty string counts as present and is returned; only a missing or null member throws.
std::string requiredString(const nlohmann::json& object, const char* key) {
    if (auto v = optString(object, key))
        return *v;
    missing(key);
}

nlohmann::json parse(const std::string& text) {
    try {
        // parse_error derives from the library's general exception, so its handler has to come
        // first to report the position. Callers see JSONError in both cases.
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // The parser's own message names its internals; the reader needs to know where.
        if (text.find_first_not_of(" \t\r\n") == std::string::npos)
            throw JSONError("it is empty, not JSON");
        throw JSONError("it is not JSON (the text goes wrong at " + position(text, e.byte) + ")");
    } catch (const nlohmann::json::exception&) {
        throw JSONError("it is not JSON");
    }
}

// Indents by two spaces and leaves non-ASCII characters unescaped. The library's default object
// type keeps keys sorted, so equal values give the same text.
std::string dumpPretty(const nlohmann::json& value) {
    // Invalid UTF-8 in a string is replaced rather than thrown: a save must not fail on it.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace velmora::json
