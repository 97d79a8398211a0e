/*
 * Puts the two settings pages in a tab bar and remembers the chosen one. The constructor restores
 * the stored tab; from then on currentChanged stores each change, whether it comes from a click or
 * from setTab(). Tab indexes and SettingsTab values are converted directly, which works because
 * allSettingsTabs lists the tabs in enum order.
 */
#include "shell/SettingsView.h"

#include "shell/PresetsSettings.h"
#include "shell/RemoteControlSettings.h"
#include "viewstate/Preferences.h"
#include "widgets/Symbols.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace velmora {

// The preferences are not owned and must outlive this widget; null selects the shared ones.
SettingsView::SettingsView(AppModel& model, RemoteControl& remote, OpenWindow openWindow,
                           Preferences* preferences, QWidget* parent)
    : QWidget(parent), preferences_(preferences ? preferences : &Preferences::shared()) {
    setFixedSize(640, 580);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("settingsTabs"));
    tabs_->setDocumentMode(true);
    remoteControl_ = new RemoteControlSettings(model, remote, std::move(openWindow));
    remoteControl_->setObjectName(QStringLiteral("remoteControl"));
    presets_ = new PresetsSettings(model);
    presets_->setObjectName(QStringLiteral("presets"));
    for (SettingsTab tab : allSettingsTabs) {
        QWidget* page = tab == SettingsTab::remoteControl ? static_cast<QWidget*>(remoteControl_) : presets_;
        tabs_->addTab(page, symbolIcon(symbolName(tab)), title(tab));
    }
    layout->addWidget(tabs_);

    const SettingsTab stored = settingsTab(preferences_->settingsTab()).value_or(SettingsTab::remoteControl);
    tabs_->setCurrentIndex(static_cast<int>(stored));
    // Connected last: adding the first tab also changes the index, which would overwrite the
    // stored choice before it is read.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(allSettingsTabs.size()))
            preferences_->setSettingsTab(rawValue(allSettingsTabs[static_cast<std::size_t>(index)]));
    });
}

SettingsTab SettingsView::tab() const {
    return allSettingsTabs[static_cast<std::size_t>(tabs_->currentIndex())];
}

void SettingsView::setTab(SettingsTab tab) {
    tabs_->setCurrentIndex(static_cast<int>(tab));
}

} // namespace velmora
