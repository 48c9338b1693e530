/*
 * Runs the product window. The first tab lists styles from DM->ProduceQuery and adds, edits,
 * deletes and searches them, and a button applies prices to all of today's month. The second tab
 * edits the step names and prices of one style for a chosen month. A click on a style row copies
 * its id, row version, number and step count into the Selected fields, which edit, delete and the
 * step tab rely on; returning to the style tab clears SelectedId, so each visit to the steps needs
 * a fresh pick. loadSteps keeps a snapshot of the steps as read, and a save compares the grid with
 * it to build StepChange entries, then checks the month is open, previews, asks through
 * TPricePreviewForm and only then saves. While a bulk update runs, an application-wide event
 * filter blocks input to the windows that were open when it started.
 */
#include "piecework/Produce.h"

#include "piecework/PricePreview.h"

#include "data/DataModule.h"
#include "data/DataSet.h"
#include "toolkit/DataGrid.h"
#include "toolkit/DisplayMask.h"
#include "toolkit/MessageBox.h"
#include "toolkit/MonthSpinEdit.h"
#include "toolkit/Statements.h"
#include "workshop/Prices.h"
#include "workshop/Styles.h"

#include <QApplication>
#include <QDateEdit>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>

#include <algorithm>
#include <optional>

// Set by the constructor and cleared by the destructor only while it still points at that
// instance. OpenFromEntry relies on the constructor doing this registration.
TProduceForm* ProduceForm = nullptr;

namespace {

// Style list and search, each row with its version.
QString styleColumns(data::Dialect dialect)
{
    // Every style query starts here, so each row carries the row-version term.
    // ProductGridMouseDown stores that version as SelectedVersion for the edit and delete calls.
    return QStringLiteral("Select *") + data::rowVersionTerm(dialect);
}
QString listSql(data::Dialect dialect)
{
    return styleColumns(dialect) + QStringLiteral(" From Product Order by Kind desc");
}
// Used by cmdsearchClick when the search text is empty.
QString searchAllSql(data::Dialect dialect)
{
    return styleColumns(dialect) + QStringLiteral(" From Product order by kind desc");
}
// The styles past a key or of one key, for the list to take other clerks' changes.
QString listRowsSql(data::Dialect dialect)
{
    // Both placeholders get a key, selecting either the rows with a larger Id or the one row with
    // that Id.
    return styleColumns(dialect) + QStringLiteral(" From Product Where (Id > ? Or Id = ?)");
}
QString searchSql(data::Dialect dialect)
{
    // Builds five LIKE terms, each followed by kLikeEscape. The numeric and date columns go
    // through asText for the dialect so they can be matched as text. cmdsearchClick binds the same
    // pattern to all five placeholders.
    return styleColumns(dialect) + QStringLiteral(" From Product Where ( Kind like ?") + kLikeEscape +
           QStringLiteral(" Or ") + data::asText(dialect, QStringLiteral("Process")) + QStringLiteral(" like ?") +
           kLikeEscape + QStringLiteral(" Or KindName like ?") + kLikeEscape + QStringLiteral(" Or ") +
           data::asText(dialect, QStringLiteral("ProductCount")) + QStringLiteral(" like ?") + kLikeEscape +
           QStringLiteral(" Or ") + data::asText(dialect, QStringLiteral("ProductDate")) + QStringLiteral(" like ?") +
           kLikeEscape + QStringLiteral(")");
}

// Checking a style number before adding or editing a style.
const QString kKindTakenSql = QStringLiteral("Select Kind From Product Where Kind=?");
// This form leaves out the style being edited, so a style keeping its own number does not count as
// a clash.
const QString kKindTakenByOtherSql = QStringLiteral("Select Kind From Product Where Kind = ? And id <>?");

// Steps and prices; each step row with its version.
QString stepsSql(data::Dialect dialect)
{
    // Steps come in Id order, which is the order the grid shows them. Each row's version goes into
    // the snapshot that loadSteps keeps.
    return QStringLiteral("Select Id,Process,ProcessName,Productid,Price") + data::rowVersionTerm(dialect) +
           QStringLiteral(" From Process Where Productid =? Order by id Asc");
}
const QString kAskCaption = QStringLiteral("提示");
const QString kKindEmpty = QStringLiteral("对不起，款式号不能为空!");
const QString kStepsNotInteger = QStringLiteral("对不起，工序数不能为空并且必须为整数!");
const QString kTooManySteps = QStringLiteral("对不起，工序数不能超过999!");
const QString kCountNotInteger = QStringLiteral("对不起，产品件数必须为整数!");
const QString kKindRepeated = QStringLiteral("对不起，款式号不能有重复!");
const QString kPickToEdit = QStringLiteral("对不起，请选择所要修改的产品款式号!");
const QString kPickToDelete = QStringLiteral("对不起，请选择所要删除的产品款式号!");
const QString kPickFirst = QStringLiteral("对不起，请先选择产品款式号!");
const QString kAskBulkUpdate = QStringLiteral("是否确定要批量更新所有款式工序价格?");
const QString kNothingToUpdate = QStringLiteral("对不起，本月没有需要更新价格的计件记录!");

// More steps than this are a typing slip: the rows would be made at once.
constexpr int kMaxSteps = 999;

// Grid columns of the step list.
enum StepColumn { StepId, StepLabel, StepName, StepSize, StepStyle, StepPrice };

// The label is the step's Process value, so the message names the row to fix.
QString badPriceText(const QString& label)
{
    return QStringLiteral("对不起，") + label + QStringLiteral("的价格必须是不小于0的数字，最多三位小数!");
}

// The month arrives zero-padded from Process_cmdsaveClick, for example 2026 and "03".
QString askSaveText(const QString& year, const QString& month)
{
    return QStringLiteral("是否确定要更新此款式") + year + QStringLiteral("年") + month + QStringLiteral("月") +
           QStringLiteral("的工序价格?  ");
}

// Plain doubles and Money values both count as amounts; priceValue handles integers separately.
bool isAmount(const QVariant& value)
{
    return value.typeId() == QMetaType::Double || value.metaType() == QMetaType::fromType<data::Money>();
}

// A price as the user may give it: empty (unpriced), or an amount of at least 0 with up to three
// decimals, the typed text read digit by digit. Nothing when the value is not a price.
std::optional<QVariant> priceValue(const QVariant& value)
{
    // There are three outcomes. An invalid QVariant inside the optional means unpriced, a Money
    // QVariant is the price, and std::nullopt means the input is not a price and the save stops.
    if (!value.isValid() || value.isNull())
        return QVariant();
    std::optional<data::Money> amount;
    // Numeric cell values are converted directly; anything else is read as its text.
    if (isAmount(value) || value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) {
        amount = data::Money::fromVariant(value);
        // A double of more than three decimals is no price, though it reads as the nearest one.
        if (amount && value.typeId() == QMetaType::Double && amount->toDouble() != value.toDouble())
            return std::nullopt;
    } else {
        // Text that is blank after trimming means unpriced, not an error.
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return QVariant();
        // Accepts digits with an optional dot and up to three decimals, or a dot followed by one
        // to three decimals. "12", "12.", "12.345" and ".5" pass, while "-1", "1.2345", "1e3" and
        // "1,5" fail. No sign is allowed, so negative text never gets further.
        static const QRegularExpression pattern(QStringLiteral("^(\\d+(\\.\\d{0,3})?|\\.\\d{1,3})$"));
        if (!pattern.match(text).hasMatch())
            return std::nullopt;
        // The pattern admits only ASCII digits and a dot, so converting to Latin-1 loses nothing
        // before fromDecimal.
        amount = data::Money::fromDecimal(text.toLatin1());
    }
    // A failed conversion is rejected, and so is a negative numeric value such as a double of
    // -0.5.
    if (!amount || *amount < data::Money())
        return std::nullopt;
    return QVariant::fromValue(*amount);
}

// Two invalid values are equal, and an invalid value never equals a valid one. When either side is
// an amount, both go through Money, so a double 1.5 equals a Money of 1.500; otherwise the texts
// are compared.
bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isValid() != b.isValid())
        return false;
    if (!a.isValid())
        return true;
    if (isAmount(a) || isAmount(b))
        return data::Money::fromVariant(a) == data::Money::fromVariant(b);
    return a.toString() == b.toString();
}

