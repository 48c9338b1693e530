#include "workshop/Prices.h"

#include "data/Connection.h"
#include "data/DataSet.h"
#include "data/Sql.h"

#include <QSet>

#include <algorithm>
#include <memory>
#include <tuple>

namespace workshop {

namespace {

// ---- Statements ------------------------------------------------------------------------------------

const QString kStyleStepsSql = QStringLiteral("Select Process,Kind From Product Where Id=?");
const QString kAllStylesSql = QStringLiteral("Select Process,Kind From Product Order By Id");
const QString kSaveStepSql = QStringLiteral("Update Process Set ProcessName=?,Price=? Where Id=?");
// The styles that have records in a month.
const QString kMonthStylesSql =
    QStringLiteral("Select Distinct KindId From Salary Where ProcessDate>=? And ProcessDate<?");
// The steps 工序1..N of a style with their stored names and prices. A label counts only as the
// program writes it ("工序" and the step number without leading zeros).
QString styleStepRowsSql(data::Dialect dialect)
{
    return QStringLiteral("Select Process,ProcessName,Price From Process Where ProductId=? And ") +
           data::stepLabelFilter(dialect) + QStringLiteral(" Order by Id");
}
// One step's name and price into the style's records of one month: the month as a date range, so
// that the index on (KindId, Process, ProcessDate) finds exactly those records.
const QString kApplyStepSql =
    QStringLiteral("Update Salary Set ProcessName=?,ProcessPrice=? Where Kindid=? And Process=? "
                   "And ProcessDate>=? And ProcessDate<?");
// What applying the prices does to a style's records of one month, read before it: how many
// records, their wage total as stored and as it will be (a record of a step 工序1..N takes its
// step's stored price, any other keeps its own). The records are summed per step first, so that
// each step's price is looked up once, not once a record.
QString applyTotalsSql(data::Dialect dialect)
{
    return QStringLiteral("Select Sum(g.Records) AS Records,Sum(g.Amount) AS AmountBefore,"
                          "Sum(Case When p.Process Is Null Then g.Amount Else g.Pieces*p.Price End) AS AmountAfter "
                          "From (Select Process,Count(*) AS Records,Sum(ProductCount*ProcessPrice) AS Amount,"
                          "Sum(ProductCount) AS Pieces From Salary Where KindId=? And ProcessDate>=? And "
                          "ProcessDate<? Group By Process) g Left Join (Select Process,Price From Process Where "
                          "ProductId=? And ") +
           data::stepLabelFilter(dialect) + QStringLiteral(") p On p.Process=g.Process");
}
// What applying prices does to each worker's wage of one month, read before it: the month's records
// summed per worker, style, step and stored price first, so that each step's new price (the step
// rows given as the subquery newPrices: ProductId, Process, Price) is looked up once a group, not
// once a record. A group without a step row keeps its amount. Every worker of the month comes out,
// so that the month's totals are the sums of the rows; Records counts the records whose price
// changes (none stored and a price, or another price), Unchanged those of a step row that already
// hold its price.
QString previewSql(data::Dialect dialect, const QString& newPrices)
{
    const QStringList groupTerms{data::unindexedTerm(dialect, QStringLiteral("WorkerName")),
                                 data::unindexedTerm(dialect, QStringLiteral("DeptName")),
                                 data::unindexedTerm(dialect, QStringLiteral("MachineId")),
                                 data::unindexedTerm(dialect, QStringLiteral("KindId")),
                                 data::unindexedTerm(dialect, QStringLiteral("Process")),
                                 data::unindexedTerm(dialect, QStringLiteral("ProcessPrice"))};
    const QString samePrice =
        QStringLiteral("(g.ProcessPrice=p.Price Or (g.ProcessPrice Is Null And p.Price Is Null))");
    return QStringLiteral("Select g.DeptName AS DeptName,g.MachineId AS MachineId,g.WorkerName AS WorkerName,"
                          "Sum(Case When p.Process Is Null Then 0 When ") +
           samePrice +
           QStringLiteral(" Then 0 Else g.Records End) AS Records,"
                          "Sum(g.Amount) AS AmountBefore,"
                          "Sum(Case When p.Process Is Null Then g.Amount Else g.Pieces*p.Price End) AS AmountAfter,"
                          "Sum(Case When p.Process Is Not Null And ") +
           samePrice +
           QStringLiteral(" Then g.Records Else 0 End) AS Unchanged "
                          "From (Select WorkerName,DeptName,MachineId,KindId,Process,ProcessPrice,Count(*) AS Records,"
                          "Sum(ProductCount*ProcessPrice) AS Amount,Sum(ProductCount) AS Pieces From Salary "
                          "Where ProcessDate>=? And ProcessDate<? Group By ") +
           groupTerms.join(QLatin1Char(',')) + QStringLiteral(") g Left Join (") + newPrices +
           QStringLiteral(") p On p.ProductId=g.KindId And p.Process=g.Process "
                          "Group By g.WorkerName,g.DeptName,g.MachineId");
}
// The new prices of one style's steps 工序1..N: the stored ones, where a step's key is bound with a
// typed price (priceCases pairs of key and price) that one instead.
QString styleNewPricesSql(data::Dialect dialect, int priceCases)
{
    QString price = QStringLiteral("Price");
    if (priceCases > 0) {
        price = QStringLiteral("Case");
        for (int i = 0; i < priceCases; ++i)
            price += QStringLiteral(" When Id=? Then ?");
        price += QStringLiteral(" Else Price End");
    }
    return QStringLiteral("Select ProductId,Process,") + price +
           QStringLiteral(" AS Price From Process Where ProductId=? And ") + data::stepLabelFilter(dialect);
}
// The stored prices of every style's steps 工序1..N, N its step count.
QString monthNewPricesSql(data::Dialect dialect)
{
    return QStringLiteral("Select s.ProductId AS ProductId,s.Process AS Process,s.Price AS Price From Process s "
                          "Join Product d On d.Kind=s.ProductId Where ") +
           data::stepLabelFilter(dialect, QStringLiteral("s.Process"), QStringLiteral("d.Process"));
}
// The prices an application takes from the step rows, style by style: each style's number and step
// count with the key, label, name and price of its steps 工序1..N (of one style, key bound, or of
// every style). Read under the application's lock, the rows are locked against other clerks'
// changes until it ends.
QString stylePricesSql(data::Dialect dialect, bool oneStyle, bool locked)
{
    return QStringLiteral("Select d.Kind AS Kind,d.Process AS Steps,s.Id AS Id,s.Process AS Process,"
                          "s.ProcessName AS ProcessName,s.Price AS Price From Product d "
                          "Join Process s On s.ProductId=d.Kind Where ") +
           (oneStyle ? QStringLiteral("d.Id=? And ") : QString()) +
           data::stepLabelFilter(dialect, QStringLiteral("s.Process"), QStringLiteral("d.Process")) +
           QStringLiteral(" Order By d.Id,s.Id") + (locked ? data::lockForUpdate(dialect) : QString());
}

const QStringList kApplyColumns{QStringLiteral("Month"), QStringLiteral("Records"), QStringLiteral("WageTotal")};
const QString kSalaryTable = QStringLiteral("Salary");
const QString kStepTable = QStringLiteral("Process");
const QString kKeyColumn = QStringLiteral("Id");

// ---- Reading ---------------------------------------------------------------------------------------

// The error of a statement that failed on a dataset outside a unit of work, in the words of the
// standard box.
data::Error statementError(const data::DataSet& query)
{
    const data::Error& engine = query.lastError();
    return data::Error{engine.code ? engine.code : data::kMisuse,
                       StatementErrorText(query.sql(), query.params(), engine.text), engine.kind};
}

// Runs the reads of a price operation: inside its unit of work, or (a preview, which writes and
// holds nothing) on a dataset of its own outside any transaction.
class Reader {
public:
    explicit Reader(data::UnitOfWork& unit) : m_unit(&unit) {}
    explicit Reader(data::Connection* connection)
        : m_own(std::make_unique<data::DataSet>(QStringLiteral("PricePreview"), connection))
    {
    }

