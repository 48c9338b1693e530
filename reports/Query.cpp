/*
 * Runs the query and statistics window. Six tabs list piece-work records by worker, by style, by
 * team, by free text or by month, or sum one month's wages per worker, and a seventh tab lists
 * steps recorded past their style's piece count. Three grids belong to the window rather than to a
 * page and lie over every page: the detail grid on DM->SalarySource, the wage grid on
 * DM->SalaryMonth and the over-claim grid on its own dataset. A page change shows one of the grids
 * and reloads its data. The month edits reload their page when changed, except while
 * m_settingMonths is set, and the drop-down lists are refilled on page change, on refresh and on
 * other clerks' changes.
 */
#include "reports/Query.h"

#include "data/DataModule.h"
#include "data/DataSet.h"
#include "data/SqlText.h"
#include "reports/Month.h"
#include "reports/Report.h"
#include "reports/Slip.h"
#include "toolkit/DataGrid.h"
#include "toolkit/DisplayMask.h"
#include "toolkit/Fonts.h"
#include "toolkit/MessageBox.h"
#include "toolkit/MonthSpinEdit.h"
#include "toolkit/ReportPreview.h"
#include "toolkit/Statements.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <cmath>

// The open query window; the constructor sets it, and the destructor clears it only while it still
// points at this window.
TQueryForm* QueryForm = nullptr;
// The worker found at the team and place chosen on page 0, or empty while none is found;
// searchedWorker and the slip print rely on it.
QString MachineWorkerName;

namespace querysql {

// Every record with its price, its total as count times price, and the style's product date. The
// joins on Process and Product drop any record whose style or step has no row there.
const QString kDetail = QStringLiteral(
    "Select a.id,a.DeptName,a.Machineid,a.WorkerName,a.KindId,a.KindName,a.Process,a.ProcessName,a.ProcessSize,"
    "a.ProductCount ,a.ProcessPrice ,a.productCount*a.ProcessPrice AS Expr1011,c.ProductDate,a.ProcessDate "
    "From Salary a,Process b,Product c Where a.KindId=b.ProductId And a.Process=b.Process And a.KindId=c.Kind");

// A month's records are found through the date index; the grouping terms keep the index in grouping
// order, which would walk every record, from being taken for the grouping.
QString summaryMonth(data::Dialect dialect)
{
    // The range is half-open: from the month's first day up to, but not including, the next
    // month's first day. The highest wage comes first and an empty sum comes last, followed by
    // worker, team and place.
    return QStringLiteral(
               "SELECT a.DeptName, a.Machineid, a.WorkerName, sum(a.productCount*a.ProcessPrice) AS Expr1003 "
               "FROM Salary a, Process b Where a.KindId=b.ProductId And a.Process=b.Process "
               "And a.ProcessDate>=? And a.ProcessDate<? GROUP BY ") +
           QStringList{data::unindexedTerm(dialect, QStringLiteral("a.WorkerName")),
                       data::unindexedTerm(dialect, QStringLiteral("a.DeptName")),
                       data::unindexedTerm(dialect, QStringLiteral("a.Machineid"))}
               .join(QStringLiteral(", ")) +
           QStringLiteral(" Order By 4 Desc Nulls Last, 3, 1, 2");
}

// The same sums over every record, grouped by the plain columns, with the same order of rows.
const QString kSummaryAll = QStringLiteral(
    "SELECT a.DeptName, a.Machineid, a.WorkerName, sum(a.productCount*a.ProcessPrice) AS Expr1003 FROM Salary a, "
    "Process b Where a.KindId=b.ProductId And a.Process=b.Process "
    "GROUP BY a.WorkerName, a.DeptName, a.Machineid Order By 4 Desc Nulls Last, 3, 1, 2");

// Found through the date index as summaryMonth is.
QString summaryListPriceMonth(data::Dialect dialect)
{
    // Multiplies by b.Price, the step's current list price, instead of the price stored with each
    // record. A price changed since the record was entered therefore shows here but not in
    // summaryMonth.
    return QStringLiteral(
               "SELECT a.DeptName, a.Machineid, a.WorkerName, sum(a.productCount*b.Price) AS Expr1003 FROM Salary a, "
               "Process b Where a.KindId=b.ProductId And a.Process=b.Process "
               "And a.ProcessDate>=? And a.ProcessDate<? GROUP BY ") +
           QStringList{data::unindexedTerm(dialect, QStringLiteral("a.WorkerName")),
                       data::unindexedTerm(dialect, QStringLiteral("a.DeptName")),
                       data::unindexedTerm(dialect, QStringLiteral("a.Machineid"))}
               .join(QStringLiteral(", ")) +
           QStringLiteral(" Order By 3, 1, 2");
}

// In the order of its groups, as the file gives them; a server's grouping has no order of its own.
const QString kSummaryListPrice = QStringLiteral(
    "SELECT a.DeptName, a.Machineid, a.WorkerName, sum(a.productCount*b.Price) AS Expr1003 FROM Salary a, "
    "Process b Where a.KindId=b.ProductId And a.Process=b.Process "
    "GROUP BY a.WorkerName, a.DeptName, a.Machineid Order By 3, 1, 2");

} // namespace querysql

