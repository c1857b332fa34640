#include "app/Appcast.h"

#include <QXmlStreamReader>

namespace {

// Deeper input is not a feed; reading it must not nest without end either.
constexpr int kMaxDepth = 64;

QString attribute(const QXmlStreamAttributes &attributes, QStringView localName)
{
    for (const QXmlStreamAttribute &a : attributes) {
        if (a.name() == localName)
            return a.value().toString().trimmed();
    }
    return {};
}

struct Part
{
    qint64 number = 0;
    QString suffix;
};

Part splitPart(QStringView text)
{
    qsizetype digits = 0;
    while (digits < text.size() && text.at(digits).isDigit())
        ++digits;
    Part part;
    // Absurdly long numbers saturate rather than wrap.
    part.number = digits == 0 ? 0 : text.left(std::min<qsizetype>(digits, 18)).toLongLong();
    part.suffix = text.mid(digits).toString();
    return part;
}

// Reads to the end of the current element, `depth` deep, without recursion; its text and the
// text of its children, markup dropped, go to `text` when given. False, with the reader's
// error raised, when an element inside lies deeper than the limit.
bool readToEnd(QXmlStreamReader &reader, int depth, QString *text)
{
    int inside = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (depth + ++inside > kMaxDepth) {
                reader.raiseError(QStringLiteral("nested too deep"));
                return false;
            }
            break;
        case QXmlStreamReader::EndElement:
            if (inside-- == 0)
                return true;
            break;
        case QXmlStreamReader::Characters:
            if (text)
                *text += reader.text();
            break;
        case QXmlStreamReader::EntityReference:
            reader.raiseError(QStringLiteral("entity"));
            return false;
        default:
            break;
        }
    }
    return false;
}

// Reads the item whose start was just read, `depth` deep.
bool readItem(QXmlStreamReader &reader, int depth, Appcast::Item &item)
{
    QString enclosureVersion;
    QString enclosureShortVersion;
    while (reader.readNextStartElement()) {
        const QStringView name = reader.name();
        if (name == u"enclosure") {
            const QXmlStreamAttributes a = reader.attributes();
            item.url = QUrl(attribute(a, u"url"), QUrl::StrictMode);
            bool ok = false;
            const qint64 length = attribute(a, u"length").toLongLong(&ok);
            item.length = ok && length > 0 ? length : 0;
            item.signature = attribute(a, u"edSignature");
            enclosureVersion = attribute(a, u"version");
            enclosureShortVersion = attribute(a, u"shortVersionString");
            readToEnd(reader, depth + 1, nullptr);
        } else if (name == u"version") {
            item.version = reader.readElementText().trimmed();
        } else if (name == u"shortVersionString") {
            item.shortVersion = reader.readElementText().trimmed();
        } else if (name == u"releaseNotesLink") {
            item.releaseNotes = QUrl(reader.readElementText().trimmed(), QUrl::StrictMode);
        } else if (name == u"description") {
            QString text;
            readToEnd(reader, depth + 1, &text);
            item.description = text.trimmed();
        } else if (name == u"title") {
            item.title = reader.readElementText().trimmed();
        } else {
            readToEnd(reader, depth + 1, nullptr);
        }
    }
    if (item.version.isEmpty())
        item.version = enclosureVersion;
    if (item.shortVersion.isEmpty())
        item.shortVersion = enclosureShortVersion;
    return !reader.hasError() && item.url.isValid() && !item.url.isEmpty() &&
           !item.displayVersion().isEmpty();
}

} // namespace

std::optional<QList<Appcast::Item>> Appcast::parse(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    // Anything that declares or references entities is refused before it is expanded.
    reader.setEntityExpansionLimit(0);
    QList<Item> items;
    bool sawRss = false;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return std::nullopt;
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxDepth)
                return std::nullopt;
            if (depth == 1) {
                if (reader.name() != u"rss")
                    return std::nullopt;
                sawRss = true;
            } else if (depth == 3 && reader.name() == u"item") {
                Item item;
                if (readItem(reader, depth, item))
                    items.append(item);
                --depth; // readItem consumed the item's end
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    if (reader.hasError() || !sawRss)
        return std::nullopt;
    return items;
}

int Appcast::compareVersions(const QString &a, const QString &b)
{
    const QList<QStringView> left = QStringView(a).trimmed().split(u'.');
    const QList<QStringView> right = QStringView(b).trimmed().split(u'.');
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        const Part l = i < left.size() ? splitPart(left.at(i)) : Part{};
        const Part r = i < right.size() ? splitPart(right.at(i)) : Part{};
        if (l.number != r.number)
            return l.number < r.number ? -1 : 1;
        if (l.suffix != r.suffix) {
            if (l.suffix.isEmpty())
                return 1; // a release comes after its pre-releases
            if (r.suffix.isEmpty())
                return -1;
            return l.suffix < r.suffix ? -1 : 1;
        }
    }
    return 0;
}

bool Appcast::isNewer(const Item &item, const QString &runningVersion,
                      const std::optional<QString> &runningBuild)
{
    const int byVersion = compareVersions(item.displayVersion(), runningVersion);
    if (byVersion != 0)
        return byVersion > 0;
    // Same version shown: only a higher build of it is newer, when both builds are known.
    if (item.shortVersion.isEmpty() || item.version.isEmpty() || !runningBuild)
        return false;
    return compareVersions(item.version, *runningBuild) > 0;
}
