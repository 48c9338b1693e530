/*
 * A child window that lists change log rows from a date range, newest first, optionally narrowed
 * by user, by change kind and by a substring found in any of five text columns. The constructor
 * builds the controls, then FormCreate sets the range from the first of the current month to
 * today, fills the user list from the log's distinct names and runs the first search. searchSql
 * builds the statement and its values together, so each placeholder gets its value in order;
 * DataRefresh reads the filters and opens LogQuery. showLineDetail follows the current row and
 * shows its old values, new values and note in full below the grid.
 */
#include "shell/ChangeLog.h"

#include "data/DataModule.h"
#include "data/DataSet.h"
#include "data/DataSource.h"
#include "data/SqlText.h"
#include "toolkit/DataGrid.h"
#include "toolkit/Statements.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>

// Points at the live window; the constructor sets it and the destructor clears it when it is this
// one.
TChangeLogForm* ChangeLogForm = nullptr;

namespace {

// The two placeholders take the lower and the exclusive upper date bound from searchSql.
const QString kListSql = QStringLiteral(
    "Select Id,ChangedAt,UserName,Host,ChangeKind,TableName,RowKey,OldValues,NewValues,Note From ChangeLog "
    "Where ChangedAt>=? And ChangedAt<?");
// Id breaks ties between rows that have the same ChangedAt, so the order stays stable.
const QString kOrder = QStringLiteral(" Order By ChangedAt Desc, Id Desc");
const QString kUsersSql = QStringLiteral("Select Distinct UserName From ChangeLog Where UserName Is Not Null "
                                         "Order By UserName");
// The columns the text filter looks in.
const QStringList kTextColumns{QStringLiteral("TableName"), QStringLiteral("RowKey"), QStringLiteral("OldValues"),
                               QStringLiteral("NewValues"), QStringLiteral("Note")};
// The first entry of the kind box. searchSql treats it as no kind filter.
const QString kAllKinds = QStringLiteral("全部");
// Used both for the date boxes and for the bound values, so the bounds compare as text against
// ChangedAt.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

} // namespace

TChangeLogForm::TChangeLogForm(QWidget* parent) : ChildWindow(parent)
{
    // Set before the controls are built, so the global already points here while FormCreate runs.
    ChangeLogForm = this;
    buildControls();
    FormCreate();
}

TChangeLogForm::~TChangeLogForm()
{
    if (ChangeLogForm == this)
        ChangeLogForm = nullptr;
}

