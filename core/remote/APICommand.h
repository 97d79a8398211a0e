/*
 * Represents a remote command as one of a fixed set of small structs held in a variant. The router
 * fills the struct that fits the request and wraps it in an APICommand; code that carries it out
 * can ask as() for the case it handles. Each struct compares member by member, which is what makes
 * the variant, and so the whole command, comparable.
 */
#pragma once

#include "remote/Switch.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace velmora {

// One remote command as the router reads it from a request's path and query. Camera, zone and
// preset texts are as the caller wrote them (percent-decoded); whether they exist is settled later.
struct APICommand {
    enum class SubjectAction { next, clear };
    // Exactly "next" or "clear".
    static std::optional<SubjectAction> subjectActionFromRawValue(std::string_view raw);

    using Values = std::map<std::string, std::string>;

    struct CameraStatus {
        std::string camera;
        friend bool operator==(const CameraStatus&, const CameraStatus&) = default;
    };
    struct Diagnostics {
        std::string camera;
        friend bool operator==(const Diagnostics&, const Diagnostics&) = default;
    };
    struct Tracking {
        std::string camera;
        Switch value;
        friend bool operator==(const Tracking&, const Tracking&) = default;
    };
    struct Connection {
        std::string camera;
        bool connect;
        friend bool operator==(const Connection&, const Connection&) = default;
    };
    struct Set {
        std::string camera;
        // The request's query items, unchecked: the router only makes sure that there is at least
        // one. The map sorts them by name, so the caller's order is lost.
        Values values;
        friend bool operator==(const Set&, const Set&) = default;
    };
    struct ZoneEnabled {
        std::string camera;
        std::string zone;
        Switch value;
        friend bool operator==(const ZoneEnabled&, const ZoneEnabled&) = default;
    };
    struct ZoneSet {
        std::string camera;
        std::string zone;
        Values values;
        friend bool operator==(const ZoneSet&, const ZoneSet&) = default;
    };
    struct Subject {
        std::string camera;
        SubjectAction action;
        friend bool operator==(const Subject&, const Subject&) = default;
    };
    // Comes from /api/presets/<name> and so carries no camera.
    struct ApplyAllCamerasPreset {
        std::string name;
        friend bool operator==(const ApplyAllCamerasPreset&, const ApplyAllCamerasPreset&) = default;
    };
    struct ApplySettingsPreset {
        std::string camera;
        std::string name;
        friend bool operator==(const ApplySettingsPreset&, const ApplySettingsPreset&) = default;
    };
    struct RecallCameraPreset {
        std::string camera;
        std::string preset;         // a number or a name
        // Empty when the request gives no time.
        std::optional<double> time; // seconds
        friend bool operator==(const RecallCameraPreset&, const RecallCameraPreset&) = default;
    };
    struct Shot {
        std::string camera;
        // The router lower-cases it, so an exact comparison is enough.
        std::string size; // "close", "medium", "cowboy" or "full"
        friend bool operator==(const Shot&, const Shot&) = default;
    };
    struct DevFrame {
        std::string camera;
        // From the router this is 160 to 7680, or 1920 when the request gives no readable width.
        int width; // pixels
        bool svg;
        // Empty when the request has no readable "bars" item, which is different from false.
        std::optional<bool> wallMarkers;
        friend bool operator==(const DevFrame&, const DevFrame&) = default;
    };
    struct Status {
        friend bool operator==(const Status&, const Status&) = default;
    };

    using Value =
        std::variant<CameraStatus, Diagnostics, Tracking, Connection, Set, ZoneEnabled, ZoneSet, Subject,
                     ApplyAllCamerasPreset, ApplySettingsPreset, RecallCameraPreset, Shot, DevFrame, Status>;

    // Not explicit, so a case struct converts to a command by itself. The first condition keeps
    // this template out of the copying and moving of an APICommand.
    template <class Case>
    requires(!std::is_same_v<std::remove_cvref_t<Case>, APICommand> && std::is_constructible_v<Value, Case>)
        APICommand(Case value)
        : value(std::move(value)) {}

    Value value;

    // Null when the command holds another case. The pointer leads into this command, so it must
    // not outlive it or a new assignment to value.
    template <class Case> const Case* as() const { return std::get_if<Case>(&value); }

    friend bool operator==(const APICommand&, const APICommand&) = default;
};

} // namespace velmora
