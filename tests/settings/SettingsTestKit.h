// Helpers the settings tests share: stored values and the user's picks in a list.
#pragma once

#include "platform/UserDefaults.h"

#include <QComboBox>
#include <QJsonValue>
#include <QTest>

namespace SettingsTestKit {

// A row's stored value when the key is not stored at all.
inline const QJsonValue kAbsent(QJsonValue::Undefined);

// Stores `value` unless it is kAbsent.
inline void store(const QString &key, const QJsonValue &value)
{
    if (!value.isUndefined())
        UserDefaults::standard().setValue(key, value);
}

inline QJsonValue storedValue(const QString &key)
{
    return UserDefaults::standard().value(key);
}

inline QStringList itemTexts(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out.append(combo->itemText(i));
    return out;
}

// The user picks the row carrying `value`, as a click in the popup does.
inline void pick(QComboBox *combo, const QString &value)
{
    const int index = combo->findData(value);
    QVERIFY2(index >= 0, qPrintable(value));
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

} // namespace SettingsTestKit