    data::Dialect dialect() const { return m_unit ? m_unit->dialect() : m_own->connection()->dialect(); }
    bool read(const QString& sql, const QVariantList& params = {})
    {
        if (m_unit)
            return m_unit->read(sql, params);
        m_own->close();
        m_own->setSql(sql, params);
        if (m_own->open())
            return true;
        m_error = statementError(*m_own);
        return false;
    }
    const data::DataSet& rows() const { return m_unit ? m_unit->rows() : *m_own; }
    // The failure of a read outside a unit (a unit keeps its own).
    const data::Error& error() const { return m_error; }

private:
    data::UnitOfWork* m_unit = nullptr;
    std::unique_ptr<data::DataSet> m_own;
    data::Error m_error;
};

// The preview from previewSql's rows.
void readPreview(const data::DataSet& query, PricePreview* preview)
{
    *preview = PricePreview();
    for (int row = 0; row < query.recordCount(); ++row) {
        const auto amount = [&](int column) { return data::summand(query.value(row, column)); };
        const data::Money before = amount(4);
        const data::Money after = amount(5);
        preview->totalBefore += before;
        preview->totalAfter += after;
        preview->unchanged += query.value(row, 6).toLongLong();
        const qint64 records = query.value(row, 3).toLongLong();
        preview->records += records;
        // A worker whose wage stays (prices that change but leave the amount, or cancel out) is
        // not listed.
        if (records == 0 || before == after)
            continue;
        preview->workers.append({query.value(row, 0).toString(), query.value(row, 1).toString(),
                                 query.value(row, 2).toString(), records, before, after});
    }
    std::sort(preview->workers.begin(), preview->workers.end(), [](const PricePreviewRow& a, const PricePreviewRow& b) {
        const auto change = [](const PricePreviewRow& row) {
            const data::Money by = row.after - row.before;
            return by < data::Money() ? -by : by;
        };
        const data::Money changeA = change(a);
        const data::Money changeB = change(b);
        if (changeA != changeB)
            return changeA > changeB;
        return std::tie(a.dept, a.machine, a.worker) < std::tie(b.dept, b.machine, b.worker);
    });
}

// A name or price as the price texts of a preview hold it: none ("-") apart from an empty text ("="),
// a price to the thousandth whichever engine read it.
QString nameText(const QVariant& value)
{
    return value.isNull() ? QStringLiteral("-") : QLatin1Char('=') + value.toString();
}
QString priceText(const QVariant& value)
{
    if (value.isNull())
        return QStringLiteral("-");
    const std::optional<data::Money> price = data::Money::fromVariant(value);
    return QLatin1Char('=') + (price ? price->toString() : value.toString());
}

// The prices an application takes (see PricePreview::prices): of the style with key productId and
// the typed changes, or (productId invalid) of every style. locked: inside the application's unit,
// the step rows stay as read until it ends.
bool readPrices(Reader& reader, const QVariant& productId, const QList<StepChange>& changes, bool locked,
                QHash<QString, QString>* prices)
{
    prices->clear();
    const bool oneStyle = productId.isValid();
    if (!reader.read(stylePricesSql(reader.dialect(), oneStyle, locked),
                     oneStyle ? QVariantList{productId} : QVariantList{}))
        return false;
    const data::DataSet& query = reader.rows();
    for (int row = 0; row < query.recordCount(); ++row) {
        QString& text = (*prices)[query.value(row, 0).toString().toCaseFolded()];
        if (text.isEmpty())
            text = query.value(row, 1).toString();
        text += QLatin1Char('|') + query.value(row, 2).toString() + QLatin1Char(',') + query.value(row, 3).toString() +
                QLatin1Char(',') + nameText(query.value(row, 4)) + QLatin1Char(',') + priceText(query.value(row, 5));
    }
    if (oneStyle && !changes.isEmpty()) {
        QString& typed = (*prices)[QString()];
        for (const StepChange& step : changes)
            typed += QLatin1Char('|') + step.id.toString() + QLatin1Char(',') + nameText(step.name) + QLatin1Char(',') +
                     priceText(step.price);
    }
    return true;
}

// The figures of a style's save (one statement), without its prices.
bool styleFigures(Reader& reader, const QVariant& productId, const QList<StepChange>& changes, const QDate& anyDay,
                  PricePreview* preview)
{
    *preview = PricePreview();
    if (!reader.read(kStyleStepsSql, {productId}))
        return false;
    // A style already deleted has no steps to apply.
    const data::DataSet& style = reader.rows();
    const qint64 steps = style.isEmpty() ? 0 : style.field(0).asInteger();
    const QString kind = style.isEmpty() ? QString() : style.field(1).asString();
    QVariantList params{MonthStart(anyDay), NextMonthStart(anyDay)};
    for (const StepChange& step : changes)
        params << step.id << step.price;
    params << kind << steps;
    if (!reader.read(previewSql(reader.dialect(), styleNewPricesSql(reader.dialect(), int(changes.size()))), params))
        return false;
    readPreview(reader.rows(), preview);
    return true;
}

// The figures of the bulk update (one statement), without its prices.
bool monthFigures(Reader& reader, const QDate& anyDay, PricePreview* preview)
{
    *preview = PricePreview();
    if (!reader.read(previewSql(reader.dialect(), monthNewPricesSql(reader.dialect())),
                     {MonthStart(anyDay), NextMonthStart(anyDay)}))
        return false;
    readPreview(reader.rows(), preview);
    return true;
}

// A preview's figures (previewFigures) with the prices it applies, read before and after them: when
// another clerk changed the prices in between, they are read again, so that the figures and the
// prices belong together.
data::Error readPreviewWithPrices(data::Connection* connection, const QVariant& productId,
                                  const QList<StepChange>& changes,
                                  const std::function<bool(Reader&, PricePreview*)>& previewFigures,
                                  PricePreview* preview)
{
    Reader reader(connection);
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        QHash<QString, QString> before;
        if (!readPrices(reader, productId, changes, false, &before) || !previewFigures(reader, preview) ||
            !readPrices(reader, productId, changes, false, &preview->prices))
            return reader.error();
        if (preview->prices == before || attempt == kAttempts)
            return data::Error();
    }
}

// ---- Applying --------------------------------------------------------------------------------------

// A wage total as the change record keeps it: to the thousandth of a yuan, as prices are.
QVariant wageTotal(const data::Field& field)
{
    return QVariant::fromValue(field.asMoney().value_or(data::Money()));
}

// The line of a style's price application, from the totals read before it (applyTotalsSql).
ChangeLine applyLine(const data::DataSet& totals, const QString& kind, const QDate& anyDay)
{
    const QString month = MonthKey(anyDay);
    const qint64 records = totals.field(0).asInteger();
    return {change::kApplyPrices,
            kSalaryTable,
            kind,
            ValuesText(kApplyColumns, {month, records, wageTotal(totals.field(1))}),
            ValuesText(kApplyColumns, {month, records, wageTotal(totals.field(2))}),
            month + QStringLiteral("月份，") + QString::number(records) + QStringLiteral("条计件记录")};
}

// Writes the current names and prices of the steps 工序1..steps of the style numbered kind into its
// records of the month of anyDay: one statement a step. One statement first reads how many records
// of the style the month has and their wage total before and after; a style without records there
// is passed over, otherwise the application leaves one change line (change::kApplyPrices, table
// Salary, key kind; before and after {"Month","Records","WageTotal"}; note "yyyy-MM月份，N条计件记录").
// The caller's unit holds the month.
bool applyStylePrices(data::UnitOfWork& unit, const QString& kind, qint64 steps, const QDate& anyDay)
{
    if (steps < 1)
        return true;
    const QString from = MonthStart(anyDay);
    const QString to = NextMonthStart(anyDay);
    if (!unit.read(applyTotalsSql(unit.dialect()), {kind, from, to, kind, steps}))
        return false;
    // No records of the style in the month: nothing to write, nothing to record.
    if (unit.rows().field(0).asInteger() == 0)
        return true;
    const ChangeLine line = applyLine(unit.rows(), kind, anyDay);
    if (!unit.read(styleStepRowsSql(unit.dialect()), {kind, steps}))
        return false;
    // A label that occurs twice counts with its first row.
    struct Step {
        QVariant label, name, price;
    };
    QList<Step> rows;
    QSet<QString> labels;
    const data::DataSet& stepRows = unit.rows();
    for (int row = 0; row < stepRows.recordCount(); ++row) {
        const QVariant label = stepRows.value(row, 0);
        const QString folded = label.toString().toCaseFolded();
        if (labels.contains(folded))
            continue;
        labels.insert(folded);
        rows.append({label, stepRows.value(row, 1), stepRows.value(row, 2)});
    }
    for (const Step& step : rows)
        if (!unit.exec(kApplyStepSql, {step.name, step.price, kind, step.label, from, to}))
            return false;
    return unit.log(line);
}

} // namespace

