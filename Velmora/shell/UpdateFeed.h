#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <stdexcept>

namespace velmora {

// The newest release an update feed announces. The feed is RSS 2.0 with one <item> per release;
// each item names its version in a namespaced <…:version> element or in a namespaced "version"
// attribute of its <enclosure>, and may add a shorter version for people (<…:shortVersionString>)
// and a page about the release (<link>, <…:releaseNotesLink> or the enclosure's url).
struct UpdateRelease {
    QString version;        // compared with the running program's version
    QString displayVersion; // shown to the user; the version when the feed gives no shorter one
    QUrl link;              // an http(s) page about the release; empty when the feed gives none
};

// A feed that is not RSS, or lists no release with a version.
class UpdateFeedError : public std::runtime_error {
public:
    explicit UpdateFeedError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// The release of the highest version in the feed. Throws UpdateFeedError.
UpdateRelease newestRelease(const QByteArray& feed);

// Orders two version texts the way release numbers are read: runs of digits compare as numbers,
// runs of letters as text, other characters only separate; a number is newer than text in the same
// place; when one version goes on after the other, it is newer when it goes on with a number
// (1.0.1 after 1.0) and older when it goes on with text (1.0b1 before 1.0). Returns <0, 0 or >0.
int compareVersions(const QString& a, const QString& b);

} // namespace velmora
