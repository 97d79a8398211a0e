#pragma once

#include <QWidget>

#include <map>
#include <memory>
#include <string>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace velmora {

class CameraModel;
class LiveReadout;
class ValueField;

// The panel at the bottom of the camera detail: the pan/tilt/zoom presets stored in the camera
// itself, each with a "Go" button, a move time for those recalls, a reload button, and the live
// readout, which goes under the other controls when one row would not fit. The move time, whether
// the list is shown and the list's height are the shared view preferences ("presetRecallTime",
// "cameraPresetsExpanded", "presetListHeight": negative means the list takes the remaining height).
class PositionPresets : public QWidget {
    Q_OBJECT
public:
    explicit PositionPresets(std::shared_ptr<CameraModel> camera, QWidget* parent = nullptr);

    QString headerTitle() const;
    // The move time shown, and what a typed one stores: min(30, max(shortest move the camera
    // accepts, typed)).
    double moveTime() const;
    void setMoveTime(double seconds);
    void reload();
    void recall(int preset);
    bool isReloading() const { return reloading_; }

    // The rows' texts, top to bottom: the "no presets" line, or each preset's number and name.
    QStringList listedPresets() const;
    // The "Go" button of a listed preset, if it is listed.
    QToolButton* goButton(int preset) const;
    // Whether the readout sits under the other controls of the header.
    bool isHeaderStacked() const { return stacked_; }

    // As narrow as the wider of the header's controls and the readout, stacked.
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // The list area's height whenever it changes (for the detail's resize handle).
    void measuredHeightChanged(double height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void rebuildList();
    void applyListHeight();
    void setReloading(bool reloading);
    void arrangeHeader(int width);
    int oneRowWidth() const;

    std::shared_ptr<CameraModel> camera_;
    bool reloading_ = false;
    bool stacked_ = false;
    QBoxLayout* header_;
    QHBoxLayout* controls_;
    QToolButton* expand_;
    QLabel* moveTimeLabel_;
    ValueField* moveTimeField_;
    QLabel* moveTimeUnit_;
    QToolButton* reload_;
    QWidget* spinner_;
    LiveReadout* readout_;
    QWidget* listArea_;
    QScrollArea* scroll_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    std::map<int, std::string> listed_;
    bool listBuilt_ = false;
};

} // namespace velmora
