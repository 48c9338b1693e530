/*
 * Builds the modal price preview from a PricePreview. It shows a summary line with the month and
 * the record and worker counts. One read-only table row per entry of preview.workers gives before,
 * after and the difference, and three labels give the month totals and their difference. Ask
 * builds the dialog on the stack and either runs it with exec or, while Answerer is set, hands it
 * to Answerer and reads the result it leaves. Both paths return true only for Accepted.
 */
#include "piecework/PricePreview.h"

#include "toolkit/DisplayMask.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// Empty by default, so Ask runs the dialog modally; when it is set, Ask calls it instead of exec.
std::function<void(TPricePreviewForm*)> TPricePreviewForm::Answerer;

namespace {

// ColumnCount sits last, so its value, 6, is the table's column count and each Col value is a
// column index.
enum PreviewColumn { ColDept, ColMachine, ColWorker, ColBefore, ColAfter, ColDiff, ColumnCount };

// Items are enabled and selectable but have no ItemIsEditable flag; numeric cells are
// right-aligned.
QTableWidgetItem* textItem(const QString& text, bool number)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// Every amount in the dialog goes through kYuanMask, the same mask the price and wage grids use.
QString yuan(data::Money value)
{
    return toolkit::formatMoney(value, toolkit::kYuanMask);
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setMinimumSize(100, 30);
    return button;
}

} // namespace

TPricePreviewForm::TPricePreviewForm(const PricePreview& preview, const QDate& month, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PricePreviewForm"));
    setWindowTitle(QStringLiteral("价格预览"));
    setModal(true);
    resize(640, 460);

    const QString count = QStringLiteral("#,##0");
    // The month is written zero-padded, so March 2026 reads "2026年03月". Counts use #,##0, so 1234
    // records read "1,234". The worker count equals the number of table rows.
    QString records = month.toString(QStringLiteral("yyyy年MM月")) + QStringLiteral("：将更新") +
                      toolkit::formatNumber(double(preview.records), count) + QStringLiteral("条计件记录，涉及") +
                      toolkit::formatNumber(double(preview.workers.size()), count) + QStringLiteral("名员工");
    // The note about records whose price stays is added only when there is at least one such
    // record.
    if (preview.unchanged > 0)
        records += QStringLiteral("（另有") + toolkit::formatNumber(double(preview.unchanged), count) +
                   QStringLiteral("条记录单价不变）");
    RecordsLabel = makeLabel(this, QStringLiteral("RecordsLabel"), records);

    // The row count is fixed from preview.workers up front, and the rows follow that list's order.
    PreviewGrid = new QTableWidget(int(preview.workers.size()), ColumnCount, this);
    PreviewGrid->setObjectName(QStringLiteral("PreviewGrid"));
    PreviewGrid->setHorizontalHeaderLabels({QStringLiteral("班组"), QStringLiteral("车位"), QStringLiteral("员工"),
                                            QStringLiteral("调整前"), QStringLiteral("调整后"),
                                            QStringLiteral("差额")});
    PreviewGrid->verticalHeader()->setVisible(false);
    PreviewGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    PreviewGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PreviewGrid->setAlternatingRowColors(true);
    for (int row = 0; row < preview.workers.size(); ++row) {
        const PricePreviewRow& worker = preview.workers.at(row);
        PreviewGrid->setItem(row, ColDept, textItem(worker.dept, false));
        PreviewGrid->setItem(row, ColMachine, textItem(worker.machine, false));
        PreviewGrid->setItem(row, ColWorker, textItem(worker.worker, false));
        PreviewGrid->setItem(row, ColBefore, textItem(yuan(worker.before), true));
        PreviewGrid->setItem(row, ColAfter, textItem(yuan(worker.after), true));
        // The difference is after minus before, so it is negative for a wage that drops: before
        // 120.50 and after 118.00 give -2.50.
        PreviewGrid->setItem(row, ColDiff, textItem(yuan(worker.after - worker.before), true));
    }
    PreviewGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    TotalBeforeLabel = makeLabel(this, QStringLiteral("TotalBeforeLabel"),
                                 QStringLiteral("本月合计(调整前)：") + yuan(preview.totalBefore));
    TotalAfterLabel = makeLabel(this, QStringLiteral("TotalAfterLabel"),
                                QStringLiteral("本月合计(调整后)：") + yuan(preview.totalAfter));
    // The total difference is computed from the two totals in the same way as each row's
    // difference.
    TotalDiffLabel = makeLabel(this, QStringLiteral("TotalDiffLabel"),
                               QStringLiteral("差额：") + yuan(preview.totalAfter - preview.totalBefore));

    cmdok = makeButton(this, QStringLiteral("cmdok"), QStringLiteral("确定"));
    cmdcancel = makeButton(this, QStringLiteral("cmdcancel"), QStringLiteral("取消"));
    // Cancel is the default button, so pressing Enter while no other button has focus rejects;
    // accepting needs cmdok.
    cmdcancel->setDefault(true);
    connect(cmdok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cmdcancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* totals = new QHBoxLayout;
    totals->addWidget(TotalBeforeLabel);
    totals->addWidget(TotalAfterLabel);
    totals->addWidget(TotalDiffLabel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdok);
    buttons->addWidget(cmdcancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(RecordsLabel);
    layout->addWidget(PreviewGrid);
    layout->addLayout(totals);
    layout->addLayout(buttons);
}

bool TPricePreviewForm::Ask(const PricePreview& preview, const QDate& month, QWidget* parent)
{
    // The dialog lives on the stack and is destroyed when Ask returns, so Answerer must not keep
    // the pointer.
    TPricePreviewForm form(preview, month, parent);
    if (Answerer) {
        // result() starts as Rejected, so an Answerer that clicks neither button counts as a
        // refusal.
        Answerer(&form);
        return form.result() == QDialog::Accepted;
    }
    return form.exec() == QDialog::Accepted;
}
