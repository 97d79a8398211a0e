#pragma once

#include "shell/UpdateFeed.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace velmora {

// What one update check found, with the sentence that tells the user.
struct UpdateCheckResult {
    enum class Outcome { updateAvailable, upToDate, noFeed, failed };
    Outcome outcome = Outcome::failed;
    QString message;
    UpdateRelease release; // the feed's newest release, for updateAvailable and upToDate
};

// The updater: it reads the update feed named by the setting "updateFeedURL" (QSettings of the
// application) and compares the newest release with the running program's version. It installs
// nothing; it only tells the user. One check runs at launch when the last one is a day old or more,
// and one whenever the user asks for it.
class UpdateController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* feedURLKey = "updateFeedURL";
    static constexpr const char* lastCheckKey = "lastUpdateCheck"; // UTC date and time, ISO 8601
    static constexpr qint64 checkIntervalSeconds = 24 * 60 * 60;
    static constexpr qint64 maximumFeedBytes = 2 * 1024 * 1024;
    static constexpr int transferTimeoutMilliseconds = 30'000;

    // Shows a result. `userInitiated` is false for the launch check, whose user driver should speak
    // up only when an update exists.
    using UserDriver = std::function<void(const UpdateCheckResult& result, bool userInitiated)>;

    // With `startingUpdater` the launch check is started from the event loop, right after the
    // caller returns to it. `currentVersion` empty: the application's version.
    UpdateController(bool startingUpdater, UserDriver userDriver, QString currentVersion = QString(),
                     QObject* parent = nullptr);
    ~UpdateController() override;

    // A check the user asked for: its result is always shown, also when no feed is set up. While a
    // check is running, the running one's result is shown instead of starting another.
    void checkForUpdates();

    bool isChecking() const { return !reply_.isNull(); }
    const QString& currentVersion() const { return currentVersion_; }

Q_SIGNALS:
    // After the user driver was told.
    void checkFinished(const velmora::UpdateCheckResult& result, bool userInitiated);

private:
    void checkAtLaunch();
    void startCheck(const QString& feedURL);
    void finishCheck();
    void report(const UpdateCheckResult& result, bool userInitiated);
    QNetworkAccessManager* network();

    UserDriver userDriver_;
    QString currentVersion_;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QByteArray body_;
    bool tooLarge_ = false;
    bool redirectRefused_ = false;
    bool userWaiting_ = false;
};

} // namespace velmora
