#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// One recorded translation or reading.
struct HistoryEntry
{
    enum class Kind { translation, reading };

    QUuid id;
    QDateTime date;
    Kind kind = Kind::translation;
    QString source;
    std::optional<QString> result;     // translations only
    std::optional<QString> sourceLang; // base code
    std::optional<QString> targetLang; // translations only: the target's code
    std::optional<QString> engine;     // translations only: the engine's display name

    bool operator==(const HistoryEntry &) const = default;

    // The file's form: absent fields are left out, dates in UTC with whole seconds.
    QJsonObject toJson() const;
    // Nothing when a required member is missing or a value is not of its form.
    static std::optional<HistoryEntry> fromJson(const QJsonValue &value);
};
