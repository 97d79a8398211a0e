#pragma once

#include "tracking/CameraInfo.h"
#include "tracking/Rect.h"
#include "tracking/UUID.h"
#include "tracking/Zone.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velmora {

class CameraModel;
class DetailState;
class DialRow;
class ValueField;
class NameSheet;

// The collapsible editor of one preset zone. It is bound to the zone by identity: every control
// writes that zone of the camera's settings record, one field per action, and a zone that has gone
// meanwhile is left alone. Its label is the zone's on/off toggle with the name (double-click to
// rename) and a one-line summary; opened, it shows the zone's name, preset, times, zoom option, the
// button that turns overlay editing on, the four edges and the delete button.
class ZoneEditor : public QWidget {
    Q_OBJECT
public:
    ZoneEditor(std::shared_ptr<CameraModel> camera, UUID zone, DetailState* state,
               std::function<void()> onDelete, QWidget* parent = nullptr);

    const UUID& zoneID() const { return zone_; }
    // Shows the zone as the camera's settings hold it now.
    void refresh();

    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    bool renaming() const { return renaming_; }

    // Opens the rename sheet, as a double click on the name and the context menu's "Rename…" do.
    NameSheet* rename();
    // The warning for a name another zone of the camera already has (trimmed, ignoring case).
    static std::optional<QString> zoneNameConflict(const std::vector<Zone>& zones, const UUID& self,
                                                   const QString& name);
    std::optional<QString> zoneNameConflict(const QString& name) const;
    // Stores the name as it is.
    void renameZone(const QString& name);
    // The context menu of the whole editor, filled for the zone's current state.
    QMenu* makeContextMenu(QWidget* parent);

    // "Preset 3 after 2 s, over 4 s".
    static QString summary(const Zone& zone);
    // The picker's items: each reported preset, then the zone's own number when the camera does
    // not report it.
    static std::vector<std::pair<int, QString>> presetItems(const CameraInfo& info, int zonePreset);
    static QString moveTimeHelp(ClosedRange<double> range);
    // The edge fields' clamps: an edge stays at least half a degree from the opposite one.
    enum class Edge { left, right, bottom, top };
    static void setEdge(Zone& zone, Edge edge, double typed);

    // The object name of an edge's field ("leftEdge", ...).
    static QString edgeFieldName(Edge edge);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<Zone> currentZone() const;
    template <typename Edit> void edit(Edit&& change);
    void makeMoveDial(ClosedRange<double> range);
    void refreshPresetChoice(const Zone& zone);

    std::shared_ptr<CameraModel> camera_;
    UUID zone_;
    DetailState* state_;
    std::function<void()> onDelete_;
    bool expanded_ = false;
    bool renaming_ = false;

    QToolButton* disclosure_;
    QCheckBox* enabled_;
    QLabel* nameLabel_;
    QLabel* summary_;
    QWidget* content_;
    QVBoxLayout* contentLayout_;
    QLineEdit* nameField_;
    QWidget* stepperRow_;
    QLabel* stepperLabel_;
    QToolButton* stepDown_;
    QToolButton* stepUp_;
    QWidget* pickerRow_;
    QComboBox* picker_;
    DialRow* dwell_;
    DialRow* move_ = nullptr;
    std::optional<ClosedRange<double>> moveRange_;
    QCheckBox* restoreZoom_;
    QPushButton* adjust_;
    std::array<ValueField*, 4> edges_{};
    QPushButton* delete_;
};

} // namespace velmora
