// Reads arbitrary bytes as the settings file (the reader an import uses too): whatever is
// accepted must write back and read again to the same record.
#include "storage/AppConfig.h"
#include "storage/Json.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    velmora::AppConfig config;
    try {
        config = velmora::appConfigFromJson(velmora::json::parse(text));
    } catch (const velmora::JSONError&) {
        return 0;
    }
    const std::string written = velmora::json::dumpPretty(velmora::toJson(config));
    const velmora::AppConfig again = velmora::appConfigFromJson(velmora::json::parse(written));
    if (!(again == config) || velmora::json::dumpPretty(velmora::toJson(again)) != written)
        std::abort();
    return 0;
}