namespace {

using querysql::kDetail;

// Each variant appends its conditions to kDetail's Where clause; the values bind to the ? marks in
// the order they are written.
const QString kDetailWorkerSql = kDetail + QStringLiteral(" And a.WorkerName=?");
const QString kDetailKindStepSql = kDetail + QStringLiteral(" And a.KindId=? And a.Process=?");
const QString kDetailKindSql = kDetail + QStringLiteral(" And a.KindId=?");
const QString kDetailDeptSql = kDetail + QStringLiteral(" And a.DeptName=?");
// Half-open month: the values are MonthStart and NextMonthStart of the chosen month.
const QString kDetailMonthSql = kDetail + QStringLiteral(" And a.ProcessDate>=? And a.ProcessDate<?");
const QString kDetailWorkerMonthSql =
    kDetail + QStringLiteral(" And a.WorkerName=? And a.ProcessDate>=? And a.ProcessDate<?");

// The quick search: a record matches when one of ten columns contains the text. A number is
// matched in the form the user reads it: a whole number without ".0".
QString containsTerm(const QString& column)
{
    // Each like carries kLikeEscape, so every term reads the pattern with the same escape rule.
    return column + QStringLiteral(" like ?") + kLikeEscape;
}
QString quickSearchSql(data::Dialect dialect)
{
    // The ten terms are joined with Or inside one pair of brackets. Without the brackets, And
    // binds tighter and a single matching term would escape kDetail's join conditions, pairing
    // records with unrelated rows.
    return kDetail + QStringLiteral(" And (") +
           QStringList{containsTerm(QStringLiteral("a.DeptName")),
                       containsTerm(data::asText(dialect, QStringLiteral("a.Machineid"))),
                       containsTerm(QStringLiteral("a.WorkerName")),
                       containsTerm(QStringLiteral("a.KindId")),
                       containsTerm(QStringLiteral("a.KindName")),
                       containsTerm(QStringLiteral("a.Process")),
                       containsTerm(QStringLiteral("a.ProcessName")),
                       containsTerm(data::wholeNumberText(dialect, QStringLiteral("a.ProcessSize"))),
                       containsTerm(data::asText(dialect, QStringLiteral("a.ProductCount"))),
                       containsTerm(data::wholeNumberText(dialect, QStringLiteral("b.Price")))}
               .join(QStringLiteral(" Or ")) +
           QStringLiteral(")");
}
// Must equal the number of containsTerm calls in quickSearchSql, because QsearchClick binds the
// pattern this many times, once per ? mark.
constexpr int kQuickSearchTerms = 10;

// Look-ups and drop-down lists.
const QString kDeptNamesSql = QStringLiteral("Select DeptName From Dept Order by id");
const QString kWorkerNamesSql = QStringLiteral("Select WorkerName From Worker Order by id");
const QString kKindsSql = QStringLiteral("Select Kind From Product Order by Kind Desc");
// One row per style: its name, and in field 1 the number of its steps, from which the labels "工序1"
// up to "工序N" are built.
const QString kStyleStepsSql = QStringLiteral("Select KindName,Process From Product Where Kind=?");
// Used by teamExists and workerExists: a count of 0 means the name has gone.
const QString kTeamCountSql = QStringLiteral("Select count(*) AS N From Dept Where DeptName=?");
const QString kWorkerCountSql = QStringLiteral("Select count(*) AS N From Worker Where WorkerName=?");

// A typical long value of each detail column, to size the columns by.
const QHash<QString, QString> kDetailSamples{
    {QStringLiteral("DeptName"), QStringLiteral("缝纫六组")},
    {QStringLiteral("Machineid"), QStringLiteral("100")},
    {QStringLiteral("WorkerName"), QStringLiteral("欧阳建国")},
    {QStringLiteral("KindId"), QStringLiteral("LYQ1083")},
    {QStringLiteral("KindName"), QStringLiteral("女式宽松连帽卫衣")}, // the sample workshop's longest
    {QStringLiteral("Process"), QStringLiteral("工序15")},
    {QStringLiteral("ProcessName"), QStringLiteral("上拉链")},
    {QStringLiteral("ProcessDate"), QStringLiteral("2004-03-31")},
    {QStringLiteral("ProcessSize"), QStringLiteral("185")},
    {QStringLiteral("ProductCount"), QStringLiteral("99999999")},
    {QStringLiteral("ProcessPrice"), QStringLiteral("￥99.999")},
    {QStringLiteral("Expr1011"), QStringLiteral("￥9,999,999.999")},
};

const QString kNoWorkerAtMachine = QStringLiteral("对不起，此车位并没有分配人员!");
const QString kChooseCondition = QStringLiteral("对不起，请选择查询条件!");
// A choice that another clerk (or another window) removed after the list offered it.
const QString kTeamGone = QStringLiteral("对不起，该班组已不存在，请刷新后重新选择!");
const QString kWorkerGone = QStringLiteral("对不起，该员工已不存在，请刷新后重新选择!");
const QString kStyleGone = QStringLiteral("对不起，该款式已不存在，请刷新后重新选择!");
const QString kStepGone = QStringLiteral("对不起，该工序已不存在，请刷新后重新选择!");
const QString kStepPrefix = QStringLiteral("工序");
// Page 0's place list holds the texts "1" to "100".
constexpr int kMachinePlaces = 100;

// Client area, grid area and the two rows of controls below it (page coordinates).
constexpr int kWidth = 787;
constexpr int kHeight = 455;
constexpr int kGridWidth = 776;
constexpr int kGridHeight = 379;
// The first row of controls sits just under the grid (379 + 2 = 381) and the second at 404. Pages
// with one row use 391, between the two.
constexpr int kRow1 = kGridHeight + 2;
constexpr int kRow2 = kGridHeight + 25;
constexpr int kOneRow = kGridHeight + 12; // the pages with one row of controls
constexpr int kRowHeight = 22;

// The wait cursor while a statement that may take a while runs over a large table.
class BusyCursor {
public:
    // Override cursors stack, and the destructor pops this one, so every return path inside the
    // scope restores the cursor.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    // Not copyable, so each wait cursor that is set is restored exactly once.
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

QComboBox* makeList(QWidget* parent, const QString& name, const QRect& geometry)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    // Not editable, so the text can only be an item of the list.
    list->setEditable(false);
    list->setGeometry(geometry);
    list->setFont(toolkit::songFont(12));
    list->setMaxVisibleItems(20);
    return list;
}

// Empties a drop-down list and fills it with texts, nothing chosen; the list's change handler does
// not run for it.
void fillList(QComboBox* list, const QStringList& texts)
{
    // The blocker keeps handlers such as findMachineWorker from running and showing boxes while
    // the list is refilled.
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItems(texts);
    // Adding items to an empty combo box chooses the first one, so the choice is taken away again.
    list->setCurrentIndex(-1);
}

// The first column of every row of a statement on DmQuery (or on set); empty when it failed.
QStringList firstColumn(const QString& sql, data::DataSet* set = nullptr)
{
    QStringList texts;
    if (!set)
        set = DM->DmQuery;
    // A failed statement yields an empty list, which leaves the drop-down empty.
    if (!OpenQuery(set, sql))
        return texts;
    texts.reserve(set->recordCount());
    for (int row = 0; row < set->recordCount(); ++row)
        texts << set->value(row, 0).toString();
    return texts;
}

QStringList machinePlaces()
{
    QStringList places;
    for (int i = 1; i <= kMachinePlaces; ++i)
        places << QString::number(i);
    return places;
}

QSpinBox* makeSpin(QWidget* parent, const QString& name, const QRect& geometry, int low, int high, int value,
                   bool month)
{
    // Month edits are MonthSpinEdit objects; the month_edit*Change handlers cast to that type.
    QSpinBox* spin = month ? new toolkit::MonthSpinEdit(parent) : new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setGeometry(geometry);
    spin->setRange(low, high);
    spin->setValue(value);
    return spin;
}

// Column widths in the proportions of the design widths, filling the grid's width. A column with
// a least width (its title and a typical value whole) gets at least that much; the others share
// the rest in their proportions. When the least widths alone exceed the width, the grid scrolls.
void fitColumns(toolkit::DataGrid* grid, int available, const QHash<int, int>& least = {})
{
    // Hidden columns take no share of the width.
    QList<int> shared;
    for (int c = 0; c < grid->gridColumnCount(); ++c)
        if (grid->gridColumn(c).visible)
            shared << c;
    // Pin every column whose share falls below its least width, until the shares of the others
    // all reach theirs.
    bool pinned = true;
    // Worked case: available 700, design widths 100 and 300, and a least width of 200 for the
    // first. The first column's share is 100 * 700 / 400 = 175, below 200, so it is pinned at 200.
    // The next pass gives the second column the remaining 500.
    while (pinned && !shared.isEmpty()) {
        pinned = false;
        int total = 0;
        for (int c : shared)
            total += grid->gridColumn(c).width;
        // Design widths summing to zero leave the columns as they are and avoid dividing by zero.
        if (total <= 0)
            return;
        // The loop runs over a copy because columns are removed from shared inside it.
        for (int c : QList<int>(shared)) {
            const int leastWidth = least.value(c, 0);
            // Once pinning has pushed available below zero, every share counts as 0, so each
            // remaining column with a least width is pinned too.
            if (grid->gridColumn(c).width * std::max(available, 0) / total < leastWidth) {
                grid->setColumnWidth(c, leastWidth);
                shared.removeOne(c);
                available -= leastWidth;
                pinned = true;
            }
        }
    }
    int total = 0;
    for (int c : shared)
        total += grid->gridColumn(c).width;
    int used = 0;
    for (int c : shared) {
        // Integer division rounds down. For example, 100 pixels over three equal columns gives 33
        // each and leaves 1 pixel unused.
        const int width = total > 0 ? grid->gridColumn(c).width * available / total : 0;
        grid->setColumnWidth(c, width);
        used += width;
    }
    if (!shared.isEmpty())
        grid->setColumnWidth(shared.last(), grid->columnWidth(shared.last()) + available - used);
}

// The least width of each column: its title and a typical long value whole, in the grid's font.
QHash<int, int> leastWidths(const toolkit::DataGrid* grid, const QHash<QString, QString>& samples)
{
    constexpr int kCellPadding = 10; // the cell's margins and the grid line
    const QFontMetrics cells = grid->fontMetrics();
    // Titles are measured in the header's font, which can differ from the cells' font.
    const QFontMetrics titles(grid->horizontalHeader()->font());
    QHash<int, int> least;
    for (int c = 0; c < grid->gridColumnCount(); ++c) {
        const toolkit::GridColumn& column = grid->gridColumn(c);
        // A column without a sample measures an empty text, so its title alone sets the least
        // width.
        least[c] =
            std::max(titles.horizontalAdvance(column.title), cells.horizontalAdvance(samples.value(column.fieldName))) +
            kCellPadding;
    }
    return least;
}

} // namespace