void TChangeLogForm::buildControls()
{
    setObjectName(QStringLiteral("ChangeLogForm"));
    setWindowTitle(QStringLiteral("修改记录"));
    setDesignedSize(787, 480);

    // The query is opened on DM's connection and owned by the form, so it is deleted with the
    // form.
    LogQuery = new data::DataSet(QStringLiteral("LogQuery"), DM->connection(), this);
    LogSource = new data::DataSource(QStringLiteral("LogSource"), LogQuery, this);

    const auto dateEdit = [this](const QString& name, const QRect& geometry) {
        auto* edit = new QDateEdit(this);
        edit->setObjectName(name);
        edit->setGeometry(geometry);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(kDateFormat);
        return edit;
    };
    DateLabel = makeLabel(QStringLiteral("DateLabel"), QStringLiteral("日期"), QRect(12, 12, 40, 24));
    DateFrom = dateEdit(QStringLiteral("DateFrom"), QRect(56, 10, 110, 26));
    ToLabel = makeLabel(QStringLiteral("ToLabel"), QStringLiteral("至"), QRect(174, 12, 18, 24));
    DateTo = dateEdit(QStringLiteral("DateTo"), QRect(196, 10, 110, 26));
    UserLabel = makeLabel(QStringLiteral("UserLabel"), QStringLiteral("用户"), QRect(324, 12, 40, 24));
    UserName_ComboBox = new QComboBox(this);
    UserName_ComboBox->setObjectName(QStringLiteral("UserName_ComboBox"));
    UserName_ComboBox->setGeometry(366, 10, 130, 26);
    // The user may type a name that is not in the list. NoInsert keeps typed text out of the list,
    // and DataRefresh uses the trimmed text.
    UserName_ComboBox->setEditable(true);
    UserName_ComboBox->setInsertPolicy(QComboBox::NoInsert);
    UserName_ComboBox->setMaxVisibleItems(20);
    KindLabel = makeLabel(QStringLiteral("KindLabel"), QStringLiteral("修改类别"), QRect(512, 12, 70, 24));
    Kind_ComboBox = new QComboBox(this);
    Kind_ComboBox->setObjectName(QStringLiteral("Kind_ComboBox"));
    Kind_ComboBox->setGeometry(586, 10, 189, 26);
    Kind_ComboBox->setMaxVisibleItems(20);
    // Kinds after "全部" come from change::allKinds, and the chosen text is matched exactly against
    // ChangeKind.
    Kind_ComboBox->addItems(QStringList{kAllKinds} + change::allKinds());

    TextLabel = makeLabel(QStringLiteral("TextLabel"), QStringLiteral("内容"), QRect(12, 46, 40, 24));
    Text_Edit = new QLineEdit(this);
    Text_Edit->setObjectName(QStringLiteral("Text_Edit"));
    Text_Edit->setGeometry(56, 44, 608, 26);
    cmdsearch = makeButton(QStringLiteral("cmdsearch"), QStringLiteral("查询"), QRect(675, 42, 100, 30));

    LogGrid = new toolkit::DataGrid(this);
    LogGrid->setObjectName(QStringLiteral("LogGrid"));
    LogGrid->setGeometry(6, 80, 775, 268);
    LogGrid->setRowSelect(true);
    LogGrid->setDataSource(LogSource);
    LogGrid->setColumns({
        toolkit::GridColumn{.fieldName = QStringLiteral("ChangedAt"), .title = QStringLiteral("时间"), .width = 170},
        toolkit::GridColumn{.fieldName = QStringLiteral("UserName"), .title = QStringLiteral("用户"), .width = 80},
        toolkit::GridColumn{.fieldName = QStringLiteral("Host"), .title = QStringLiteral("计算机"), .width = 90},
        toolkit::GridColumn{
            .fieldName = QStringLiteral("ChangeKind"), .title = QStringLiteral("修改类别"), .width = 100},
        toolkit::GridColumn{.fieldName = QStringLiteral("TableName"), .title = QStringLiteral("数据表"), .width = 80},
        toolkit::GridColumn{.fieldName = QStringLiteral("RowKey"), .title = QStringLiteral("关键字"), .width = 70},
        toolkit::GridColumn{.fieldName = QStringLiteral("OldValues"), .title = QStringLiteral("修改前"), .width = 240},
        toolkit::GridColumn{.fieldName = QStringLiteral("NewValues"), .title = QStringLiteral("修改后"), .width = 240},
        toolkit::GridColumn{.fieldName = QStringLiteral("Note"), .title = QStringLiteral("说明"), .width = 160},
    });

    LineDetail = new QPlainTextEdit(this);
    LineDetail->setObjectName(QStringLiteral("LineDetail"));
    LineDetail->setGeometry(6, 354, 775, 78);
    LineDetail->setReadOnly(true);
    LineDetail->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    cmdexit = makeExitButton(QRect(675, 440, 100, 30));
    setTabOrder(DateFrom, DateTo);
    setTabOrder(DateTo, UserName_ComboBox);
    setTabOrder(UserName_ComboBox, Kind_ComboBox);
    setTabOrder(Kind_ComboBox, Text_Edit);
    setTabOrder(Text_Edit, cmdsearch);
    setTabOrder(cmdsearch, LogGrid);
    setTabOrder(LogGrid, LineDetail);
    setTabOrder(LineDetail, cmdexit);

    connect(cmdsearch, &QPushButton::clicked, this, &TChangeLogForm::cmdsearchClick);
    connect(cmdexit, &QPushButton::clicked, this, &TChangeLogForm::cmdexitClick);
    // Enter in the text searches, as "查询" does.
    connect(Text_Edit, &QLineEdit::returnPressed, this, &TChangeLogForm::cmdsearchClick);
    // This one and the next both refresh the detail box, so it follows a move to another row and
    // also a new result, and does not keep showing a row that is no longer listed.
    connect(LogQuery, &data::DataSet::currentChanged, this, &TChangeLogForm::showLineDetail);
    connect(LogQuery, &data::DataSet::rowsChanged, this, &TChangeLogForm::showLineDetail);
}

