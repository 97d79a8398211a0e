#include "shell/ShellEnvironment.h"
#include "shell/ShellModel.h"

#include "inspector/InspectorTab.h"
#include "inspector/ZoneEditor.h"
#include "model/CameraModel.h"
#include "shell/MainWindow.h"
#include "shell/VelmoraApp.h"
#include "shell/WindowRegistry.h"
#include "support/FindChild.h"
#include "views/StatusBar.h"
#include "viewstate/Preferences.h"
#include "widgets/ElidedLabel.h"
#include "widgets/Switch.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QDebug>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Qt's own inner margin of a line edit's text, on each side.
constexpr int lineEditTextMargin = 2;

QString describe(const QWidget* widget) {
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QStringLiteral(" ") + widget->objectName();
    if (!widget->accessibleName().isEmpty())
        name += QStringLiteral(" \"") + widget->accessibleName() + QStringLiteral("\"");
    return name;
}

// The width a label's text needs on one line, or none for a label that shows no text.
std::optional<int> textWidth(const QLabel* label) {
    const QString text = label->text();
    if (text.isEmpty() || !label->pixmap().isNull())
        return std::nullopt;
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        document.setDocumentMargin(0);
        document.setHtml(text);
        return qCeil(document.idealWidth());
    }
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    return widest;
}

// Whether a widget sits inside a scrolling area, and so may lie outside the window vertically.
const QAbstractScrollArea* scrollingAncestor(const QWidget* widget, const QWidget* window) {
    for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget()) {
        auto* area = qobject_cast<const QAbstractScrollArea*>(up->parentWidget());
        if (area && area->viewport() == up)
            return area;
    }
    return nullptr;
}

// Everything a user would find clipped in a window as it is laid out now: controls running past
// the window's edge (or, inside a scrolling area, past its sides, since nothing scrolls
// sideways), labels whose text is wider than the label, buttons narrower than their text, fields
// narrower than their value. The main window's status text alone may be shortened with an
// ellipsis.
QStringList clippedControls(QWidget* window) {
    QStringList problems;
    const QRect windowRect = window->rect();
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || widget->isWindow() || widget->size().isEmpty())
            continue;
        const QRect placed(widget->mapTo(window, QPoint(0, 0)), widget->size());
        if (const QAbstractScrollArea* area = scrollingAncestor(widget, window)) {
            const QWidget* viewport = area->viewport();
            const QRect view(viewport->mapTo(window, QPoint(0, 0)), viewport->size());
            if (widget != viewport && (placed.left() < view.left() - 1 || placed.right() > view.right() + 1))
                problems << describe(widget) +
                                QStringLiteral(" runs past the sides of its scrolling area (%1 in %2)")
                                    .arg(QDebug::toString(placed), QDebug::toString(view));
        } else if (!windowRect.contains(placed)) {
            problems << describe(widget) + QStringLiteral(" runs past the window's edge");
        }

        if (auto* elided = qobject_cast<ElidedLabel*>(widget)) {
            if (qobject_cast<StatusBar*>(elided->parentWidget()))
                continue;
            const int needed = elided->fontMetrics().horizontalAdvance(elided->fullText());
            if (needed > elided->contentsRect().width())
                problems << describe(widget) + QStringLiteral(" shortens \"%1\"").arg(elided->fullText());
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->wordWrap()) {
                const int needed = label->heightForWidth(label->width());
                if (needed > label->height())
                    problems << describe(widget) +
                                    QStringLiteral(" cuts off the last lines of \"%1\"").arg(label->text());
                continue;
            }
            const std::optional<int> needed = textWidth(label);
            const int room =
                label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
            if (needed && *needed > room)
                problems << describe(widget) + QStringLiteral(" clips \"%1\" (%2 of %3 px)")
                                                   .arg(label->text())
                                                   .arg(room)
                                                   .arg(*needed);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            auto* toggle = qobject_cast<Switch*>(button);
            if (toggle && !toggle->isLabelVisible())
                continue;
            if (button->width() < button->minimumSizeHint().width())
                problems << describe(widget) + QStringLiteral(" clips \"%1\" (%2 of %3 px)")
                                                   .arg(button->text())
                                                   .arg(button->width())
                                                   .arg(button->minimumSizeHint().width());
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            const int frame = field->hasFrame()
                                  ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field)
                                  : 0;
            const QMargins margins = field->textMargins();
            const int room =
                field->width() - 2 * frame - 2 * lineEditTextMargin - margins.left() - margins.right();
            const int needed = field->fontMetrics().horizontalAdvance(field->text());
            if (needed > room)
                problems << describe(widget) + QStringLiteral(" shows only part of \"%1\" (%2 of %3 px)")
                                                   .arg(field->text())
                                                   .arg(room)
                                                   .arg(needed);
        }
    }
    return problems;
}

