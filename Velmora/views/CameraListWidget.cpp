#include "views/CameraListWidget.h"

#include "widgets/TextStyle.h"

#include <QDataStream>
#include <QDropEvent>
#include <QMimeData>

#include <set>

namespace velmora {

CameraListWidget::CameraListWidget(Move move, QWidget* parent) : QListWidget(parent), move_(std::move(move)) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    // The highlight is dark enough for white text (the system's lighter blue is not), and the
    // same whether or not the list has the focus.
    setStyleSheet(QStringLiteral("QListWidget { background: transparent; selection-background-color: %1; }"
                                 "QListWidget::item:selected { background: %1; }")
                      .arg(selectedRowColor().name()));
}

void CameraListWidget::fitRows() {
    int height = 0;
    for (int i = 0; i < count(); ++i)
        height += sizeHintForRow(i);
    setFixedHeight(height + 2 * frameWidth());
}

// The rows take the list's width at once when the sidebar narrows or widens, not after the
// view's own delayed relayout, so that no row sticks out for a moment.
void CameraListWidget::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    doItemsLayout();
}

QStringList CameraListWidget::mimeTypes() const {
    return {QString::fromLatin1(rowsFormat)};
}

QMimeData* CameraListWidget::mimeData(const QList<QListWidgetItem*>& items) const {
    auto* data = new QMimeData;
    QByteArray encoded;
    QDataStream stream(&encoded, QIODevice::WriteOnly);
    stream << mark();
    for (QListWidgetItem* item : items)
        stream << qint32(row(item));
    data->setData(QString::fromLatin1(rowsFormat), encoded);
    return data;
}

void CameraListWidget::dragEnterEvent(QDragEnterEvent* event) {
    takeOwnDrag(event);
}

void CameraListWidget::dragMoveEvent(QDragMoveEvent* event) {
    QListWidget::dragMoveEvent(event);
    takeOwnDrag(event);
}

void CameraListWidget::dropEvent(QDropEvent* event) {
    const std::vector<int> rows = draggedRows(event->mimeData());
    if (rows.empty()) {
        event->ignore();
        return;
    }
    // The destination counts before the move: the row under the pointer, or the one after it
    // when the pointer is on its lower half; below every row is the end of the list.
    const QPoint at = event->position().toPoint();
    int destination = count();
    if (QListWidgetItem* item = itemAt(at)) {
        const QRect rect = visualItemRect(item);
        destination = row(item) + (at.y() > rect.center().y() ? 1 : 0);
    }
    // The drag itself removes nothing.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    move_(rows, destination);
}

void CameraListWidget::takeOwnDrag(QDragMoveEvent* event) {
    if (draggedRows(event->mimeData()).empty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

std::vector<int> CameraListWidget::draggedRows(const QMimeData* data) const {
    std::vector<int> rows;
    const QString format = QString::fromLatin1(rowsFormat);
    if (!data || !data->hasFormat(format))
        return rows;
    QByteArray encoded = data->data(format);
    QDataStream stream(&encoded, QIODevice::ReadOnly);
    quint64 from = 0;
    stream >> from;
    if (stream.status() != QDataStream::Ok || from != mark())
        return rows;
    std::set<int> seen;
    while (!stream.atEnd()) {
        qint32 row = -1;
        stream >> row;
        if (stream.status() != QDataStream::Ok)
            break;
        if (row >= 0 && row < count() && seen.insert(row).second)
            rows.push_back(row);
    }
    return rows;
}

} // namespace velmora
