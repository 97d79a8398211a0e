/*
 * Reads an RSS update feed, picks the item with the highest version and returns it with a web link
 * for the user. newestRelease first collects the raw texts of every item, then chooses among them
 * with compareVersions and lets webLink filter the addresses. compareVersions splits both versions
 * into runs of digits and letters and compares them pair by pair. A feed that can't be used ends
 * in an UpdateFeedError, never in an empty release.
 */
#include "shell/UpdateFeed.h"

#include <QXmlStreamReader>

#include <optional>
#include <vector>

namespace velmora {

UpdateFeedError::UpdateFeedError(const QString& message) : std::runtime_error(message.toStdString()) {}

namespace {

// Only pages on the web are offered to the user: a feed must not make the program open local files
// or other handlers.
QUrl webLink(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ? url : QUrl();
}

// The raw texts of one feed item; an empty string means that the feed did not give the value.
struct Item {
    QString version;
    QString shortVersion;
    QString link;
    QString notesLink;
    QString enclosureURL;
};

} // namespace

// Reads the feed in one forward pass. The first element must be a plain rss; after that, item
// holds a value just while the reader is inside an item element, so a channel's own link or other
// elements are passed over.
UpdateRelease newestRelease(const QByteArray& feed) {
    QXmlStreamReader xml(feed);
    std::vector<Item> items;
    std::optional<Item> item;
    bool sawRSS = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // A view into the reader's data that holds only until the reader moves on. Each branch
            // below therefore finishes comparing it before calling readElementText.
            const QStringView name = xml.name();
            const bool namespaced = !xml.namespaceUri().isEmpty();
            if (!sawRSS) {
                if (name != QLatin1String("rss") || namespaced)
                    throw UpdateFeedError(QStringLiteral("The update feed is not an RSS feed."));
                sawRSS = true;
            } else if (name == QLatin1String("item") && !namespaced) {
                item = Item{};
            } else if (item) {
                // The namespace test keeps a prefixed link, such as one from Atom, from replacing
                // the item's own. For the version elements below any namespace will do, whatever
                // its prefix.
                if (name == QLatin1String("link") && !namespaced) {
                    item->link = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
                } else if (namespaced && name == QLatin1String("version")) {
                    item->version = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
                } else if (namespaced && name == QLatin1String("shortVersionString")) {
                    item->shortVersion = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
                } else if (namespaced && name == QLatin1String("releaseNotesLink")) {
                    item->notesLink = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
                } else if (name == QLatin1String("enclosure") && !namespaced) {
                    // Version attributes on the enclosure only fill gaps, so the child elements
                    // win in either order: an attribute "41" is overwritten by a later element
                    // "42", and is ignored if "42" came first.
                    for (const auto& attribute : xml.attributes()) {
                        if (attribute.namespaceUri().isEmpty()) {
                            if (attribute.name() == QLatin1String("url"))
                                item->enclosureURL = attribute.value().trimmed().toString();
                        } else if (attribute.name() == QLatin1String("version") && item->version.isEmpty()) {
                            item->version = attribute.value().trimmed().toString();
                        } else if (attribute.name() == QLatin1String("shortVersionString") &&
                                   item->shortVersion.isEmpty()) {
                            item->shortVersion = attribute.value().trimmed().toString();
                        }
                    }
                }
            }
        } else if (token == QXmlStreamReader::EndElement && item && xml.name() == QLatin1String("item") &&
                   xml.namespaceUri().isEmpty()) {
            items.push_back(std::move(*item));
            // Moving from the optional does not empty it, so reset is what marks the item as
            // closed.
            item.reset();
        }
    }
    // The loop also ends at a syntax error. Checking here rejects a cut-off feed even if complete
    // items were read before the break.
    if (xml.hasError())
        throw UpdateFeedError(QStringLiteral("The update feed could not be read: %1").arg(xml.errorString()));
    if (!sawRSS)
        throw UpdateFeedError(QStringLiteral("The update feed is not an RSS feed."));

    // Points into items, which must not change from here on. Items without a version are skipped,
    // and because only a strictly higher version replaces the choice, the first of several equal
    // ones stays.
    const Item* newest = nullptr;
    for (const auto& candidate : items) {
        if (candidate.version.isEmpty())
            continue;
        if (!newest || compareVersions(candidate.version, newest->version) > 0)
            newest = &candidate;
    }
    if (!newest)
        throw UpdateFeedError(QStringLiteral("The update feed lists no version."));

    UpdateRelease release;
    release.version = newest->version;
    release.displayVersion = newest->shortVersion.isEmpty() ? newest->version : newest->shortVersion;
    // The order of preference is the item's page, then the notes, then the download. If none is a
    // web address the link stays empty and the release is still returned.
    for (const QString* candidate : {&newest->link, &newest->notesLink, &newest->enclosureURL}) {
        release.link = webLink(*candidate);
        if (!release.link.isEmpty())
            break;
    }
    return release;
}

namespace {

// One run of digits or letters from a version, as compareVersions needs it.
struct VersionPart {
    bool number;
    QString text; // digits without leading zeros, or letters
};

// QChar::isDigit would accept digits of other scripts, whose order and zeros the text comparison
// below could not handle. Here those act as separators.
bool isASCIIDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// "1.02b3" gives 1, 2, b, 3: a change between digits and letters starts a new part even without a
// separator. Other characters only separate, so "1.0-2" and "1.0.2" give the same parts.
std::vector<VersionPart> versionParts(const QString& version) {
    std::vector<VersionPart> parts;
    qsizetype i = 0;
    while (i < version.size()) {
        const QChar c = version.at(i);
        if (isASCIIDigit(c) || c.isLetter()) {
            const bool digits = isASCIIDigit(c);
            qsizetype end = i;
            while (end < version.size() &&
                   (digits ? isASCIIDigit(version.at(end)) : version.at(end).isLetter()))
                ++end;
            QString text = version.mid(i, end - i);
            if (digits) {
                qsizetype zeros = 0;
                // Stops one short of the end, so that "00" becomes "0" and not an empty text.
                while (zeros + 1 < text.size() && text.at(zeros) == QLatin1Char('0'))
                    ++zeros;
                text.remove(0, zeros);
            }
            parts.push_back({digits, std::move(text)});
            i = end;
        } else {
            ++i;
        }
    }
    return parts;
}

} // namespace

// Returns 1, 0 or -1 for a above, equal to or below b. The first differing pair decides: "1.10" is
// above "1.9" because "10" has more digits, and "1.0.1" is above "1.0b1" because a number ranks
// over letters.
int compareVersions(const QString& a, const QString& b) {
    const auto left = versionParts(a);
    const auto right = versionParts(b);
    const std::size_t common = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto& l = left[i];
        const auto& r = right[i];
        if (l.number != r.number)
            return l.number ? 1 : -1;
        if (l.number) {
            // Digit strings without leading zeros: the longer is the larger, whatever their size.
            if (l.text.size() != r.text.size())
                return l.text.size() < r.text.size() ? -1 : 1;
        }
        // For digit strings of equal length, text order is also numeric order. Letters are
        // compared with regard to case, so "B" comes before "b".
        const int order = l.text.compare(r.text);
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    if (left.size() == right.size())
        return 0;
    // All shared parts are equal, so the first extra part decides. A number raises the version,
    // making "1.0.0" higher than "1.0"; letters lower it, making "1.0b1" a forerunner of "1.0".
    if (left.size() > right.size())
        return left[common].number ? 1 : -1;
    return right[common].number ? -1 : 1;
}

} // namespace velmora
