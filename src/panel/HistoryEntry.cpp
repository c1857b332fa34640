/*
 * Turns one history entry into a JSON object and back. toJson() writes the required members and
 * then the optional ones that are set. fromJson() reverses this strictly: it checks the types
 * first, then the id, date and kind, then the optional texts, and gives up on the whole entry at
 * the first value it cannot accept. A caller therefore gets a complete entry or nothing.
 */
#include "panel/HistoryEntry.h"

namespace {
// An empty string is still written; only an unset value leaves the name out, so the two stay
// distinct when read back.
void putOptional(QJsonObject &object, const char *name, const std::optional<QString> &value)
{
    if (value)
        object.insert(QLatin1String(name), *value);
}

// Missing and null both read as absent; another type spoils the entry.
bool takeOptional(const QJsonObject &object, const char *name, std::optional<QString> &out)
{
    const QJsonValue v = object.value(QLatin1String(name));
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

// ASCII digits only. A range that runs past the end is false rather than an error, so callers may
// test an offset before they know the length.
bool digitsAt(const QString &text, qsizetype from, qsizetype count)
{
    if (from + count > text.size())
        return false;
    for (qsizetype i = from; i < from + count; ++i) {
        if (text.at(i) < u'0' || text.at(i) > u'9')
            return false;
    }
    return true;
}

// Only a full internet date-time: "2024-05-01T10:00:00Z", seconds always, a fraction of a
// second allowed, and a zone ("Z" or an offset "+02:00"). Qt's own reader also takes a bare
// date as local midnight and a time without seconds.
std::optional<QDateTime> parseDate(const QString &text)
{
    // The size test must come before the at() calls. Characters 0 to 18 hold the date and time, so
    // more than 19 characters guarantees that index 19, read below, exists.
    const bool shaped = digitsAt(text, 0, 4) && text.size() > 19 && text.at(4) == u'-' &&
                        digitsAt(text, 5, 2) && text.at(7) == u'-' && digitsAt(text, 8, 2) &&
                        (text.at(10) == u'T' || text.at(10) == u't') && digitsAt(text, 11, 2) &&
                        text.at(13) == u':' && digitsAt(text, 14, 2) && text.at(16) == u':' &&
                        digitsAt(text, 17, 2) && text.mid(11, 2).toInt() < 24;
    if (!shaped)
        return std::nullopt;
    // For "2024-05-01T10:00:00.25Z" zone moves from 19 past the point to 20, then past the digits
    // to 22, which leaves "Z". A point without digits is refused.
    qsizetype zone = 19;
    if (text.at(zone) == u'.') {
        ++zone;
        const qsizetype fraction = zone;
        while (zone < text.size() && digitsAt(text, zone, 1))
            ++zone;
        if (zone == fraction)
            return std::nullopt;
    }
    const QStringView rest = QStringView(text).mid(zone);
    const bool zoned =
        rest == u"Z" || rest == u"z" ||
        (rest.size() == 6 && (rest.at(0) == u'+' || rest.at(0) == u'-') &&
         digitsAt(text, zone + 1, 2) && rest.at(3) == u':' && digitsAt(text, zone + 4, 2));
    if (!zoned)
        return std::nullopt;
    // The shape alone lets month 13 or day 32 through; this is where such dates fail.
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date;
}
} // namespace

QJsonObject HistoryEntry::toJson() const
{
    // The date loses its milliseconds here: 12:00:00.250 at +02:00 is written as 10:00:00Z, so an
    // entry read back may not equal the one saved.
    QJsonObject object{
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("date"), date.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("kind"),
         kind == Kind::translation ? QStringLiteral("translation") : QStringLiteral("reading")},
        {QStringLiteral("source"), source},
    };
    putOptional(object, "result", result);
    putOptional(object, "sourceLang", sourceLang);
    putOptional(object, "targetLang", targetLang);
    putOptional(object, "engine", engine);
    return object;
}

std::optional<HistoryEntry> HistoryEntry::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue id = o.value(QLatin1String("id"));
    const QJsonValue date = o.value(QLatin1String("date"));
    const QJsonValue kind = o.value(QLatin1String("kind"));
    const QJsonValue source = o.value(QLatin1String("source"));
    if (!id.isString() || !date.isString() || !kind.isString() || !source.isString())
        return std::nullopt;

    HistoryEntry entry;
    entry.id = QUuid::fromString(id.toString());
    const std::optional<QDateTime> parsed = parseDate(date.toString());
    if (entry.id.isNull() || !parsed)
        return std::nullopt;
    entry.date = *parsed;
    // An unknown kind refuses the entry; otherwise it would silently keep the member's default,
    // translation.
    if (kind.toString() == QLatin1String("translation"))
        entry.kind = Kind::translation;
    else if (kind.toString() == QLatin1String("reading"))
        entry.kind = Kind::reading;
    else
        return std::nullopt;
    entry.source = source.toString();
    if (!takeOptional(o, "result", entry.result) ||
        !takeOptional(o, "sourceLang", entry.sourceLang) ||
        !takeOptional(o, "targetLang", entry.targetLang) ||
        !takeOptional(o, "engine", entry.engine))
        return std::nullopt;
    return entry;
}
