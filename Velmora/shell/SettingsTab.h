#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// The tabs of the Settings window, in the order shown; stored by raw value in "settingsTab".
enum class SettingsTab { remoteControl, presets };

inline constexpr std::array<SettingsTab, 2> allSettingsTabs{SettingsTab::remoteControl, SettingsTab::presets};

QString rawValue(SettingsTab tab);
QString title(SettingsTab tab);
QString symbolName(SettingsTab tab);
// None for a text that is no tab's raw value.
std::optional<SettingsTab> settingsTab(const QString& rawValue);

} // namespace velmora
