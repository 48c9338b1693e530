/*
 * Free helpers over the global data module DM, used where a statement is built: they take the
 * dialect and whether other clerks write from its connection (the file dialect when there is no
 * module) and append the row-version check to keyed writes.
 */
#include "data/Sql.h"

#include "data/DataModule.h"
#include "data/DataSet.h"

QString StatementErrorText(const QString& sql, const QVariantList& params, const QString& cause)
{
    QString text = QStringLiteral("操作数据表时出错, 执行语句为:\n\n") + data::statementWithValues(sql, params);
    if (!cause.isEmpty())
        text += QStringLiteral("\n\n") + cause;
    return text;
}

bool OtherClerksWrite()
{
    return DM && DM->connection()->onServer();
}

QVariant RowVersionOf(const data::DataSet* list)
{
    return KeyParam(list->fieldByName(QLatin1String(data::kRowVersionField)));
}

QString WithRowVersion(const QString& sql, QVariantList* params, const QVariant& version)
{
    // An empty condition means the dialect keeps no row versions, so even on a server the
    // statement stays unchanged.
    const QString condition = data::rowVersionCondition(CurrentDialect());
    if (!OtherClerksWrite() || condition.isEmpty())
        return sql;
    // A version that was never read compares with nothing: the save is refused rather than made blind.
    params->append(version.isValid() ? version.toString() : QVariant());
    return sql + condition;
}

data::Dialect CurrentDialect()
{
    return DM ? DM->connection()->dialect() : data::Dialect::Sqlite;
}