TQueryForm::TQueryForm(QWidget* parent) : toolkit::ChildWindow(parent)
{
    QueryForm = this;
    setObjectName(QStringLiteral("QueryForm"));
    // Pick-list and existence look-ups run on this dataset, on the data module's connection, apart
    // from DM->DmQuery.
    m_pickQuery = new data::DataSet(QStringLiteral("PickListQuery"), DM->connection(), this);
    setWindowTitle(QStringLiteral("查询统计"));
    setDesignedSize(kWidth, kHeight);

    RzPage = new QTabWidget(this);
    RzPage->setObjectName(QStringLiteral("RzPage"));
    RzPage->setGeometry(0, 0, kWidth, kHeight);
    const auto addPage = [this](const char* name, const QString& caption) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromLatin1(name));
        RzPage->addTab(page, caption);
        return page;
    };
    WorkerSheet = addPage("WorkerSheet", QStringLiteral("按员工查询"));
    KindSheet = addPage("KindSheet", QStringLiteral("按款式号查询"));
    DeptSheet = addPage("DeptSheet", QStringLiteral("按班组查询"));
    QSearchSheet = addPage("QSearchSheet", QStringLiteral("快速查询"));
    MonthSheet = addPage("MonthSheet", QStringLiteral("月度统计细表"));
    SalaryMonth_Sheet = addPage("SalaryMonth_Sheet", QStringLiteral("工资月度统计"));
    // buildSlipControls places a button on the summary page, and buildOverClaimPage copies
    // SalaryGrid's geometry, so both must follow the pages and the grids.
    buildWorkerPage();
    buildKindPage();
    buildDeptPage();
    buildQuickPage();
    buildMonthPage();
    buildSummaryPage();
    buildSlipControls();
    buildGrids();
    buildOverClaimPage();
    RzPage->setCurrentWidget(WorkerSheet);
    // Connected only after every tab exists, so adding the tabs does not run RzPageChange.
    connect(RzPage, &QTabWidget::currentChanged, this, &TQueryForm::RzPageChange);
    // A month page lists what its edits show, also after they change.
    for (QSpinBox* edit : {slip_year_edit, slip_month_edit})
        connect(edit, &QSpinBox::valueChanged, this, [this] {
            // showThisMonth sets both edits under m_settingMonths, so two setValue calls do not
            // each reload the list. Outside its own page, an edit's change reloads nothing.
            if (!m_settingMonths && RzPage->currentIndex() == 0)
                listWorkerPageMonth();
        });
    for (QSpinBox* edit : {year_edit, month_edit})
        connect(edit, &QSpinBox::valueChanged, this, [this] {
            if (!m_settingMonths && RzPage->currentIndex() == 4)
                MonthSearchClick();
        });
    for (QSpinBox* edit : {year_edit_s, month_edit_s})
        connect(edit, &QSpinBox::valueChanged, this, [this] {
            if (!m_settingMonths && RzPage->currentIndex() == 5)
                listSummaryMonth();
        });
    // The pick lists follow other clerks' changes of teams, workers and styles.
    connect(DM, &TDM::othersChanged, this, [this](const QStringList& tables) {
        // Table names arrive in small letters. Any one of the picked tables triggers a single
        // ReadPickLists with the whole list, which then reads only the lists concerned.
        static const QStringList kPicked{QStringLiteral("dept"), QStringLiteral("worker"), QStringLiteral("product")};
        for (const QString& table : tables)
            if (kPicked.contains(table)) {
                ReadPickLists(tables);
                return;
            }
    });

    // The opening steps, which fill page 0's lists.
    FormCreate();
}

TQueryForm::~TQueryForm()
{
    if (QueryForm == this)
        QueryForm = nullptr;
}

Qt::WindowFlags TQueryForm::frameFlags() const
{
    // CustomizeWindowHint keeps only the hints listed: a title, a system menu and a minimize
    // button, with no maximize button.
    return Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowMinimizeButtonHint;
}

void TQueryForm::buildGrids()
{
    // The grids belong to the window and lie over the upper part of every page, under the tabs.
    const int top = RzPage->tabBar()->sizeHint().height() + 2;
    const auto center = Qt::AlignCenter;
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    const QString yuan = toolkit::kYuanMask;
    const QString date = QStringLiteral("yyyy-MM-dd");
    // Parented to the window rather than a page, so one grid stays in place across tab changes. It
    // is centred horizontally: (787 - 776) / 2 = 5.
    const auto makeGrid = [this, top](const char* name, data::DataSource* source) {
        auto* grid = new toolkit::DataGrid(this);
        grid->setObjectName(QString::fromLatin1(name));
        grid->setGeometry((kWidth - kGridWidth) / 2, top, kGridWidth, kGridHeight);
        grid->setFont(toolkit::songFont(12));
        grid->setRowSelect(true);
        grid->setMultiSelect(true);
        grid->setDataSource(source);
        return grid;
    };

    SalaryGrid = makeGrid("SalaryGrid", DM->SalarySource);
    SalaryGrid->setColumns({
        {.fieldName = QStringLiteral("DeptName"), .title = QStringLiteral("班组名称"), .width = 82},
        {.fieldName = QStringLiteral("Machineid"), .title = QStringLiteral("车床位"), .width = 71},
        {.fieldName = QStringLiteral("WorkerName"), .title = QStringLiteral("员工名称"), .width = 90},
        {.fieldName = QStringLiteral("KindId"), .title = QStringLiteral("款式号"), .width = 62},
        {.fieldName = QStringLiteral("KindName"), .title = QStringLiteral("款式名称"), .width = 79},
        {.fieldName = QStringLiteral("Process"), .title = QStringLiteral("工序号"), .width = 69},
        {.fieldName = QStringLiteral("ProcessName"), .title = QStringLiteral("工序名称"), .width = 79},
        {.fieldName = QStringLiteral("ProcessDate"),
         .title = QStringLiteral("完成日期"),
         .width = 78,
         .displayMask = date},
        {.fieldName = QStringLiteral("ProcessSize"),
         .title = QStringLiteral("码数"),
         .width = 45,
         .displayMask = QStringLiteral("0"),
         .alignment = center},
        {.fieldName = QStringLiteral("ProductCount"),
         .title = QStringLiteral("数量"),
         .width = 53,
         .displayMask = QStringLiteral("0"),
         .alignment = right,
         .footerSum = true},
        {.fieldName = QStringLiteral("ProcessPrice"),
         .title = QStringLiteral("价格"),
         .width = 61,
         .displayMask = yuan,
         .alignment = right},
        {.fieldName = QStringLiteral("Expr1011"),
         .title = QStringLiteral("合计"),
         .width = 81,
         .displayMask = yuan,
         .alignment = right,
         .footerSum = true,
         .footerMask = yuan},
        {.fieldName = QStringLiteral("ProductDate"),
         .title = QStringLiteral("产品日期"),
         .width = 95,
         .displayMask = date,
         .visible = false},
    });

    SalaryMonthGrid = makeGrid("SalaryMonthGrid", DM->SalaryMonth);
    SalaryMonthGrid->setColumns({
        {.fieldName = QStringLiteral("DeptName"), .title = QStringLiteral("班组名称"), .width = 82},
        {.fieldName = QStringLiteral("Machineid"), .title = QStringLiteral("车床位"), .width = 71},
        {.fieldName = QStringLiteral("WorkerName"), .title = QStringLiteral("员工名称"), .width = 90},
        {.fieldName = QStringLiteral("Expr1003"),
         .title = QStringLiteral("工资"),
         .width = 66,
         .displayMask = yuan,
         .alignment = right,
         .footerSum = true,
         .footerMask = yuan},
    });

    // The columns share the grid's width in the proportions of their design widths (the width
    // less the frame, the row indicator and a vertical scroll bar).
    const int available = kGridWidth - 4 - 12 - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Every title and a typical long value stay whole: a style name of seven characters, the dates,
    // the footer totals of a large workshop.
    fitColumns(SalaryGrid, available, leastWidths(SalaryGrid, kDetailSamples));
    fitColumns(SalaryMonthGrid, available);
    // Only page 5 shows the wage grid; showDetailGrid switches between the two grids.
    SalaryMonthGrid->hide();
}

