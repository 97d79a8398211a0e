/*
 * Finds the dial that a remote key names and writes the parsed text through it, with the dial's
 * kind choosing how the text is read.
 */
#include "remote/TrackingSettingKeys.h"

#include "model/Dial.h"
#include "remote/APIError.h"
#include "remote/RemoteSettingKeys.h"

#include <cmath>
#include <string>

namespace velmora {

void apply(TrackingSettings& settings, std::string_view key, std::string_view value) {
    for (const Dial& dial : Dial::all()) {
        if (!dial.remote || dial.name != key)
            continue;
        switch (dial.kind) {
        case Dial::Kind::number:
            // The text is parsed before write is called, so a parse that throws leaves the
            // settings as they were.
            dial.write(settings, parseNumber(key, value, dial.remote->range));
            break;
        case Dial::Kind::wholeNumber:
            // Clamped first, which keeps the number within int, then cut toward zero.
            dial.write(settings, std::trunc(parseNumber(key, value, dial.remote->range)));
            break;
        case Dial::Kind::switchWord:
            dial.write(settings, parseSwitch(key, value, dial.read(settings) != 0) ? 1 : 0);
            break;
        }
        return;
    }
    // Reached when no dial matched; a dial without a remote part counts as unknown even if its
    // name equals the key.
    std::string known;
    for (const auto& [name, description] : remoteKeys())
        known += (known.empty() ? "" : ", ") + name;
    throw APIError(400, "Unknown setting \"" + std::string(key) + "\". Known: " + known + ".");
}

} // namespace velmora
