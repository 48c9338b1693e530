/*
 * Drives a concurrent load run against a server database and also plays each of its participants:
 * runLoad starts clerks, one pricer and one reader as child processes of one program, and
 * childMain gives each child its role. Driver and children talk in text lines, the driver's words
 * on a child's standard input and the child's reports on its standard output. Every child says
 * "ready" and waits for "go". Clerks then add records through the entry form, the pricer reprices
 * the month at a third and two thirds of the expected records, and the reader keeps reading the
 * month's summary. Once the clerks are done, the driver stops the reader, counts records on its
 * own libpq connection, asks for a last pricing and for each clerk's list check, and ends every
 * child. It then turns the report lines into a LoadResult, which loadLine and detailLines render
 * as text.
 */
#include "LoadRun.h"

#include "data/Connection.h"
#include "data/DataModule.h"
#include "data/DataSet.h"
#include "data/SqlText.h"
#include "piecework/Produce.h"
#include "piecework/Salary.h"
#include "platform/RegistryStore.h"
#include "reports/Query.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Statements.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace loadrun {

namespace {

// Seconds on the monotonic clock, which every process of the machine shares.
double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Whole seconds plus the nanoseconds as a fraction. The driver compares the clerks' add start
    // times with the pricer's application times, so every one of them must come from this one
    // clock.
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Nearest-rank percentile over a copy it sorts: the value at rank ceil(fraction × count). With 100
// values and 0.99 the index is ceil(99) − 1 = 98, the 99th smallest; with 3 values and 0.5 it is
// ceil(1.5) − 1 = 1, the middle one. An empty list gives 0.
double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = size_t(std::ceil(fraction * double(values.size()))) - 1;
    // The min keeps the index inside the list for a fraction that would reach past the last value.
    return values[std::min(at, values.size() - 1)];
}

// Arithmetic mean; an empty list gives 0, so a kind of sample that never occurred reports 0
// instead of dividing by zero.
double mean(const std::vector<double>& values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.empty() ? 0 : sum / double(values.size());
}

// ---- The children ----------------------------------------------------------------------------------