void TQueryForm::addPageButtons(QWidget* page, int y, QPushButton** search, const QString& searchName,
                                QPushButton** refresh, const QString& refreshName, QPushButton** print,
                                const QString& printName, QPushButton** exit, const QString& exitName)
{
    const int width = 76;
    const int gap = 8;
    // The four buttons end at the grid's right edge: x = 776 - 304 - 24 = 448, then 532, 616 and
    // 700, each 76 wide.
    int x = kGridWidth - 4 * width - 3 * gap;
    *search = toolkit::makePushButton(page, searchName, QStringLiteral("查询"), QRect(x, y - 1, width, kRowHeight + 2));
    x += width + gap;
    *refresh =
        toolkit::makePushButton(page, refreshName, QStringLiteral("刷新"), QRect(x, y - 1, width, kRowHeight + 2));
    x += width + gap;
    *print = toolkit::makePushButton(page, printName, QStringLiteral("打印"), QRect(x, y - 1, width, kRowHeight + 2));
    x += width + gap;
    *exit = toolkit::makeExitButton(page, QRect(x, y - 1, width, kRowHeight + 2));
    (*exit)->setObjectName(exitName);
    connect(*exit, &QPushButton::clicked, this, &TQueryForm::cmdExitClick);
}

void TQueryForm::buildWorkerPage()
{
    QWidget* page = WorkerSheet;
    // Both radio buttons share the page as parent, so they exclude each other. The team-and-place
    // search is chosen at first.
    M_Radio = new QRadioButton(page);
    M_Radio->setObjectName(QStringLiteral("M_Radio"));
    M_Radio->setGeometry(8, kRow1, 20, kRowHeight);
    M_Radio->setChecked(true);
    Label1 = toolkit::makeFieldLabel(page, QStringLiteral("Label1"), QStringLiteral("班组："),
                                     QRect(30, kRow1, 46, kRowHeight));
    Dept_ComboBox = makeList(page, QStringLiteral("Dept_ComboBox"), QRect(78, kRow1, 130, kRowHeight));
    Label11 = toolkit::makeFieldLabel(page, QStringLiteral("Label11"), QStringLiteral("车位："),
                                      QRect(222, kRow1, 46, kRowHeight));
    Machine_ComboBox = makeList(page, QStringLiteral("Machine_ComboBox"), QRect(270, kRow1, 80, kRowHeight));

    W_Radio = new QRadioButton(page);
    W_Radio->setObjectName(QStringLiteral("W_Radio"));
    W_Radio->setGeometry(8, kRow2, 20, kRowHeight);
    Label12 = toolkit::makeFieldLabel(page, QStringLiteral("Label12"), QStringLiteral("人员："),
                                      QRect(30, kRow2, 46, kRowHeight));
    WorkerName_ComboBox = makeList(page, QStringLiteral("WorkerName_ComboBox"), QRect(78, kRow2, 130, kRowHeight));

    addPageButtons(page, kRow2, &SearchWorker, QStringLiteral("SearchWorker"), &RefreshWorker,
                   QStringLiteral("RefreshWorker"), &CmdPrint, QStringLiteral("CmdPrint"), &cmdExit,
                   QStringLiteral("cmdExit"));
    connect(Dept_ComboBox, &QComboBox::currentIndexChanged, this, &TQueryForm::Dept_ComboBoxChange);
    connect(Machine_ComboBox, &QComboBox::currentIndexChanged, this, &TQueryForm::Machine_ComboBoxChange);
    connect(SearchWorker, &QPushButton::clicked, this, &TQueryForm::SearchWorkerClick);
    connect(RefreshWorker, &QPushButton::clicked, this, &TQueryForm::RefreshWorkerClick);
    connect(CmdPrint, &QPushButton::clicked, this, &TQueryForm::CmdPrintClick);
}

void TQueryForm::buildKindPage()
{
    QWidget* page = KindSheet;
    Label3 = toolkit::makeFieldLabel(page, QStringLiteral("Label3"), QStringLiteral("款式号："),
                                     QRect(8, kOneRow, 64, kRowHeight));
    Kind_ComboBox = makeList(page, QStringLiteral("Kind_ComboBox"), QRect(74, kOneRow, 130, kRowHeight));
    Process_ComboBox = makeList(page, QStringLiteral("Process_ComboBox"), QRect(214, kOneRow, 100, kRowHeight));
    addPageButtons(page, kOneRow, &SearchKind, QStringLiteral("SearchKind"), &RefreshKind,
                   QStringLiteral("RefreshKind"), &BitBtn5, QStringLiteral("BitBtn5"), &BitBtn6,
                   QStringLiteral("BitBtn6"));
    connect(Kind_ComboBox, &QComboBox::currentIndexChanged, this, &TQueryForm::Kind_ComboBoxChange);
    connect(SearchKind, &QPushButton::clicked, this, &TQueryForm::SearchKindClick);
    // The refresh buttons of pages 1 to 4 share RefreshWorkerClick, which acts on the current
    // page.
    connect(RefreshKind, &QPushButton::clicked, this, &TQueryForm::RefreshWorkerClick);
    connect(BitBtn5, &QPushButton::clicked, this, &TQueryForm::CmdPrintClick);
}

void TQueryForm::buildDeptPage()
{
    QWidget* page = DeptSheet;
    Label2 = toolkit::makeFieldLabel(page, QStringLiteral("Label2"), QStringLiteral("班组名称："),
                                     QRect(8, kOneRow, 80, kRowHeight));
    DeptName_ComboBox = makeList(page, QStringLiteral("DeptName_ComboBox"), QRect(90, kOneRow, 150, kRowHeight));
    addPageButtons(page, kOneRow, &SerachDept, QStringLiteral("SerachDept"), &RefreshDept,
                   QStringLiteral("RefreshDept"), &BitBtn4, QStringLiteral("BitBtn4"), &DeptExit,
                   QStringLiteral("DeptExit"));
    connect(SerachDept, &QPushButton::clicked, this, &TQueryForm::SerachDeptClick);
    connect(RefreshDept, &QPushButton::clicked, this, &TQueryForm::RefreshWorkerClick);
    connect(BitBtn4, &QPushButton::clicked, this, &TQueryForm::CmdPrintClick);
}

