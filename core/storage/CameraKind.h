#pragma once

#include "storage/CameraConfig.h"

#include <string_view>
#include <vector>

namespace velmora {

// What a camera kind is, stated once: the word the settings file stores and which of the record's
// connection fields the kind uses. Everything that differs between kinds reads it here (the
// settings file, preset keys, the keyring, the inspector); how the application makes a camera of
// the kind is its other half, CameraKindFactory.
//
// A new kind is a case of CameraConfig::Kind, an entry here and an entry in CameraKindFactory.
struct CameraKind {
    CameraConfig::Kind kind;
    std::string_view rawValue; // as the settings file stores it
    // The device is reached at the address the user typed; presets find the camera by it. A kind
    // without an address is one camera as far as presets go, named by its raw value.
    bool needsAddress;
    // A user name and a password (kept in the keyring) are sent to the device.
    bool needsCredentials;
    // The device offers several video streams, of which the record picks one.
    bool needsStream;

    // Every kind, in the order of CameraConfig::Kind.
    static const std::vector<CameraKind>& all();
    static const CameraKind& of(CameraConfig::Kind kind);
    // The kind stored as `raw`, exactly (letter case included); none for any other text.
    static const CameraKind* named(std::string_view raw);
};

} // namespace velmora
