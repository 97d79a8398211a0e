#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QLayout;
class QVBoxLayout;

namespace velmora {

// One section of the inspector's form: a header, a rounded box of rows divided by thin lines, and an
// optional footer paragraph. Rows come and go with the settings they show: a hidden row takes no
// room and no divider is drawn for it. Sections cannot be collapsed.
class InspectorSection : public QWidget {
    Q_OBJECT
public:
    explicit InspectorSection(const QString& title, QWidget* parent = nullptr);

    QString title() const { return title_; }

    // Appends a row; the section takes ownership.
    QWidget* addRow(QWidget* row);
    // Wraps a layout of controls into a row.
    QWidget* addRow(QLayout* layout);
    // Takes a row out of the section and deletes it.
    void removeRow(QWidget* row);
    // Moves a row (already in the section) to a position among the rows.
    void moveRow(QWidget* row, int index);
    const std::vector<QWidget*>& rows() const { return rows_; }

    void setFooter(const QString& text);
    QString footer() const;
    QLabel* footerLabel() const { return footer_; }

private:
    class Box;

    QString title_;
    Box* box_;
    QVBoxLayout* rowsLayout_;
    QLabel* footer_;
    std::vector<QWidget*> rows_;
};

} // namespace velmora
