#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace velmora {

// The small modal sheet that asks for a name (renaming a camera or a zone, saving a preset). The
// presenter decides what clashes and what committing does:
// - `conflict` gets the trimmed name on a press of the action button (or Return) while no warning
//   shows, and returns the warning to show for a clashing name;
// - a second press without editing goes ahead: `onCommit` gets the trimmed name once, just before
//   the sheet closes. Any edit of the name withdraws the warning, and the next press checks again.
class NameSheet : public QDialog {
    Q_OBJECT
public:
    using ConflictCheck = std::function<std::optional<QString>(const QString&)>;
    using Commit = std::function<void(const QString&)>;

    NameSheet(const QString& title, const QString& message, const QString& actionTitle,
              const QString& conflictActionTitle, const QString& initialName, ConflictCheck conflict,
              Commit onCommit, QWidget* parent = nullptr);

    // Shows a sheet window-modal over `parent`'s window and deletes it when it closes; the presenter
    // keeps no reference.
    static NameSheet* present(QWidget* parent, const QString& title, const QString& message,
                              const QString& actionTitle, const QString& conflictActionTitle,
                              const QString& initialName, ConflictCheck conflict, Commit onCommit);

    // The action button's step: see the class comment.
    void commit();

    std::optional<QString> warning() const { return warning_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setWarning(std::optional<QString> warning);
    void updateAction();

    QString actionTitle_;
    QString conflictActionTitle_;
    ConflictCheck conflict_;
    Commit onCommit_;
    std::optional<QString> warning_;
    bool committed_ = false;
    QLineEdit* nameField_;
    QWidget* warningRow_;
    QLabel* warningLabel_;
    QPushButton* cancelButton_;
    QPushButton* actionButton_;
};

// Trims white space and line breaks at both ends, as every naming rule of the windows does.
QString trimmedName(const QString& name);

} // namespace velmora
