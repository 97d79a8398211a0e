#pragma once

#include "shell/SymptomTable.h"
#include "widgets/OpenWindow.h"

#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QTreeWidget;

namespace velmora {

class FormSection;
class Preferences;

// The content of the "Fix a Problem" window: a searchable list of symptoms grouped by topic and, for
// the chosen one, its cause and the fixes in the order to try them. It has no application model: a
// fix's "Show" button reaches the main window through the inspector preferences and by opening
// "main".
class TroubleshooterView : public QWidget {
    Q_OBJECT
public:
    // `preferences` null: the shared preferences.
    explicit TroubleshooterView(OpenWindow openWindow, Preferences* preferences = nullptr,
                                QWidget* parent = nullptr);

    const std::optional<QString>& selection() const { return selection_; }
    void setSelection(std::optional<QString> id);
    const QString& search() const { return search_; }
    void setSearch(const QString& text); // what typing into the search field does

    // The groups and symptoms the sidebar lists for the current search.
    std::vector<SymptomGroup> shownGroups() const;
    // The selected symptom, looked up in the whole table.
    const Symptom* selectedSymptom() const;

    // Writes the tab and "show the inspector" to the preferences, then opens the main window.
    void showInMainWindow(InspectorTab tab);

private:
    void rebuildList();
    void rebuildDetail();
    void listSelectionChanged();

    OpenWindow openWindow_;
    Preferences* preferences_;
    std::optional<QString> selection_ = QStringLiteral("overshoot");
    QString search_;
    bool rebuilding_ = false;

    QLineEdit* searchField_;
    QTreeWidget* list_;
    QStackedWidget* detail_;
    QLabel* detailTitle_;
    QLabel* why_;
    FormSection* fixesSection_;
};

} // namespace velmora
