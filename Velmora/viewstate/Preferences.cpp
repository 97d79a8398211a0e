/*
 * Keeps view choices in a QSettings store. The getters ask the store on each call and fall back on
 * a default when a key is missing or, for switches and numbers, unreadable. The setters write and
 * sync at once; those made by the macro also signal a changed value, while the window, sidebar,
 * inspector width and camera ones write silently. Code that shows a preference can therefore read
 * it through the getter whenever its signal arrives.
 */
#include "viewstate/Preferences.h"

#include <QSettings>

#include <cmath>

namespace velmora {

// Made on the first call and never deleted, so it can be used until the very end of the run. Its
// destructor does not run, so no final write can be left to it.
Preferences& Preferences::shared() {
    static Preferences* instance = new Preferences();
    return *instance;
}

// This QSettings constructor finds its store by the application's organisation and application
// names, so both must be set before the first call of shared().
Preferences::Preferences() : settings_(new QSettings(this)) {}

// Works on an INI file of its own, apart from the store that shared() uses.
Preferences::Preferences(const QString& fileName, QObject* parent)
    : QObject(parent), settings_(new QSettings(fileName, QSettings::IniFormat, this)) {}

// The store is a child of this object and is deleted with it.
Preferences::~Preferences() = default;

// A value of the wrong kind (an edited or damaged settings file) reads as the default.
bool Preferences::readBool(const char* key, bool fallback) const {
    const QVariant v = settings_->value(QString::fromLatin1(key));
    if (!v.isValid())
        return fallback;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // An INI file hands values back as text, so the words and digits are accepted too, whatever
    // their case or outer spaces: " TRUE " reads as true, while "yes" gives the fallback.
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return fallback;
}

double Preferences::readDouble(const char* key, double fallback) const {
    const QVariant v = settings_->value(QString::fromLatin1(key));
    if (!v.isValid())
        return fallback;
    bool ok = false;
    const double d = v.toDouble(&ok);
    // Text such as "inf" or "nan" converts without an error, so being finite is checked
    // separately.
    return ok && std::isfinite(d) ? d : fallback;
}

QString Preferences::readText(const char* key, const QString& fallback) const {
    const QVariant v = settings_->value(QString::fromLatin1(key));
    // Only a missing key gives the fallback; a stored text is returned unchecked, even one that
    // names no known tab.
    return v.isValid() ? v.toString() : fallback;
}

bool Preferences::showInspector() const {
    return readBool(showInspectorKey, true);
}
bool Preferences::showPeopleBoxes() const {
    return readBool(showPeopleBoxesKey, false);
}
double Preferences::presetListHeight() const {
    return readDouble(presetListHeightKey, -1);
}
double Preferences::presetRecallTime() const {
    return readDouble(presetRecallTimeKey, 4);
}
bool Preferences::cameraPresetsExpanded() const {
    return readBool(cameraPresetsExpandedKey, false);
}
QString Preferences::inspectorTab() const {
    return readText(inspectorTabKey, QStringLiteral("motion"));
}
double Preferences::manualSpeed() const {
    return readDouble(manualSpeedKey, 6);
}
QString Preferences::settingsTab() const {
    return readText(settingsTabKey, QStringLiteral("remoteControl"));
}

QRect Preferences::mainWindowGeometry() const {
    const QVariant v = settings_->value(QString::fromLatin1(mainWindowGeometryKey));
    if (!v.isValid())
        return QRect();
    // Stored as "x y width height" so that a damaged value cannot read as some other rectangle.
    const QStringList parts = v.toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Exactly four whole numbers are accepted: "100 50 1200 800" is a 1200 × 800 window at (100,
    // 50), while "100 50 1200" gives a null rectangle.
    if (parts.size() != 4)
        return QRect();
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok);
        if (!ok)
            return QRect();
    }
    const QRect rect(numbers[0], numbers[1], numbers[2], numbers[3]);
    // The position may be negative, as it is on a screen left of the main one, but the size must
    // be positive.
    return rect.width() > 0 && rect.height() > 0 ? rect : QRect();
}

bool Preferences::mainWindowMaximized() const {
    return readBool(mainWindowMaximizedKey, false);
}

int Preferences::sidebarWidth() const {
    // The range is checked while the value is still a double, because converting one too large for
    // an int is undefined. 0 means no usable width: 280.7 reads as 280, and -5 or a missing key as
    // 0.
    const double width = readDouble(sidebarWidthKey, 0);
    return width > 0 && width < 100000 ? int(width) : 0;
}