void TChangeLogForm::FormCreate()
{
    // The range starts on the first day of this month and ends today, which searchSql includes in
    // full.
    const QDate today = QDate::currentDate();
    DateFrom->setDate(QDate(today.year(), today.month(), 1));
    DateTo->setDate(today);
    fillUsers();
    DataRefresh();
}

void TChangeLogForm::fillUsers()
{
    // A local dataset that is freed when the method returns. If the query fails, the box keeps its
    // previous entries.
    data::DataSet users(QStringLiteral("LogUsers"), DM->connection());
    if (!OpenQuery(&users, kUsersSql))
        return;
    QStringList names;
    for (int row = 0; row < users.recordCount(); ++row)
        names << users.value(row, 0).toString();
    // Blocks the box's signals while it is cleared and refilled, so the rebuild emits no change
    // signals.
    const QSignalBlocker quiet(UserName_ComboBox);
    UserName_ComboBox->clear();
    UserName_ComboBox->addItems(names);
    // With no selection and empty edit text, the first search has no user filter.
    UserName_ComboBox->setCurrentIndex(-1);
    UserName_ComboBox->clearEditText();
}

// *params is replaced, not appended to. For example, a search with a user and a text gives eight
// values: two dates, the user, then the same pattern five times.
QString TChangeLogForm::searchSql(const QDate& from, const QDate& to, const QString& user, const QString& kind,
                                  const QString& text, QVariantList* params)
{
    // ChangedAt is "yyyy-MM-dd HH:mm:ss" text: the day after the last one closes the range.
    *params = {from.toString(kDateFormat), to.addDays(1).toString(kDateFormat)};
    QString sql = kListSql;
    if (!user.isEmpty()) {
        sql += QStringLiteral(" And UserName=?");
        *params << user;
    }
    // An empty kind or "全部" adds no condition.
    if (!kind.isEmpty() && kind != kAllKinds) {
        sql += QStringLiteral(" And ChangeKind=?");
        *params << kind;
    }
    // One LIKE term per column in kTextColumns, joined with Or, each bound to the same pattern, so
    // a row matches when any of the five columns contains the text.
    if (!text.isEmpty()) {
        QStringList terms;
        const QString pattern = ContainsPattern(text);
        for (const QString& column : kTextColumns) {
            terms << column + QStringLiteral(" like ?") + kLikeEscape;
            *params << pattern;
        }
        sql += QStringLiteral(" And (") + terms.join(QStringLiteral(" Or ")) + QLatin1Char(')');
    }
    return sql + kOrder;
}

// The user name is trimmed before it is passed on, while the kind and the text are passed as they
// are.
void TChangeLogForm::DataRefresh()
{
    QVariantList params;
    const QString sql = searchSql(DateFrom->date(), DateTo->date(), UserName_ComboBox->currentText().trimmed(),
                                  Kind_ComboBox->currentText(), Text_Edit->text(), &params);
    // Moves to the first row only when the query opened.
    if (OpenQuery(LogQuery, sql, params))
        LogQuery->first();
}

void TChangeLogForm::showLineDetail()
{
    QStringList lines;
    // When the query is not active or has no current record, the box is cleared.
    if (LogQuery->isActive() && LogQuery->recNo() > 0) {
        const auto add = [&](const QString& caption, const char* field) {
            const QString value = LogQuery->fieldByName(QString::fromLatin1(field)).asString();
            // Empty fields are left out, so a row with only a note shows a single line.
            if (!value.isEmpty())
                lines << caption + value;
        };
        add(QStringLiteral("修改前："), "OldValues");
        add(QStringLiteral("修改后："), "NewValues");
        add(QStringLiteral("说明："), "Note");
    }
    LineDetail->setPlainText(lines.join(QLatin1Char('\n')));
}
