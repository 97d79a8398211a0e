/*
 * Lays out a help page of four sections from fixed step texts and from the table of remote control
 * keys. The static functions supply the content as plain data, two local helpers turn one entry
 * into one row, and the constructor joins them in order. Nothing is refreshed later: the page is
 * filled once and reacts only to its troubleshooter button, which calls the function passed in by
 * the owner.
 */
#include "shell/QuickStartView.h"

#include "model/Dial.h"
#include "widgets/FormSection.h"
#include "widgets/GroupedForm.h"
#include "widgets/TextStyle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora {

// The list is built at the first call and lives until the program ends, so the returned reference
// stays valid. The ids are written by hand and are shown as the step numbers, so a step put in or
// moved needs the ids after it changed too.
const std::vector<QuickStartView::Step>& QuickStartView::builtInSteps() {
    static const std::vector<Step> steps{
        {1, QStringLiteral("Add your camera"),
         QStringLiteral(
             "Click Add Camera to search the network or type the camera's address, then enter its user "
             "name and password."),
         QStringLiteral("Sidebar → Add Camera")},
        {2, QStringLiteral("Set a video stream to JPEG"),
         QStringLiteral(
             "In the camera's own video settings, set one of its three streams to JPEG. In Velmora, leave "
             "Video stream on Automatic (JPEG)."),
         QStringLiteral("Camera → Video stream")},
        {3, QStringLiteral("Switch off the camera's own tracker"),
         QStringLiteral(
             "If the camera runs its maker's own auto-tracking add-on, turn its tracking off. Otherwise "
             "both try to steer the camera."),
         QStringLiteral("On the camera itself")},
        {4, QStringLiteral("Place the person in the picture"),
         QStringLiteral(
             "Choose Left, Centre or Right under the picture. For anywhere else, turn on Edit Overlays and "
             "drag the aim point; the faint line shows head height. Turn Edit Overlays off when you are "
             "done."),
         QStringLiteral("Under the picture → Position")},
        {5, QStringLiteral("Turn tracking on"),
         QStringLiteral(
             "Flip the Tracking switch, then click a person in the picture to follow them. Turn on People "
             "Boxes to see who the tracker can see."),
         QStringLiteral("Under the picture → Tracking")},
        {6, QStringLiteral("Tune the feel, then save it"),
         QStringLiteral(
             "Lower Max speed for calmer shots. Raise Inertia for softer starts and stops. When it feels "
             "right, save it as a setup preset."),
         QStringLiteral("Motion → Pan and Tilt")},
    };
    return steps;
}

// These steps have no order, so their ids are all 0 and are not shown; the constructor marks each
// row with "+". An id here cannot be used to tell the steps apart.
const std::vector<QuickStartView::Step>& QuickStartView::optionalSteps() {
    static const std::vector<Step> steps{
        {0, QStringLiteral("Add a preset zone"),
         QStringLiteral(
             "Draw an area on the picture. When the subject stays inside it, the camera glides to one of "
             "the camera's presets, and goes back to tracking when they leave."),
         QStringLiteral("Zones → Draw New Zone on Picture")},
        {0, QStringLiteral("Jump to a shot size"),
         QStringLiteral(
             "Turn off Freeze zoom (Motion → Zoom), with Tracking on. Close, Medium, Cowboy and Full then "
             "zoom once to fit the followed person and move the aim point to suit. Manual leaves the zoom "
             "to you."),
         QStringLiteral("Under the picture → Shot")},
    };
    return steps;
}

// Takes the keys and their value descriptions from remoteKeys() in the order given there, so a key
// added to that table appears on the page without a change here. Only the string type is
// converted.
std::vector<std::pair<QString, QString>> QuickStartView::remoteDials() {
    std::vector<std::pair<QString, QString>> dials;
    for (const auto& [key, values] : remoteKeys())
        dials.emplace_back(QString::fromStdString(key), QString::fromStdString(values));
    return dials;
}

namespace {

// The stretch between the two labels keeps the key at the left edge and pushes its values to the
// right one. The key can be selected with the mouse, so it can be copied into a request.
QWidget* dialRow(const QString& key, const QString& values) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* name = plainLabel(key);
    name->setObjectName(QStringLiteral("dialKey"));
    name->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* range = plainLabel(values);
    range->setObjectName(QStringLiteral("dialValues"));
    range->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setSecondaryStyle(range);
    layout->addWidget(name);
    layout->addStretch(1);
    layout->addWidget(range);
    return row;
}