QLineEdit* makeEdit(QWidget* parent, const QString& name, const QRect& geometry)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(geometry);
    return edit;
}

// The month's closed-month refusal before a preview is read (after its box).
bool monthOpenForPreview(const QDate& anyDay)
{
    const data::Outcome checked = workshop::checkMonthOpen(DM->connection(), anyDay);
    ShowOutcome(checked);
    return checked.saved();
}

// After an application: its failure, or the late word of its commit; then what was applied when it is
// not what the user was shown.
bool tellOutcome(const data::Outcome& outcome, const PricePreview* shown, const PricePreview& applied)
{
    ShowOutcome(outcome);
    if (outcome.saved() && shown && !SamePreview(*shown, applied))
        toolkit::ShowInfo(AppliedNotice(applied));
    return outcome.saved();
}

} // namespace

// ---- Price application -----------------------------------------------------------------------------

bool PreviewStylePrices(const QVariant& productId, const QList<StepChange>& changes, const QDate& anyDay,
                        PricePreview* preview)
{
    // Fills *preview on success; any failure is shown before false is returned.
    const data::Error error = workshop::previewStylePrices(DM->connection(), productId, changes, anyDay, preview);
    ShowFailure(error);
    return !error.failed();
}

bool PreviewMonthPrices(const QDate& anyDay, PricePreview* preview)
{
    const data::Error error = workshop::previewMonthPrices(DM->connection(), anyDay, preview);
    ShowFailure(error);
    return !error.failed();
}

// The counts and total come from what was applied, not from the preview the user accepted.
QString AppliedNotice(const PricePreview& applied)
{
    const QString count = QStringLiteral("#,##0");
    return QStringLiteral("价格已应用：实际更新") + toolkit::formatNumber(double(applied.records), count) +
           QStringLiteral("条计件记录，涉及") + toolkit::formatNumber(double(applied.workers.size()), count) +
           QStringLiteral("名员工，本月合计") + toolkit::formatMoney(applied.totalAfter, toolkit::kYuanMask) +
           QStringLiteral("（预览后有其他用户录入或修改了记录）。");
}

// The accepted preview goes to the workshop call along with the changes. applied receives what was
// actually written, for tellOutcome to compare.
bool SaveStylePrices(const QVariant& productId, const QList<StepChange>& changes, const QDate& anyDay,
                     const PricePreview* shown)
{
    PricePreview applied;
    return tellOutcome(workshop::saveStylePrices(DM->connection(), productId, changes, anyDay, shown, &applied), shown,
                       applied);
}