bool SamePreview(const PricePreview& a, const PricePreview& b)
{
    if (a.records != b.records || a.unchanged != b.unchanged || a.workers.size() != b.workers.size() ||
        a.totalBefore != b.totalBefore || a.totalAfter != b.totalAfter)
        return false;
    const auto byWorker = [](QList<PricePreviewRow> rows) {
        std::sort(rows.begin(), rows.end(), [](const PricePreviewRow& x, const PricePreviewRow& y) {
            return std::tie(x.dept, x.machine, x.worker) < std::tie(y.dept, y.machine, y.worker);
        });
        return rows;
    };
    const QList<PricePreviewRow> rowsA = byWorker(a.workers);
    const QList<PricePreviewRow> rowsB = byWorker(b.workers);
    for (qsizetype i = 0; i < rowsA.size(); ++i) {
        const PricePreviewRow& x = rowsA.at(i);
        const PricePreviewRow& y = rowsB.at(i);
        if (x.dept != y.dept || x.machine != y.machine || x.worker != y.worker || x.records != y.records ||
            x.before != y.before || x.after != y.after)
            return false;
    }
    return true;
}

data::Outcome checkMonthOpen(data::Connection* connection, const QDate& anyDay)
{
    data::UnitOfWork unit(connection);
    if (unit.holdOpenMonths({anyDay}, data::MonthHold::Entry))
        unit.commit();
    return unit.outcome();
}

