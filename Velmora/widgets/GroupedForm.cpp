/*
 * Lays out one column inside a frameless scroll area and inserts each section or widget just above
 * a trailing stretch, so content stays packed at the top in the order of the calls.
 */
#include "widgets/GroupedForm.h"

#include "widgets/FormSection.h"

#include <QVBoxLayout>

namespace velmora {

GroupedForm::GroupedForm(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    layout_ = new QVBoxLayout(content);
    layout_->setContentsMargins(20, 16, 20, 16);
    layout_->setSpacing(18);
    layout_->addStretch(1);
    setWidget(content);
}

FormSection* GroupedForm::addSection(const QString& header, const QString& footer) {
    auto* section = new FormSection(header);
    section->setFooter(footer);
    // With two sections the count is 3, stretch included, so the next goes to index 2.
    layout_->insertWidget(layout_->count() - 1, section);
    return section;
}

void GroupedForm::addWidget(QWidget* widget) {
    layout_->insertWidget(layout_->count() - 1, widget);
}

} // namespace velmora
