// Reads arbitrary bytes as a preset file of either kind: whatever is accepted must write back and
// read again to the same preset, and must yield a file name.
#include "storage/AllCamerasPreset.h"
#include "storage/Json.h"
#include "storage/PresetLibrary.h"
#include "storage/SettingsPreset.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

template <class Preset, class Read> void roundTrip(const nlohmann::json& json, Read read) {
    Preset preset;
    try {
        preset = read(json);
    } catch (const velmora::JSONError&) {
        return;
    }
    const std::string written = velmora::json::dumpPretty(velmora::toJson(preset));
    const Preset again = read(velmora::json::parse(written));
    if (!(again == preset) || velmora::json::dumpPretty(velmora::toJson(again)) != written)
        std::abort();
    if (velmora::PresetLibrary::fileName(preset.name).empty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    nlohmann::json json;
    try {
        json = velmora::json::parse(text);
    } catch (const velmora::JSONError&) {
        return 0;
    }
    roundTrip<velmora::SettingsPreset>(json, velmora::settingsPresetFromJson);
    roundTrip<velmora::AllCamerasPreset>(json, velmora::allCamerasPresetFromJson);
    return 0;
}