void saveScreenshot(QWidget* window, const QString& name) {
    const QString folder = QStringLiteral(VELMORA_BINARY_DIR "/artifacts");
    QDir().mkpath(folder);
    EXPECT_TRUE(window->grab().save(folder + QStringLiteral("/") + name + QStringLiteral(".png")));
}

// The real main window of the application with the demo camera, as a new user meets it: every
// control shows its whole label and value at the window's minimum size and at the size it first
// opens with (here, and on a 1366x768 laptop screen and a 2560x1440 one), on every inspector tab, with the
// presets list open and a zone's editor open. The screenshots of each state are left in build/artifacts/ for
// review.
class MainWindowLayoutTest : public ::testing::Test {
protected:
    MainWindowLayoutTest() {
        Preferences& prefs = Preferences::shared();
        prefs.setShowInspector(true);
        prefs.setPresetListHeight(-1);
        prefs.setCameraPresetsExpanded(false);
        prefs.setInspectorTab(rawValue(InspectorTab::motion));
        VelmoraAppOptions options;
        options.model = folder.options();
        options.terminate = [] {};
        options.version = QStringLiteral("1.0");
        options.updateDriver = [](const UpdateCheckResult&, bool) {};
        options.alert = [](QWidget*, const QString&) {};
        app = std::make_unique<VelmoraApp>(std::move(options));
    }
    ~MainWindowLayoutTest() override {
        test::shutDown(app->model(), app->remoteControl());
        app.reset();
        Preferences::shared().setCameraPresetsExpanded(false);
        Preferences::shared().setInspectorTab(rawValue(InspectorTab::motion));
    }

    test::ShellFolder folder; // no cameras: the application starts with its demo camera
    std::unique_ptr<VelmoraApp> app;
};

