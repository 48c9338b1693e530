#pragma once

#include "data/DataSet.h"
#include "data/Dialect.h"
#include "data/Engine.h"
#include "data/Error.h"
#include "data/History.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace data {

class Connection;

// What became of a change, for the window that asked for it: saved (error() not failed), perhaps with
// a notice for the clerk, and the rows it changed; or what the clerk is told about why not. key is
// the row the change made or changed, where the operation names one.
struct Outcome {
    Error error;
    QString notice;
    int changes = 0;
    QVariant key;

    bool saved() const { return !error.failed(); }
};

// One change to the database, from BEGIN to COMMIT, on one connection: the only way the program
// writes. The first statement begins the transaction; the months it holds are locked in one order
// and checked open; its change lines are written with it; commit() ends it. Any failure (a
// statement, a closed month, a refusal of the caller's own) rolls the transaction back at once, so
// that by the time the caller reads error() nothing is open and nothing is held: the caller may show
// a box then. Every later call fails at once. A unit that is not committed rolls back when it goes.
// It never shows anything itself.
//
// Inside a transaction already open on the connection (a unit running inside another one's work),
// a unit joins it: it neither begins nor commits, and a failure leaves the rollback to the outer one.
class UnitOfWork {
public:
    explicit UnitOfWork(Connection* connection);
    ~UnitOfWork();
    UnitOfWork(const UnitOfWork&) = delete;
    UnitOfWork& operator=(const UnitOfWork&) = delete;

    Connection* connection() const { return m_connection; }
    Dialect dialect() const;
    // True where other clerks' programs write the same database at the same time (a server).
    bool otherClerksWrite() const;

    // Runs a statement that returns no rows; rowsAffected() and lastInsertId() tell what it did.
    bool exec(const QString& sql, const QVariantList& params = {});
    // Runs a statement that returns rows; they stay in rows() until the next statement.
    bool read(const QString& sql, const QVariantList& params = {});
    const DataSet& rows() const { return m_query; }
    int rowsAffected() const { return m_query.rowsAffected(); }
    qint64 lastInsertId() const { return m_query.lastInsertId(); }

    // Takes the lock of each month of the given days (invalid days passed over), in ascending order
    // so that two units never wait for each other's months, and refuses the change when one of them
    // is closed (kMonthClosedText). Entry shares a month with other entries; Pricing holds it alone.
    bool holdOpenMonths(const QList<QDate>& days, MonthHold hold);
    // Takes the months' locks without the closed check (closing and reopening a month).
    bool holdMonths(const QList<QDate>& days, MonthHold hold);

    // A write statement whose text ends in the picked row's key condition ("... Where Id=?"), run so
    // that it writes that row only while it still holds version where other clerks write (a server
    // reads rows with versions); elsewhere it runs as it is. rowsAffected() is then 0 when another
    // clerk has changed or deleted the row meanwhile.
    bool execAtVersion(const QString& sql, QVariantList params, const QVariant& version);

    // The stored values of one row (ValuesText of every column of the table); empty when there is
    // no such row.
    bool rowValues(const QString& table, const QString& keyColumn, const QVariant& key, QString* values);
    // Writes a line of the change record: the time is the database's, the author the logged-in user
    // at this PC. Counts into changes().
    bool log(const ChangeLine& line);
    // Writes the line of a row the unit has just added: the row's stored values, read by its key.
    bool logAdded(const QString& kind, const QString& table, const QString& keyColumn, const QVariant& key);

    // Refuses the change with what the clerk is told (ErrorKind::Refused); rolls back. Always false.
    bool refuse(const QString& text);

    // Commits (nothing to do inside an outer transaction). True when the change is saved: a COMMIT
    // whose answer was lost counts only when a new connection found that it landed, and notice()
    // then says so.
    bool commit();
    bool committed() const { return m_committed; }

    bool failed() const { return m_error.failed(); }
    // What went wrong, in the words of the box the clerk is shown: a failed statement with its values
    // and cause, a refusal, or what became of a COMMIT whose answer was lost.
    const Error& error() const { return m_error; }
    // Something the clerk should hear about a change that was saved (a COMMIT told late); empty
    // otherwise.
    const QString& notice() const { return m_notice; }
    // Rows the unit's statements changed, the change lines included: a list that patches itself
    // after the change counts them with its own.
    int changes() const { return m_changes; }
    // All of the above, once the unit has ended.
    Outcome outcome(const QVariant& key = QVariant()) const;

private:
    bool begin();
    bool failStatement(const QString& sql, const QVariantList& params, const QString& cause);
    void fail(const Error& error);
    void rollBack();

    Connection* m_connection;
    DataSet m_query;
    Error m_error;
    QString m_notice;
    int m_changes = 0;
    bool m_begun = false;  // this unit began the transaction and has not ended it
    bool m_joined = false; // it runs inside a transaction opened before it
    bool m_committed = false;
};

// What a clerk is told when a save changed nothing because another clerk changed the row since it
// was read, and when a delete found the row already deleted by another clerk.
inline const QString kChangedByOtherText = QStringLiteral("该记录已被其他用户修改，请刷新后重试!");
inline const QString kDeletedByOtherText = QStringLiteral("该记录已被其他用户删除!");

// What the clerk is told about a COMMIT whose answer never came.
QString commitDoubtText(CommitDoubt doubt);

// The statement that writes a line of the change record, with its eight values: user, host, kind,
// table, key, values before, values after, note (see UnitOfWork::log).
QString changeLogInsertSql(Dialect dialect);
// The statement that finds a closed month, with its key (MonthKey).
inline const QString kMonthClosedSql = QStringLiteral("Select Month From MonthClose Where Month=?");
// The months of the given days, each once, in ascending order (the order every program locks them).
QList<QDate> monthsInLockOrder(const QList<QDate>& days);

} // namespace data
