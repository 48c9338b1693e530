/*
 * Builds the layout of the wage slip report and reads its lines. The constructor lays out three
 * bands: a group header that starts a new slip whenever worker name, team or machine place
 * changes, a detail band with one field per column, and a group footer with the amount total in
 * figures and in capital numerals and a dashed cut line. One column table feeds both the header
 * headings and the detail fields, so each heading sits over its values. load() attaches the report
 * to a dataset on DM's connection, writes the month into the header and runs the grouped statement
 * from linesSql.
 */
#include "reports/Slip.h"

#include "data/DataModule.h"
#include "data/DataSet.h"
#include "data/DataSource.h"
#include "data/SqlText.h"
#include "toolkit/CapitalAmount.h"
#include "toolkit/DisplayMask.h"
#include "toolkit/Statements.h"

#include <QCoreApplication>

// Process-wide pointer to the report: instance() fills it and the destructor clears it.
TSlipReport* SlipReport = nullptr;

using toolkit::ReportBandType;
using toolkit::ReportElement;
using toolkit::ReportRuleShape;

namespace {

// The header's lowest element, the rule at 23.3 that is 0.2 thick, ends at 23.5, inside this
// height.
constexpr double kHeaderHeight = 24.0;
// Each detail field is drawn this tall, starting at the band's top.
constexpr double kDetailHeight = 5.0;
// The cut line is drawn 2.0 above the footer's lower edge, at 17.0.
constexpr double kFooterHeight = 19.0;
constexpr double kWidth = 190.0; // A4 less the 10 mm margins
constexpr double kLine = 5.0;    // box height of a line of text

// One slip column. left and right are x positions within the 190 band width, used both for the
// header heading and for the detail field. An empty mask means the value is not formatted with a
// mask.
struct Column {
    double left;
    double right;
    QString header;
    QString field;
    QString mask;
    Qt::Alignment alignment;
};

// Built once, on the first call, and shared by both constructor loops. The widths are 40, 30, 30,
// 40 and 45, so the last column ends at 185, 5 short of kWidth.
const QList<Column>& columns()
{
    static const QList<Column> list = {
        {0.0, 40.0, QStringLiteral("款式号"), QStringLiteral("KindId"), {}, Qt::AlignCenter},
        {40.0, 70.0, QStringLiteral("工序"), QStringLiteral("Process"), {}, Qt::AlignCenter},
        {70.0, 100.0, QStringLiteral("件数"), QStringLiteral("Pieces"), QStringLiteral("0"), Qt::AlignCenter},
        {100.0, 140.0, QStringLiteral("单价(元)"), QStringLiteral("ProcessPrice"), toolkit::kYuanMask,
         Qt::AlignRight | Qt::AlignVCenter},
        {140.0, 185.0, QStringLiteral("金额(元)"), QStringLiteral("Amount"), toolkit::kYuanMask,
         Qt::AlignRight | Qt::AlignVCenter},
    };
    return list;
}

} // namespace

