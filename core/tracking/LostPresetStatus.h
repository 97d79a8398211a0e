#pragma once

#include <variant>

namespace velmora {

// The lost-subject preset as the operator sees it. Equality compares the case and its values.
class LostPresetStatus {
public:
    // The preset will be recalled at `at` (seconds of hostTime()) unless the subject shows up.
    struct Waiting {
        int preset = 0;
        double at = 0;
        friend bool operator==(const Waiting&, const Waiting&) = default;
    };
    // The recall is under way.
    struct Moving {
        int preset = 0;
        friend bool operator==(const Moving&, const Moving&) = default;
    };
    // The camera went to the preset and the subject has not been seen since.
    struct Arrived {
        int preset = 0;
        friend bool operator==(const Arrived&, const Arrived&) = default;
    };

    enum class Kind { waiting, moving, arrived };

    LostPresetStatus(Waiting v) : value_(v) {}
    LostPresetStatus(Moving v) : value_(v) {}
    LostPresetStatus(Arrived v) : value_(v) {}

    static LostPresetStatus waiting(int preset, double at) { return Waiting{preset, at}; }
    static LostPresetStatus moving(int preset) { return Moving{preset}; }
    static LostPresetStatus arrived(int preset) { return Arrived{preset}; }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool is(Kind k) const { return kind() == k; }
    template <typename Case> const Case* get() const { return std::get_if<Case>(&value_); }
    int preset() const {
        return std::visit([](const auto& v) { return v.preset; }, value_);
    }

    friend bool operator==(const LostPresetStatus&, const LostPresetStatus&) = default;

private:
    std::variant<Waiting, Moving, Arrived> value_;
};

} // namespace velmora