void TQueryForm::buildQuickPage()
{
    QWidget* page = QSearchSheet;
    Label4 = toolkit::makeFieldLabel(page, QStringLiteral("Label4"), QStringLiteral("查询条件："),
                                     QRect(8, kOneRow, 80, kRowHeight));
    Qsearch_Edit = new QLineEdit(page);
    Qsearch_Edit->setObjectName(QStringLiteral("Qsearch_Edit"));
    Qsearch_Edit->setGeometry(90, kOneRow, 220, kRowHeight);
    addPageButtons(page, kOneRow, &Qsearch, QStringLiteral("Qsearch"), &RefreshQsearch,
                   QStringLiteral("RefreshQsearch"), &BitBtn7, QStringLiteral("BitBtn7"), &QsearchExit,
                   QStringLiteral("QsearchExit"));
    // The search text comes first in the page's tab order.
    setTabOrder(Qsearch_Edit, Qsearch);
    setTabOrder(Qsearch, RefreshQsearch);
    setTabOrder(RefreshQsearch, BitBtn7);
    setTabOrder(BitBtn7, QsearchExit);
    connect(Qsearch, &QPushButton::clicked, this, &TQueryForm::QsearchClick);
    connect(RefreshQsearch, &QPushButton::clicked, this, &TQueryForm::RefreshWorkerClick);
    connect(BitBtn7, &QPushButton::clicked, this, &TQueryForm::CmdPrintClick);
}

void TQueryForm::buildMonthPage()
{
    QWidget* page = MonthSheet;
    const int y = kOneRow;
    Label5 = toolkit::makeFieldLabel(page, QStringLiteral("Label5"), QStringLiteral("选择日期："),
                                     QRect(8, y, 80, kRowHeight));
    // Years range from 2003 to 9999 and start at 2003; showThisMonth moves them to today's month
    // when the page opens.
    year_edit = makeSpin(page, QStringLiteral("year_edit"), QRect(90, y, 70, kRowHeight), 2003, 9999, 2003, false);
    Label6 =
        toolkit::makeFieldLabel(page, QStringLiteral("Label6"), QStringLiteral("年"), QRect(164, y, 18, kRowHeight));
    month_edit = makeSpin(page, QStringLiteral("month_edit"), QRect(186, y, 50, kRowHeight), 1, 12, 1, true);
    Label7 =
        toolkit::makeFieldLabel(page, QStringLiteral("Label7"), QStringLiteral("月"), QRect(240, y, 18, kRowHeight));
    Worker_ComboBox = makeList(page, QStringLiteral("Worker_ComboBox"), QRect(268, y, 130, kRowHeight));
    addPageButtons(page, y, &MonthSearch, QStringLiteral("MonthSearch"), &Monthrefresh, QStringLiteral("Monthrefresh"),
                   &BitBtn8, QStringLiteral("BitBtn8"), &MonthExit, QStringLiteral("MonthExit"));
    // Each text change passes through padTypedDigit of the month edit.
    connect(month_edit, &QSpinBox::textChanged, this, &TQueryForm::month_editChange);
    connect(MonthSearch, &QPushButton::clicked, this, &TQueryForm::MonthSearchClick);
    connect(Monthrefresh, &QPushButton::clicked, this, &TQueryForm::RefreshWorkerClick);
    connect(BitBtn8, &QPushButton::clicked, this, &TQueryForm::CmdPrintClick);
}

void TQueryForm::buildSummaryPage()
{
    QWidget* page = SalaryMonth_Sheet;
    const int y = kOneRow;
    Label8 = toolkit::makeFieldLabel(page, QStringLiteral("Label8"), QStringLiteral("选择日期："),
                                     QRect(8, y, 80, kRowHeight));
    year_edit_s = makeSpin(page, QStringLiteral("year_edit_s"), QRect(90, y, 70, kRowHeight), 2003, 9999, 2003, false);
    Label9 =
        toolkit::makeFieldLabel(page, QStringLiteral("Label9"), QStringLiteral("年"), QRect(164, y, 18, kRowHeight));
    month_edit_s = makeSpin(page, QStringLiteral("month_edit_s"), QRect(186, y, 50, kRowHeight), 1, 12, 1, true);
    Label10 =
        toolkit::makeFieldLabel(page, QStringLiteral("Label10"), QStringLiteral("月"), QRect(240, y, 18, kRowHeight));
    addPageButtons(page, y, &SalaryMonth_search, QStringLiteral("SalaryMonth_search"), &SalaryMonth_refresh,
                   QStringLiteral("SalaryMonth_refresh"), &SalaryMonth_print, QStringLiteral("SalaryMonth_print"),
                   &BitBtn9, QStringLiteral("BitBtn9"));
    connect(month_edit_s, &QSpinBox::textChanged, this, &TQueryForm::month_edit_sChange);
    connect(SalaryMonth_search, &QPushButton::clicked, this, &TQueryForm::SalaryMonth_searchClick);
    connect(SalaryMonth_refresh, &QPushButton::clicked, this, &TQueryForm::SalaryMonth_refreshClick);
    connect(SalaryMonth_print, &QPushButton::clicked, this, &TQueryForm::SalaryMonth_printClick);
}

void TQueryForm::FormCreate()
{
    // Footers show the sums of the columns marked footerSum.
    SalaryGrid->setFooterVisible(true);
    SalaryMonthGrid->setFooterVisible(true);
    fillWorkerPageLists();
}

void TQueryForm::fillWorkerPageLists()
{
    // The lists come back unchosen: no team and place, so no worker either.
    MachineWorkerName.clear();
    fillList(Dept_ComboBox, firstColumn(kDeptNamesSql));
    fillList(Machine_ComboBox, machinePlaces());
    fillList(WorkerName_ComboBox, firstColumn(kWorkerNamesSql));
}

bool TQueryForm::openDetail(const QString& sql, const QVariantList& params)
{
    // Only openDetail reports success; RefreshWorkerClick instead checks whether DM->SalaryQuery
    // is active.
    const BusyCursor busy;
    return OpenQuery(DM->SalaryQuery, sql, params);
}

void TQueryForm::openSummary(const QString& sql, const QVariantList& params)
{
    const BusyCursor busy;
    OpenQuery(DM->SalaryMonthQuery, sql, params);
}

void TQueryForm::showDetailGrid(bool detail)
{
    SalaryGrid->setVisible(detail);
    SalaryMonthGrid->setVisible(!detail);
    // The over-claim grid is hidden whenever the detail or wage grid is shown, so page 6's grid
    // never stays over another page.
    OverClaimGrid->hide();
}

void TQueryForm::Datafresh()
{
    // A month page lists its month; the other pages every record.
    switch (RzPage->currentIndex()) {
    case 0:
        // Clearing the searched worker returns page 0 to every worker's records for the month.
        m_searchedWorker.clear();
        listWorkerPageMonth();
        break;
    case 4: MonthSearchClick(); break;
    default: openDetail(kDetail); break;
    }
    showDetailGrid(true);
}

void TQueryForm::listWorkerPageMonth()
{
    const QDate month = chosenMonth(slip_year_edit, slip_month_edit);
    // With a worker searched, the list holds only that worker's records for the slip's month.
    if (m_searchedWorker.isEmpty())
        openDetail(kDetailMonthSql, {MonthStart(month), NextMonthStart(month)});
    else
        openDetail(kDetailWorkerMonthSql, {m_searchedWorker, MonthStart(month), NextMonthStart(month)});
}

void TQueryForm::listSummaryMonth()
{
    const QDate month = chosenMonth(year_edit_s, month_edit_s);
    // m_summaryAtListPrices chooses between today's list prices and the prices stored with the
    // records.
    openSummary(m_summaryAtListPrices ? querysql::summaryListPriceMonth(CurrentDialect())
                                      : querysql::summaryMonth(CurrentDialect()),
                {MonthStart(month), NextMonthStart(month)});
}

void TQueryForm::showThisMonth(QSpinBox* year, QSpinBox* month)
{
    const QDate today = QDate::currentDate();
    // While the flag is set, the valueChanged handlers connected in the constructor reload
    // nothing.
    m_settingMonths = true;
    year->setValue(today.year());
    month->setValue(today.month());
    m_settingMonths = false;
}

