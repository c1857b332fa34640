#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// An update feed: an RSS 2.0 document whose items announce releases. Elements and attributes
// are matched by local name, whatever their namespace:
//   <item>
//     <title>, <version> (build), <shortVersionString> (shown version),
//     <releaseNotesLink> (https page), <description> (notes, HTML or text),
//     <enclosure url="https://…" length="bytes" edSignature="Base64 Ed25519 of the file"/>
//   </item>
// `version` and `shortVersionString` may also stand as attributes of the enclosure.
class Appcast
{
public:
    struct Item
    {
        QString title;
        QString version;
        QString shortVersion;
        QUrl releaseNotes;
        QString description;
        QUrl url;
        qint64 length = 0; // 0: not announced
        QString signature;

        // The version people see: the short version, else the build version.
        QString displayVersion() const { return shortVersion.isEmpty() ? version : shortVersion; }
    };

    // Every item with an enclosure address and a version. None when the text is not a
    // well-formed RSS document, or holds a DTD or an entity it does not define (no entity is
    // ever fetched or expanded).
    static std::optional<QList<Item>> parse(const QByteArray &xml);

    // Compares dotted versions part by part, numbers as numbers ("1.10" > "1.9", "1.0" ==
    // "1"); a part with a suffix comes before the bare number ("2.0b1" < "2.0").
    static int compareVersions(const QString &a, const QString &b);

    // Whether the item is newer than the running version and build (build may be unknown).
    static bool isNewer(const Item &item, const QString &runningVersion,
                        const std::optional<QString> &runningBuild);
};