bool ApplyMonthPrices(const QDate& anyDay, const std::function<void(int, int)>& progress, const PricePreview* shown)
{
    // progress is passed through unchanged; Button1Click uses it to move the progress bar.
    PricePreview applied;
    return tellOutcome(workshop::applyMonthPrices(DM->connection(), anyDay, progress, shown, &applied), shown, applied);
}

// ---- The window ------------------------------------------------------------------------------------

TProduceForm::TProduceForm(QWidget* parent) : toolkit::ChildWindow(parent)
{
    // Registers before the follow and the first load, which OpenFromEntry relies on.
    ProduceForm = this;
    setObjectName(QStringLiteral("ProduceForm"));
    setWindowTitle(QStringLiteral("产品工序"));
    setDesignedSize(711, 435);

    RzPage = new QTabWidget(this);
    RzPage->setObjectName(QStringLiteral("RzPage"));
    RzPage->setGeometry(0, 0, 711, 435);
    // The sheets are created without a parent; addTab reparents them into RzPage.
    ProductSheet = new QWidget;
    ProductSheet->setObjectName(QStringLiteral("ProductSheet"));
    ProcessSheet = new QWidget;
    ProcessSheet->setObjectName(QStringLiteral("ProcessSheet"));
    RzPage->addTab(ProductSheet, QStringLiteral("产品款式"));
    RzPage->addTab(ProcessSheet, QStringLiteral("产品工序"));
    buildStyleTab();
    buildStepTab();
    RzPage->setCurrentWidget(ProductSheet);
    // Connected only after both tabs exist and the first is current, so building the tabs fires no
    // RzPageChange.
    connect(RzPage, &QTabWidget::currentChanged, this, &TProduceForm::RzPageChange);

    // Styles sort by their number, which no two styles share.
    DM->ProduceQuery->follow(data::followList(
        QStringLiteral("Product"), listSql(CurrentDialect()), QStringLiteral("Id"),
        {{QStringLiteral("Kind"), true}, {QStringLiteral("Id"), true}}, listRowsSql(CurrentDialect())));
    FormCreate();
}

TProduceForm::~TProduceForm()
{
    // An empty follow stops the shared ProduceQuery tracking this window's list. It is passed only
    // while DM is non-null.
    if (DM)
        DM->ProduceQuery->follow({});
    if (ProduceForm == this)
        ProduceForm = nullptr;
}

