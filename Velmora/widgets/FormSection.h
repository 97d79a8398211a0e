#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

#include <vector>

class QFrame;
class QLabel;
class QLayout;
class QVBoxLayout;

namespace velmora {

// One section of a form: a header above a rounded box of rows, each row divided from the next by a
// thin line, and an optional footer paragraph under the box. A hidden row takes no room and no line
// is shown for it.
//
// Two looks: the grouped forms of the settings windows and sheets (an optional header, a framed box
// on the base colour with a line widget between rows), and the inspector beside the live picture (a
// header always, a translucent box that draws its own lines between the rows on show, so that rows
// coming and going with the settings never leave a stray line). An inspector section is named after
// its title, by which the inspector finds it.
class FormSection : public QWidget {
    Q_OBJECT
public:
    enum class Look { grouped, inspector };

    explicit FormSection(const QString& header = QString(), QWidget* parent = nullptr);
    FormSection(Look look, const QString& header, QWidget* parent = nullptr);

    Look look() const { return look_; }
    QString title() const { return title_; }

    // Appends a row; the section takes ownership.
    QWidget* addRow(QWidget* row);
    // Wraps a layout of controls into a row.
    QWidget* addRow(QLayout* layout);
    // A row with a title on the left and `value` on the right.
    QWidget* addLabeledRow(const QString& title, QWidget* value);
    // Shows or hides a row together with the line above it.
    void setRowVisible(QWidget* row, bool visible);
    // Takes a row out of the section and deletes it.
    void removeRow(QWidget* row);
    // Moves a row (already in the section) to a position among the rows.
    void moveRow(QWidget* row, int index);
    // Takes every row out at once and deletes them later, so that a button may clear the section
    // from its own click.
    void clearRows();
    const std::vector<QWidget*>& rows() const { return rows_; }
    int rowCount() const { return int(rows_.size()); }

    void setFooter(const QString& text);
    QString footer() const;
    QLabel* footerLabel() const { return footer_; }

private:
    class PaintedBox;

    // Out of the form at once; deleted once whatever signal brought us here has returned (the
    // row's own button may have asked for its removal).
    static void discard(QWidget* widget);
    // The grouped look's line above a row; the first row has none.
    void addDivider(QWidget* row);
    void relayoutRows();

    Look look_;
    QString title_;
    QLabel* header_;
    QWidget* box_;
    QVBoxLayout* rowsLayout_;
    QLabel* footer_;
    std::vector<QWidget*> rows_;
    QHash<QWidget*, QFrame*> dividers_;
};

} // namespace velmora