// All bands and elements are made here, so every report object has the same layout before load()
// is called.
TSlipReport::TSlipReport(QObject* owner) : toolkit::Report(owner)
{
    setObjectName(QStringLiteral("SlipReport"));
    toolkit::ReportPageSettings& page = pageSettings();
    // Resets the page to the default settings, so printIfEmpty must be set after this line; set
    // before it, the value would be overwritten.
    page = toolkit::ReportPageSettings(); // A4 portrait, 10 mm margins
    page.printIfEmpty = false;

    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    // The three group fields must be the first three ORDER BY keys in linesSql, otherwise one
    // worker's lines could be split over several slips.
    toolkit::ReportBand& header = addBand(slipreport::kHeaderBand, ReportBandType::GroupHeader, kHeaderHeight);
    header.groupFields = {QStringLiteral("WorkerName"), QStringLiteral("DeptName"), QStringLiteral("Machineid")};
    header.keepTogether = true;
    header.elements = {
        ReportElement::makeLabel(QStringLiteral("Title"), QStringLiteral("工 资 条"), QRectF(0.0, 2.0, kWidth, 7.0),
                                 Qt::AlignCenter, 14.0),
        ReportElement::makeLabel(QStringLiteral("NameLabel"), QStringLiteral("姓名:"), QRectF(2.0, 10.0, 0.0, kLine),
                                 left),
        ReportElement::makeField(QStringLiteral("WorkerName"), QStringLiteral("WorkerName"),
                                 QRectF(14.0, 10.0, 36.0, kLine), {}, left),
        ReportElement::makeLabel(QStringLiteral("TeamLabel"), QStringLiteral("班组:"), QRectF(52.0, 10.0, 0.0, kLine),
                                 left),
        ReportElement::makeField(QStringLiteral("DeptName"), QStringLiteral("DeptName"),
                                 QRectF(64.0, 10.0, 36.0, kLine), {}, left),
        ReportElement::makeLabel(QStringLiteral("PlaceLabel"), QStringLiteral("车位:"), QRectF(102.0, 10.0, 0.0, kLine),
                                 left),
        ReportElement::makeField(QStringLiteral("Machineid"), QStringLiteral("Machineid"),
                                 QRectF(114.0, 10.0, 20.0, kLine), {}, left),
        ReportElement::makeLabel(QStringLiteral("MonthLabel"), QStringLiteral("月份:"), QRectF(140.0, 10.0, 0.0, kLine),
                                 left),
        ReportElement::makeLabel(slipreport::kMonth, QString(), QRectF(152.0, 10.0, 0.0, kLine), left),
        ReportElement::makeRule(QStringLiteral("HeadingsTop"), ReportRuleShape::HorizontalLine,
                                QRectF(0.0, 16.5, kWidth, 0.2)),
        ReportElement::makeRule(QStringLiteral("HeadingsBottom"), ReportRuleShape::HorizontalLine,
                                QRectF(0.0, 23.3, kWidth, 0.2)),
    };
    // One centred heading per column, at y 17 with height 6, so it fills the space between the
    // rules at 16.5 and 23.3. Each is named after its field, for example "KindIdHeader".
    for (const Column& column : columns())
        header.elements.append(ReportElement::makeLabel(column.field + QStringLiteral("Header"), column.header,
                                                        QRectF(column.left, 17.0, column.right - column.left, 6.0),
                                                        Qt::AlignCenter));
    // Added after the header is complete: a new band may move the bands before it.
    toolkit::ReportBand& detail = addBand(slipreport::kDetailBand, ReportBandType::Detail, kDetailHeight);
    // Each detail field takes the column's dataset field name as its element name, together with
    // its mask and alignment. For example, Pieces is shown through the mask "0".
    for (const Column& column : columns())
        detail.elements.append(ReportElement::makeField(
            column.field, column.field, QRectF(column.left, 0.0, column.right - column.left, kDetailHeight),
            column.mask, column.alignment));

    toolkit::ReportBand& footer = addBand(slipreport::kFooterBand, ReportBandType::GroupFooter, kFooterHeight);
    // The sum of Amount over the slip's lines, printed as capital numerals.
    ReportElement words = ReportElement::makeSum(slipreport::kTotalWords, QStringLiteral("Amount"),
                                                 QRectF(14.0, 7.5, 0.0, kLine), {}, left, 11.0);
    // The total in figures and in words, both rounded to the fen by the one rule (half away from
    // zero), so that they say the same amount.
    words.totalText = [](data::Money total) { return toolkit::capitalAmount(total); };
    // The same sum, printed in figures at the right edge, across the columns that end at 185.
    ReportElement figure =
        ReportElement::makeSum(slipreport::kTotal, QStringLiteral("Amount"), QRectF(140.0, 1.5, 45.0, kLine),
                               toolkit::kFenMask, Qt::AlignRight | Qt::AlignVCenter, 11.0);
    figure.totalText = [](data::Money total) { return toolkit::formatMoney(total.roundedToFen(), toolkit::kFenMask); };
    // The rule is at 0.5, the figures at 1.5 and the words at 7.5; the dashed cut line follows at
    // 17.0.
    footer.elements = {
        ReportElement::makeRule(QStringLiteral("TotalLine"), ReportRuleShape::HorizontalLine,
                                QRectF(0.0, 0.5, kWidth, 0.2)),
        ReportElement::makeLabel(QStringLiteral("TotalLabel"), QStringLiteral("合计:"), QRectF(2.0, 1.5, 0.0, kLine),
                                 left),
        figure,
        ReportElement::makeLabel(QStringLiteral("WordsLabel"), QStringLiteral("大写:"), QRectF(2.0, 7.5, 0.0, kLine),
                                 left),
        words,
        ReportElement::makeRule(slipreport::kCutLine, ReportRuleShape::DashedLine,
                                QRectF(0.0, kFooterHeight - 2.0, kWidth, 0.2)),
    };
}

