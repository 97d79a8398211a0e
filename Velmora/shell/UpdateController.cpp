/*
 * Runs at most one update check at a time, started at launch or by the user. Both ways lead
 * through startCheck, which downloads the feed within limits on size, idle time and redirects, and
 * then finishCheck, which turns the outcome into a single result for report. A non-null reply_
 * means that a check is running. userWaiting_ records whether the user asked for a result, and is
 * taken and cleared when the check ends. Parsing and version comparison are left to newestRelease
 * and compareVersions.
 */
#include "shell/UpdateController.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTimer>

namespace velmora {

namespace {

bool isWebURL(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

UpdateCheckResult failure(const QString& reason) {
    return {UpdateCheckResult::Outcome::failed,
            QStringLiteral("Velmora could not check for updates. %1").arg(reason),
            {}};
}

} // namespace

UpdateController::UpdateController(bool startingUpdater, UserDriver userDriver, QString currentVersion,
                                   QObject* parent)
    : QObject(parent), userDriver_(std::move(userDriver)),
      currentVersion_(currentVersion.isEmpty() ? QCoreApplication::applicationVersion() : currentVersion) {
    // The zero timer fires only once the event loop runs, so the caller can finish its own setup
    // first. With this object as context, the call is dropped if the controller is destroyed
    // before that.
    if (startingUpdater)
        QTimer::singleShot(0, this, &UpdateController::checkAtLaunch);
}

UpdateController::~UpdateController() {
    if (reply_)
        reply_->abort();
}

// Created at the first request and then reused; the controller owns it as its parent.
QNetworkAccessManager* UpdateController::network() {
    if (!network_)
        network_ = new QNetworkAccessManager(this);
    return network_;
}

// Stays silent when no feed is set. It leaves userWaiting_ false, so the result counts as not
// asked for unless the user calls checkForUpdates while the check is running.
void UpdateController::checkAtLaunch() {
    if (isChecking())
        return;
    QSettings settings;
    const QString feedURL = settings.value(QString::fromLatin1(feedURLKey)).toString().trimmed();
    if (feedURL.isEmpty())
        return;
    // A missing or unreadable date is invalid and lets the check run. After 23 hours, 82,800
    // seconds are less than 86,400 and the check is skipped; at exactly 24 hours it runs.
    const QDateTime last =
        QDateTime::fromString(settings.value(QString::fromLatin1(lastCheckKey)).toString(), Qt::ISODate);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A last check in the future (the clock was set back) does not hold the next one off.
    if (last.isValid() && last <= now && last.secsTo(now) < checkIntervalSeconds)
        return;
    startCheck(feedURL);
}

void UpdateController::checkForUpdates() {
    if (isChecking()) {
        // Turns a running launch check into one the user asked for, since the flag is read only
        // when the check ends.
        userWaiting_ = true;
        return;
    }
    const QString feedURL = QSettings().value(QString::fromLatin1(feedURLKey)).toString().trimmed();
    if (feedURL.isEmpty()) {
        report({UpdateCheckResult::Outcome::noFeed,
                QStringLiteral("No update feed is set up, so Velmora cannot check for updates."),
                {}},
               true);
        return;
    }
    userWaiting_ = true;
    startCheck(feedURL);
}

void UpdateController::startCheck(const QString& feedURL) {
    // Stamped before the address is examined and the request sent, so a failed check also counts
    // and the next launch does not repeat it at once. A user's check moves the time too.
    QSettings().setValue(QString::fromLatin1(lastCheckKey),
                         QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    const QUrl url(feedURL, QUrl::StrictMode);
    if (!isWebURL(url)) {
        // No request is made on this path, so finishCheck will not run and the flag has to be
        // cleared here; otherwise the next launch check would pass for a user's.
        const bool user = std::exchange(userWaiting_, false);
        report(failure(QStringLiteral("The update feed address must be an http:// or https:// address.")),
               user);
        return;
    }

    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMilliseconds);
    // With this policy Qt waits at each redirect until redirectAllowed is emitted, which gives the
    // handler below its say.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Velmora/%1").arg(currentVersion_));
    // Clears what an earlier check left behind; finishCheck relies on these three describing the
    // current reply alone.
    body_.clear();
    tooLarge_ = false;
    redirectRefused_ = false;
    QNetworkReply* reply = network()->get(request);
    reply_ = reply;

    // Redirects stay on the web, and never from https down to http.
    connect(reply, &QNetworkReply::redirected, this, [this, reply, url](const QUrl& target) {
        // For a chain of redirects the comparison is with the latest address, and the original one
        // serves only as a fallback. Going from http to https is allowed.
        const QUrl previous = reply->url().isValid() ? reply->url() : url;
        const bool downgrade = previous.scheme().toLower() == QLatin1String("https") &&
                               target.scheme().toLower() != QLatin1String("https");
        if (isWebURL(target) && !downgrade) {
            Q_EMIT reply->redirectAllowed();
        } else {
            // Set before abort, because abort also emits finished, and finishCheck needs the flag
            // to give the right reason.
            redirectRefused_ = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply != reply_ || tooLarge_)
            return;
        body_ += reply->readAll();
        // Exactly 2,097,152 bytes still pass; one more stops the download. As above, the flag
        // comes before abort.
        if (body_.size() > maximumFeedBytes) {
            tooLarge_ = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, &UpdateController::finishCheck);
}

// Sorts out the outcome from the most specific cause to the most general, since one event can show
// up in several ways: an oversized feed, for instance, also leaves a cancelled reply.
void UpdateController::finishCheck() {
    QNetworkReply* reply = reply_;
    if (!reply)
        return;
    // Cleared before anything is reported, so isChecking is already false when the user driver
    // runs. The reply is deleted later because this slot is called from its own signal and still
    // reads from it below.
    reply_.clear();
    reply->deleteLater();
    if (!tooLarge_)
        body_ += reply->readAll();
    const bool user = std::exchange(userWaiting_, false);

    // Invalid when no HTTP answer arrived; code is then 0 and the network error further down
    // decides.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (tooLarge_) {
        report(failure(QStringLiteral("The update feed is larger than %1 MB.").arg(maximumFeedBytes >> 20)),
               user);
        return;
    }
    const int code = status.isValid() ? status.toInt() : 0;
    // A redirect that was not followed (to another kind of address) ends the check with its status.
    if (redirectRefused_ || (code >= 300 && code <= 399)) {
        report(failure(QStringLiteral("The update feed sent it on to an address it may not follow.")), user);
        return;
    }
    // Tested before the reply's error, because Qt also reports a status such as 404 as an error,
    // and the number makes a clearer message.
    if (status.isValid() && (code < 200 || code > 299)) {
        report(failure(QStringLiteral("The update feed answered with HTTP status %1.").arg(code)), user);
        return;
    }
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        // Nothing else cancels a check than the transfer timeout.
        report(failure(QStringLiteral("The update feed did not answer in time.")), user);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        QString reason = reply->errorString();
        if (!reason.endsWith(QLatin1Char('.')))
            reason += QLatin1Char('.');
        report(failure(reason), user);
        return;
    }

    UpdateRelease release;
    try {
        release = newestRelease(body_);
    } catch (const UpdateFeedError& error) {
        report(failure(error.message()), user);
        return;
    }
    body_.clear();
    // The comparison uses version, while the message shows displayVersion. A feed older than the
    // running program also counts as up to date: 2.0 against 2.1 gives -1.
    if (compareVersions(release.version, currentVersion_) > 0) {
        report({UpdateCheckResult::Outcome::updateAvailable,
                QStringLiteral("Velmora %1 is available. You have %2.")
                    .arg(release.displayVersion, currentVersion_),
                release},
               user);
    } else {
        report({UpdateCheckResult::Outcome::upToDate,
                QStringLiteral("You’re up to date: Velmora %1 is the newest version.").arg(currentVersion_),
                release},
               user);
    }
}

// The common exit of every check, including one that ends for lack of a feed. An empty driver is
// allowed; the signal is emitted either way.
void UpdateController::report(const UpdateCheckResult& result, bool userInitiated) {
    if (userDriver_)
        userDriver_(result, userInitiated);
    Q_EMIT checkFinished(result, userInitiated);
}

} // namespace velmora
