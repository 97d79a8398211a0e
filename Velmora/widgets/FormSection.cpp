/*
 * Stacks a header, a box of rows and a footer, in one of two looks fixed at construction. The
 * grouped look puts a line widget above each row but the first and keeps it in dividers_ under
 * that row; the other look has PaintedBox draw the lines from the row list. rows_ holds the order
 * of the rows, and removing or moving one changes rows_ first and then has relayoutRows rebuild
 * the layout from it. Rows added here belong to the section, which also deletes them.
 */
#include "widgets/FormSection.h"

#include "widgets/TextStyle.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora {

// The inspector's rounded box behind the rows. It draws the dividers itself, between the rows that
// are shown.
class FormSection::PaintedBox : public QWidget {
public:
    // The list is held by reference to the section's own, so each paint sees the rows as they are
    // then, with no call to pass on changes.
    PaintedBox(std::vector<QWidget*>& rows, QWidget* parent) : QWidget(parent), rows_(rows) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Base);
        fill.setAlphaF(0.55f);
        QColor border = palette().color(QPalette::WindowText);
        border.setAlphaF(0.12f);
        QPainterPath shape;
        // The half-pixel inset keeps the whole 1-pixel border inside the widget, as a pen is
        // centred on its path.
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
                // The middle of the gap. With a row ending at pixel 30 and the next starting at
                // 44, the gap is 31 to 43 and the line falls on 37.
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

FormSection::FormSection(const QString& header, QWidget* parent)
    : FormSection(Look::grouped, header, parent) {}

FormSection::FormSection(Look look, const QString& header, QWidget* parent)
    : QWidget(parent), look_(look), title_(header) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    if (look_ == Look::grouped) {
        header_ = plainLabel(header, this);
        header_->setObjectName(QStringLiteral("sectionHeader"));
        header_->setFont(headlineFont());
        header_->setVisible(!header.isEmpty());
        layout->addWidget(header_);

        auto* box = new QFrame(this);
        box->setObjectName(QStringLiteral("formBox"));
        // The selector names the box, so the border and background do not spread to the widgets in
        // the rows.
        box->setStyleSheet(
            QStringLiteral("QFrame#formBox { border: 1px solid palette(mid); border-radius: 6px; "
                           "background: palette(base); }"));
        box_ = box;
        rowsLayout_ = new QVBoxLayout(box_);
        rowsLayout_->setContentsMargins(12, 6, 12, 6);
        rowsLayout_->setSpacing(6);
        layout->addWidget(box_);

        footer_ = plainLabel(QString(), this);
        footer_->setObjectName(QStringLiteral("sectionFooter"));
        footer_->setFont(calloutFont());
        setSecondaryStyle(footer_);
    } else {
        setObjectName(header);
        header_ = new QLabel(header, this);
        header_->setTextFormat(Qt::PlainText);
        header_->setFont(headlineFont());
        header_->setContentsMargins(4, 0, 4, 0);
        layout->addWidget(header_);

        // The box needs the row list itself, not a copy, since rows are added only after
        // construction.
        box_ = new PaintedBox(rows_, this);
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
    }
    // Hidden until setFooter brings a text, so that an empty footer takes no room under the box.
    footer_->setVisible(false);
    layout->addWidget(footer_);
}

// Appends the line at the end of the layout, so it has to be called just before its row is added
// there. It is stored under the row below it, which is how it is found again when that row is
// hidden, moved or removed.
void FormSection::addDivider(QWidget* row) {
    auto* line = new QFrame(box_);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setObjectName(QStringLiteral("rowDivider"));
    line->setStyleSheet(QStringLiteral("color: palette(midlight);"));
    rowsLayout_->addWidget(line);
    dividers_.insert(row, line);
}

QWidget* FormSection::addRow(QWidget* row) {
    // Tested before the row joins the list, so the first row gets no line.
    if (look_ == Look::grouped && !rows_.empty())
        addDivider(row);
    row->setParent(box_);
    rowsLayout_->addWidget(row);
    rows_.push_back(row);
    box_->update();
    return row;
}

// The layout needs a widget to hold it. That holder is the row, and the returned pointer is the
// one to pass to setRowVisible, moveRow or removeRow.
QWidget* FormSection::addRow(QLayout* layout) {
    auto* row = new QWidget;
    layout->setContentsMargins(0, 0, 0, 0);
    row->setLayout(layout);
    return addRow(row);
}

QWidget* FormSection::addLabeledRow(const QString& title, QWidget* value) {
    auto* layout = new QHBoxLayout;
    auto* label = new QLabel(title);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("rowTitle"));
    layout->addWidget(label);
    layout->addStretch(1);
    layout->addWidget(value);
    return addRow(layout);
}

void FormSection::setRowVisible(QWidget* row, bool visible) {
    row->setVisible(visible);
    // No line is found for the first row or in the painted look, where the box skips hidden rows
    // by itself.
    if (QFrame* line = dividers_.value(row))
        line->setVisible(visible);
}

// Takes the widget out of the box at once but leaves its deletion to the event loop, so a row can
// be removed from a signal handler of a control inside it.
void FormSection::discard(QWidget* widget) {
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// The rows in their order again, and in the grouped look a line above each but the first.
void FormSection::relayoutRows() {
    // Deleting a layout item leaves its widget alive, so the rows and lines can be added again
    // below.
    while (QLayoutItem* item = rowsLayout_->takeAt(0))
        delete item;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        QWidget* row = rows_[i];
        // With rows A, B, C and lines above B and C, moving C to the front drops the line of C,
        // makes a new one for A and keeps that of B.
        if (look_ == Look::grouped) {
            QFrame* line = dividers_.take(row);
            if (i == 0 && line) {
                discard(line);
            } else if (i > 0 && line) {
                rowsLayout_->addWidget(line);
                dividers_.insert(row, line);
            } else if (i > 0) {
                addDivider(row);
                // A new line starts out shown, so it has to follow a row that is already hidden.
                if (row->isHidden())
                    dividers_.value(row)->hide();
            }
        }
        rowsLayout_->addWidget(row);
    }
    box_->update();
}

void FormSection::removeRow(QWidget* row) {
    const auto found = std::find(rows_.begin(), rows_.end(), row);
    // A widget that is not a row of this section is left alone, neither hidden nor deleted.
    if (found == rows_.end())
        return;
    rows_.erase(found);
    if (QFrame* line = dividers_.take(row))
        discard(line);
    discard(row);
    relayoutRows();
}

void FormSection::moveRow(QWidget* row, int index) {
    const auto found = std::find(rows_.begin(), rows_.end(), row);
    if (found == rows_.end())
        return;
    // The list holds at least the row just found, so the upper bound is never below 0, as
    // std::clamp requires.
    index = std::clamp(index, 0, int(rows_.size()) - 1);
    if (found - rows_.begin() == index)
        return;
    rows_.erase(found);
    // The index counts the places after the move: A, B, C with A sent to 2 is B, C after the
    // erase, then B, C, A.
    rows_.insert(rows_.begin() + index, row);
    relayoutRows();
}

void FormSection::clearRows() {
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        // The layout holds the lines as well as the rows, so both are discarded here; the two
        // containers are then emptied because their pointers are about to go stale.
        if (QWidget* widget = item->widget())
            discard(widget);
        delete item;
    }
    rows_.clear();
    dividers_.clear();
    box_->update();
}

void FormSection::setFooter(const QString& text) {
    footer_->setText(text);
    footer_->setVisible(!text.isEmpty());
}

QString FormSection::footer() const {
    return footer_->text();
}

} // namespace velmora