void TProduceForm::buildStyleTab()
{
    QWidget* page = ProductSheet;
    ProductGrid = new toolkit::DataGrid(page);
    ProductGrid->setObjectName(QStringLiteral("ProductGrid"));
    ProductGrid->setGeometry(4, 4, 457, 362);
    ProductGrid->setRowSelect(true);
    ProductGrid->setDataSource(DM->ProduceSource);
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    ProductGrid->setColumns({
        toolkit::GridColumn{.fieldName = QStringLiteral("Id"), .visible = false},
        toolkit::GridColumn{.fieldName = QStringLiteral("Kind"), .title = QStringLiteral("款式号"), .width = 90},
        toolkit::GridColumn{.fieldName = QStringLiteral("Process"),
                            .title = QStringLiteral("工序数"),
                            .width = 58,
                            .displayMask = QStringLiteral("0"),
                            .alignment = right},
        toolkit::GridColumn{.fieldName = QStringLiteral("KindName"), .title = QStringLiteral("款式名称"), .width = 136},
        toolkit::GridColumn{.fieldName = QStringLiteral("ProductCount"),
                            .title = QStringLiteral("件数"),
                            .width = 66,
                            .displayMask = QStringLiteral("0"),
                            .alignment = right},
        toolkit::GridColumn{.fieldName = QStringLiteral("ProductDate"),
                            .title = QStringLiteral("加工日期"),
                            .width = 90,
                            .displayMask = QStringLiteral("yyyy-MM-dd")},
    });
    connect(ProductGrid, &toolkit::DataGrid::mousePressed, this, &TProduceForm::ProductGridMouseDown);
    // Double clicks reach the form through this filter, and eventFilter turns them into
    // ProductGridDblClick. Single presses arrive through the mousePressed signal.
    ProductGrid->viewport()->installEventFilter(this);

    const int labelX = 470;
    const int editX = 552;
    Label1 =
        toolkit::makeFieldLabel(page, QStringLiteral("Label1"), QStringLiteral("款式号："), QRect(labelX, 14, 80, 22));
    Kind_Edit = makeEdit(page, QStringLiteral("Kind_Edit"), QRect(editX, 12, 145, 24));
    Label2 =
        toolkit::makeFieldLabel(page, QStringLiteral("Label2"), QStringLiteral("工序数："), QRect(labelX, 48, 80, 22));
    Process_Edit = makeEdit(page, QStringLiteral("Process_Edit"), QRect(editX, 46, 145, 24));
    Label3 = toolkit::makeFieldLabel(page, QStringLiteral("Label3"), QStringLiteral("款式名称："),
                                     QRect(labelX, 82, 80, 22));
    KindName_Edit = makeEdit(page, QStringLiteral("KindName_Edit"), QRect(editX, 80, 145, 24));
    Label4 = toolkit::makeFieldLabel(page, QStringLiteral("Label4"), QStringLiteral("产品件数："),
                                     QRect(labelX, 116, 80, 22));
    ProductCount_Edit = makeEdit(page, QStringLiteral("ProductCount_Edit"), QRect(editX, 114, 145, 24));
    Label5 = toolkit::makeFieldLabel(page, QStringLiteral("Label5"), QStringLiteral("加工日期："),
                                     QRect(labelX, 150, 80, 22));
    ProductPicker = new QDateEdit(page);
    ProductPicker->setObjectName(QStringLiteral("ProductPicker"));
    ProductPicker->setGeometry(editX, 148, 145, 24);
    ProductPicker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    ProductPicker->setCalendarPopup(true);

    const auto button = [page](const QString& name, const QString& text, const QRect& geometry) {
        return toolkit::makePushButton(page, name, text, geometry);
    };
    cmdadd = button(QStringLiteral("cmdadd"), QStringLiteral("新增"), QRect(478, 190, 100, 30));
    cmddelete = button(QStringLiteral("cmddelete"), QStringLiteral("删除"), QRect(590, 190, 100, 30));
    cmdedit = button(QStringLiteral("cmdedit"), QStringLiteral("编辑"), QRect(478, 228, 100, 30));
    // Stays disabled until a row is clicked, and is disabled again after a saved edit.
    cmdedit->setEnabled(false);
    cmdexit = toolkit::makeExitButton(page, QRect(590, 228, 100, 30));
    Searchtxt = makeEdit(page, QStringLiteral("Searchtxt"), QRect(478, 282, 130, 26));
    cmdsearch = button(QStringLiteral("cmdsearch"), QStringLiteral("查询"), QRect(614, 280, 76, 30));
    Button1 = button(QStringLiteral("Button1"), QStringLiteral("批量更新工序单价"), QRect(478, 326, 212, 34));

    ProgressBar = new QProgressBar(page);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(4, 374, 695, 20);
    // The range starts at 0 to 100; during a bulk update the progress callback sets the maximum to
    // its own total.
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);

    setTabOrder(Kind_Edit, Process_Edit);
    setTabOrder(Process_Edit, KindName_Edit);
    setTabOrder(KindName_Edit, ProductCount_Edit);
    setTabOrder(ProductCount_Edit, ProductPicker);
    setTabOrder(ProductPicker, cmdadd);
    setTabOrder(cmdadd, cmddelete);
    setTabOrder(cmddelete, cmdedit);
    setTabOrder(cmdedit, cmdexit);
    setTabOrder(cmdexit, Searchtxt);
    setTabOrder(Searchtxt, cmdsearch);
    setTabOrder(cmdsearch, ProductGrid);
    setTabOrder(ProductGrid, Button1);

    // Pressing Enter in any of the first three edits moves the focus one field down.
    connect(Kind_Edit, &QLineEdit::returnPressed, this, &TProduceForm::Kind_EditKeyPress);
    connect(Process_Edit, &QLineEdit::returnPressed, this, &TProduceForm::Process_EditKeyPress);
    connect(KindName_Edit, &QLineEdit::returnPressed, this, &TProduceForm::KindName_EditKeyPress);
    connect(cmdadd, &QPushButton::clicked, this, &TProduceForm::cmdaddClick);
    connect(cmddelete, &QPushButton::clicked, this, &TProduceForm::cmddeleteClick);
    connect(cmdedit, &QPushButton::clicked, this, &TProduceForm::cmdeditClick);
    connect(cmdexit, &QPushButton::clicked, this, &TProduceForm::closeWindow);
    connect(cmdsearch, &QPushButton::clicked, this, &TProduceForm::cmdsearchClick);
    connect(Button1, &QPushButton::clicked, this, &TProduceForm::Button1Click);
}

void TProduceForm::buildStepTab()
{
    QWidget* page = ProcessSheet;
    ProcessGrid = new toolkit::DataGrid(page);
    ProcessGrid->setObjectName(QStringLiteral("ProcessGrid"));
    ProcessGrid->setGeometry(4, 4, 697, 273);
    // Cells rather than whole rows are selected. Names and prices are edited in place, while the
    // StepLabel column, Process, is made read-only below.
    ProcessGrid->setRowSelect(false);
    ProcessGrid->setMultiSelect(true);
    ProcessGrid->setDataSource(DM->ProcessSource);
    ProcessGrid->setColumns({
        toolkit::GridColumn{.fieldName = QStringLiteral("id"), .visible = false},
        toolkit::GridColumn{.fieldName = QStringLiteral("Process"), .title = QStringLiteral("工序号"), .width = 120},
        toolkit::GridColumn{
            .fieldName = QStringLiteral("ProcessName"), .title = QStringLiteral("工序名称"), .width = 360},
        toolkit::GridColumn{.fieldName = QStringLiteral("Productsize"), .visible = false},
        toolkit::GridColumn{.fieldName = QStringLiteral("Productid"), .visible = false},
        toolkit::GridColumn{.fieldName = QStringLiteral("Price"),
                            .title = QStringLiteral("价格(元)"),
                            .width = 160,
                            .displayMask = toolkit::kYuanMask,
                            .alignment = Qt::AlignRight | Qt::AlignVCenter},
    });
    ProcessGrid->setEditable(true);
    ProcessGrid->setAlwaysShowEditor(true);
    ProcessGrid->setColumnReadOnly(StepLabel, true);
    ProcessGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    Label6 =
        toolkit::makeFieldLabel(page, QStringLiteral("Label6"), QStringLiteral("工序月份："), QRect(24, 302, 80, 22));
    year_edit_s = new QSpinBox(page);
    year_edit_s->setObjectName(QStringLiteral("year_edit_s"));
    year_edit_s->setGeometry(104, 300, 76, 24);
    // These starting values are overwritten with today's year and month each time the step tab is
    // shown.
    year_edit_s->setRange(2003, 9999);
    year_edit_s->setValue(2003);
    Label7 = toolkit::makeFieldLabel(page, QStringLiteral("Label7"), QStringLiteral("年"), QRect(184, 302, 18, 22));
    month_edit_s = new toolkit::MonthSpinEdit(page);
    month_edit_s->setObjectName(QStringLiteral("month_edit_s"));
    month_edit_s->setGeometry(204, 300, 56, 24);
    month_edit_s->setRange(1, 12);
    month_edit_s->setValue(1);
    Label8 = toolkit::makeFieldLabel(page, QStringLiteral("Label8"), QStringLiteral("月"), QRect(264, 302, 18, 22));

    const auto button = [page](const QString& name, const QString& text, const QRect& geometry) {
        return toolkit::makePushButton(page, name, text, geometry);
    };
    Process_cmdsave = button(QStringLiteral("Process_cmdsave"), QStringLiteral("保存"), QRect(470, 296, 100, 30));
    process_cmdexit = toolkit::makeExitButton(page, QRect(586, 296, 100, 30));
    process_cmdexit->setObjectName(QStringLiteral("process_cmdexit"));

    setTabOrder(ProcessGrid, year_edit_s);
    setTabOrder(year_edit_s, month_edit_s);
    setTabOrder(month_edit_s, Process_cmdsave);
    setTabOrder(Process_cmdsave, process_cmdexit);

    // Each text change of the month box goes to its padTypedDigit.
    connect(month_edit_s, &QSpinBox::textChanged, this, &TProduceForm::month_edit_sChange);
    connect(Process_cmdsave, &QPushButton::clicked, this, &TProduceForm::Process_cmdsaveClick);
    connect(process_cmdexit, &QPushButton::clicked, this, &TProduceForm::closeWindow);
}

