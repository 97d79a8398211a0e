/*
 * Turns the inspector's tabs into stored text and segment labels, and finds a tab again from its
 * text by trying every tab's raw value, so reading back follows whatever rawValue() writes.
 */
#include "inspector/InspectorTab.h"

namespace velmora {

QString rawValue(InspectorTab tab) {
    switch (tab) {
    case InspectorTab::motion:
        return QStringLiteral("motion");
    case InspectorTab::framing:
        return QStringLiteral("framing");
    case InspectorTab::zones:
        return QStringLiteral("zones");
    case InspectorTab::camera:
        return QStringLiteral("camera");
    }
    return QStringLiteral("motion");
}

QString title(InspectorTab tab) {
    switch (tab) {
    case InspectorTab::motion:
        return QStringLiteral("Motion");
    case InspectorTab::framing:
        return QStringLiteral("Framing");
    case InspectorTab::zones:
        return QStringLiteral("Zones");
    case InspectorTab::camera:
        return QStringLiteral("Camera");
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

// The match is case-sensitive: "zones" gives the tab, "Zones" gives nothing.
std::optional<InspectorTab> inspectorTabFromRawValue(const QString& raw) {
    for (InspectorTab tab : allInspectorTabs) {
        if (rawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

} // namespace velmora