bool TQueryForm::teamExists(const QString& team)
{
    // An empty team, or a look-up that fails, counts as existing, so only a count of 0 refuses,
    // with a box.
    if (team.isEmpty() || !OpenQuery(m_pickQuery, kTeamCountSql, {team}) || m_pickQuery->field(0).asInteger() > 0)
        return true;
    toolkit::ShowStop(kTeamGone);
    return false;
}

bool TQueryForm::workerExists(const QString& worker)
{
    if (worker.isEmpty() || !OpenQuery(m_pickQuery, kWorkerCountSql, {worker}) || m_pickQuery->field(0).asInteger() > 0)
        return true;
    toolkit::ShowStop(kWorkerGone);
    return false;
}

bool TQueryForm::styleAndStepExist(const QString& kind, const QString& step)
{
    // An empty style, or a failed look-up, passes. No row at all means the style has gone.
    if (kind.isEmpty() || !OpenQuery(m_pickQuery, kStyleStepsSql, {kind}))
        return true;
    if (m_pickQuery->recordCount() == 0) {
        toolkit::ShowStop(kStyleGone);
        return false;
    }
    // A step label the style no longer has: "工序" and a number past its step count.
    bool isNumber = false;
    // Worked case with a style of 5 steps: "工序3" gives 3, which lies in 1 to 5 and passes. "工序7"
    // is refused, and so is a label without the prefix, because isNumber stays false.
    const qint64 number = step.startsWith(kStepPrefix) ? step.mid(kStepPrefix.size()).toLongLong(&isNumber) : 0;
    if (step.isEmpty() || (isNumber && number >= 1 && number <= m_pickQuery->field(1).asInteger()))
        return true;
    toolkit::ShowStop(kStepGone);
    return false;
}

void TQueryForm::ReadPickLists(const QStringList& tables)
{
    data::DataSet* query = m_pickQuery;
    const auto changed = [&tables](const char* table) {
        // An empty list of tables means every list is read again.
        return tables.isEmpty() || tables.contains(QLatin1String(table));
    };
    // Refills a list and chooses again the item chosen before; false when that item is gone.
    const auto refill = [](QComboBox* list, const QStringList& texts) {
        const QString chosen = list->currentText();
        fillList(list, texts);
        // fillList's blocker ended when fillList returned, so the choice is restored under a new
        // blocker and no change handler runs.
        const QSignalBlocker quiet(list);
        // MatchFixedString compares whole texts without regard to case.
        list->setCurrentIndex(chosen.isEmpty() ? -1 : list->findText(chosen, Qt::MatchFixedString));
        // False only when something was chosen and its text is no longer among the items.
        return chosen.isEmpty() || list->currentIndex() >= 0;
    };
    if (changed("dept")) {
        const QStringList teams = firstColumn(kDeptNamesSql, query);
        refill(Dept_ComboBox, teams);
        refill(DeptName_ComboBox, teams);
    }
    if (changed("worker")) {
        const QStringList workers = firstColumn(kWorkerNamesSql, query);
        refill(WorkerName_ComboBox, workers);
        refill(Worker_ComboBox, workers);
    }
    if (changed("dept") || changed("worker")) {
        // The worker at the chosen team and place, found again without a box: he may have moved,
        // or the team been renamed.
        MachineWorkerName.clear();
        const QString team = Dept_ComboBox->currentText();
        const QString machine = Machine_ComboBox->currentText();
        // Both a team and a place are needed; otherwise MachineWorkerName stays empty.
        if (!team.isEmpty() && !machine.isEmpty() &&
            OpenQuery(query, kWorkerAtPlaceSql, WorkerAtPlaceParams(team, machine)) && query->recordCount() > 0)
            MachineWorkerName = query->field(0).asString();
    }
    if (changed("product")) {
        // The chosen style has gone, so its steps are emptied. Otherwise, the chosen style's step
        // labels are rebuilt, and refill drops a chosen step past the new count.
        if (!refill(Kind_ComboBox, firstColumn(kKindsSql, query))) {
            fillList(Process_ComboBox, {}); // the steps of a style that is gone
        } else if (!Kind_ComboBox->currentText().isEmpty() &&
                   OpenQuery(query, kStyleStepsSql, {Kind_ComboBox->currentText()}) && query->recordCount() > 0) {
            const qint64 steps = query->field(1).asInteger();
            QStringList labels;
            for (qint64 k = 1; k <= steps; ++k)
                labels << kStepPrefix + QString::number(k);
            refill(Process_ComboBox, labels);
        }
    }
}

QDate TQueryForm::chosenMonth(const QSpinBox* year, const QSpinBox* month)
{
    // Day 1, the start of the month that MonthStart and NextMonthStart are taken from.
    return QDate(year->value(), month->value(), 1);
}

void TQueryForm::RzPageChange(int index)
{
    switch (index) {
    case 0:
        fillWorkerPageLists();
        Datafresh();
        break;
    case 1:
        fillList(Kind_ComboBox, firstColumn(kKindsSql));
        Datafresh();
        break;
    case 2:
        fillList(DeptName_ComboBox, firstColumn(kDeptNamesSql));
        Datafresh();
        break;
    case 3: Datafresh(); break;
    case 4: {
        const QStringList workers = firstColumn(kWorkerNamesSql);
        // The month is set under m_settingMonths, so Datafresh below lists it once instead of each
        // edit reloading it.
        showThisMonth(year_edit, month_edit);
        fillList(Worker_ComboBox, workers);
        Datafresh();
        break;
    }
    case 5:
        // The wages of the month the edits show: this month at first.
        showThisMonth(year_edit_s, month_edit_s);
        // Entering the page always shows the wages at the prices stored with the records.
        m_summaryAtListPrices = false;
        listSummaryMonth();
        showDetailGrid(false);
        break;
    case 6: showOverClaimPage(); break;
    default: break;
    }
}

void TQueryForm::Dept_ComboBoxChange()
{
    findMachineWorker();
}

void TQueryForm::Machine_ComboBoxChange()
{
    findMachineWorker();
}

void TQueryForm::findMachineWorker()
{
    // The worker searched for is always the one at the team and place shown: whoever was found
    // for an earlier choice goes first.
    MachineWorkerName.clear();
    const QString team = Dept_ComboBox->currentText();
    const QString machine = Machine_ComboBox->currentText();
    // With no place chosen there is nothing to look up.
    if (machine.isEmpty())
        return;
    if (!OpenQuery(DM->DmQuery, kWorkerAtPlaceSql, WorkerAtPlaceParams(team, machine)))
        return;
    if (DM->DmQuery->recordCount() == 0) {
        // A team renamed or deleted since the list offered it says so, not that the place is empty.
        if (teamExists(team))
            toolkit::ShowStop(kNoWorkerAtMachine);
        return;
    }
    MachineWorkerName = DM->DmQuery->field(0).asString();
}

void TQueryForm::Kind_ComboBoxChange()
{
    const QString kind = Kind_ComboBox->currentText();
    if (kind.isEmpty())
        return;
    // A failed look-up, or a style without a row, leaves the step list as it was.
    if (!OpenQuery(DM->DmQuery, kStyleStepsSql, {kind}) || DM->DmQuery->recordCount() == 0)
        return;
    // For example, 3 steps give the labels "工序1", "工序2" and "工序3".
    const qint64 steps = DM->DmQuery->field(1).asInteger();
    QStringList labels;
    for (qint64 k = 1; k <= steps; ++k)
        labels << kStepPrefix + QString::number(k);
    fillList(Process_ComboBox, labels);
}

void TQueryForm::SearchWorkerClick()
{
    // No name chosen: the user was told why and the list stays as it is. The records are those of
    // the month the page's edits show, the month of the worker's slip.
    const QString worker = searchedWorker();
    if (worker.isEmpty())
        return;
    m_searchedWorker = worker;
    listWorkerPageMonth();
}