void TProduceForm::FormCreate()
{
    DataRefresh();
    // The date picker starts at today, the same date clearStyleFields leaves it on.
    ProductPicker->setDate(QDate::currentDate());
}

// The constructor registers the form as ProduceForm. Marking it as opened from the entry window
// makes its close ask that window to reload.
TProduceForm* TProduceForm::OpenFromEntry(toolkit::ChildWindow* owner)
{
    auto* form = new TProduceForm; // registers itself as ProduceForm
    form->OpenedFromEntry = true;
    // The owner going closes its product window, and then no reload is asked of it.
    const auto closeWithOwner = [form] {
        form->OpenedFromEntry = false;
        form->closeWindow();
    };
    // Both the owner's closed signal and its destruction close the form. The form is the context
    // object, so these connections end when it is destroyed.
    connect(owner, &toolkit::ChildWindow::closed, form, closeWithOwner);
    connect(owner, &QObject::destroyed, form, closeWithOwner);
    present(form);
    return form;
}

void TProduceForm::FormClose()
{
    // Emits at most once per opening, because the flag is cleared before the signal.
    if (!OpenedFromEntry)
        return;
    OpenedFromEntry = false;
    emit entryReloadRequested();
}

void TProduceForm::DataRefresh()
{
    OpenQuery(DM->ProduceQuery, listSql(CurrentDialect()));
}

void TProduceForm::clearStyleFields()
{
    Kind_Edit->clear();
    Process_Edit->clear();
    KindName_Edit->clear();
    ProductCount_Edit->clear();
    // The date goes back to today rather than being emptied, since a date edit always holds a
    // date.
    ProductPicker->setDate(QDate::currentDate());
}

// ---- Style tab ---------------------------------------------------------------------------------------

void TProduceForm::ProductGridMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, const QPoint&)
{
    const data::DataSet* set = DM->ProduceQuery;
    // Reads the Id of the dataset's current record, not the pressed position; an invalid key
    // leaves every field and the Selected values as they were.
    const QVariant id = KeyParam(set->fieldByName(QStringLiteral("Id")));
    if (!id.isValid())
        return; // an empty list
    SelectedId = id;
    // The row version goes with the id, so editStyle and deleteStyle act on the style as it was
    // read here.
    SelectedVersion = RowVersionOf(set);
    SelectedKind = set->fieldByName(QStringLiteral("Kind")).asString();
    SelectedProcess = set->fieldByName(QStringLiteral("Process")).asString();
    Kind_Edit->setText(SelectedKind);
    Process_Edit->setText(SelectedProcess);
    KindName_Edit->setText(set->fieldByName(QStringLiteral("KindName")).asString());
    ProductCount_Edit->setText(set->fieldByName(QStringLiteral("ProductCount")).asString());
    const QDate date =
        QDate::fromString(set->fieldByName(QStringLiteral("ProductDate")).asString(), QStringLiteral("yyyy-MM-dd"));
    // A ProductDate that does not parse as yyyy-MM-dd leaves the picker on its previous date.
    if (date.isValid())
        ProductPicker->setDate(date);
    cmdedit->setEnabled(true);
}

void TProduceForm::ProductGridDblClick()
{
    // Checks the dataset's current record, not SelectedId.
    if (!KeyParam(DM->ProduceQuery->fieldByName(QStringLiteral("Id"))).isValid()) {
        toolkit::ShowStop(kPickFirst);
        return;
    }
    // Switching to the step tab triggers RzPageChange, which loads the picked style's steps.
    RzPage->setCurrentWidget(ProcessSheet);
}

void TProduceForm::Kind_EditKeyPress()
{
    Process_Edit->setFocus();
}

void TProduceForm::Process_EditKeyPress()
{
    KindName_Edit->setFocus();
}

void TProduceForm::KindName_EditKeyPress()
{
    ProductCount_Edit->setFocus();
}