void say(const QString& line)
{
    // One report line to the driver. The flush lets the driver, which reads the pipe, see the line
    // at once; without it the line could stay buffered until the child ends.
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The next line from the driver; waits up to timeoutMs (-1: for ever). Empty when none came.
QString heard(int timeoutMs)
{
    // Polls only standard input (descriptor 0). A timeout of 0, as the reader uses, just checks
    // whether a line is waiting; a timeout or a poll failure gives an empty string.
    pollfd in{0, POLLIN, 0};
    if (::poll(&in, 1, timeoutMs) <= 0)
        return {};
    std::string line;
    // End of input, as when the driver closes the child's input channel, reads as "stop", so a
    // waiting child ends.
    if (!std::getline(std::cin, line))
        return QStringLiteral("stop");
    return QString::fromStdString(line).trimmed();
}

bool waitFor(const QString& word)
{
    // Blocks until the driver's next line and is true only for exactly word; any other word, or
    // end of input, makes the caller give up with exit code 1.
    return heard(-1) == word;
}

// Each child keeps its own data source key, so that no two write the same file.
void useDataSource(const QString& registry, const QString& uri)
{
    // The registry is redirected through this variable to the file the driver named, one per child
    // under its temporary folder. The server URI is written there as the data source's DBQ value
    // before any role function builds its TDM. On failure the child ends with code 1 after an
    // error line the driver collects.
    qputenv("DORVIK_REGISTRY", registry.toLocal8Bit());
    auto key = platform::RegistryStore::openKey(data::Connection::kDataSourceKey, true);
    if (!key || !key->writeString(QStringLiteral("DBQ"), uri)) {
        say(QStringLiteral("error cannot register the data source"));
        std::exit(1);
    }
}

void choose(QComboBox* box, int index)
{
    // setCurrentIndex alone does not emit activated, which Qt sends only on user interaction;
    // emitting it runs the form's own handlers as if the user had picked the entry.
    box->setCurrentIndex(index);
    emit box->activated(index);
}

bool chooseText(QComboBox* box, const QString& text)
{
    // findText matches the whole text exactly; when the text is absent the box keeps its selection
    // and false comes back.
    const int index = box->findText(text);
    if (index < 0)
        return false;
    choose(box, index);
    return true;
}

// The rows of a dataset, every value as text, in the order it shows them.
QStringList rowsOf(data::DataSet* set)
{
    QStringList rows;
    for (int r = 0; r < set->recordCount(); ++r) {
        QStringList values;
        for (int c = 0; c < set->fieldCount(); ++c)
            values << set->value(r, c).toString();
        // Joining with '|' makes two lists compare equal only with the same rows, values and
        // order.
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

// A clerk at the entry window: its list is its own search (its machine place and style); it adds
// records one after another as a user does, and takes the others' changes between adds.
int clerk(int index, int adds, const QDate& month)
{
    // Collects the text of every box that is not a Yes question. An empty box afterwards means the
    // last action raised no message, which the add loop, the search check and the final exit code
    // rely on.
    QString box;
    toolkit::setMessageAnswerer([&box](const toolkit::MessageRequest& request) {
        // A step past its style's piece count is saved all the same, as a clerk who knows does.
        if (request.buttons.testFlag(QMessageBox::Yes))
            return QMessageBox::Yes;
        box += request.text + QLatin1Char(' ');
        return QMessageBox::Ok;
    });
    // The module object lives until the function returns, past every use of the form and of DM
    // below.
    TDM dm;
    auto form = std::make_unique<TDataAddForm>();
    // Without at least one team and one style there is nothing to choose, so the clerk reports an
    // error and ends.
    if (form->DeptName_ComboBox->count() < 1 || form->Kind_ComboBox->count() < 1) {
        say(QStringLiteral("error the workshop has no team or style"));
        return 1;
    }
    // The first team's places with a worker, in order: the clerk takes the index-th.
    choose(form->DeptName_ComboBox, 0);
    QString place;
    // Walks the places in order, choosing each so that the form fills WorkerName, and counts only
    // places with a worker. The loop stops as soon as place is set, leaving that place chosen.
    // With workers at places 1, 3 and 4, clerk index 1 gets place 3; an index beyond the workers
    // found leaves place empty.
    for (int at = 0, found = 0; at < form->Machine_Combobox->count() && place.isEmpty(); ++at) {
        choose(form->Machine_Combobox, at);
        if (!form->WorkerName.isEmpty() && found++ == index)
            place = form->Machine_Combobox->currentText();
    }
    choose(form->Kind_ComboBox, 0);
    if (place.isEmpty() || form->WorkerName.isEmpty() || form->Process_combobox->count() < 1) {
        say(QStringLiteral("error no worker at place %1 or no step").arg(place));
        return 1;
    }
    // The search criteria are the clerk's place and the first style. The search fills
    // DM->DataAddQuery, the list that is later compared with a fresh read.
    chooseText(form->machine_ComboBox2, place);
    choose(form->Kind_ComboBox2, 0);
    form->cmdsearch->click();
    data::DataSet* list = DM->DataAddQuery;
    // A list that does not follow changes, or a box during the search, ends the clerk before it
    // says ready, and the driver then reports it as not ready along with this error line.
    if (!list->followsList() || !box.isEmpty()) {
        say(QStringLiteral("error the search list does not follow: ") + box);
        return 1;
    }
    // The data sets are taken once, before any add, and the same list is passed to every catch-up.
    const QList<data::DataSet*> sets = DM->dataSets();
    say(QStringLiteral("ready"));
    if (!waitFor(QStringLiteral("go")))
        return 1;

    // Each add cycles through steps, days and counts. With 3 steps, a 30-day month and i = 31, the
    // step is 31 % 3 = 1, the date is the 2nd (1 + 31 % 30) and the count is 5 (1 + 31 % 9);
    // counts stay between 1 and 9.
    const int steps = form->Process_combobox->count();
    const int days = month.daysInMonth();
    for (int i = 0; i < adds; ++i) {
        choose(form->Process_combobox, i % steps);
        form->ProcessDate->setDate(QDate(month.year(), month.month(), 1 + i % days));
        form->ProcessCount->setText(QString::number(1 + i % 9));
        // The same fields are saved again while a box answers the save, up to six clicks (attempts
        // 0 to 5); the sixth failure ends the clerk.
        for (int attempt = 0;; ++attempt) {
            box.clear();
            const double start = now();
            form->cmdadd->click();
            const double took = now() - start;
            if (box.isEmpty()) {
                // The start in monotonic seconds and the click's duration in milliseconds; the
                // driver uses both to tell whether the add overlapped a price application.
                say(QStringLiteral("add %1 %2").arg(start, 0, 'f', 6).arg(took * 1000, 0, 'f', 3));
                break;
            }
            // A failed save keeps the fields for another try, as a user would make it.
            say(QStringLiteral("retry ") + box.simplified());
            if (attempt == 5) {
                say(QStringLiteral("error add %1 failed: %2").arg(i).arg(box));
                return 1;
            }
        }
        const double start = now();
        // After each add the clerk takes in the others' changes, and the time this takes is
        // reported in milliseconds.
        data::catchUpLists(*DM->connection(), sets);
        say(QStringLiteral("catchup %1").arg((now() - start) * 1000, 0, 'f', 3));
    }
    say(QStringLiteral("done"));

    // With every change made, the list must show what a fresh read of its statement shows, once the
    // others' notices (the last price application's among them) have come. On a busy machine they
    // may take a while: the list is compared again for up to a minute.
    if (!waitFor(QStringLiteral("check")))
        return 1;
    // A separate data set on the same connection runs the list's own statement and parameters,
    // giving the rows the list ought to match.
    data::DataSet fresh(QStringLiteral("Fresh"), DM->connection());
    QStringList expected;
    QStringList shown;
    // 1200 rounds with a 50 ms pause make up the minute; the loop leaves on the first match.
    for (int round = 0; round < 1200; ++round) {
        data::catchUpLists(*DM->connection(), sets);
        fresh.setSql(list->sql(), list->params());
        if (!fresh.open()) {
            say(QStringLiteral("error fresh read: ") + fresh.lastError().text);
            return 1;
        }
        expected = rowsOf(&fresh);
        fresh.close();
        shown = rowsOf(list);
        if (shown == expected)
            break;
        ::usleep(50000);
    }
    // A list that differs is only reported and leaves the exit code alone; the driver counts it
    // from this line.
    if (shown == expected && list->followsList())
        say(QStringLiteral("list ok %1").arg(shown.size()));
    else
        say(QStringLiteral("list differs: %1 rows shown, %2 read").arg(shown.size()).arg(expected.size()));
    // box was last cleared before the final successful save, so any box raised since then, during
    // catch-ups, makes the exit code 1.
    return box.isEmpty() ? 0 : 1;
}

// A child that only reads or applies prices meets no box unless a statement fails: it tells the
// driver what the box said and ends.
void endOnAnyBox()
{
    // std::exit ends the process from inside the answerer, so the failed statement never goes on;
    // the return after it only gives the lambda its return type.
    toolkit::setMessageAnswerer([](const toolkit::MessageRequest& request) {
        say(QStringLiteral("error box: ") + request.text.simplified());
        std::exit(1);
        return QMessageBox::Ok;
    });
}

// The month as a half-open range: from the month's first day up to, but not including, the next
// month's.
const QString kMonthCountSql = QStringLiteral("Select count(*) From Salary Where ProcessDate>=? And ProcessDate<?");
// No Where clause: every step gets the same price, which the driver's and the reader's
// single-price checks depend on.
const QString kSetPricesSql = QStringLiteral("Update Process Set Price=?");

// The pricing clerk: sets new step prices and applies them to the month, once a third and once
// two thirds of the records are in; a last time when the driver asks, with the clerks done.
int pricer(int expected, const QDate& month, double firstPrice, double secondPrice)
{
    endOnAnyBox();
    TDM dm;
    say(QStringLiteral("ready"));
    if (!waitFor(QStringLiteral("go")))
        return 1;
    const QVariantList range{MonthStart(month), NextMonthStart(month)};
    const double prices[] = {firstPrice, secondPrice};
    for (int round = 0; round < 2; ++round) {
        // The threshold is computed in 64 bits. With 300 expected records, round 0 waits for 100
        // and round 1 for 200, counting again every 20 ms.
        const qint64 threshold = qint64(expected) * (round + 1) / 3;
        for (;;) {
            if (!OpenQuery(DM->DmQuery, kMonthCountSql, range))
                return 1;
            if (DM->DmQuery->field(0).asInteger() >= threshold)
                break;
            ::usleep(20000);
        }
        if (!ExecQuery(DM->DmQuery, kSetPricesSql, {prices[round]}))
            return 1;
        const double start = now();
        if (!ApplyMonthPrices(month))
            return 1;
        // The application's start and end on the monotonic clock, which the driver turns into
        // intervals for the clerks' overlap test.
        say(QStringLiteral("apply %1 %2").arg(start, 0, 'f', 6).arg(now(), 0, 'f', 6));
    }
    // The third application still uses secondPrice. It runs only when told, after the clerks are
    // done, and its "final" line is what the driver waits for.
    if (!waitFor(QStringLiteral("final")))
        return 1;
    if (!ApplyMonthPrices(month))
        return 1;
    say(QStringLiteral("final"));
    return 0;
}

// The month's wage summary as the query window reads it, and in the same statement (so from the
// same state) the number of distinct prices among the month's priced records, their quantity and
// their price.
QString consistencySql(data::Dialect dialect)
{
    const QString priced =
        QStringLiteral("From Salary Where ProcessDate>=? And ProcessDate<? And ProcessPrice Is Not Null");
    // The columns are 0, the wage total from the summary; 1, the count of distinct prices; 2, the
    // quantity total; and 3, the highest price among priced records. coalesce turns a month
    // without rows into zeros.
    return QStringLiteral("With s As (") + querysql::summaryMonth(dialect) +
           QStringLiteral(") Select (Select coalesce(sum(Expr1003),0) From s), (Select count(Distinct ProcessPrice) ") +
           priced + QStringLiteral("), (Select coalesce(sum(ProductCount),0) ") + priced +
           QStringLiteral("), (Select coalesce(max(ProcessPrice),0) ") + priced + QLatin1Char(')');
}

int reader(const QDate& month)
{
    endOnAnyBox();
    TDM dm;
    say(QStringLiteral("ready"));
    if (!waitFor(QStringLiteral("go")))
        return 1;
    const QString sql = consistencySql(DM->connection()->dialect());
    const QString from = MonthStart(month);
    const QString to = NextMonthStart(month);
    // Four from/to pairs, in placeholder order: the summary's pair first, then one pair for each
    // priced subquery.
    const QVariantList params{from, to, from, to, from, to, from, to};
    // heard(0) does not wait, so the reader reads about every 20 ms until "stop" or end of input;
    // an empty result just lets the loop go on.
    while (heard(0) != QLatin1String("stop")) {
        if (!OpenQuery(DM->SalaryMonthQuery, sql, params))
            return 1;
        data::DataSet* set = DM->SalaryMonthQuery;
        // The fields run prices, wage, quantity, price, and the driver reads them back as parts 1
        // to 4.
        say(QStringLiteral("read %1 %2 %3 %4")
                .arg(set->value(0, 1).toLongLong())
                .arg(set->value(0, 0).toDouble(), 0, 'f', 4)
                .arg(set->value(0, 2).toLongLong())
                .arg(set->value(0, 3).toDouble(), 0, 'f', 4));
        ::usleep(20000);
    }
    return 0;
}

// ---- The driver ------------------------------------------------------------------------------------

using ResultPtr = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// One value of a statement on the driver's own connection; -1 and an error when it fails.
qint64 valueOf(PGconn* conn, const char* sql, const QList<QByteArray>& params, QStringList* errors)
{
    // libpq takes the parameters as C strings in text format; the QByteArrays in params keep them
    // alive for the call.
    std::vector<const char*> values;
    for (const QByteArray& p : params)
        values.push_back(p.constData());
    ResultPtr result(PQexecParams(conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0), PQclear);
    // Exactly one row is required. Any other status or row count records the statement with the
    // connection's error and yields -1.
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1) {
        errors->append(QString::fromUtf8(sql) + QStringLiteral(": ") + QString::fromUtf8(PQerrorMessage(conn)));
        return -1;
    }
    // The first value is parsed as an integer; text that is not one parses as 0.
    return QByteArray(PQgetvalue(result.get(), 0, 0)).toLongLong();
}

// One child process and what it has said: pending holds the bytes after the last newline, and
// lines holds every complete line in the order received.
struct Child {
    QString name;
    std::unique_ptr<QProcess> process;
    QByteArray pending; // output not yet split into lines
    QStringList lines;

    // Reads what the child wrote; true when a line equal to word came.
    bool readUntil(const QString& word, int timeoutMs)
    {
        // Reads in rounds of at most 100 ms until the word comes, the child is no longer running
        // or the deadline passes; a timeout of 0 makes a single pass over what has arrived. Only
        // lines split in this call are compared with word, but every line is kept in lines.
        const double end = now() + timeoutMs / 1000.0;
        for (;;) {
            pending += process->readAllStandardOutput();
            qsizetype at;
            bool found = false;
            while ((at = pending.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(pending.left(at));
                pending.remove(0, at + 1);
                lines << line;
                found = found || line == word;
            }
            if (found)
                return true;
            if (process->state() == QProcess::NotRunning || now() > end)
                return false;
            process->waitForReadyRead(100);
        }
    }
    void tell(const char* word)
    {
        // A word is one line; the write is given up to a second to reach the child.
        process->write(QByteArray(word) + '\n');
        process->waitForBytesWritten(1000);
    }
};

} // namespace

LoadResult runLoad(const LoadOptions& options)
{
    LoadResult result;
    result.clerks = options.clerks;
    // Holds the children's registry files and is removed when runLoad returns.
    QTemporaryDir folder;
    // The driver's own connection, closed by PQfinish when it goes out of scope and used only for
    // counts.
    std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdb(options.uri.toUtf8().constData()), PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        result.errors << QStringLiteral("driver: cannot connect: ") + QString::fromUtf8(PQerrorMessage(conn.get()));
        return result;
    }
    const QByteArray from = MonthStart(options.month).toUtf8();
    const QByteArray to = NextMonthStart(options.month).toUtf8();
    const QList<QByteArray> range{from, to};
    // Every later count takes every record of the month as made by this run, so the month must
    // start empty. A failing count (-1) also stops the run here.
    if (valueOf(conn.get(), "Select count(*) From Salary Where ProcessDate>=$1 And ProcessDate<$2", range,
                &result.errors) != 0) {
        result.errors << QStringLiteral("driver: the month already holds records");
        return result;
    }

    const QString month = options.month.toString(Qt::ISODate);
    std::vector<Child> children;
    // Each child runs the child program with its role (the first word of its name), a registry
    // file named after it, such as clerk-3.json for "clerk 3", the server URI and the month, then
    // its role's own arguments. The offscreen platform lets children build windows without a
    // display, and their error output goes straight to the driver's.
    const auto start = [&](const QString& name, const QStringList& args) {
        Child child{name, std::make_unique<QProcess>(), {}, {}};
        child.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.process->setProcessEnvironment(env);
        child.process->start(options.childProgram,
                             QStringList{name.section(QLatin1Char(' '), 0, 0),
                                         folder.filePath(name.simplified().replace(' ', '-') + ".json"), options.uri,
                                         month} +
                                 args);
        children.push_back(std::move(child));
    };
    // Children are stored in this order: the clerks first, then the pricer at index clerks, then
    // the reader; pricerAt and readerAt depend on it.
    for (int i = 0; i < options.clerks; ++i)
        start(QStringLiteral("clerk %1").arg(i), {QString::number(i), QString::number(options.addsPerClerk)});
    // The pricer's expected count is every add of every clerk: 4 clerks × 150 adds = 600, so it
    // prices at 200 and at 400 records.
    start(QStringLiteral("pricer"), {QString::number(options.clerks * options.addsPerClerk),
                                     QString::number(options.firstPrice), QString::number(options.secondPrice)});
    start(QStringLiteral("reader"), {});
    const size_t pricerAt = size_t(options.clerks);
    const size_t readerAt = pricerAt + 1;

    // Gathers every child's error lines; it is called only after their output has been read.
    const auto failures = [&] {
        for (Child& child : children) {
            for (const QString& line : child.lines)
                if (line.startsWith(QLatin1String("error")))
                    result.errors << child.name + QStringLiteral(": ") + line;
        }
    };
    // Closing a child's input makes heard return "stop", which ends any child still waiting for a
    // word.
    const auto stopAll = [&] {
        for (Child& child : children) {
            child.process->closeWriteChannel();
            // A clerk may still be comparing its list with a fresh read (up to a minute).
            if (!child.process->waitForFinished(90000)) {
                child.process->kill();
                child.process->waitForFinished(5000);
            }
        }
    };
    // Each child in turn gets up to two minutes to report ready. Any that does not, or that has
    // ended, stops the whole run before go.
    for (Child& child : children)
        if (!child.readUntil(QStringLiteral("ready"), 120000))
            result.errors << child.name + QStringLiteral(": not ready");
    if (!result.errors.isEmpty()) {
        stopAll();
        failures();
        return result;
    }
    // seconds runs from go until every clerk has said done; the clerks are waited for one after
    // another, up to an hour each.
    const double begun = now();
    for (Child& child : children)
        child.tell("go");
    for (size_t i = 0; i < pricerAt; ++i)
        if (!children[i].readUntil(QStringLiteral("done"), 3600000))
            result.errors << children[i].name + QStringLiteral(": did not finish its adds");
    result.seconds = now() - begun;
    // Both applications come before the clerks end unless one failed.
    const double appliedBy = now() + 600;
    while (children[pricerAt].lines.filter(QRegularExpression(QStringLiteral("^apply "))).size() < 2 &&
           children[pricerAt].process->state() != QProcess::NotRunning && now() < appliedBy)
        children[pricerAt].readUntil(QStringLiteral("\x01"), 200);
    // The reader ends its loop on stop; its last read lines are then collected without waiting.
    children[readerAt].tell("stop");
    children[readerAt].process->waitForFinished(30000);
    children[readerAt].readUntil(QStringLiteral("\x01"), 0);

    // What the last application left: every record it could see priced at its prices, and every
    // record it could not see saved after every one it priced.
    result.newRecords = valueOf(conn.get(), "Select count(*) From Salary Where ProcessDate>=$1 And ProcessDate<$2",
                                range, &result.errors);
    // QByteArray::number uses the same default format as the QString::number that passed
    // secondPrice to the pricer, so the server compares the same digits.
    const QByteArray last = QByteArray::number(options.secondPrice);
    result.pricedRecords = valueOf(
        conn.get(), "Select count(*) From Salary Where ProcessDate>=$1 And ProcessDate<$2 And ProcessPrice Is Not Null",
        range, &result.errors);
    result.pricedAtOtherPrices = valueOf(conn.get(),
                                         "Select count(*) From Salary Where ProcessDate>=$1 And ProcessDate<$2 "
                                         "And ProcessPrice Is Not Null And ProcessPrice<>$3",
                                         {from, to, last}, &result.errors);
    result.unpricedBelowPriced = valueOf(conn.get(),
                                         "Select count(*) From Salary Where ProcessDate>=$1 And ProcessDate<$2 "
                                         "And ProcessPrice Is Null And id<(Select coalesce(max(id),0) From Salary "
                                         "Where ProcessDate>=$1 And ProcessDate<$2 And ProcessPrice Is Not Null)",
                                         range, &result.errors);
    // After the last application, unpricedAfterFinal counts the month's records that are still
    // unpriced or carry another price than secondPrice.
    children[pricerAt].tell("final");
    if (!children[pricerAt].readUntil(QStringLiteral("final"), 600000))
        result.errors << QStringLiteral("pricer: the last application did not end");
    result.unpricedAfterFinal = valueOf(conn.get(),
                                        "Select count(*) From Salary Where ProcessDate>=$1 And ProcessDate<$2 "
                                        "And (ProcessPrice Is Null Or ProcessPrice<>$3)",
                                        {from, to, last}, &result.errors);
    // Every clerk is told to check before any is waited for, so the lists are compared at the same
    // time; the list lines are collected after the clerks end.
    for (size_t i = 0; i < pricerAt; ++i) {
        children[i].tell("check");
        children[i].readUntil(QStringLiteral("\x01"), 0);
    }
    // stopAll gives each child 90 seconds, more than a clerk's minute of comparison, before
    // killing it.
    stopAll();
    for (Child& child : children) {
        child.readUntil(QStringLiteral("\x01"), 0);
        // A crash, a kill or a nonzero exit code counts as an error for that child.
        if (child.process->exitStatus() != QProcess::NormalExit || child.process->exitCode() != 0)
            result.errors << child.name + QStringLiteral(": ended with %1").arg(child.process->exitCode());
    }
    failures();

    // The clerks' measurements.
    std::vector<double> intervals; // the applications' start and end, in pairs
    // Only apply lines count. The last application reports final, so applications and the overlap
    // test cover the first two.
    for (const QString& line : children[pricerAt].lines)
        if (line.startsWith(QLatin1String("apply "))) {
            const QStringList parts = line.split(QLatin1Char(' '));
            intervals.push_back(parts.at(1).toDouble());
            intervals.push_back(parts.at(2).toDouble());
            result.applicationSeconds << parts.at(2).toDouble() - parts.at(1).toDouble();
        }
    result.applications = int(intervals.size() / 2);
    std::vector<double> all, during, outside, catchUps;
    for (size_t i = 0; i < pricerAt; ++i) {
        for (const QString& line : children[i].lines) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.at(0) == QLatin1String("add")) {
                const double at = parts.at(1).toDouble();
                const double ms = parts.at(2).toDouble();
                all.push_back(ms);
                bool overlaps = false;
                // An add overlaps an application when each starts before the other ends. With an
                // application from 10.0 s to 12.0 s, an add at 11.9 s lasting 200 ms counts as
                // during, and one at 12.1 s counts as outside.
                for (size_t a = 0; a + 1 < intervals.size(); a += 2)
                    overlaps = overlaps || (at < intervals[a + 1] && at + ms / 1000 > intervals[a]);
                (overlaps ? during : outside).push_back(ms);
            } else if (parts.at(0) == QLatin1String("catchup")) {
                catchUps.push_back(parts.at(1).toDouble());
            } else if (parts.at(0) == QLatin1String("retry")) {
                // Each retry line is one save click that raised a box.
                ++result.retries;
            } else if (line.startsWith(QLatin1String("list "))) {
                ++result.listsChecked;
                if (!line.startsWith(QLatin1String("list ok")))
                    result.listMismatches << children[i].name + QStringLiteral(": ") + line;
            }
        }
    }
    result.adds = int(all.size());
    result.p99AddMs = percentile(all, 0.99);
    result.p50AddMs = percentile(all, 0.5);
    result.addsDuringPricing = int(during.size());
    result.p99AddDuringPricingMs = percentile(during, 0.99);
    result.p99AddOutsidePricingMs = percentile(outside, 0.99);
    result.meanAddOutsidePricingMs = mean(outside);
    result.meanCatchUpMs = mean(catchUps);
    result.p99CatchUpMs = percentile(catchUps, 0.99);

    // Every summary read shows one state: at most one price among the priced records, and the wage
    // total is their quantity times that price.
    for (const QString& line : children[readerAt].lines) {
        if (!line.startsWith(QLatin1String("read ")))
            continue;
        ++result.summaryReads;
        const QStringList parts = line.split(QLatin1Char(' '));
        // Parts 1 to 4 are the distinct price count, the wage total, the quantity and the highest
        // price.
        const qint64 prices = parts.at(1).toLongLong();
        const double wage = parts.at(2).toDouble();
        const double expected = double(parts.at(3).toLongLong()) * parts.at(4).toDouble();
        // A read is inconsistent when it saw more than one price, or when the wage is more than
        // 0.005 away from quantity × price: a quantity of 120 at 0.5 expects 60, so 60.004 passes
        // and 60.01 does not.
        if (prices > 1 || std::fabs(wage - expected) > 0.005)
            result.inconsistentReads << line;
    }
    return result;
}

