/*
 * Shared statement and message helpers for the windows. OpenQuery and ExecQuery reset a dataset,
 * bind the statement and run it. Any failure goes through reportFailure, which shows the stop box
 * with the statement, its values and the cause.
 */
#include "toolkit/Statements.h"

#include "data/ClientName.h"
#include "data/DataModule.h"
#include "data/DataSet.h"
#include "data/LoginIdentity.h"
#include "data/Schema.h"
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
    // A failed change shows only its error; a notice is shown only after a save.
    if (!outcome.saved())
        ShowFailure(outcome.error);
    else if (!outcome.notice.isEmpty())
        toolkit::ShowInfo(outcome.notice);
}

bool OpenQuery(data::DataSet* query, const QString& sql, const QVariantList& params)
{
    query->close();
    query->setSql(sql, params);
    // reportFailure runs only when open() fails, and it always yields false, so the caller sees
    // the failure.
    return query->open() || reportFailure(query);
}

bool ExecQuery(data::DataSet* query, const QString& sql, const QVariantList& params)
{
    query->close();
    query->setSql(sql, params);
    return query->execSql() || reportFailure(query);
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