// Clears the global only when it points at this object, so deleting a separately built report
// leaves instance()'s report reachable.
TSlipReport::~TSlipReport()
{
    if (SlipReport == this)
        SlipReport = nullptr;
}

// The report is created with the application object as its parent and is deleted with it; the
// destructor then resets the pointer.
TSlipReport* TSlipReport::instance()
{
    if (!SlipReport)
        SlipReport = new TSlipReport(QCoreApplication::instance());
    return SlipReport;
}

// The placeholders are, in order, the month start, the next month's start and, when oneWorker is
// set, the worker name, giving a half-open range of two or three values. Sorting by
// length(a.Process) before a.Process puts a step "2" before "10". coalesce(a.ProcessPrice, -1)
// sorts a null price as -1 within its step.
QString TSlipReport::linesSql(data::Dialect dialect, bool oneWorker)
{
    // Grouped as the month summary groups (its grouping hint too), so that a slip's total is the
    // summary's wage of that worker, team and place.
    return QStringLiteral("SELECT a.WorkerName, a.DeptName, a.Machineid, a.KindId, a.Process, a.ProcessPrice, "
                          "sum(a.ProductCount) AS Pieces, sum(a.productCount*a.ProcessPrice) AS Amount "
                          "FROM Salary a, Process b Where a.KindId=b.ProductId And a.Process=b.Process "
                          "And a.ProcessDate>=? And a.ProcessDate<?") +
           (oneWorker ? QStringLiteral(" And a.WorkerName=?") : QString()) + QStringLiteral(" GROUP BY ") +
           QStringList{data::unindexedTerm(dialect, QStringLiteral("a.WorkerName")),
                       data::unindexedTerm(dialect, QStringLiteral("a.DeptName")),
                       data::unindexedTerm(dialect, QStringLiteral("a.Machineid")),
                       QStringLiteral("a.KindId"),
                       QStringLiteral("a.Process"),
                       QStringLiteral("a.ProcessPrice")}
               .join(QStringLiteral(", ")) +
           QStringLiteral(" ORDER BY a.WorkerName Nulls Last, a.DeptName Nulls Last, a.Machineid Nulls Last, "
                          "a.KindId Nulls Last, length(a.Process) Nulls Last, a.Process Nulls Last, "
                          "coalesce(a.ProcessPrice, -1)");
}

// Only the year and month are used; the day is ignored, and the month is zero-padded to two
// digits.
QString TSlipReport::monthText(const QDate& month)
{
    return month.toString(QStringLiteral("yyyy年MM月"));
}

// Returns the result of OpenQuery. The report's data source is set again on every call.
bool TSlipReport::load(const QDate& month, const QString& worker)
{
    // The lines live with the data module, on its connection; a new data module gets new ones.
    if (!m_lines || m_lines->parent() != DM) {
        m_lines = new data::DataSet(QStringLiteral("SlipQuery"), DM->connection(), DM);
        m_source = new data::DataSource(QStringLiteral("SlipSource"), m_lines, DM);
    }
    setDataSource(m_source);
    // The month text is found by element name, so a header element that is renamed would not get
    // the month.
    for (ReportElement& el : band(slipreport::kHeaderBand)->elements)
        if (el.name == slipreport::kMonth)
            el.text = monthText(month);
    // The order must match the placeholders in linesSql.
    QVariantList params{MonthStart(month), NextMonthStart(month)};
    // The worker name is added only when it is not empty, the same test passed as oneWorker on the
    // next line, so the number of values always matches the number of placeholders.
    if (!worker.isEmpty())
        params << worker;
    return OpenQuery(m_lines, linesSql(CurrentDialect(), !worker.isEmpty()), params);
}

// Returns null when the dataset has been deleted since the last load, because m_lines is a
// QPointer.
data::DataSet* TSlipReport::lines() const
{
    return m_lines;
}
