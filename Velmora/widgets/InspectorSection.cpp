/*
 * Stacks a header, a painted box of rows and a footer that shows only when it has text. The order
 * of the rows is kept twice, in rows_ and in the box's layout, and adding, removing and moving a
 * row change both in step. The layout places the rows, while the box walks the same rows_ by
 * reference when it paints, to put a line between neighbours on show. Each change therefore ends
 * by asking the box to repaint.
 */
#include "widgets/InspectorSection.h"

#include "widgets/TextStyle.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

// The rounded box behind the rows. It draws the dividers itself, between the rows that are shown,
// so that rows appearing and disappearing never leave a stray line.
class InspectorSection::Box : public QWidget {
public:
    // Holds a reference to the section's own vector, not a copy, so later changes to the rows show
    // up at the next paint.
    Box(std::vector<QWidget*>& rows, QWidget* parent) : QWidget(parent), rows_(rows) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Base);
        fill.setAlphaF(0.55f);
        QColor border = palette().color(QPalette::WindowText);
        border.setAlphaF(0.12f);
        QPainterPath shape;
        // Half a pixel inwards on each side, the one-pixel border falls on whole pixels and stays
        // inside the widget.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        painter.fillPath(shape, fill);
        painter.setPen(QPen(border, 1));
        painter.drawPath(shape);

        painter.setRenderHint(QPainter::Antialiasing, false);
        const QWidget* previous = nullptr;
        for (const QWidget* row : rows_) {
            if (row->isHidden())
                continue;
            if (previous) {
                // Midway in the gap: a row at top 7 with height 20 has bottom 26, the next starts
                // at 40 after the spacing of 13, and (26 + 40 + 1) / 2 gives 33, with six free
                // pixels on either side.
                const int y = (previous->geometry().bottom() + row->geometry().top() + 1) / 2;
                painter.drawLine(10, y, width() - 10, y);
            }
            previous = row;
        }
    }

    bool event(QEvent* event) override {
        // A row shown or hidden moves the dividers.
        if (event->type() == QEvent::LayoutRequest)
            update();
        return QWidget::event(event);
    }

private:
    std::vector<QWidget*>& rows_;
};

InspectorSection::InspectorSection(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
    setObjectName(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    auto* header = new QLabel(title, this);
    header->setTextFormat(Qt::PlainText);
    header->setFont(headlineFont());
    header->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(header);

    box_ = new Box(rows_, this);
    rowsLayout_ = new QVBoxLayout(box_);
    rowsLayout_->setContentsMargins(10, 7, 10, 7);
    rowsLayout_->setSpacing(13);
    layout->addWidget(box_);

    footer_ = new QLabel(this);
    footer_->setTextFormat(Qt::PlainText);
    footer_->setWordWrap(true);
    footer_->setFont(calloutFont());
    footer_->setContentsMargins(4, 0, 4, 0);
    QPalette palette = footer_->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
    footer_->setPalette(palette);
    footer_->setVisible(false);
    layout->addWidget(footer_);
}

QWidget* InspectorSection::addRow(QWidget* row) {
    row->setParent(box_);
    rowsLayout_->addWidget(row);
    rows_.push_back(row);
    box_->update();
    return row;
}

QWidget* InspectorSection::addRow(QLayout* layout) {
    auto* row = new QWidget;
    // The box's layout already pads the rows, so a layout's own margins would indent this row
    // further than the others.
    layout->setContentsMargins(0, 0, 0, 0);
    row->setLayout(layout);
    return addRow(row);
}

void InspectorSection::removeRow(QWidget* row) {
    const auto found = std::find(rows_.begin(), rows_.end(), row);
    if (found == rows_.end())
        return;
    rows_.erase(found);
    rowsLayout_->removeWidget(row);
    // Out of the form at once; deleted once whatever signal brought us here has returned (the row's
    // own button may have asked for its removal).
    row->hide();
    row->setParent(nullptr);
    row->deleteLater();
    box_->update();
}

void InspectorSection::moveRow(QWidget* row, int index) {
    const auto found = std::find(rows_.begin(), rows_.end(), row);
    if (found == rows_.end())
        return;
    // The row was found, so the vector is not empty and the upper bound is at least 0. With three
    // rows, an index of 9 becomes 2.
    index = std::clamp(index, 0, int(rows_.size()) - 1);
    if (found - rows_.begin() == index)
        return;
    rows_.erase(found);
    // The index counts positions after the removal: moving A to 2 in A, B, C leaves B, C and then
    // gives B, C, A. The layout holds one item per row, so the same index serves it below.
    rows_.insert(rows_.begin() + index, row);
    rowsLayout_->removeWidget(row);
    rowsLayout_->insertWidget(index, row);
    box_->update();
}

void InspectorSection::setFooter(const QString& text) {
    footer_->setText(text);
    footer_->setVisible(!text.isEmpty());
}

QString InspectorSection::footer() const {
    return footer_->text();
}

} // namespace velmora
