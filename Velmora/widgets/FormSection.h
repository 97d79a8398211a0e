#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QLayout;
class QVBoxLayout;

namespace velmora {

// One section of a grouped form: an optional header above a rounded box of rows, each row divided
// from the next by a thin line, and an optional footer paragraph under the box.
class FormSection : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& header = QString(), QWidget* parent = nullptr);

    // Appends a row; the section takes ownership.
    QWidget* addRow(QWidget* row);
    QWidget* addRow(QLayout* layout);
    // A row with a title on the left and `value` on the right.
    QWidget* addLabeledRow(const QString& title, QWidget* value);
    // Shows or hides a row together with the line above it.
    void setRowVisible(QWidget* row, bool visible);
    // Takes every row out at once and deletes them later, so that a button may clear the section
    // from its own click.
    void clearRows();
    int rowCount() const { return rows_; }

    void setFooter(const QString& text);
    QLabel* headerLabel() const { return header_; }
    QLabel* footerLabel() const { return footer_; }

private:
    QLabel* header_;
    QFrame* box_;
    QVBoxLayout* rowsLayout_;
    QLabel* footer_;
    int rows_ = 0;
    QHash<QWidget*, QFrame*> dividers_; // the line above each row but the first
};

} // namespace velmora
