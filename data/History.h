#pragma once

#include "data/Dialect.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

// Closed months and the change record: the month key, the kinds of change and how a line holds a
// row's values.

// ---- Closed months ---------------------------------------------------------------------------------

// The one refusal of a change to a closed month's records or prices.
inline const QString kMonthClosedText = QStringLiteral("对不起，该月份已结账，不能修改!");

// A month as MonthClose.Month keeps it: "yyyy-MM".
QString MonthKey(const QDate& anyDay);

// ---- The change record ----------------------------------------------------------------------------

// The kinds of change the record names (ChangeLog.ChangeKind).
namespace change {
inline const QString kAddRecord = QStringLiteral("新增计件记录");
inline const QString kEditRecord = QStringLiteral("修改计件记录");
inline const QString kDeleteRecord = QStringLiteral("删除计件记录");
inline const QString kAddStyle = QStringLiteral("新增款式");
inline const QString kEditStyle = QStringLiteral("修改款式");
inline const QString kDeleteStyle = QStringLiteral("删除款式");
inline const QString kEditStep = QStringLiteral("修改工序");
inline const QString kApplyPrices = QStringLiteral("套用工序价格");
inline const QString kCarryIntoRecords = QStringLiteral("带入计件记录");
inline const QString kAddTeam = QStringLiteral("新增班组");
inline const QString kEditTeam = QStringLiteral("修改班组");
inline const QString kDeleteTeam = QStringLiteral("删除班组");
inline const QString kAddWorker = QStringLiteral("新增员工");
inline const QString kEditWorker = QStringLiteral("修改员工");
inline const QString kDeleteWorker = QStringLiteral("删除员工");
inline const QString kCloseMonth = QStringLiteral("月度结账");
inline const QString kReopenMonth = QStringLiteral("反结账");
inline const QString kRestore = QStringLiteral("恢复数据库");
// Every kind, in the order a filter offers them.
QStringList allKinds();
} // namespace change

// How many rows one LogChange writes: a list that patches itself after its own change counts them
// with the change's own rows.
constexpr int kChangeLogRows = 1;

// One line of the change record. before and after are the values as ValuesText writes them (empty
// where there is no row before or after); key is the changed row's key, or another name of what
// changed (a month "yyyy-MM").
struct ChangeLine {
    QString kind;
    QString table;
    QVariant key;
    QString before;
    QString after;
    QString note;
};

// Column names and their values as the change record keeps them: a JSON object, in the given order.
QString ValuesText(const QStringList& columns, const QVariantList& values);