void TQueryForm::SearchKindClick()
{
    const QString kind = Kind_ComboBox->currentText();
    const QString step = Process_ComboBox->currentText();
    if (!styleAndStepExist(kind, step))
        return;
    // A chosen step narrows the style's records to that step.
    if (!step.isEmpty())
        openDetail(kDetailKindStepSql, {kind, step});
    else
        openDetail(kDetailKindSql, {kind});
}

void TQueryForm::SerachDeptClick()
{
    if (!teamExists(DeptName_ComboBox->currentText()))
        return;
    openDetail(kDetailDeptSql, {DeptName_ComboBox->currentText()});
}

void TQueryForm::QsearchClick()
{
    const QString pattern = ContainsPattern(Qsearch_Edit->text());
    QVariantList params;
    for (int i = 0; i < kQuickSearchTerms; ++i)
        params << pattern;
    openDetail(quickSearchSql(CurrentDialect()), params);
}

void TQueryForm::MonthSearchClick()
{
    const QDate month = chosenMonth(year_edit, month_edit);
    const QString from = MonthStart(month);
    const QString to = NextMonthStart(month);
    const QString worker = Worker_ComboBox->currentText();
    // An empty worker passes workerExists and lists the whole month for every worker.
    if (!workerExists(worker))
        return;
    // A chosen worker narrows the month to that worker's records.
    if (!worker.isEmpty())
        openDetail(kDetailWorkerMonthSql, {worker, from, to});
    else
        openDetail(kDetailMonthSql, {from, to});
}

void TQueryForm::SalaryMonth_searchClick()
{
    m_summaryAtListPrices = false;
    listSummaryMonth();
}

void TQueryForm::RefreshWorkerClick()
{
    // The page's list read again: a month page lists its month (page 0 every worker's records
    // again), the others every record. Then the pick lists as other clerks left them (not after a
    // failure, which has said what went wrong); page 4 reads them first, since its list follows
    // the worker chosen, who may be gone.
    switch (RzPage->currentIndex()) {
    case 0:
        m_searchedWorker.clear();
        listWorkerPageMonth();
        break;
    case 4:
        ReadPickLists();
        MonthSearchClick();
        return;
    default: openDetail(kDetail); break;
    }
    if (DM->SalaryQuery->isActive())
        ReadPickLists();
}

void TQueryForm::SalaryMonth_refreshClick()
{
    // The month shown, at the current list prices.
    m_summaryAtListPrices = true;
    listSummaryMonth();
}

void TQueryForm::month_editChange(const QString& text)
{
    // Created by makeSpin with month true, so it is a MonthSpinEdit.
    static_cast<toolkit::MonthSpinEdit*>(month_edit)->padTypedDigit(text);
}

void TQueryForm::month_edit_sChange(const QString& text)
{
    static_cast<toolkit::MonthSpinEdit*>(month_edit_s)->padTypedDigit(text);
}

// The report is laid out over the dataset as the grid shows it (rows and order), under the busy
// cursor; the preview then paints only the pages looked at.
void TQueryForm::CmdPrintClick()
{
    showPreview(TQuickReport::instance());
}

void TQueryForm::SalaryMonth_printClick()
{
    showPreview(TSalaryReport::instance());
}

void TQueryForm::showPreview(toolkit::Report* report)
{
    toolkit::ReportLayout layout;
    {
        // The block ends before the preview opens, so the wait cursor covers only the layout.
        const BusyCursor busy;
        layout = report->Prepare();
    }
    toolkit::previewReport(layout, this);
}

// ---- Page 6: pieces recorded past the style's count ------------------------------------------------

QString querysql::overClaim(data::Dialect dialect, bool month)
{
    // One pass over the records: the pieces per style, step, worker and team, and their sum per
    // style and step beside each group. A month's records are found through the date index.
    const auto group = [dialect](const char* column) { return data::unindexedTerm(dialect, QLatin1String(column)); };
    return QStringLiteral("Select w.KindId, c.KindName, w.Process, c.ProductCount, w.Claimed, "
                          "w.Claimed-c.ProductCount AS Excess, w.WorkerName, w.DeptName, w.Pieces "
                          "From (Select KindId, Process, WorkerName, DeptName, Sum(ProductCount) AS Pieces, "
                          "Sum(Sum(ProductCount)) Over (Partition By KindId, Process) AS Claimed From Salary") +
           (month ? QStringLiteral(" Where ProcessDate>=? And ProcessDate<?") : QString()) +
           QStringLiteral(" Group By ") +
           QStringList{group("KindId"), group("Process"), group("WorkerName"), group("DeptName")}.join(
               QStringLiteral(", ")) +
           QStringLiteral(") w, Product c Where c.Kind=w.KindId And c.ProductCount>0 And w.Claimed>c.ProductCount "
                          "Order By 6 Desc, 1, 3 Nulls Last, 9 Desc Nulls Last, 7 Nulls Last, 8 Nulls Last");
}

void TQueryForm::buildOverClaimPage()
{
    OverClaimSheet = new QWidget;
    OverClaimSheet->setObjectName(QStringLiteral("OverClaimSheet"));
    RzPage->addTab(OverClaimSheet, QStringLiteral("超产品件数"));

    // The grid first, so that it goes before its list when the window is freed.
    OverClaimGrid = new toolkit::DataGrid(this);
    // The page's own dataset and source, so its list never replaces the detail or wage results.
    m_overClaimQuery = new data::DataSet(QStringLiteral("OverClaimQuery"), DM->connection(), this);
    m_overClaimSource = new data::DataSource(QStringLiteral("OverClaimSource"), m_overClaimQuery, this);
    OverClaimGrid->setObjectName(QStringLiteral("OverClaimGrid"));
    // Same place and size as the detail grid, so switching pages does not move the grid.
    OverClaimGrid->setGeometry(SalaryGrid->geometry());
    OverClaimGrid->setFont(toolkit::songFont(12));
    OverClaimGrid->setRowSelect(true);
    OverClaimGrid->setMultiSelect(true);
    OverClaimGrid->setDataSource(m_overClaimSource);
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    const auto number = [right](const char* field, const QString& title, int width) {
        return toolkit::GridColumn{.fieldName = QLatin1String(field),
                                   .title = title,
                                   .width = width,
                                   .displayMask = QStringLiteral("0"),
                                   .alignment = right};
    };
    OverClaimGrid->setColumns({
        {.fieldName = QStringLiteral("KindId"), .title = QStringLiteral("款式号"), .width = 70},
        {.fieldName = QStringLiteral("KindName"), .title = QStringLiteral("款式名称"), .width = 100},
        {.fieldName = QStringLiteral("Process"), .title = QStringLiteral("工序号"), .width = 64},
        number("ProductCount", QStringLiteral("产品件数"), 72),
        number("Claimed", QStringLiteral("已录入"), 72),
        number("Excess", QStringLiteral("超出"), 64),
        {.fieldName = QStringLiteral("WorkerName"), .title = QStringLiteral("员工名称"), .width = 90},
        {.fieldName = QStringLiteral("DeptName"), .title = QStringLiteral("班组"), .width = 82},
        number("Pieces", QStringLiteral("该员工件数"), 84),
    });
    // Without samples, only the titles set the least widths.
    fitColumns(OverClaimGrid, kGridWidth - 4 - 12 - style()->pixelMetric(QStyle::PM_ScrollBarExtent),
               leastWidths(OverClaimGrid, {}));
    OverClaimGrid->hide();

    QWidget* page = OverClaimSheet;
    const int y = kOneRow;
    OverClaimDate_Label = toolkit::makeFieldLabel(page, QStringLiteral("OverClaimDate_Label"),
                                                  QStringLiteral("选择日期："), QRect(8, y, 80, kRowHeight));
    year_edit_o = makeSpin(page, QStringLiteral("year_edit_o"), QRect(90, y, 70, kRowHeight), 2003, 9999, 2003, false);
    OverClaimYear_Label = toolkit::makeFieldLabel(page, QStringLiteral("OverClaimYear_Label"), QStringLiteral("年"),
                                                  QRect(164, y, 18, kRowHeight));
    month_edit_o = makeSpin(page, QStringLiteral("month_edit_o"), QRect(186, y, 50, kRowHeight), 1, 12, 1, true);
    OverClaimMonth_Label = toolkit::makeFieldLabel(page, QStringLiteral("OverClaimMonth_Label"), QStringLiteral("月"),
                                                   QRect(240, y, 18, kRowHeight));
    AllMonths_Check = new QCheckBox(QStringLiteral("全部月份"), page);
    AllMonths_Check->setObjectName(QStringLiteral("AllMonths_Check"));
    AllMonths_Check->setGeometry(272, y, 100, kRowHeight);
    const int width = 76;
    const int gap = 8;
    OverClaim_search = toolkit::makePushButton(page, QStringLiteral("OverClaim_search"), QStringLiteral("查询"),
                                               QRect(kGridWidth - 2 * width - gap, y - 1, width, kRowHeight + 2));
    OverClaimExit = toolkit::makeExitButton(page, QRect(kGridWidth - width, y - 1, width, kRowHeight + 2));
    OverClaimExit->setObjectName(QStringLiteral("OverClaimExit"));
    connect(OverClaimExit, &QPushButton::clicked, this, &TQueryForm::cmdExitClick);
    connect(OverClaim_search, &QPushButton::clicked, this, &TQueryForm::OverClaim_searchClick);
    connect(AllMonths_Check, &QCheckBox::toggled, this, &TQueryForm::AllMonths_CheckClick);
    connect(month_edit_o, &QSpinBox::textChanged, this, &TQueryForm::month_edit_oChange);
}