TEST_F(MainWindowLayoutTest, EveryControlShowsItsWholeTextAtTheMinimumAndFirstSizes) {
    QWidget* window = app->windows().open(QStringLiteral("main"));
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(app->model().cameras().size(), 1u);
    const std::shared_ptr<CameraModel> camera = app->model().cameras().front();
    // Connected, with a pose and a frame rate: the status text and the readout at their longest.
    ASSERT_TRUE(test::waitUntil([&] {
        return camera->connection() == ConnectionStatus::connected && camera->snapshot().ptz &&
               camera->snapshot().framesPerSecond > 0;
    }));
    // A zone, so that the zones tab has an editor to open.
    CameraConfig config = camera->config();
    config.zones.push_back(Zone(UUID::random(), "Lectern", true, -45.5, -30.25, -12.5, 3.75, 2, 1, 4, false));
    camera->setConfig(std::move(config));
    test::processEvents();

    const QSize first = window->size();
    const QSize minimum = window->minimumSize();
    EXPECT_GE(minimum.width(), 980);
    EXPECT_GE(minimum.height(), 620);
    // Opened on this test's screen, and as it would open on a common laptop screen and on a large one.
    const QRect laptopScreen(0, 0, 1366, 768);
    const QRect largeScreen(0, 0, 2560, 1440);
    EXPECT_EQ(first,
              MainWindow::firstSize(window->sizeHint(), minimum, window->screen()->availableGeometry()));
    const QSize laptop = MainWindow::firstSize(window->sizeHint(), minimum, laptopScreen);
    const QSize large = MainWindow::firstSize(window->sizeHint(), minimum, largeScreen);

    const std::pair<const char*, QSize> sizes[] = {
        {"first", first}, {"minimum", minimum}, {"laptop", laptop}, {"large", large}};
    for (const auto& [sizeName, size] : sizes) {
        window->resize(size);
        for (InspectorTab tab : allInspectorTabs) {
            for (bool expanded : {false, true}) {
                Preferences::shared().setInspectorTab(rawValue(tab));
                Preferences::shared().setCameraPresetsExpanded(expanded);
                test::processEvents();
                for (ZoneEditor* editor : window->findChildren<ZoneEditor*>())
                    editor->setExpanded(true);
                test::processEvents();
                test::processEvents();
                const QString state = QStringLiteral("%1 %2x%3, %4 tab, presets %5")
                                          .arg(QString::fromLatin1(sizeName))
                                          .arg(window->width())
                                          .arg(window->height())
                                          .arg(rawValue(tab))
                                          .arg(expanded ? QStringLiteral("open") : QStringLiteral("closed"));
                SCOPED_TRACE(state.toStdString());
                // No tab and no open zone editor widens the window: they fit it as it is.
                window->resize(size);
                test::processEvents();
                EXPECT_EQ(window->minimumSize(), minimum);
                EXPECT_EQ(window->size(), size);
                // The status has room for every state whole; only a status with details in it is
                // shortened.
                if (auto* bar = window->findChild<StatusBar*>()) {
                    const auto* status = test::namedChild<ElidedLabel>(bar, QStringLiteral("status"));
                    for (const QString& text : StatusBar::stateTexts())
                        EXPECT_LE(status->fontMetrics().horizontalAdvance(text),
                                  status->contentsRect().width())
                            << text.toStdString();
                }
                const QStringList problems = clippedControls(window);
                EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
                saveScreenshot(window,
                               QStringLiteral("main-window-%1-%2-presets-%3")
                                   .arg(QString::fromLatin1(sizeName), rawValue(tab),
                                        expanded ? QStringLiteral("open") : QStringLiteral("closed")));
            }
        }
    }
    // Even after the widest tab widened it, the window with its frame fits a common laptop screen.
    const QSize laptopRoom = laptopScreen.marginsRemoved(MainWindow::frameAllowance).size();
    EXPECT_LE(window->minimumSize().width(), laptopRoom.width());
    EXPECT_LE(window->minimumSize().height(), laptopRoom.height());
    EXPECT_LE(laptop.width(), laptopRoom.width());
    EXPECT_LE(laptop.height(), laptopRoom.height());
}

TEST(MainWindowFirstSize, ThePreferredSizeWithinTheScreensRoomButNeverUnderTheLeast) {
    const QSize preferred(1340, 880);
    const QSize least(1170, 640);
    struct Case {
        const char* screen;
        QRect available;
        QSize expected;
    };
    const QMargins frame = MainWindow::frameAllowance;
    const int frameWidth = frame.left() + frame.right(), frameHeight = frame.top() + frame.bottom();
    const Case cases[] = {
        {"large", QRect(0, 0, 2560, 1440), preferred},
        {"laptop", QRect(0, 0, 1366, 768), QSize(1340, 768 - frameHeight)},
        {"laptop under a panel", QRect(0, 32, 1366, 736), QSize(1340, 736 - frameHeight)},
        {"narrow", QRect(0, 0, 1280, 1024), QSize(1280 - frameWidth, 880)},
        {"too small for the least size", QRect(0, 0, 800, 600), least},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainWindow::firstSize(preferred, least, c.available), c.expected) << c.screen;
}

} // namespace
} // namespace velmora
