#pragma once

#include <QLabel>

namespace velmora {

// A selectable one-line text shortened in the middle when it does not fit; the whole text is its
// tooltip and fullText().
class PathLabel : public QLabel {
    Q_OBJECT
public:
    explicit PathLabel(const QString& text, QWidget* parent = nullptr);

    const QString& fullText() const { return fullText_; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString fullText_;
};

} // namespace velmora
