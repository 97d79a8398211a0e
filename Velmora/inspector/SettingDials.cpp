/*
 * Makes dial rows from the dial table, each wired to write its own setting, and remembers the
 * pairs so that refresh() can show the current settings in all of them.
 */
#include "inspector/SettingDials.h"

#include "inspector/ConfigEdits.h"
#include "model/CameraModel.h"
#include "model/Dial.h"
#include "widgets/DialRow.h"

namespace velmora {

namespace {

QString text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

} // namespace

DialRow* SettingDials::add(std::string_view name) {
    const Dial& dial = Dial::named(name);
    // value() throws when the dial has no row description.
    const Dial::Row& shown = dial.row.value();
    auto* row =
        new DialRow(text(shown.title), shown.range, text(shown.unit), shown.percent, text(shown.help));
    row->setObjectName(text(name));
    // The row holds the model weakly, so it does not keep it alive; an edit after the model is
    // gone is dropped. The dial is captured by reference and must outlive the row.
    std::weak_ptr<CameraModel> camera = camera_;
    QObject::connect(row, &DialRow::valueEdited, row, [camera, &dial](double value) {
        if (auto model = camera.lock())
            editSettings(*model, [&](TrackingSettings& settings) { dial.write(settings, value); });
    });
    dials_.push_back({row, &dial});
    row->setValue(dial.read(camera_->config().settings));
    return row;
}

void SettingDials::refresh() const {
    const TrackingSettings& settings = camera_->config().settings;
    for (const Shown& shown : dials_)
        shown.row->setValue(shown.dial->read(settings));
}

} // namespace velmora
