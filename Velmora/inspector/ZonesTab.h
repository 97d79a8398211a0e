#pragma once

#include "tracking/UUID.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QPushButton;

namespace velmora {

class CameraModel;
class ControlsView;
class DetailState;
class DialRow;
class FormSection;
class ZoneEditor;

// The Zones tab: "Preset zones", one editor per zone of the camera in list order, the two options
// that hold for all its zones, and the button that starts drawing a new zone on the picture. The
// editors are keyed by zone identity, so each keeps its open or closed state while zones are
// changed, added, reordered or deleted anywhere (on the picture, remotely, by a preset); the editor
// of a zone new to the list starts closed.
class ZonesTab : public QWidget {
    Q_OBJECT
public:
    explicit ZonesTab(ControlsView& controls, QWidget* parent = nullptr);

    // The editors in the order of the camera's zones.
    std::vector<ZoneEditor*> editors() const;
    ZoneEditor* editor(const UUID& zone) const;

    // Removes every zone of that identity from the camera, keeping the order of the rest.
    void deleteZone(const UUID& zone);
    // What the resume dial stores for a value: none below half a second.
    static std::optional<double> resumeSetting(double value);

private:
    void refresh();

    std::shared_ptr<CameraModel> camera_;
    DetailState* state_;
    FormSection* section_;
    std::vector<std::pair<UUID, ZoneEditor*>> editors_;
    QWidget* glideRow_;
    QCheckBox* glide_;
    DialRow* resume_;
    QPushButton* draw_;
};

} // namespace velmora
