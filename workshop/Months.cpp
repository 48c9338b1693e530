/*
 * closeMonth and reopenMonth each run their steps in a lambda over one data::UnitOfWork. The
 * lambda holds the month, reads and writes it, and logs the change line. The unit is committed
 * only when the lambda returns true. The outcome is keyed by the month text from MonthKey.
 */
#include "workshop/Months.h"

#include "data/DataSet.h"
#include "data/Dialect.h"
#include "data/History.h"
#include "data/LoginIdentity.h"
#include "data/SqlText.h"

namespace workshop {

namespace {

const QString kTable = QStringLiteral("MonthClose");
const QString kKeyColumn = QStringLiteral("Month");

// One month's records as they are closed (the date range the month index serves), and the time of
// the close as the database tells it (on a server, its clock when the close began).
QString monthTotalsSql(data::Dialect dialect)
{
    // The close time is read in the same statement as the totals; coalesce makes the wage total 0
    // for a month without records.
    return QStringLiteral("Select count(*) AS Records, coalesce(sum(ProductCount*ProcessPrice),0) AS Wages, "
                          "%1 AS ClosedAt From Salary Where ProcessDate>=? And ProcessDate<?")
        .arg(data::changeTimeTerm(dialect));
}
const QString kInsertSql = QStringLiteral("Insert Into MonthClose (Month,ClosedBy,ClosedAt) Values (?,?,?)");
const QString kDeleteSql = QStringLiteral("Delete From MonthClose Where Month=?");

} // namespace

data::Outcome closeMonth(data::Connection* connection, const QDate& day)
{
    const QString month = MonthKey(day);
    data::UnitOfWork unit(connection);
    const auto close = [&] {
        // Closing holds the month only while it is still open (holdOpenMonths), whereas reopening
        // uses holdMonths.
        if (!unit.holdOpenMonths({day}, data::MonthHold::Pricing) ||
            !unit.read(monthTotalsSql(unit.dialect()), {MonthStart(day), NextMonthStart(day)}))
            return false;
        // The aggregate returns one row, read by column: records, wages, then time.
        const QVariant records = unit.rows().value(0, 0);
        const QVariant wages = unit.rows().value(0, 1);
        const QString closedAt = unit.rows().value(0, 2).toString();
        if (!unit.exec(kInsertSql, {month, LoginUser, closedAt}))
            return false;
        const QString after =
            ValuesText({QStringLiteral("Month"), QStringLiteral("ClosedBy"), QStringLiteral("ClosedAt"),
                        QStringLiteral("Records"), QStringLiteral("Wages")},
                       {month, LoginUser, closedAt, records, wages});
        // The close line has no before text; records and wages go only into the after text.
        return unit.log({change::kCloseMonth, kTable, month, QString(), after, QString()});
    };
    if (close())
        unit.commit();
    return unit.outcome(month);
}

data::Outcome reopenMonth(data::Connection* connection, const QDate& day, const QString& reason)
{
    const QString month = MonthKey(day);
    data::UnitOfWork unit(connection);
    const auto reopen = [&] {
        QString before;
        if (!unit.holdMonths({day}, data::MonthHold::Pricing) || !unit.rowValues(kTable, kKeyColumn, month, &before))
            return false;
        // An empty before text means there is no MonthClose row for the month, so the reopening is
        // refused.
        if (before.isEmpty())
            return unit.refuse(kMonthNotClosedText);
        return unit.exec(kDeleteSql, {month}) &&
               unit.log({change::kReopenMonth, kTable, month, before, QString(), reason});
    };
    if (reopen())
        unit.commit();
    return unit.outcome(month);
}

} // namespace workshop