// Checks in field order and stops at the first failure, with the focus on that field. The style
// number must be present and fit, and the step count must be a whole number of at most kMaxSteps,
// so "1000" fails. The product count must be empty or whole, and the name must fit.
bool TProduceForm::styleFieldsValid()
{
    if (Kind_Edit->text().trimmed().isEmpty()) {
        toolkit::ShowStop(kKindEmpty);
        Kind_Edit->setFocus();
        return false;
    }
    if (!TextFits(QStringLiteral("款式号"), Kind_Edit->text())) {
        Kind_Edit->setFocus();
        return false;
    }
    const QString steps = Process_Edit->text();
    if (steps.trimmed().isEmpty() || !IsInteger(steps)) {
        toolkit::ShowStop(kStepsNotInteger);
        Process_Edit->setFocus();
        return false;
    }
    if (IntegerValue(steps) > kMaxSteps) {
        toolkit::ShowStop(kTooManySteps);
        Process_Edit->setFocus();
        return false;
    }
    const QString count = ProductCount_Edit->text();
    if (!count.trimmed().isEmpty() && !IsInteger(count)) {
        toolkit::ShowStop(kCountNotInteger);
        ProductCount_Edit->setFocus();
        return false;
    }
    if (!TextFits(QStringLiteral("款式名称"), KindName_Edit->text())) {
        KindName_Edit->setFocus();
        return false;
    }
    return true;
}

// Returns whether the check ran. *taken is true only when it ran and found a row, so a failed
// query gives false for both.
bool TProduceForm::kindTaken(const QString& kind, const QVariant& exceptId, bool* taken)
{
    // Read on a dataset of its own: the list stays as the clerk sees it.
    data::DataSet check(QStringLiteral("KindCheck"), DM->connection());
    const bool ok = exceptId.isValid() ? OpenQuery(&check, kKindTakenByOtherSql, {kind, exceptId})
                                       : OpenQuery(&check, kKindTakenSql, {kind});
    *taken = ok && check.recordCount() > 0;
    return ok;
}

// The product count is read as an integer; both callers first turn an empty count into "0".
workshop::StyleFields TProduceForm::currentStyle() const
{
    return {Kind_Edit->text(), IntegerValue(Process_Edit->text()), KindName_Edit->text(),
            IntegerValue(ProductCount_Edit->text()), ProductPicker->date()};
}

// Every path that gets past validation ends with a refresh of the list.
void TProduceForm::cmdaddClick()
{
    if (!styleFieldsValid())
        return;
    bool taken = false;
    // A failed check and a clash both end with a refresh; only a clash shows the repeated-number
    // message.
    if (!kindTaken(Kind_Edit->text(), QVariant(), &taken) || taken) {
        if (taken)
            toolkit::ShowStop(kKindRepeated);
        DataRefresh();
        return;
    }
    // An empty count is written back as "0", so the box shows what gets saved.
    if (ProductCount_Edit->text().trimmed().isEmpty())
        ProductCount_Edit->setText(QStringLiteral("0"));
    // The style and its step rows are stored together or not at all.
    const data::Outcome added = workshop::addStyle(DM->connection(), currentStyle());
    ShowOutcome(added);
    // The fields are cleared only on a save, so a refused add keeps the typed values.
    if (added.saved()) {
        clearStyleFields();
        Kind_Edit->setFocus();
    }
    DataRefresh();
}

void TProduceForm::cmdeditClick()
{
    // SelectedId is set by a row click and cleared on returning from the step tab, so an edit
    // after coming back needs a new pick.
    if (!SelectedId.isValid()) {
        toolkit::ShowStop(kPickToEdit);
        return;
    }
    if (!styleFieldsValid())
        return;
    bool taken = false;
    // The clash check leaves out the SelectedId style itself.
    if (!kindTaken(Kind_Edit->text(), SelectedId, &taken) || taken) {
        if (taken)
            toolkit::ShowStop(kKindRepeated);
        DataRefresh();
        return;
    }
    if (ProductCount_Edit->text().trimmed().isEmpty())
        ProductCount_Edit->setText(QStringLiteral("0"));
    const workshop::StyleFields fields = currentStyle();
    // The style, its number and name in its records, and its steps change together or not at all,
    // and only while the style is as the list showed it.
    const data::Outcome edited = workshop::editStyle(DM->connection(), SelectedId, fields, SelectedVersion);
    // A style deleted meanwhile is picked no more.
    if (edited.error.text == workshop::kStyleGoneText)
        SelectedId = QVariant();
    ShowOutcome(edited);
    if (!edited.saved()) {
        DataRefresh();
        return;
    }
    // The Selected fields take the saved number and step count; loadSteps binds SelectedKind for
    // the next step load.
    SelectedKind = fields.kind;
    SelectedProcess = QString::number(fields.steps);
    clearStyleFields();
    Kind_Edit->setFocus();
    DataRefresh();
    // Stays disabled until the next row click fills the Selected fields again.
    cmdedit->setEnabled(false);
}

void TProduceForm::cmddeleteClick()
{
    if (!SelectedId.isValid()) {
        toolkit::ShowStop(kPickToDelete);
        return;
    }
    // Nothing is deleted unless AskDelete returns true.
    if (!toolkit::AskDelete())
        return;
    // The style goes with its steps; its piece-work records stay.
    const data::Outcome deleted = workshop::deleteStyle(DM->connection(), SelectedId, SelectedVersion);
    ShowOutcome(deleted);
    // A style another clerk deleted meanwhile is gone all the same.
    if (deleted.saved() || deleted.error.kind == data::ErrorKind::Refused) {
        SelectedVersion = QVariant();
        clearStyleFields();
    }
    DataRefresh();
}

