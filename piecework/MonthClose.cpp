/*
 * Lists each month found in the Salary records or the MonthClose rows, and lets the user close or
 * reopen the picked month. DataRefresh runs the month query into MonthQuery, which feeds the grid
 * through MonthSource, and can keep one month selected across the reload. pickedRow, monthAt and
 * isClosed read the selected grid row back out of MonthQuery. The close and reopen handlers check
 * the pick and its state against the list as loaded and ask for confirmation. They then pass the
 * month's first day to the workshop functions, show the outcome and reload the list with that
 * month kept.
 */
#include "piecework/MonthClose.h"

#include "data/DataModule.h"
#include "data/DataSet.h"
#include "data/DataSource.h"
#include "toolkit/DataGrid.h"
#include "toolkit/DisplayMask.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Statements.h"
#include "workshop/Months.h"

#include <QDate>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Set by the constructor. The destructor clears it only while it still points at that instance, so
// a form that closes after a newer one opened leaves the newer registration in place.
TMonthCloseForm* MonthCloseForm = nullptr;

namespace {

// Every month with records or a close, newest first: the records' count and wage total (as the wage
// summary sums them), and the close, where there is one. The two state texts are bound at "?".
QString monthListSql(data::Dialect dialect)
{
    // The month expression depends on the dialect. arg fills both %1 places with it, so the
    // grouping and the selected Month are the same text, which the join compares with
    // MonthClose.Month.
    const QString month = data::monthOfDate(dialect, QStringLiteral("ProcessDate"));
    // The full join keeps months with records but no close (c.Month is null, so State gets the
    // first bound text). It also keeps months closed with no records left (r is null, so Records
    // and Wages coalesce to 0). Sorting column 1 descending puts the newest month first.
    return QStringLiteral("Select coalesce(r.Month,c.Month) AS Month, coalesce(r.Records,0) AS Records, "
                          "coalesce(r.Wages,0) AS Wages, CASE WHEN c.Month IS NULL THEN ? ELSE ? END AS State, "
                          "c.ClosedBy AS ClosedBy, c.ClosedAt AS ClosedAt "
                          "From (Select %1 AS Month, count(*) AS Records, sum(ProductCount*ProcessPrice) AS Wages "
                          "From Salary Group By %1) r "
                          "Full Join MonthClose c On c.Month=r.Month Order By 1 Desc")
        .arg(month);
}

// These are bound in this order to the query's two placeholders: the first ? is the open text and
// the second is the closed text. Swapping them in DataRefresh would label every month the wrong
// way round.
const QString kOpenState = QStringLiteral("未结账");
const QString kClosedState = QStringLiteral("已结账");
const QString kPickToClose = QStringLiteral("对不起，请选择所要结账的月份!");
const QString kPickToReopen = QStringLiteral("对不起，请选择所要反结账的月份!");
const QString kAlreadyClosed = QStringLiteral("对不起，该月份已结账!");
const QString kReasonRequired = QStringLiteral("对不起，反结账必须填写原因!");

// Turns a yyyy-MM month into its first day, so "2026-10" becomes 2026-10-01; any other shape gives
// an invalid QDate. monthCaption falls back to the raw text for such a date, while closeMonth and
// reopenMonth pass it on as it is.
QDate firstDayOf(const QString& month)
{
    return QDate::fromString(month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
}

// Returns true only when the answer is Yes; any other answer gives false.
bool askYesNo(const QString& text)
{
    return toolkit::MessageBox(text, QStringLiteral("提示"), QMessageBox::Yes | QMessageBox::No,
                               toolkit::MsgIcon::Question) == QMessageBox::Yes;
}

} // namespace

// Registers before the controls and the first load, so MonthCloseForm is already set while
// DataRefresh runs.
TMonthCloseForm::TMonthCloseForm(QWidget* parent) : ChildWindow(parent)
{
    MonthCloseForm = this;
    buildControls();
    FormCreate();
}

TMonthCloseForm::~TMonthCloseForm()
{
    if (MonthCloseForm == this)
        MonthCloseForm = nullptr;
}

// Only creates widgets and connections; the first query runs later, in FormCreate.
void TMonthCloseForm::buildControls()
{
    setObjectName(QStringLiteral("MonthCloseForm"));
    setWindowTitle(QStringLiteral("月度结账"));
    setDesignedSize(640, 420);

    // MonthQuery and MonthSource are owned by the form. The grid reaches the query only through
    // MonthSource.
    MonthQuery = new data::DataSet(QStringLiteral("MonthQuery"), DM->connection(), this);
    MonthSource = new data::DataSource(QStringLiteral("MonthSource"), MonthQuery, this);

    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    MonthGrid = new toolkit::DataGrid(this);
    MonthGrid->setObjectName(QStringLiteral("MonthGrid"));
    MonthGrid->setGeometry(12, 10, 616, 300);
    // Whole-row selection matters because pickedRow reads selectedRows, which lists a row only
    // when all its columns are selected.
    MonthGrid->setRowSelect(true);
    MonthGrid->setDataSource(MonthSource);
    MonthGrid->setColumns({
        toolkit::GridColumn{.fieldName = QStringLiteral("Month"),
                            .title = QStringLiteral("月份"),
                            .width = 70,
                            .alignment = Qt::AlignCenter},
        toolkit::GridColumn{.fieldName = QStringLiteral("Records"),
                            .title = QStringLiteral("记录数"),
                            .width = 80,
                            .displayMask = QStringLiteral("#,##0"),
                            .alignment = right},
        toolkit::GridColumn{.fieldName = QStringLiteral("Wages"),
                            .title = QStringLiteral("工资合计"),
                            .width = 130,
                            .displayMask = toolkit::kYuanMask,
                            .alignment = right},
        toolkit::GridColumn{.fieldName = QStringLiteral("State"),
                            .title = QStringLiteral("状态"),
                            .width = 64,
                            .alignment = Qt::AlignCenter},
        toolkit::GridColumn{.fieldName = QStringLiteral("ClosedBy"), .title = QStringLiteral("结账人"), .width = 88},
        toolkit::GridColumn{.fieldName = QStringLiteral("ClosedAt"), .title = QStringLiteral("结账时间"), .width = 170},
    });

    ReasonLabel = makeLabel(QStringLiteral("ReasonLabel"), QStringLiteral("反结账原因"), QRect(12, 326, 84, 24));
    ReopenReason = new QLineEdit(this);
    ReopenReason->setObjectName(QStringLiteral("ReopenReason"));
    ReopenReason->setGeometry(100, 324, 528, 26);
    // cmdreopenClick checks the trimmed reason against the same kNoteLimit with TextFits before
    // anything is saved.
    ReopenReason->setMaxLength(data::kNoteLimit);

    cmdclose = makeButton(QStringLiteral("cmdclose"), QStringLiteral("结账"), QRect(308, 370, 100, 30));
    cmdreopen = makeButton(QStringLiteral("cmdreopen"), QStringLiteral("反结账"), QRect(418, 370, 100, 30));
    cmdexit = makeExitButton(QRect(528, 370, 100, 30));
    setTabOrder(MonthGrid, ReopenReason);
    setTabOrder(ReopenReason, cmdclose);
    setTabOrder(cmdclose, cmdreopen);
    setTabOrder(cmdreopen, cmdexit);

    connect(cmdclose, &QPushButton::clicked, this, &TMonthCloseForm::cmdcloseClick);
    connect(cmdreopen, &QPushButton::clicked, this, &TMonthCloseForm::cmdreopenClick);
    connect(cmdexit, &QPushButton::clicked, this, &TMonthCloseForm::cmdexitClick);
}

// The first load keeps no month, so nothing starts selected.
void TMonthCloseForm::FormCreate()
{
    DataRefresh();
}

void TMonthCloseForm::DataRefresh(const QString& keepMonth)
{
    // When the query fails to open, the method returns before touching the selection, so the grid
    // keeps whatever was picked. The placeholders get kOpenState first, then kClosedState.
    if (!OpenQuery(MonthQuery, monthListSql(CurrentDialect()), {kOpenState, kClosedState}))
        return;
    // Reading the list makes its first row current; a month is picked only by the user, or kept.
    MonthGrid->selectionModel()->clearSelection();
    // Runs only when a month is to be kept. The first row whose Month equals it is selected; when
    // no row matches, the selection stays cleared.
    for (int row = 0; row < MonthQuery->recordCount() && !keepMonth.isEmpty(); ++row)
        if (monthAt(row) == keepMonth) {
            MonthGrid->selectRow(row);
            break;
        }
}

// day.month() is a plain int, so "2026-03" gives "2026年3月" without a leading zero. Text that is
// not a valid yyyy-MM month comes back exactly as it was given.
QString TMonthCloseForm::monthCaption(const QString& month)
{
    const QDate day = firstDayOf(month);
    return day.isValid() ? QStringLiteral("%1年%2月").arg(day.year()).arg(day.month()) : month;
}

int TMonthCloseForm::pickedRow() const
{
    // An inactive query, for example after a failed refresh, counts as no pick.
    if (!MonthQuery->isActive())
        return -1;
    const QModelIndexList rows = MonthGrid->selectionModel()->selectedRows();
    // A selected row beyond the last record is treated as no pick; only the first selected row is
    // ever used.
    if (rows.isEmpty() || rows.first().row() >= MonthQuery->recordCount())
        return -1;
    return rows.first().row();
}

QString TMonthCloseForm::monthAt(int row) const
{
    // Looks up the Month column by name on each call, so the column order of the SQL does not
    // matter here.
    return MonthQuery->value(row, MonthQuery->findField(QStringLiteral("Month"))).toString();
}

bool TMonthCloseForm::isClosed(int row) const
{
    // A month counts as closed by its ClosedAt value, not by the State text, which is only a
    // display label.
    return !MonthQuery->isNull(row, MonthQuery->findField(QStringLiteral("ClosedAt")));
}

void TMonthCloseForm::cmdcloseClick()
{
    const int row = pickedRow();
    if (row < 0) {
        toolkit::ShowStop(kPickToClose);
        return;
    }
    // This check uses the list as it was last read, not a fresh query.
    if (isClosed(row)) {
        toolkit::ShowStop(kAlreadyClosed);
        return;
    }
    const QString month = monthAt(row);
    // To the fen by the one rule of amounts shown to the fen.
    const data::Money wages =
        data::summand(MonthQuery->value(row, MonthQuery->findField(QStringLiteral("Wages")))).roundedToFen();
    // The confirmation shows the wage total with thousands separators and two decimals, so 12345.6
    // appears as 12,345.60 next to the month caption.
    if (!askYesNo(QStringLiteral("是否确定要结账%1? 该月工资合计为 %2 元。")
                      .arg(monthCaption(month), toolkit::formatMoney(wages, QStringLiteral("#,##0.00")))))
        return;
    // The result is not needed: success and failure are both followed by the same refresh with the
    // month kept.
    closeMonth(month);
    // Whether it closed or another clerk's close was found, the list shows the month as it is now.
    DataRefresh(month);
}

// The workshop call gets the month's first day, not the yyyy-MM text. ShowOutcome reports the
// result before saved() is returned.
bool TMonthCloseForm::closeMonth(const QString& month)
{
    const data::Outcome closed = workshop::closeMonth(DM->connection(), firstDayOf(month));
    ShowOutcome(closed);
    return closed.saved();
}

void TMonthCloseForm::cmdreopenClick()
{
    const int row = pickedRow();
    if (row < 0) {
        toolkit::ShowStop(kPickToReopen);
        return;
    }
    // The reverse of the close check: only a row that has a ClosedAt may be reopened.
    if (!isClosed(row)) {
        toolkit::ShowStop(workshop::kMonthNotClosedText);
        return;
    }
    // Trimming comes before the checks, so a reason of only spaces counts as empty and the saved
    // reason carries no padding.
    const QString reason = ReopenReason->text().trimmed();
    if (reason.isEmpty()) {
        toolkit::ShowStop(kReasonRequired);
        ReopenReason->setFocus();
        return;
    }
    // When the reason is longer than kNoteLimit, focus goes back to the reason box and nothing is
    // asked or saved.
    if (!TextFits(QStringLiteral("反结账原因"), reason, data::kNoteLimit)) {
        ReopenReason->setFocus();
        return;
    }
    const QString month = monthAt(row);
    if (!askYesNo(QStringLiteral("是否确定要反结账%1?").arg(monthCaption(month))))
        return;
    // The reason is cleared only after a saved reopen, so after a failure it stays typed for
    // another try. The list is reloaded either way.
    if (reopenMonth(month, reason))
        ReopenReason->clear();
    DataRefresh(month);
}

bool TMonthCloseForm::reopenMonth(const QString& month, const QString& reason)
{
    const data::Outcome reopened = workshop::reopenMonth(DM->connection(), firstDayOf(month), reason);
    ShowOutcome(reopened);
    return reopened.saved();
}
