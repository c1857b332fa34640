#include "Reader/Voices.h"

#include <QStringList>

QString Voices::base(const QString &code)
{
    const QStringList pieces = code.split(u'-', Qt::SkipEmptyParts);
    return (pieces.isEmpty() ? code : pieces.first()).toLower();
}

const QHash<QString, QString> &Voices::languageNames()
{
    static const QHash<QString, QString> names{
        {QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("en"), QStringLiteral("Inglese")},
        {QStringLiteral("fr"), QStringLiteral("Francese")},
        {QStringLiteral("de"), QStringLiteral("Tedesco")},
        {QStringLiteral("es"), QStringLiteral("Spagnolo")},
        {QStringLiteral("pt"), QStringLiteral("Portoghese")},
        {QStringLiteral("nl"), QStringLiteral("Olandese")},
        {QStringLiteral("pl"), QStringLiteral("Polacco")},
        {QStringLiteral("ru"), QStringLiteral("Russo")},
        {QStringLiteral("ja"), QStringLiteral("Giapponese")},
        {QStringLiteral("ko"), QStringLiteral("Coreano")},
        {QStringLiteral("zh"), QStringLiteral("Cinese")},
        {QStringLiteral("ar"), QStringLiteral("Arabo")},
        {QStringLiteral("tr"), QStringLiteral("Turco")},
        {QStringLiteral("uk"), QStringLiteral("Ucraino")},
        {QStringLiteral("hi"), QStringLiteral("Hindi")},
        {QStringLiteral("sv"), QStringLiteral("Svedese")},
        {QStringLiteral("el"), QStringLiteral("Greco")},
    };
    return names;
}
