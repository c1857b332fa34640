#pragma once

#include <QDateTime>
#include <QString>

// A date said relative to a moment, in Italian short units ("59 sec. fa", "1 h fa", "1 anno fa")
// through ICU's relative date-time formatter. The unit is the largest calendar unit in which the
// two moments differ (years, months, weeks, days, hours, minutes, seconds), counted in whole units.
class RelativeDate
{
public:
    static QString format(const QDateTime &date, const QDateTime &now);
};
