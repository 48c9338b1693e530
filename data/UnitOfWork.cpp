/*
 * Wraps one write transaction on a connection and tracks its state in m_begun, m_joined,
 * m_committed and m_error. Every statement goes through begin(), which starts the transaction on
 * first use or joins one already open. Any failure goes through fail(), which records the error
 * and rolls back at once, and after that begin() refuses every further call. Month locks are taken
 * in monthsInLockOrder's order before closed months are checked, change lines are inserted through
 * the same exec so they count into changes, and commit() or the destructor ends the transaction.
 */
#include "data/UnitOfWork.h"

#include "data/ClientName.h"
#include "data/Connection.h"
#include "data/LoginIdentity.h"
#include "data/Schema.h"
#include "data/Sql.h"

#include <algorithm>

namespace data {

// %1 is the dialect's time expression from changeTimeTerm; the eight ? placeholders follow in the
// order that log binds them.
QString changeLogInsertSql(Dialect dialect)
{
    // The line's time is the database's (changeTimeTerm), computed by the insert itself.
    return QStringLiteral("Insert Into ChangeLog (ChangedAt,UserName,Host,ChangeKind,TableName,RowKey,OldValues,"
                          "NewValues,Note) Values (%1,?,?,?,?,?,?,?,?)")
        .arg(changeTimeTerm(dialect));
}

QList<QDate> monthsInLockOrder(const QList<QDate>& days)
{
    QList<QDate> months;
    // Each valid day is reduced to the 1st of its month and kept once; invalid days are dropped,
    // so an empty or all-invalid list gives no months.
    for (const QDate& day : days)
        if (day.isValid() && !months.contains(QDate(day.year(), day.month(), 1)))
            months << QDate(day.year(), day.month(), 1);
    // Sorting gives every unit the same lock order, so two units never each hold one month while
    // waiting for the other's.
    std::sort(months.begin(), months.end());
    return months;
}

QString commitDoubtText(CommitDoubt doubt)
{
    switch (doubt) {
    case CommitDoubt::Landed: return QStringLiteral("与数据库服务器的连接在保存时断开。重新连接后查明：数据已经保存。");
    case CommitDoubt::NotLanded:
        return QStringLiteral(
            "对不起，与数据库服务器的连接在保存时断开，数据没有保存!您填写的内容仍然保留，请稍后再试。");
    case CommitDoubt::Unknown:
        return QStringLiteral("对不起，与数据库服务器的连接在保存时断开，无法查明数据是否已经保存!"
                              "请在网络恢复后刷新列表查看，确认没有保存再重新录入。");
    case CommitDoubt::None: break;
    }
    return QString();
}

UnitOfWork::UnitOfWork(Connection* connection)
    : m_connection(connection), m_query(QStringLiteral("UnitOfWork"), connection)
{
}

UnitOfWork::~UnitOfWork()
{
    // Only a transaction this unit began is rolled back; a joined one is left to its outer owner,
    // and commit() has already cleared m_begun for a committed one.
    if (m_begun)
        rollBack();
}

Dialect UnitOfWork::dialect() const
{
    return m_connection->dialect();
}

bool UnitOfWork::otherClerksWrite() const
{
    return m_connection->onServer();
}

bool UnitOfWork::begin()
{
    // The order matters: a failed unit stays failed, a running one goes on, and only then is a
    // committed unit refused, so statements after commit() become misuse errors.
    if (failed())
        return false;
    if (m_begun || m_joined)
        return true;
    if (m_committed) {
        fail(Error{kMisuse, QStringLiteral("程序错误：已经提交的操作不能再执行语句"), ErrorKind::Other});
        return false;
    }
    // Joining leaves m_begun unset, so neither commit() nor fail() ends the outer transaction.
    if (m_connection->inTransaction()) {
        m_joined = true;
        return true;
    }
    Error error;
    if (!m_connection->begin(&error)) {
        // The error text is wrapped with the engine's own begin statement, while the code and kind
        // stay the engine's.
        fail(Error{error.code, StatementErrorText(m_connection->beginStatement(), {}, error.text), error.kind});
        return false;
    }
    m_begun = true;
    return true;
}

bool UnitOfWork::exec(const QString& sql, const QVariantList& params)
{
    if (!begin())
        return false;
    // The previous statement's rows are released before the dataset takes new SQL, so rows() only
    // ever shows the latest read.
    m_query.close();
    m_query.setSql(sql, params);
    if (!m_query.execSql())
        return failStatement(sql, params, m_query.lastError().text);
    // Accumulates over all statements, including the change-log inserts.
    m_changes += m_query.rowsAffected();
    return true;
}

bool UnitOfWork::read(const QString& sql, const QVariantList& params)
{
    if (!begin())
        return false;
    m_query.close();
    m_query.setSql(sql, params);
    // failStatement always returns false, so this is false exactly when open() fails.
    return m_query.open() || failStatement(sql, params, m_query.lastError().text);
}

bool UnitOfWork::holdMonths(const QList<QDate>& days, MonthHold hold)
{
    const QString lock = monthLockStatement(dialect(), hold);
    if (lock.isEmpty())
        return begin(); // one writer at a time anyway: BEGIN IMMEDIATE already holds the file
    for (const QDate& month : monthsInLockOrder(days)) {
        // The lock key is year*100+month; for example, month 3 of year Y gives Y*100+3, so the
        // keys sort the same way the months do.
        if (!read(lock, {kMonthLockSpace, month.year() * 100 + month.month()}))
            return false;
    }
    // This is still needed when the list is empty, because the transaction then begins without any
    // lock.
    return begin();
}

bool UnitOfWork::holdOpenMonths(const QList<QDate>& days, MonthHold hold)
{
    if (!holdMonths(days, hold))
        return false;
    for (const QDate& month : monthsInLockOrder(days)) {
        if (!read(kMonthClosedSql, {MonthKey(month)}))
            return false;
        // A row for the month means the month is closed; refuse rolls back and keeps
        // kMonthClosedText as the error.
        if (!m_query.isEmpty())
            return refuse(kMonthClosedText);
    }
    return true;
}

bool UnitOfWork::execAtVersion(const QString& sql, QVariantList params, const QVariant& version)
{
    const QString condition = rowVersionCondition(dialect());
    if (!otherClerksWrite() || condition.isEmpty())
        return exec(sql, params);
    // A version that was never read compares with nothing: the write is refused rather than made blind.
    params.append(version.isValid() ? QVariant(version.toString()) : QVariant());
    return exec(sql + condition, params);
}

bool UnitOfWork::rowValues(const QString& table, const QString& keyColumn, const QVariant& key, QString* values)
{
    const QStringList columns = tableColumns(table);
    QStringList terms;
    for (const QString& column : columns)
        terms << (column == QLatin1String("User") ? QStringLiteral("\"User\"") : column);
    // The table and column names come from the program's own schema, never from what a user typed.
    if (!read(QStringLiteral("Select %1 From %2 Where %3=?").arg(terms.join(QLatin1Char(',')), table, keyColumn),
              {key}))
        return false;
    values->clear();
    // No row leaves values empty and still returns true, so the caller tells a missing row by the
    // empty text.
    if (m_query.isEmpty())
        return true;
    QVariantList row;
    // The fields come back in the order of columns, since the Select lists them in that order, so
    // ValuesText pairs each name with its value.
    for (int c = 0; c < m_query.fieldCount(); ++c)
        row << m_query.field(c).value();
    *values = ValuesText(columns, row);
    return true;
}

bool UnitOfWork::log(const ChangeLine& line)
{
    // Empty texts are bound as NULL, so a missing before, after or note is stored as NULL rather
    // than as an empty string.
    const auto orNull = [](const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); };
    return exec(changeLogInsertSql(dialect()), {LoginUser, thisHostName(), line.kind, line.table,
                                                line.key.isValid() ? QVariant(line.key.toString()) : QVariant(),
                                                orNull(line.before), orNull(line.after), orNull(line.note)});
}