bool Preferences::showSidebar() const {
    return readBool(showSidebarKey, true);
}

int Preferences::inspectorWidth() const {
    // Follows the same rules as sidebarWidth().
    const double width = readDouble(inspectorWidthKey, 0);
    return width > 0 && width < 100000 ? int(width) : 0;
}

QString Preferences::selectedCamera() const {
    return readText(selectedCameraKey, QString());
}

// Nothing else listens for these: they are read once, when a window is made.
void Preferences::setMainWindowGeometry(const QRect& value, bool maximized) {
    // The order and the spaces must match what mainWindowGeometry() reads.
    settings_->setValue(
        QString::fromLatin1(mainWindowGeometryKey),
        QStringLiteral("%1 %2 %3 %4").arg(value.x()).arg(value.y()).arg(value.width()).arg(value.height()));
    settings_->setValue(QString::fromLatin1(mainWindowMaximizedKey), maximized);
    // One sync covers both values, the rectangle and the maximised flag.
    settings_->sync();
}

void Preferences::setSidebarWidth(int value) {
    settings_->setValue(QString::fromLatin1(sidebarWidthKey), value);
    settings_->sync();
}

void Preferences::setShowSidebar(bool value) {
    settings_->setValue(QString::fromLatin1(showSidebarKey), value);
    settings_->sync();
}

void Preferences::setInspectorWidth(int value) {
    settings_->setValue(QString::fromLatin1(inspectorWidthKey), value);
    settings_->sync();
}

void Preferences::setSelectedCamera(const QString& value) {
    // A missing key compares as an empty text, so clearing a choice that was never stored writes
    // nothing.
    if (settings_->value(QString::fromLatin1(selectedCameraKey)).toString() == value)
        return;
    settings_->setValue(QString::fromLatin1(selectedCameraKey), value);
    settings_->sync();
}

// Defines a setter with three outcomes. A value equal to the stored one is dropped. A value equal
// to the default, with no key yet, is stored without a signal, which fixes the choice. A different
// value is stored and then signalled. For people boxes on an empty store, false is only written,
// while true is written and announced. The change must be worked out before setValue, since the
// getter reads the store, and the signal comes last so that listeners read the new value.
#define VELMORA_PREFERENCE_SETTER(Setter, Getter, Type, Key, Signal)                                         \
    void Preferences::Setter(Type value) {                                                                   \
        if (Getter() == value && settings_->contains(QString::fromLatin1(Key)))                              \
            return;                                                                                          \
        const bool changed = Getter() != value;                                                              \
        settings_->setValue(QString::fromLatin1(Key), value);                                                \
        settings_->sync(); /* the shared object lives until exit, past any later flush */                    \
        if (changed)                                                                                         \
            Q_EMIT Signal(value);                                                                            \
    }

// Each use must name the getter, key and signal of one and the same preference, as the comparison
// goes through that getter. Numbers are compared exactly, so the smallest difference counts as a
// change.
VELMORA_PREFERENCE_SETTER(setShowInspector, showInspector, bool, showInspectorKey, showInspectorChanged)
VELMORA_PREFERENCE_SETTER(setShowPeopleBoxes, showPeopleBoxes, bool, showPeopleBoxesKey,
                          showPeopleBoxesChanged)
VELMORA_PREFERENCE_SETTER(setPresetListHeight, presetListHeight, double, presetListHeightKey,
                          presetListHeightChanged)
VELMORA_PREFERENCE_SETTER(setPresetRecallTime, presetRecallTime, double, presetRecallTimeKey,
                          presetRecallTimeChanged)
VELMORA_PREFERENCE_SETTER(setCameraPresetsExpanded, cameraPresetsExpanded, bool, cameraPresetsExpandedKey,
                          cameraPresetsExpandedChanged)
VELMORA_PREFERENCE_SETTER(setInspectorTab, inspectorTab, const QString&, inspectorTabKey, inspectorTabChanged)
VELMORA_PREFERENCE_SETTER(setManualSpeed, manualSpeed, double, manualSpeedKey, manualSpeedChanged)
VELMORA_PREFERENCE_SETTER(setSettingsTab, settingsTab, const QString&, settingsTabKey, settingsTabChanged)

#undef VELMORA_PREFERENCE_SETTER

} // namespace velmora
