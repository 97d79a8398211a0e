/*
 * Maps each Settings tab to its stored text, title and icon name, and turns stored text back into
 * a tab by comparing it with rawValue() of the entries in allSettingsTabs.
 */
#include "shell/SettingsTab.h"

namespace velmora {

QString rawValue(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::remoteControl:
        return QStringLiteral("remoteControl");
    case SettingsTab::presets:
        return QStringLiteral("presets");
    }
    // Reached only by a value outside the enum. With no default case, compilers can warn about a
    // tab left out.
    return QString();
}

QString title(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::remoteControl:
        return QStringLiteral("Remote Control");
    case SettingsTab::presets:
        return QStringLiteral("Presets");
    }
    return QString();
}

QString symbolName(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::remoteControl:
        return QStringLiteral("antenna.radiowaves.left.and.right");
    case SettingsTab::presets:
        return QStringLiteral("folder");
    }
    return QString();
}

std::optional<SettingsTab> settingsTab(const QString& raw) {
    for (SettingsTab tab : allSettingsTabs) {
        if (rawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

} // namespace velmora
