/*
 * Installs the finished build into a temporary folder with the real cmake and checks the files
 * that arrive there. It needs cmake and desktop-file-validate on the search path, and
 * VELMORA_BINARY_DIR set at compile time to the build folder. Both tools run through one helper
 * that returns their output, so a failed check can print it.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Returns standard output and errors as one text, in the order they came. A tool that runs longer
// than two minutes is killed and, like one that crashes, gives the exit code -1.
QString runTool(const QString& program, const QStringList& arguments, int* exitCode) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        // Waits for the killed process to end, so that its exit status is settled before it is
        // read.
        process.waitForFinished();
    }
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll());
}

// The build installs like a desktop program into any prefix: the binary, an application-menu
// entry that the desktop's own checker accepts and that starts the installed binary by its full
// path, and the application icon in the hicolor theme.
TEST(DesktopInstallTest, InstallsTheBinaryAMenuEntryAndTheIcon) {
    const QString cmake = QStandardPaths::findExecutable(QStringLiteral("cmake"));
    ASSERT_FALSE(cmake.isEmpty()) << "cmake is missing";
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validate.isEmpty()) << "desktop-file-validate is missing (scripts/setup installs it)";

    // Deletes the folder and the installation in it when the test ends.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // A prefix with a space, as a home folder may have.
    const QString prefix = root.filePath(QStringLiteral("my home/.local"));
    int exitCode = 0;
    const QString log = runTool(
        cmake,
        {QStringLiteral("--install"), QStringLiteral(VELMORA_BINARY_DIR), QStringLiteral("--prefix"), prefix},
        &exitCode);
    ASSERT_EQ(exitCode, 0) << log.toStdString();

    const QDir installed(prefix);
    const QString binary = installed.filePath(QStringLiteral("bin/velmora"));
    EXPECT_TRUE(QFileInfo(binary).isExecutable()) << binary.toStdString();

    const QString entry = installed.filePath(QStringLiteral("share/applications/velmora.desktop"));
    ASSERT_TRUE(QFileInfo::exists(entry)) << log.toStdString();
    const QString verdict = runTool(validate, {entry}, &exitCode);
    EXPECT_EQ(exitCode, 0) << verdict.toStdString();
    // The checker can exit with 0 and still print warnings or hints, so its output has to be empty
    // as well.
    EXPECT_TRUE(verdict.trimmed().isEmpty()) << verdict.toStdString();
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The whole line has to match. The quotation marks are needed because the path contains "my
    // home"; without them the command would end at the space.
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=\"%1\"").arg(binary)))
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Icon=velmora")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Name=Velmora")));

    const QString icon = installed.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/velmora.svg"));
    QSvgRenderer renderer(icon);
    EXPECT_TRUE(renderer.isValid()) << icon.toStdString();
    // Scalable icons are drawn into square places, so the drawing itself has to be square.
    EXPECT_EQ(renderer.defaultSize().width(), renderer.defaultSize().height());
}

} // namespace
} // namespace velmora
