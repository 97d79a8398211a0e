#pragma once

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
    // The raw value of the inspector tab that holds the setting ("motion", "framing", "zones",
    // "camera"); none when the setting is not in the inspector.
    std::optional<QString> tab;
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

// The title of an inspector tab by its raw value ("Motion" for "motion"); empty for an unknown one.
QString inspectorTabTitle(const QString& tab);

} // namespace velmora
