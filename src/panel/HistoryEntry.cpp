#include "panel/HistoryEntry.h"

namespace {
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
} // namespace

QJsonObject HistoryEntry::toJson() const
{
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
    // An internet date-time always names its zone.
    const QString dateText = date.toString();
    entry.date = QDateTime::fromString(dateText, Qt::ISODateWithMs);
    const bool zoned = dateText.endsWith(u'Z') || dateText.endsWith(u'z') ||
                       (dateText.size() > 6 && (dateText.at(dateText.size() - 6) == u'+' ||
                                                dateText.at(dateText.size() - 6) == u'-'));
    if (entry.id.isNull() || !entry.date.isValid() || !zoned)
        return std::nullopt;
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
