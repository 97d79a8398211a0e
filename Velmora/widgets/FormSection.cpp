#include "widgets/FormSection.h"

#include "widgets/TextStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velmora {

FormSection::FormSection(const QString& header, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    header_ = plainLabel(header, this);
    header_->setObjectName(QStringLiteral("sectionHeader"));
    QFont headerFont = headlineFont();
    header_->setFont(headerFont);
    header_->setVisible(!header.isEmpty());
    layout->addWidget(header_);

    box_ = new QFrame(this);
    box_->setObjectName(QStringLiteral("formBox"));
    box_->setStyleSheet(QStringLiteral("QFrame#formBox { border: 1px solid palette(mid); border-radius: 6px; "
                                       "background: palette(base); }"));
    rowsLayout_ = new QVBoxLayout(box_);
    rowsLayout_->setContentsMargins(12, 6, 12, 6);
    rowsLayout_->setSpacing(6);
    layout->addWidget(box_);

    footer_ = plainLabel(QString(), this);
    footer_->setObjectName(QStringLiteral("sectionFooter"));
    footer_->setFont(calloutFont());
    setSecondaryStyle(footer_);
    footer_->setVisible(false);
    layout->addWidget(footer_);
}

QWidget* FormSection::addRow(QWidget* row) {
    if (rows_ > 0) {
        auto* line = new QFrame(box_);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Plain);
        line->setObjectName(QStringLiteral("rowDivider"));
        line->setStyleSheet(QStringLiteral("color: palette(midlight);"));
        rowsLayout_->addWidget(line);
        dividers_.insert(row, line);
    }
    row->setParent(box_);
    rowsLayout_->addWidget(row);
    ++rows_;
    return row;
}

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
    if (QFrame* line = dividers_.value(row))
        line->setVisible(visible);
}

void FormSection::clearRows() {
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    dividers_.clear();
    rows_ = 0;
}

void FormSection::setFooter(const QString& text) {
    footer_->setText(text);
    footer_->setVisible(!text.isEmpty());
}

} // namespace velmora
