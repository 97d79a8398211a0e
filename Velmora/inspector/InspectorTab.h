#pragma once

#include <QString>

#include <array>
#include <optional>

namespace velmora {

// The inspector's groups of settings, in the order of the tab picker's segments. A tab is known by
// its raw value, which is also what the "inspectorTab" preference stores.
enum class InspectorTab { motion, framing, zones, camera };

inline constexpr std::array<InspectorTab, 4> allInspectorTabs{InspectorTab::motion, InspectorTab::framing,
                                                              InspectorTab::zones, InspectorTab::camera};

QString rawValue(InspectorTab tab);
// The segment label.
QString title(InspectorTab tab);
// Nothing for a text that is none of the four raw values (exact match).
std::optional<InspectorTab> inspectorTabFromRawValue(const QString& raw);

} // namespace velmora