// The mark is passed separately from the step, because only numbered steps show their id. The row
// has two columns: the mark, and a stack of title, text and place in ever weaker styles.
QWidget* stepRow(const QString& mark, const QuickStartView::Step& step) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(10);

    auto* number = new QLabel(mark);
    number->setObjectName(QStringLiteral("stepNumber"));
    number->setTextFormat(Qt::PlainText);
    number->setFont(monospacedDigitFont(number->font()));
    // A fixed width gives each row the same first column, so titles line up whether the mark is a
    // digit or "+".
    number->setFixedWidth(16);
    number->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    setSecondaryStyle(number);
    // Aligned to the top, so the mark stays beside the title when the text below makes the row
    // taller.
    layout->addWidget(number, 0, Qt::AlignTop);

    auto* stack = new QVBoxLayout;
    stack->setSpacing(2);
    auto* title = plainLabel(step.title);
    title->setObjectName(QStringLiteral("stepTitle"));
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto* text = plainLabel(step.text);
    text->setObjectName(QStringLiteral("stepText"));
    setSecondaryStyle(text);
    auto* place = plainLabel(step.place);
    place->setObjectName(QStringLiteral("stepPlace"));
    place->setFont(captionFont());
    setTertiaryStyle(place);
    stack->addWidget(title);
    stack->addWidget(text);
    stack->addWidget(place);
    // The stretch factor gives the texts all the width that the mark leaves.
    layout->addLayout(stack, 1);
    return row;
}

} // namespace

// The order of the addSection() calls is the order on the page. The openWindow function may be
// empty; the page is then still complete, but its button does nothing.
QuickStartView::QuickStartView(OpenWindow openWindow, QWidget* parent)
    : QWidget(parent), openWindow_(std::move(openWindow)) {
    setMinimumSize(480, 400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    form_ = new GroupedForm(this);
    form_->setObjectName(QStringLiteral("quickStartForm"));
    layout->addWidget(form_);

    FormSection* steps = form_->addSection(
        QString(),
        QStringLiteral("No camera to hand? The simulated camera shows a presenter walking a stage, so "
                       "every dial can be tried without hardware."));
    // The mark is the step's own id, so the step with id 1 is shown as "1".
    for (const Step& step : builtInSteps())
        steps->addRow(stepRow(QString::number(step.id), step));

    FormSection* optional = form_->addSection(QStringLiteral("Optional"));
    for (const Step& step : optionalSteps())
        optional->addRow(stepRow(QStringLiteral("+"), step));

    FormSection* help = form_->addSection();
    troubleshooterButton_ = new QPushButton(QStringLiteral("Camera not behaving? Fix a Problem…"));
    troubleshooterButton_->setObjectName(QStringLiteral("openTroubleshooter"));
    troubleshooterButton_->setFlat(true);
    troubleshooterButton_->setCursor(Qt::PointingHandCursor);
    // The flat button is made to look like a link; palette(link) takes the colour from the current
    // palette and not from a fixed value.
    troubleshooterButton_->setStyleSheet(QStringLiteral("text-align: left; color: palette(link);"));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(troubleshooterButton_);
    buttonRow->addStretch(1);
    help->addRow(buttonRow);
    connect(troubleshooterButton_, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so it is tested at the click. The text
        // passed is an identifier for the window and not a title to show.
        if (openWindow_)
            openWindow_(QStringLiteral("troubleshooter"));
    });

    FormSection* remote = form_->addSection(
        QStringLiteral("Remote control: what /set accepts"),
        QStringLiteral("Send any of these keys to /api/cameras/1/set, several in one request if you like: "
                       "/api/cameras/1/set?panMaxSpeed=4&holdBox=toggle. A number outside its range is "
                       "brought into it. A zone's own /set (/api/cameras/1/zones/Podium/set) takes dwell, "
                       "moveTime and preset."));
    // One row for each key, in the order of remoteDials(). The strings are copied into the labels,
    // so the temporary list may go away after the loop.
    for (const auto& [key, values] : remoteDials())
        remote->addRow(dialRow(key, values));
}

} // namespace velmora
