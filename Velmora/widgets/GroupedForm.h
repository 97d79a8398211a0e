#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace velmora {

class FormSection;

// A scrolling form of sections, one under the other, in the platform's grouped style.
class GroupedForm : public QScrollArea {
    Q_OBJECT
public:
    explicit GroupedForm(QWidget* parent = nullptr);

    FormSection* addSection(const QString& header = QString(), const QString& footer = QString());
    // A widget that stands between sections (a lone button).
    void addWidget(QWidget* widget);

private:
    QVBoxLayout* layout_;
};

} // namespace velmora