data::Error previewStylePrices(data::Connection* connection, const QVariant& productId,
                               const QList<StepChange>& changes, const QDate& anyDay, PricePreview* preview)
{
    return readPreviewWithPrices(
        connection, productId, changes,
        [&](Reader& reader, PricePreview* figures) {
            return styleFigures(reader, productId, changes, anyDay, figures);
        },
        preview);
}

data::Error previewMonthPrices(data::Connection* connection, const QDate& anyDay, PricePreview* preview)
{
    return readPreviewWithPrices(
        connection, QVariant(), {},
        [&](Reader& reader, PricePreview* figures) { return monthFigures(reader, anyDay, figures); }, preview);
}

data::Outcome saveStylePrices(data::Connection* connection, const QVariant& productId, const QList<StepChange>& changes,
                              const QDate& anyDay, const PricePreview* shown, PricePreview* applied)
{
    data::UnitOfWork unit(connection);
    Reader reader(unit);
    const auto save = [&] {
        // A closed month's prices stay: nothing is saved, not even the steps.
        if (!unit.holdOpenMonths({anyDay}, data::MonthHold::Pricing))
            return false;
        // What is applied are the prices the clerk was shown: the style's step rows as they stand
        // now (locked until the commit) with the typed ones. The month's records are those of now:
        // the lock keeps them as they are while the figures of the application are read.
        if (shown) {
            QHash<QString, QString> prices;
            if (!readPrices(reader, productId, changes, true, &prices))
                return false;
            if (prices != shown->prices)
                return unit.refuse(kPreviewOutdated);
            PricePreview figures;
            if (!styleFigures(reader, productId, changes, anyDay, &figures))
                return false;
            if (applied)
                *applied = figures;
        }
        for (const StepChange& step : changes) {
            QString before;
            if (!unit.rowValues(kStepTable, kKeyColumn, step.id, &before) ||
                !unit.execAtVersion(kSaveStepSql, {step.name, step.price, step.id}, step.version))
                return false;
            // Another clerk changed or deleted the step since the list was read: none is saved.
            if (unit.rowsAffected() == 0) {
                if (unit.otherClerksWrite())
                    return unit.refuse(data::kChangedByOtherText);
                continue;
            }
            QString after;
            if (!unit.rowValues(kStepTable, kKeyColumn, step.id, &after) ||
                !unit.log({change::kEditStep, kStepTable, step.id, before, after, QString()}))
                return false;
        }
        // The number and step count now stored: an edited style number is used.
        if (!unit.read(kStyleStepsSql, {productId}))
            return false;
        if (unit.rows().isEmpty())
            return true;
        const qint64 steps = unit.rows().field(0).asInteger();
        const QString kind = unit.rows().field(1).asString();
        return applyStylePrices(unit, kind, steps, anyDay);
    };
    if (save())
        unit.commit();
    return unit.outcome(productId);
}

