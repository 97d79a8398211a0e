#pragma once

#include "camera/DiscoveredCamera.h"
#include "model/ScanModel.h"

#include <QDialog>
#include <QString>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace velmora {

class AppModel;
class FormSection;

// The sheet through which the operator adds a camera. It searches the local networks for cameras
// as soon as it opens and lists what answers, lets the operator pick one of those or type an
// address, user name and password, or add a simulated camera instead. The new camera goes to the
// application model, which makes its name unique, keeps its password in the keyring, selects it and
// connects it. Nothing of the sheet is kept for its next showing.
class AddCameraSheet : public QDialog {
    Q_OBJECT
public:
    // `scan` (made a child of the sheet) finds the cameras; null: the network scan over the
    // addresses the application was started with.
    explicit AddCameraSheet(AppModel& model, QWidget* parent = nullptr, ScanModel* scan = nullptr);
    ~AddCameraSheet() override;

    // (Re)starts the scan: the list empties and fills again as cameras answer.
    void startScan();
    // Fills the address from a found camera, and the name when none has been typed.
    void pick(const DiscoveredCamera& camera);
    // The "Add" button: adds a network camera from the form and closes the sheet.
    void add();
    // The "Add Simulated Camera" button.
    void addSimulated();

    ScanModel& scan() const { return *scan_; }
    const std::vector<DiscoveredCamera>& found() const { return scan_->found(); }
    bool scanning() const { return scan_->scanning(); }

    // The text a found camera is listed with.
    static QString modelText(const DiscoveredCamera& camera);
    // What stands at the right of a found camera's row.
    enum class Accessory { none, alreadyAdded, checkmark };
    Accessory accessory(const DiscoveredCamera& camera) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshHeader();
    void rebuildRows();
    void refreshAccessories();

    AppModel& model_;
    ScanModel* scan_;

    QWidget* spinner_;
    QPushButton* searchAgain_;
    // The line shown while the list is empty; null while cameras are listed.
    QLabel* emptyLine_;
    FormSection* foundSection_;
    // The rows of found cameras, in list order (clicking one picks it).
    std::vector<QWidget*> rows_;
    QLineEdit* name_;
    QLineEdit* host_;
    QLineEdit* username_;
    QLineEdit* password_;
    QPushButton* addSimulatedButton_;
    QPushButton* cancelButton_;
    QPushButton* addButton_;
};

} // namespace velmora
