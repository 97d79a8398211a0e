#pragma once

#include <QListWidget>
#include <QStringList>

#include <functional>
#include <vector>

class QMimeData;

namespace velmora {

// The list of cameras. Rows are dragged to a new place as in any list, but the drop only asks the
// application model to move its cameras; the rows follow from the model. A drag carries its rows
// with a mark of this list, and only such a drag is taken.
class CameraListWidget : public QListWidget {
public:
    using Move = std::function<void(const std::vector<int>& rows, int destination)>;

    CameraListWidget(Move move, QWidget* parent);

    // The list is as tall as its rows: the sidebar scrolls as a whole.
    void fitRows();

protected:
    void resizeEvent(QResizeEvent* event) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    static constexpr const char* rowsFormat = "application/x-velmora-camera-rows";

    quint64 mark() const { return quint64(reinterpret_cast<quintptr>(this)); }
    void takeOwnDrag(QDragMoveEvent* event);
    // The rows of a drag of this list; none for any other drag.
    std::vector<int> draggedRows(const QMimeData* data) const;

    Move move_;
};

} // namespace velmora