void TQueryForm::showOverClaimPage()
{
    const QDate today = QDate::currentDate();
    // These edits have no reload connected to them, so no m_settingMonths guard is needed. The
    // search below reads the list once.
    year_edit_o->setValue(today.year());
    month_edit_o->setValue(today.month());
    SalaryGrid->hide();
    SalaryMonthGrid->hide();
    OverClaimGrid->show();
    OverClaim_searchClick();
}

void TQueryForm::OverClaim_searchClick()
{
    const BusyCursor busy;
    if (AllMonths_Check->isChecked()) {
        // Every month: the statement has no date condition and binds no values.
        OpenQuery(m_overClaimQuery, querysql::overClaim(CurrentDialect(), false));
        return;
    }
    const QDate month = chosenMonth(year_edit_o, month_edit_o);
    OpenQuery(m_overClaimQuery, querysql::overClaim(CurrentDialect(), true),
              {MonthStart(month), NextMonthStart(month)});
}

void TQueryForm::AllMonths_CheckClick(bool checked)
{
    // The month edits have no say while every month is counted.
    year_edit_o->setEnabled(!checked);
    month_edit_o->setEnabled(!checked);
}

void TQueryForm::month_edit_oChange(const QString& text)
{
    static_cast<toolkit::MonthSpinEdit*>(month_edit_o)->padTypedDigit(text);
}

namespace {
const QString kNoSlipRecords = QStringLiteral("对不起，所选月份没有计件数据!");
} // namespace

void TQueryForm::buildSlipControls()
{
    const int width = 76;
    const int gap = 8;
    // Left of the summary page's four buttons.
    const int summaryX = kGridWidth - 5 * width - 4 * gap;
    SalarySlip_print =
        toolkit::makePushButton(SalaryMonth_Sheet, QStringLiteral("SalarySlip_print"), QStringLiteral("工资条"),
                                QRect(summaryX, kOneRow - 1, width, kRowHeight + 2));
    connect(SalarySlip_print, &QPushButton::clicked, this, &TQueryForm::SalarySlip_printClick);

    // Page 0: a month for the worker's slip in the free right half of the first row, this month at first.
    QWidget* page = WorkerSheet;
    const QDate today = QDate::currentDate();
    // x = 448, the first button's position on the second row. The label takes 364 to 446, the
    // edits and units run up to 616, and the slip button sits at 700.
    int x = kGridWidth - 4 * width - 3 * gap;
    SlipMonthLabel = toolkit::makeFieldLabel(page, QStringLiteral("SlipMonthLabel"), QStringLiteral("工资月份："),
                                             QRect(x - 84, kRow1, 82, kRowHeight));
    slip_year_edit = makeSpin(page, QStringLiteral("slip_year_edit"), QRect(x, kRow1, 70, kRowHeight), 2003, 9999,
                              today.year(), false);
    SlipYearUnit = toolkit::makeFieldLabel(page, QStringLiteral("SlipYearUnit"), QStringLiteral("年"),
                                           QRect(x + 74, kRow1, 18, kRowHeight));
    slip_month_edit = makeSpin(page, QStringLiteral("slip_month_edit"), QRect(x + 96, kRow1, 50, kRowHeight), 1, 12,
                               today.month(), true);
    SlipMonthUnit = toolkit::makeFieldLabel(page, QStringLiteral("SlipMonthUnit"), QStringLiteral("月"),
                                            QRect(x + 150, kRow1, 18, kRowHeight));
    WorkerSlip_print = toolkit::makePushButton(page, QStringLiteral("WorkerSlip_print"), QStringLiteral("工资条"),
                                               QRect(kGridWidth - width, kRow1 - 1, width, kRowHeight + 2));
    connect(slip_month_edit, &QSpinBox::textChanged, this, [this](const QString& text) {
        static_cast<toolkit::MonthSpinEdit*>(slip_month_edit)->padTypedDigit(text);
    });
    connect(WorkerSlip_print, &QPushButton::clicked, this, &TQueryForm::WorkerSlip_printClick);
}

void TQueryForm::SalarySlip_printClick()
{
    // An empty worker prints the month's slips for every worker.
    printSlips(chosenMonth(year_edit_s, month_edit_s), QString());
}

void TQueryForm::WorkerSlip_printClick()
{
    const QString worker = searchedWorker();
    // On an empty result, searchedWorker has already shown its box.
    if (!worker.isEmpty())
        printSlips(chosenMonth(slip_year_edit, slip_month_edit), worker);
}

QString TQueryForm::searchedWorker()
{
    if (M_Radio->isChecked()) {
        // A team-and-place search needs both: an empty one is refused with the box that asks for a
        // condition.
        if (Dept_ComboBox->currentText().isEmpty() || Machine_ComboBox->currentText().isEmpty()) {
            toolkit::ShowStop(kChooseCondition);
            return {};
        }
        if (!teamExists(Dept_ComboBox->currentText()))
            return {};
        // No worker at the place shown: refused as the look-up was.
        if (MachineWorkerName.isEmpty()) {
            toolkit::ShowStop(kNoWorkerAtMachine);
            return {};
        }
        return MachineWorkerName;
    }
    const QString worker = W_Radio->isChecked() ? WorkerName_ComboBox->currentText() : QString();
    if (worker.isEmpty())
        toolkit::ShowStop(kChooseCondition);
    // An empty name has had its box. workerExists passes an empty name, so the caller still gets
    // an empty result and shows no second box.
    return workerExists(worker) ? worker : QString();
}

void TQueryForm::printSlips(const QDate& month, const QString& worker)
{
    TSlipReport* report = TSlipReport::instance();
    {
        const BusyCursor busy;
        if (!report->load(month, worker))
            return;
    }
    // A month without records shows a box instead of an empty preview.
    if (report->lines()->recordCount() == 0) {
        toolkit::ShowStop(kNoSlipRecords);
        return;
    }
    showPreview(report);
}