bool UnitOfWork::logAdded(const QString& kind, const QString& table, const QString& keyColumn, const QVariant& key)
{
    QString after;
    // before is empty here and so is stored as NULL; no line is written when reading the row
    // fails.
    return rowValues(table, keyColumn, key, &after) && log({kind, table, key, QString(), after, QString()});
}

bool UnitOfWork::refuse(const QString& text)
{
    // Only the first failure is kept, so a refusal after a failed statement does not replace that
    // statement's error.
    if (!failed())
        fail(Error{kMisuse, text, ErrorKind::Refused});
    return false;
}

bool UnitOfWork::commit()
{
    if (failed())
        return false;
    // A second commit() does nothing and returns true.
    if (m_committed)
        return true;
    if (!m_begun) {
        // Nothing was run (or the outer transaction commits it): nothing to end here.
        m_committed = true;
        return true;
    }
    Error error;
    CommitDoubt doubt = CommitDoubt::None;
    const bool landed = m_connection->commit(&error, &doubt);
    if (doubt != CommitDoubt::None) {
        // The answer to the COMMIT was lost: the transaction is over either way, and only a commit
        // a new connection saw counts as saved.
        m_begun = false;
        // When the answer was lost but the commit landed, the clerk still hears of it through
        // notice(). For any other doubt the error is set directly, without a rollback, since the
        // transaction is already over.
        if (landed) {
            m_committed = true;
            m_notice = commitDoubtText(doubt);
            return true;
        }
        m_error = Error{1, commitDoubtText(doubt), ErrorKind::ConnectionLost};
        return false;
    }
    if (landed) {
        m_begun = false;
        m_committed = true;
        return true;
    }
    // A COMMIT that is refused with a known answer goes through fail(), which rolls back the
    // transaction that is still begun.
    fail(Error{error.code, StatementErrorText(QStringLiteral("COMMIT"), {}, error.text), error.kind});
    return false;
}

Outcome UnitOfWork::outcome(const QVariant& key) const
{
    // Asking before the unit has ended gives a misuse error instead of a false success.
    if (!m_committed && !failed())
        return Outcome{Error{kMisuse, QStringLiteral("程序错误：操作没有提交"), ErrorKind::Other}, QString(), 0, key};
    // A failed unit reports 0 changes, even if statements before the failure changed rows.
    return Outcome{m_error, m_notice, failed() ? 0 : m_changes, key};
}

bool UnitOfWork::failStatement(const QString& sql, const QVariantList& params, const QString& cause)
{
    const Error& engine = m_query.lastError();
    // A zero engine code is replaced by kMisuse; the text carries the SQL, its values and the
    // cause.
    fail(Error{engine.code ? engine.code : kMisuse, StatementErrorText(sql, params, cause), engine.kind});
    return false;
}

void UnitOfWork::fail(const Error& error)
{
    // The error is stored before rollBack, so that a failing ROLLBACK can append its text to it.
    m_error = error;
    m_query.close();
    if (m_begun)
        rollBack();
}

void UnitOfWork::rollBack()
{
    // Cleared first, so the transaction counts as ended whether or not ROLLBACK succeeds.
    m_begun = false;
    Error error;
    // A ROLLBACK that fails closes the connection, which drops the transaction; the clerk hears of
    // it after the first failure.
    if (!m_connection->rollback(&error))
        m_error.text += QStringLiteral("\n\n") + StatementErrorText(QStringLiteral("ROLLBACK"), {}, error.text);
}

} // namespace data
