#pragma once

#include "inspector/InspectorTab.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace velmora {

// One change to try for a symptom.
struct Fix {
    QUuid id;        // made fresh when the table is built; identifies the fix's row only
    QString verb;    // "Lower", "Raise", "Turn on", "Turn off", "Set" or "Check"
    QString setting; // the control's label elsewhere in the application, or a short condition
    QString place;   // area → section or control, often followed by the default
    QString note;
    // The inspector tab that holds the setting; none when it is not in the inspector (it is under or
    // on the picture, or on the camera itself).
    std::optional<InspectorTab> tab;
};

// One thing the camera does wrong, with the fixes in the order to try them. Symptoms are the same
// exactly when their ids are.
struct Symptom {
    QString id; // a short lower-case slug, unique in the table
    QString title;
    QString why;
    std::vector<Fix> fixes;

    friend bool operator==(const Symptom& a, const Symptom& b) { return a.id == b.id; }
};

// One topic of the table; its id is its title.
struct SymptomGroup {
    QString id;
    std::vector<Symptom> symptoms;
};

// The troubleshooter's built-in table: six groups, 24 symptoms, 51 fixes. Built once, on first use
// (thread-safe), and never changed.
const std::vector<SymptomGroup>& symptomGroups();

} // namespace velmora