QString loadLine(const LoadResult& r)
{
    // Adds per second is adds over seconds, or 0 when no time was measured: 600 adds in 40 s give
    // 15.0.
    return QStringLiteral("clerks=%1 adds=%2 seconds=%3 adds_per_s=%4 p99_add_ms=%5")
        .arg(r.clerks)
        .arg(r.adds)
        .arg(r.seconds, 0, 'f', 2)
        .arg(r.seconds > 0 ? r.adds / r.seconds : 0, 0, 'f', 1)
        .arg(r.p99AddMs, 0, 'f', 2);
}

QStringList detailLines(const LoadResult& r)
{
    QStringList applications;
    // The length of each application in seconds, joined with commas in the order the pricer
    // reported them.
    for (double s : r.applicationSeconds)
        applications << QString::number(s, 'f', 2);
    return {
        QStringLiteral("load_add p50_ms=%1 p99_ms=%2 retried=%3")
            .arg(r.p50AddMs, 0, 'f', 2)
            .arg(r.p99AddMs, 0, 'f', 2)
            .arg(r.retries),
        QStringLiteral("load_add_outside_pricing mean_ms=%1 p99_ms=%2")
            .arg(r.meanAddOutsidePricingMs, 0, 'f', 2)
            .arg(r.p99AddOutsidePricingMs, 0, 'f', 2),
        QStringLiteral("load_add_during_pricing adds=%1 p99_ms=%2 applications_s=%3")
            .arg(r.addsDuringPricing)
            .arg(r.p99AddDuringPricingMs, 0, 'f', 2)
            .arg(applications.join(QLatin1Char(','))),
        QStringLiteral("load_catch_up mean_ms=%1 p99_ms=%2")
            .arg(r.meanCatchUpMs, 0, 'f', 2)
            .arg(r.p99CatchUpMs, 0, 'f', 2),
        QStringLiteral("load_checks new_records=%1 priced=%2 priced_at_other_prices=%3 unpriced_below_priced=%4 "
                       "unpriced_after_final=%5 summary_reads=%6 inconsistent_reads=%7 lists_checked=%8 "
                       "lists_differing=%9")
            .arg(r.newRecords)
            .arg(r.pricedRecords)
            .arg(r.pricedAtOtherPrices)
            .arg(r.unpricedBelowPriced)
            .arg(r.unpricedAfterFinal)
            .arg(r.summaryReads)
            .arg(r.inconsistentReads.size())
            .arg(r.listsChecked)
            .arg(r.listMismatches.size()),
    };
}

int childMain(int argc, char** argv)
{
    // The application object comes first, since the clerk's form and its boxes need it.
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // After the program name come the role, the registry file, the server URI and the month, then
    // the role's own arguments; fewer than four gives the usage text and exit code 2.
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: dorvik-load-child clerk|pricer|reader registry uri month ...\n");
        return 2;
    }
    const QString role = args.at(1);
    // The data source is registered before any role function starts.
    useDataSource(args.at(2), args.at(3));
    const QDate month = QDate::fromString(args.at(4), Qt::ISODate);
    // A clerk needs an index and an add count, and a pricer needs an expected count and two
    // prices; the reader takes nothing more. Anything else falls through to exit code 2.
    if (role == QLatin1String("clerk") && args.size() == 7)
        return clerk(args.at(5).toInt(), args.at(6).toInt(), month);
    if (role == QLatin1String("pricer") && args.size() == 8)
        return pricer(args.at(5).toInt(), month, args.at(6).toDouble(), args.at(7).toDouble());
    if (role == QLatin1String("reader"))
        return reader(month);
    std::fprintf(stderr, "dorvik-load-child: unknown role or arguments\n");
    return 2;
}

} // namespace loadrun
