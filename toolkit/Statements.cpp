#include "toolkit/Statements.h"

#include "data/ClientName.h"
#include "data/DataModule.h"
#include "data/DataSet.h"
#include "data/LoginIdentity.h"
#include "data/Schema.h"
#include "data/Transaction.h"
#include "toolkit/MessageBox.h"

namespace {

bool reportFailure(const data::DataSet* query)
{
    toolkit::ShowStop(StatementErrorText(query->sql(), query->params(), query->lastError().text));
    return false;
}

} // namespace

void ShowFailure(const data::Error& error)
{
    if (error.failed())
        toolkit::ShowStop(error.text);
}

void ShowOutcome(const data::Outcome& outcome)
{
    if (!outcome.saved())
        ShowFailure(outcome.error);
    else if (!outcome.notice.isEmpty())
        toolkit::ShowInfo(outcome.notice);
}

bool OpenQuery(data::DataSet* query, const QString& sql, const QVariantList& params)
{
    query->close();
    query->setSql(sql, params);
    return query->open() || reportFailure(query);
}

bool ExecQuery(data::DataSet* query, const QString& sql, const QVariantList& params)
{
    query->close();
    query->setSql(sql, params);
    return query->execSql() || reportFailure(query);
}

bool RunInTransaction(data::Connection& connection, const std::function<bool()>& work)
{
    QList<data::TransactionFailure> failures;
    bool committed = false;
    {
        // What the work refuses or fails shows once the transaction has ended.
        const toolkit::HeldBoxes held;
        committed = data::runInTransaction(connection, work, &failures);
    }
    for (const data::TransactionFailure& failure : failures) {
        // A COMMIT whose answer was lost is told as what became of the save, not as a statement.
        if (failure.doubt == data::CommitDoubt::Landed)
            toolkit::ShowInfo(failure.error.text);
        else if (failure.doubt != data::CommitDoubt::None)
            toolkit::ShowStop(failure.error.text);
        else
            toolkit::ShowStop(StatementErrorText(failure.statement, {}, failure.error.text));
    }
    return committed;
}

bool RunInTransaction(const std::function<bool()>& work)
{
    if (!DM) {
        toolkit::ShowStop(StatementErrorText(QStringLiteral("BEGIN IMMEDIATE"), {},
                                             QStringLiteral("程序还没有建立数据模块，不能操作数据库")));
        return false;
    }
    return RunInTransaction(*DM->connection(), work);
}

bool HoldMonthPrices(const QDate& anyDay, data::MonthHold hold)
{
    const QString statement = data::monthLockStatement(CurrentDialect(), hold);
    if (statement.isEmpty())
        return true;
    data::DataSet lock(QStringLiteral("MonthLock"), DM->connection());
    return ExecQuery(&lock, statement, {data::kMonthLockSpace, anyDay.year() * 100 + anyDay.month()});
}

bool RunHoldingMonthForEntry(const QDate& anyDay, const std::function<bool()>& work)
{
    if (data::monthLockStatement(CurrentDialect(), data::MonthHold::Entry).isEmpty())
        return work();
    return RunInTransaction([&] { return HoldMonthPrices(anyDay, data::MonthHold::Entry) && work(); });
}

void ShowChangedByOther()
{
    toolkit::ShowStop(data::kChangedByOtherText);
}

bool TextFits(const QString& field, const QString& text, int limit)
{
    const QString refusal = data::textRefusal(field, text, limit);
    if (refusal.isEmpty())
        return true;
    toolkit::ShowStop(refusal);
    return false;
}

void ShowDeletedByOther()
{
    toolkit::ShowStop(data::kDeletedByOtherText);
}

bool MonthsOpen(const QList<QDate>& days, data::MonthHold hold)
{
    data::DataSet query(QStringLiteral("MonthCheck"), DM->connection());
    for (const QDate& month : data::monthsInLockOrder(days)) {
        if (!HoldMonthPrices(month, hold) || !OpenQuery(&query, data::kMonthClosedSql, {MonthKey(month)}))
            return false;
        if (query.recordCount() > 0) {
            toolkit::ShowStop(kMonthClosedText);
            return false;
        }
    }
    return true;
}

bool LogChange(const ChangeLine& line)
{
    data::DataSet query(QStringLiteral("ChangeLog"), DM->connection());
    const auto orNull = [](const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); };
    return ExecQuery(&query, data::changeLogInsertSql(CurrentDialect()),
                     {LoginUser, data::thisHostName(), line.kind, line.table,
                      line.key.isValid() ? QVariant(line.key.toString()) : QVariant(), orNull(line.before),
                      orNull(line.after), orNull(line.note)});
}

bool ReadRowValues(const QString& table, const QString& keyColumn, const QVariant& key, QString* values)
{
    const QStringList columns = data::tableColumns(table);
    QStringList terms;
    for (const QString& column : columns)
        terms << (column == QLatin1String("User") ? QStringLiteral("\"User\"") : column);
    // The table and column names come from the program's own schema, never from what a user typed.
    data::DataSet query(QStringLiteral("RowValues"), DM->connection());
    if (!OpenQuery(&query,
                   QStringLiteral("Select %1 From %2 Where %3=?").arg(terms.join(QLatin1Char(',')), table, keyColumn),
                   {key}))
        return false;
    values->clear();
    if (query.recordCount() == 0)
        return true;
    QVariantList row;
    for (int c = 0; c < query.fieldCount(); ++c)
        row << query.field(c).value();
    *values = ValuesText(columns, row);
    return true;
}