data::Outcome applyMonthPrices(data::Connection* connection, const QDate& anyDay,
                               const std::function<void(int, int)>& progress, const PricePreview* shown,
                               PricePreview* applied)
{
    // The bulk update walks the month's records once per style: a page cache that holds a month of a
    // large workshop keeps every walk after the first from reading the pages again. It is the
    // connection's setting, made before the unit begins.
    const QString cache = data::largeReadCacheStatement(connection->dialect());
    if (!cache.isEmpty()) {
        data::DataSet setting(QStringLiteral("PriceCache"), connection);
        setting.setSql(cache);
        if (!setting.execSql())
            return data::Outcome{statementError(setting), QString(), 0, QVariant()};
    }
    data::UnitOfWork unit(connection);
    Reader reader(unit);
    const auto apply = [&] {
        if (!unit.holdOpenMonths({anyDay}, data::MonthHold::Pricing))
            return false;
        // The prices as they stand now, the step rows and styles locked until the commit, before the
        // styles are read for applying them.
        QHash<QString, QString> prices;
        if (shown && !readPrices(reader, QVariant(), {}, true, &prices))
            return false;
        // The styles are read once: what runs while the user interface has its turn cannot move
        // the update's place among them.
        if (!unit.read(kAllStylesSql))
            return false;
        struct Style {
            qint64 steps;
            QString kind;
        };
        QList<Style> styles;
        styles.reserve(unit.rows().recordCount());
        for (int row = 0; row < unit.rows().recordCount(); ++row)
            styles.append({unit.rows().value(row, 0).toLongLong(), unit.rows().value(row, 1).toString()});
        // Only the styles with records in the month have anything to write; the others are passed
        // over without a statement.
        if (!unit.read(kMonthStylesSql, {MonthStart(anyDay), NextMonthStart(anyDay)}))
            return false;
        QSet<QString> inMonth;
        for (int row = 0; row < unit.rows().recordCount(); ++row)
            inMonth.insert(unit.rows().value(row, 0).toString().toCaseFolded());
        // What is applied are the prices the clerk was shown, of every style with records in the
        // month now (a style's records may have come into it since); the month's records stay as
        // they are under the month's lock while the figures of the application are read.
        if (shown) {
            for (const QString& kind : std::as_const(inMonth))
                if (prices.value(kind) != shown->prices.value(kind))
                    return unit.refuse(kPreviewOutdated);
            PricePreview figures;
            if (!monthFigures(reader, anyDay, &figures))
                return false;
            if (applied)
                *applied = figures;
        }
        const int total = int(styles.size());
        if (progress)
            progress(0, total);
        for (int i = 0; i < total; ++i) {
            const Style& style = styles.at(i);
            if (inMonth.contains(style.kind.toCaseFolded()) && !applyStylePrices(unit, style.kind, style.steps, anyDay))
                return false;
            if (progress)
                progress(i + 1, total);
        }
        return true;
    };
    if (apply())
        unit.commit();
    return unit.outcome();
}

} // namespace workshop