void TProduceForm::cmdsearchClick()
{
    // The text goes to ContainsPattern untrimmed, so spaces are part of what is searched.
    const QString text = Searchtxt->text();
    if (text.isEmpty()) {
        OpenQuery(DM->ProduceQuery, searchAllSql(CurrentDialect()));
        return;
    }
    const QString pattern = ContainsPattern(text);
    OpenQuery(DM->ProduceQuery, searchSql(CurrentDialect()), {pattern, pattern, pattern, pattern, pattern});
}

void TProduceForm::RzPageChange()
{
    // Back on the style tab the pick is dropped, so the step tab always needs a fresh one.
    if (RzPage->currentWidget() == ProductSheet) {
        SelectedId = QVariant();
        return;
    }
    // The month boxes are set to today before the pick is checked, so they are reset even when the
    // tab bounces back.
    const QDate today = QDate::currentDate();
    year_edit_s->setValue(today.year());
    month_edit_s->setValue(today.month());
    if (!SelectedId.isValid()) {
        // Returning to ProductSheet fires RzPageChange again, and that call only clears
        // SelectedId.
        RzPage->setCurrentWidget(ProductSheet);
        return;
    }
    loadSteps();
}

bool TProduceForm::eventFilter(QObject* watched, QEvent* event)
{
    // This block runs only during a bulk update, while the filter is installed on the whole
    // application; at other times only the grid viewport's events reach here.
    if (m_bulkRunning) {
        // While the bulk update runs, the program's windows take no input and cannot close;
        // windows that open meanwhile (a failure's box) work as usual.
        auto* widget = qobject_cast<QWidget*>(watched);
        // A window counts as blocked when it was a top-level widget as the update began; windows
        // opened later are not in m_blockedWindows.
        const bool blockedWindow = widget && m_blockedWindows.contains(widget->window());
        switch (event->type()) {
        // Shortcuts are swallowed everywhere, even in windows opened during the update.
        case QEvent::Shortcut: return true;
        case QEvent::Close:
            if (!blockedWindow)
                break;
            // Ignoring the event and returning true keeps a blocked window open.
            event->ignore();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
            if (blockedWindow)
                return true;
            break;
        default: break;
        }
    }
    // Double clicks on the style grid open the step tab, and the event still goes on to the base
    // filter.
    if (watched == ProductGrid->viewport() && event->type() == QEvent::MouseButtonDblClick)
        ProductGridDblClick();
    return toolkit::ChildWindow::eventFilter(watched, event);
}

// Disabling records every top-level widget as blocked, hidden ones included. It greys out only the
// direct, non-window, enabled children of the visible ones, and enabling reverses just those.
void TProduceForm::setProgramWindowsEnabled(bool enabled)
{
    if (!enabled) {
        m_blockedWindows.clear();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            m_blockedWindows.append(window);
            if (!window->isVisible())
                continue;
            // The windows' contents are greyed out; the windows themselves stay enabled, so that a
            // box opened over one of them can be answered.
            for (QObject* child : window->children()) {
                auto* widget = qobject_cast<QWidget*>(child);
                // Widgets already disabled are skipped and not recorded, so enabling leaves them
                // disabled as before.
                if (widget && !widget->isWindow() && widget->isEnabled()) {
                    widget->setEnabled(false);
                    m_disabledWidgets.append(widget);
                }
            }
        }
        // The filter on qApp routes every event in the program through eventFilter until the
        // update ends.
        qApp->installEventFilter(this);
        return;
    }
    qApp->removeEventFilter(this);
    // The QPointer check skips widgets deleted during the update.
    for (const QPointer<QWidget>& widget : std::as_const(m_disabledWidgets))
        if (widget)
            widget->setEnabled(true);
    m_disabledWidgets.clear();
    m_blockedWindows.clear();
}

void TProduceForm::Button1Click()
{
    // A second click while an update runs does nothing.
    if (m_bulkRunning)
        return;
    if (toolkit::MessageBox(kAskBulkUpdate, kAskCaption, QMessageBox::Yes | QMessageBox::No,
                            toolkit::MsgIcon::Question) != QMessageBox::Yes)
        return;
    // The update always targets the month of today's date, and the month check, preview and
    // application all use that same day.
    const QDate today = QDate::currentDate();
    PricePreview preview;
    if (!monthOpenForPreview(today) || !PreviewMonthPrices(today, &preview))
        return;
    // Both counts at zero means the month has no records to touch. With only unchanged records the
    // application still runs, without the dialog.
    if (preview.records == 0 && preview.unchanged == 0) {
        toolkit::ShowStop(kNothingToUpdate);
        return;
    }
    // A month whose records all hold their prices already is not shown: its wages stay, and the
    // application still carries renamed steps' names into the records.
    if (preview.records > 0 && !TPricePreviewForm::Ask(preview, today, this))
        return;
    // The flag is set before blocking, so eventFilter filters from the first event on. The result
    // of ApplyMonthPrices is not used: the windows are unblocked and the bar is reset whatever the
    // outcome.
    m_bulkRunning = true;
    setProgramWindowsEnabled(false);
    ApplyMonthPrices(
        today,
        [this](int done, int total) {
            // std::max keeps the maximum at least 1, because a total of 0 would give a 0-to-0
            // range, which QProgressBar shows as a busy indicator. processEvents repaints the bar
            // while eventFilter keeps input blocked.
            ProgressBar->setMaximum(std::max(1, total));
            ProgressBar->setValue(done);
            QCoreApplication::processEvents();
        },
        &preview);
    setProgramWindowsEnabled(true);
    m_bulkRunning = false;
    ProgressBar->setValue(0);
}

