/*
 * Turns two moments into one Italian phrase with a single unit. Both are taken to local time and
 * ordered, difference() picks the largest whole unit between them, and the sign of the count then
 * tells ICU past from future. An ICU failure yields an empty string.
 */
#include "panel/RelativeDate.h"

#include <unicode/ureldatefmt.h>

#include <memory>

namespace {

struct Difference
{
    double count = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
};

// Whole calendar units from `from` to `to` (from <= to), largest unit first.
Difference difference(const QDateTime &from, const QDateTime &to)
{
    QDateTime at = from;
    int years = to.date().year() - at.date().year();
    // Calendar years overcount until the anniversary: 31 December to 1 January differs by 1 here,
    // which drops to 0.
    if (years > 0 && at.addYears(years) > to)
        --years;
    if (years > 0)
        return {double(years), UDAT_REL_UNIT_YEAR};
    int months = (to.date().year() - at.date().year()) * 12 + to.date().month() - at.date().month();
    // addMonths clamps to the month's last day, so 31 January to 28 February at the same hour
    // counts as one month in a common year.
    if (months > 0 && at.addMonths(months) > to)
        --months;
    if (months > 0)
        return {double(months), UDAT_REL_UNIT_MONTH};
    const qint64 seconds = at.secsTo(to);
    qint64 days = at.date().daysTo(to.date());
    // From 23:00 to 01:00 the date changes, but no full day has passed; the result is 2 hours.
    if (days > 0 && at.addDays(days) > to)
        --days;
    if (days >= 7)
        return {double(days / 7), UDAT_REL_UNIT_WEEK};
    if (days > 0)
        return {double(days), UDAT_REL_UNIT_DAY};
    if (seconds >= 3600)
        return {double(seconds / 3600), UDAT_REL_UNIT_HOUR};
    if (seconds >= 60)
        return {double(seconds / 60), UDAT_REL_UNIT_MINUTE};
    return {double(seconds), UDAT_REL_UNIT_SECOND};
}

struct Closer
{
    void operator()(URelativeDateTimeFormatter *f) const { ureldatefmt_close(f); }
};

} // namespace

QString RelativeDate::format(const QDateTime &date, const QDateTime &now)
{
    // Local time, so that "1 g fa" follows the user's days.
    const QDateTime a = date.toLocalTime();
    const QDateTime b = now.toLocalTime();
    Difference d = a <= b ? difference(a, b) : difference(b, a);
    // The same moment reads as just past ("0 sec. fa"), not as "tra 0 sec.".
    if (a <= b)
        d.count = -d.count;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<URelativeDateTimeFormatter, Closer> formatter(ureldatefmt_open(
        "it_IT", nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_NONE, &status));
    if (U_FAILURE(status))
        return {};
    UChar buffer[128];
    // ICU calls do nothing when handed a failed status, so each starts from a clean one.
    status = U_ZERO_ERROR;
    const int32_t length =
        ureldatefmt_formatNumeric(formatter.get(), d.count, d.unit, buffer, 128, &status);
    if (U_FAILURE(status))
        return {};
    // Longer text has already failed above as an overflow. Exactly 128 units leave no terminator,
    // so the length is passed explicitly.
    return QString(reinterpret_cast<const QChar *>(buffer), std::min(length, 128));
}