// ---- Step tab ----------------------------------------------------------------------------------------

void TProduceForm::loadSteps()
{
    // The snapshot is emptied first, so after a failed load every step row would count as new and
    // be sent without a version.
    m_loadedSteps.clear();
    // SelectedKind is the value bound to the step query's single placeholder.
    if (!OpenQuery(DM->ProcessDataSet, stepsSql(CurrentDialect()), {SelectedKind}))
        return;
    const data::DataSet* set = DM->ProcessDataSet;
    const int id = set->findField(QStringLiteral("Id"));
    const int name = set->findField(QStringLiteral("ProcessName"));
    const int price = set->findField(QStringLiteral("Price"));
    // A negative index means there is no row-version column, and the versions are then stored as
    // invalid.
    const int version = set->findField(QLatin1String(data::kRowVersionField));
    // The snapshot is keyed by step Id and holds the name, price and version as read;
    // collectStepChanges compares the grid against it.
    for (int row = 0; row < set->recordCount(); ++row)
        m_loadedSteps.insert(set->value(row, id).toLongLong(), {set->value(row, name), set->value(row, price),
                                                                version < 0 ? QVariant() : set->value(row, version)});
}

void TProduceForm::month_edit_sChange(const QString& text)
{
    static_cast<toolkit::MonthSpinEdit*>(month_edit_s)->padTypedDigit(text);
}

// Returns false when a row is not valid. Otherwise it returns true, with *changes holding only new
// rows and rows that differ.
bool TProduceForm::collectStepChanges(QList<StepChange>* changes)
{
    const data::DataSet* set = DM->ProcessDataSet;
    // With nothing loaded there is nothing to save, and returning true lets the save go on.
    if (!set->isActive())
        return true;
    const int id = set->findField(QStringLiteral("Id"));
    const int label = set->findField(QStringLiteral("Process"));
    const int name = set->findField(QStringLiteral("ProcessName"));
    const int price = set->findField(QStringLiteral("Price"));
    if (id < 0 || label < 0 || name < 0 || price < 0)
        return true; // another result in the shared dataset: no step rows of this window
    for (int row = 0; row < set->recordCount(); ++row) {
        // Each row's price is checked before its name. The first bad row stops the whole
        // collection, with its price cell made current.
        const std::optional<QVariant> typedPrice = priceValue(set->value(row, price));
        if (!typedPrice) {
            toolkit::ShowStop(badPriceText(set->value(row, label).toString()));
            ProcessGrid->setCurrentIndex(ProcessGrid->model()->index(row, StepPrice));
            return false;
        }
        const qlonglong key = set->value(row, id).toLongLong();
        const QVariant typedName = set->value(row, name);
        const auto loaded = m_loadedSteps.constFind(key);
        // A name typed here is saved into the step and, with the prices, into the records.
        const bool nameTyped = loaded == m_loadedSteps.constEnd() || !sameValue(typedName, loaded->name);
        // Only a new or changed name is checked for length, so an unchanged name as read does not
        // block the save.
        if (nameTyped && !TextFits(QStringLiteral("工序名称"), typedName.toString())) {
            ProcessGrid->setCurrentIndex(ProcessGrid->model()->index(row, StepName));
            return false;
        }
        // A row missing from the snapshot is sent with an invalid version. A known row is sent
        // only when its name or price differs, with the version it was read at; a price read as
        // 1.5 and still shown as 1.500 is not a change.
        if (loaded == m_loadedSteps.constEnd())
            changes->append({key, typedName, *typedPrice, QVariant()});
        else if (!sameValue(typedName, loaded->name) || !sameValue(*typedPrice, loaded->price))
            changes->append({key, typedName, *typedPrice, loaded->version});
    }
    return true;
}

void TProduceForm::Process_cmdsaveClick()
{
    // The open cell editor is committed first; otherwise the value being typed would be missed.
    ProcessGrid->postEditor();
    QList<StepChange> changes;
    if (!collectStepChanges(&changes))
        return;
    const QString year = QString::number(year_edit_s->value());
    // Pads the month to two digits, so 3 becomes "03"; the padded text is used only in the
    // question.
    const QString month = QStringLiteral("%1").arg(month_edit_s->value(), 2, 10, QLatin1Char('0'));
    if (toolkit::MessageBox(askSaveText(year, month), kAskCaption, QMessageBox::Yes | QMessageBox::No,
                            toolkit::MsgIcon::Question) != QMessageBox::Yes)
        return;
    // The first day of the chosen month is what the month check, the preview and the save all
    // receive.
    const QDate firstDay(year_edit_s->value(), month_edit_s->value(), 1);
    // A month without records of the style still takes the step rows, without a preview.
    PricePreview preview;
    if (!monthOpenForPreview(firstDay) || !PreviewStylePrices(SelectedId, changes, firstDay, &preview))
        return;
    if (preview.records > 0 && !TPricePreviewForm::Ask(preview, firstDay, this))
        return; // the changes stay in the list
    if (!SaveStylePrices(SelectedId, changes, firstDay, &preview))
        return; // the changes stay in the list, to be saved again
    // Reloading after a save makes the saved values the new base, so the same edit is not sent
    // twice.
    loadSteps();
}
