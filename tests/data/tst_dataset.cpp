/*
 * Checks the data layer's DataSet against a fresh test database for each test function. init
 * builds a program folder with a prepared database, fills it with five Salary records and with
 * Product and Process rows, and then creates the data module on it; cleanup tears these down in
 * reverse and fails any test that left a message box answered. The tests cover navigation,
 * in-memory sorting, how bound values are stored and read back, exact amounts, affected-row counts
 * and insert keys, and what text may follow a statement. Where engines differ, the expectation is
 * chosen with onServer or the test is skipped with SKIP_ON_SERVER.
 */
#include "data/DataModule.h"
#include "testsupport/BoxAnswerer.h"
#include "testsupport/TestProgramDir.h"
#include "toolkit/Statements.h"

#include <QTest>

#include <sqlite3.h>

#include <limits>
#include <memory>

using testsupport::BoxAnswerer;
using testsupport::TestProgramDir;

namespace {

// Five records: worker names in mixed case, a missing quantity and a missing price.
void fillSalary(const QString& db)
{
    // Eleven placeholders, one per listed column; each row below supplies its values in this
    // column order.
    const QString insert = QStringLiteral(
        "Insert Into Salary (DeptName,MachineId,WorkerName,KindId,KindName,Process,ProcessName,ProcessSize,"
        "ProductCount,ProcessPrice,ProcessDate) Values (?,?,?,?,?,?,?,?,?,?,?)");
    // Keys follow insertion order, 1 to 5: the record without a quantity is id 3, the one without
    // a price is id 4, and id 1 is the only February record.
    const QList<QVariantList> rows = {
        {"一组", 1, "bob", "K1", "衬衫", "工序1", "裁剪", 38, 10, 0.5, "2004-02-28"},
        {"一组", 2, "Alice", "K1", "衬衫", "工序2", "缝制", 40, 20, 0.125, "2004-03-01"},
        {"二组", 3, "carl", "K2", "裤子", "工序1", "熨烫", 42, QVariant(), 1.0, "2004-03-31"},
        {"二组", 4, "ALICE", "K2", "裤子", "工序2", "包装", 36, 5, QVariant(), "2004-04-01"},
        {"二组", 5, "张三", "K2", "裤子", "工序1", "熨烫", 36, 7, 1.0, "2004-03-15"},
    };
    // Each row is a separate execution of the same statement with its own bound values.
    for (const QVariantList& row : rows)
        testsupport::execSql(db, insert, row);
    // The detail statement's first record, id 5 of kind K2, is expected to show this K2 row's
    // 2004-01-06 date.
    testsupport::execSql(db, QStringLiteral("Insert Into Product (Kind,Process,KindName,ProductCount,ProductDate) "
                                            "Values ('K1',2,'衬衫',100,'2004-01-05'),('K2',2,'裤子',0,'2004-01-06')"));
    // These prices match the salary rows, except the second K2 step, whose salary record has no
    // price.
    testsupport::execSql(db, QStringLiteral("Insert Into Process (Process,ProcessName,ProductId,Price) Values "
                                            "('工序1','裁剪','K1',0.5),('工序2','缝制','K1',0.125),"
                                            "('工序1','熨烫','K2',1.0),('工序2','包装','K2',2.0)"));
}

// Reads one field from every record by row index through value(), so the current record stays
// where the test left it.
QStringList columnTexts(data::DataSet* set, const QString& field)
{
    QStringList texts;
    const int column = set->findField(field);
    for (int r = 0; r < set->recordCount(); ++r)
        texts << set->value(r, column).toString();
    return texts;
}

} // namespace

class TestDataSet : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void navigationAndFields();
    void sortInMemory_data();
    void sortInMemory();
    void sortKeepsTheCurrentRecordAndIsDroppedByTheNextStatement();
    void sortIsRefusedOnAClosedDatasetOrUnknownField();
    void detailAndSummaryCarryTheirComputedColumnNames();
    void monthRangeSelectsTheMonthsRecords();
    void valuesMapOneWayEverywhere_data();
    void valuesMapOneWayEverywhere();
    void asIntegerPast32Bits_data();
    void asIntegerPast32Bits();
    void amountsReadAndBindExactly();
    void countsTellOfTheLastStatementOnly();
    void textAfterTheStatement_data();
    void textAfterTheStatement();

private:
    // Reset last in cleanup, so the module and the answerer are gone before the folder's files are
    // removed.
    std::unique_ptr<TestProgramDir> m_dir;
    // Collects the message boxes raised during a test, so cleanup can require that none appeared.
    std::unique_ptr<BoxAnswerer> m_boxes;
    std::unique_ptr<TDM> m_dm;
};

// The database has to be prepared and filled before the module is built on it.
void TestDataSet::init()
{
    m_dir = std::make_unique<TestProgramDir>();
    m_dir->prepareDatabase();
    fillSalary(m_dir->dbPath());
    m_boxes = std::make_unique<BoxAnswerer>();
    m_dm = std::make_unique<TDM>();
}

// The module is destroyed before the answerer is checked, so a box raised while it closes is
// counted too; any count above zero fails the test that just ran.
void TestDataSet::cleanup()
{
    m_dm.reset();
    QCOMPARE(m_boxes->take().size(), 0);
    m_boxes.reset();
    m_dir.reset();
}

void TestDataSet::navigationAndFields()
{
    data::DataSet* set = DM->DataAddQuery;
    // Before any statement has run, the set is closed: both ends count as reached and recNo is 0.
    QVERIFY(set->eof() && set->bof() && set->recNo() == 0);
    // Descending id puts id 5 first, so the fields read below belong to the 2004-03-15 record.
    QVERIFY(OpenQuery(set, QStringLiteral("Select  * From Salary Order by id desc")));
    QCOMPARE(set->recordCount(), 5);
    QCOMPARE(set->recNo(), 1);
    QVERIFY(!set->eof());
    // Field names are matched without regard to case.
    QCOMPARE(set->fieldByName(QStringLiteral("WORKERNAME")).asString(), QStringLiteral("张三"));
    QCOMPARE(set->fieldByName(QStringLiteral("ProcessDate")).asDate(), QDate(2004, 3, 15));
    QCOMPARE(set->fieldByName(QStringLiteral("ProcessPrice")).asFloat(), 1.0);
    // A real 1.0 gives text with no decimal part.
    QCOMPARE(set->fieldByName(QStringLiteral("ProcessPrice")).asString(), QStringLiteral("1"));
    // An unknown name gives an invalid field whose text is empty, rather than a failure.
    QVERIFY(!set->fieldByName(QStringLiteral("NoSuchField")).isValid());
    QVERIFY(set->fieldByName(QStringLiteral("NoSuchField")).asString().isEmpty());

    int visited = 0;
    // Stepping past the last record leaves recNo at the count, 5, not beyond it; the current
    // record is id 1 because the order is descending.
    for (set->first(); !set->eof(); set->next())
        ++visited;
    QCOMPARE(visited, 5);
    QCOMPARE(set->recNo(), 5);
    QCOMPARE(set->fieldByName(QStringLiteral("id")).asInteger(), 1);
    // Position 4 in descending order is id 2, whose size is 40.
    set->prior();
    QCOMPARE(set->recNo(), 4);
    QCOMPARE(set->fieldByName(QStringLiteral("ProcessSize")).asInteger(), 40);
    // Position 3 is id 3, the record stored without a quantity.
    set->setRecNo(3);
    QVERIFY(set->fieldByName(QStringLiteral("ProductCount")).isNull()); // no quantity
    QVERIFY(!set->fieldByName(QStringLiteral("WorkerName")).isNull());
}

void TestDataSet::sortInMemory_data()
{
    // Each row gives a sort clause, the field to read after sorting, and that field's text for
    // every record in the new order; a null field is read as empty text.
    QTest::addColumn<QString>("sort");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("expected");
    // Names compare without case, and the two spellings that differ only in case tie and keep
    // statement order (id 2 before id 4) in both directions; the non-Latin name sorts after the
    // Latin ones.
    QTest::newRow("text desc, case ignored, ties in statement order")
        << "WorkerName DESC"
        << "WorkerName" << QStringList{"张三", "carl", "bob", "Alice", "ALICE"};
    // The field name and the direction word are accepted in lower case.
    QTest::newRow("text asc") << "workername asc"
                              << "WorkerName" << QStringList{"Alice", "ALICE", "bob", "carl", "张三"};
    // Quantities compare as numbers, so 10 and 20 come after 7; the null quantity comes last in
    // either direction.
    QTest::newRow("number desc, empty last") << "ProductCount DESC"
                                             << "ProductCount" << QStringList{"20", "10", "7", "5", ""};
    QTest::newRow("number asc, empty last too") << "ProductCount ASC"
                                                << "ProductCount" << QStringList{"5", "7", "10", "20", ""};
    // The two prices of 1 are ids 3 and 5; id 4's null price comes last.
    QTest::newRow("real") << "ProcessPrice DESC"
                          << "ProcessPrice" << QStringList{"1", "1", "0.5", "0.125", ""};
    QTest::newRow("date") << "ProcessDate DESC"
                          << "ProcessDate"
                          << QStringList{"2004-04-01", "2004-03-31", "2004-03-15", "2004-03-01", "2004-02-28"};
    // An empty clause is accepted and keeps the statement's own id order.
    QTest::newRow("empty sort: statement order") << ""
                                                 << "id" << QStringList{"1", "2", "3", "4", "5"};
}

void TestDataSet::sortInMemory()
{
    QFETCH(QString, sort);
    QFETCH(QString, field);
    QFETCH(QStringList, expected);
    data::DataSet* set = DM->DataAddQuery;
    QVERIFY(OpenQuery(set, QStringLiteral("Select  * From Salary Order by id")));
    QVERIFY(set->setSort(sort));
    QStringList actual;
    for (set->first(); !set->eof(); set->next()) {
        const data::Field f = set->fieldByName(field);
        // A null field is stored as an empty QString, which lets the expected lists use empty text
        // for it.
        actual << (f.isNull() ? QString() : f.asString());
    }
    QCOMPARE(actual, expected);
    // The clause reads back exactly as given, lower case included.
    QCOMPARE(set->sort(), sort);
}

void TestDataSet::sortKeepsTheCurrentRecordAndIsDroppedByTheNextStatement()
{
    data::DataSet* set = DM->DataAddQuery;
    QVERIFY(OpenQuery(set, QStringLiteral("Select  * From Salary Order by id")));
    // In id order, position 2 is id 2.
    set->setRecNo(2); // Alice, id 2
    // Sorting keeps the same record current, but in descending name order it moves to position 4,
    // after the non-Latin name and the two lower-case ones.
    QVERIFY(set->setSort(QStringLiteral("WorkerName DESC")));
    QCOMPARE(set->fieldByName(QStringLiteral("id")).asInteger(), 2);
    QCOMPARE(set->recNo(), 4);
    // Opening a statement again drops the sort: sort() is empty and the records come back in id
    // order.
    QVERIFY(OpenQuery(set, QStringLiteral("Select  * From Salary Order by id")));
    QVERIFY(set->sort().isEmpty());
    QCOMPARE(columnTexts(set, QStringLiteral("id")), (QStringList{"1", "2", "3", "4", "5"}));
}

void TestDataSet::sortIsRefusedOnAClosedDatasetOrUnknownField()
{
    data::DataSet* set = DM->DataAddQuery;
    QString error;
    // A closed set refuses to sort and fills in the error text.
    QVERIFY(!set->setSort(QStringLiteral("id DESC"), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(OpenQuery(set, QStringLiteral("Select  * From Salary Order by id")));
    // An unknown field or an unknown direction word is refused, and the order stays as it was.
    QVERIFY(!set->setSort(QStringLiteral("DeptNameX DESC")));
    QVERIFY(!set->setSort(QStringLiteral("id SIDEWAYS")));
    QCOMPARE(columnTexts(set, QStringLiteral("id")), (QStringList{"1", "2", "3", "4", "5"}));
}

void TestDataSet::detailAndSummaryCarryTheirComputedColumnNames()
{
    // The statements the data module holds at creation.
    QVERIFY(OpenQuery(DM->SalaryQuery, DM->SalaryQuery->sql()));
    // The detail statement returns 14 fields, with the computed wage at index 11 named Expr1011.
    QCOMPARE(DM->SalaryQuery->fieldCount(), 14);
    QCOMPARE(DM->SalaryQuery->fieldName(11), QStringLiteral("Expr1011"));
    QCOMPARE(DM->SalaryQuery->recordCount(), 5);
    // Its first record is the newest, id 5: 7 pieces at 1.0 give 7.0.
    QCOMPARE(DM->SalaryQuery->fieldByName(QStringLiteral("Expr1011")).asFloat(), 7.0); // 7 x 1.0, newest first
    QCOMPARE(DM->SalaryQuery->fieldByName(QStringLiteral("ProductDate")).asString(), QStringLiteral("2004-01-06"));

    QVERIFY(OpenQuery(DM->SalaryMonthQuery, DM->SalaryMonthQuery->sql()));
    // In the summary, the computed wage is index 3, named Expr1003.
    QCOMPARE(DM->SalaryMonthQuery->fieldName(3), QStringLiteral("Expr1003"));
    // Alice and ALICE are one worker to the database: 20 x 0.125 plus an unpriced record.
    const int name = DM->SalaryMonthQuery->findField(QStringLiteral("WorkerName"));
    const int wage = DM->SalaryMonthQuery->findField(QStringLiteral("Expr1003"));
    QMap<QString, double> wages;
    // Each summary row is keyed by the lower-cased worker name followed by the text of column 0;
    // the expected keys show that column 0 holds the team.
    for (int r = 0; r < DM->SalaryMonthQuery->recordCount(); ++r)
        wages[DM->SalaryMonthQuery->value(r, name).toString().toLower() +
              DM->SalaryMonthQuery->value(r, 0).toString()] = DM->SalaryMonthQuery->value(r, wage).toDouble();
    // 10 pieces at 0.5 give 5.0, and 20 at 0.125 give 2.5; the unpriced record adds nothing to the
    // sum.
    QCOMPARE(wages.value(QStringLiteral("bob一组")), 5.0);
    QCOMPARE(wages.value(QStringLiteral("alice一组")), 2.5);
    QCOMPARE(wages.value(QStringLiteral("张三二组")), 7.0);
}

void TestDataSet::monthRangeSelectsTheMonthsRecords()
{
    // A half-open range, from 1 March up to but not including 1 April: ids 2, 3 and 5 match, while
    // the February record and the 2004-04-01 record do not.
    QVERIFY(OpenQuery(DM->DataAddQuery,
                      QStringLiteral("Select  * From Salary Where ProcessDate >= ? And ProcessDate < ? Order by id"),
                      {QStringLiteral("2004-03-01"), QStringLiteral("2004-04-01")}));
    QCOMPARE(columnTexts(DM->DataAddQuery, QStringLiteral("id")), (QStringList{"2", "3", "5"}));
    // Like on a numeric column matches its text form.
    QVERIFY(OpenQuery(DM->DataAddQuery,
                      QStringLiteral("Select  * From Salary Where ") +
                          data::asText(CurrentDialect(), QStringLiteral("MachineId")) + QStringLiteral(" like ?"),
                      {QStringLiteral("%3%")}));
    QCOMPARE(DM->DataAddQuery->recordCount(), 1);
}

void TestDataSet::valuesMapOneWayEverywhere_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("storedType"); // what the database holds when the value is bound
    QTest::addColumn<QVariant>("readBack");  // what a dataset gives back, from the database or from memory
    QTest::addColumn<QString>("literal");    // how the failure box writes the value
    // Every integer type that fits in 64 bits, signed or unsigned, is stored as an integer and
    // reads back as qlonglong.
    QTest::newRow("bool") << QVariant(true) << "integer" << QVariant(qlonglong(1)) << "1";
    QTest::newRow("short") << QVariant::fromValue(short(-7)) << "integer" << QVariant(qlonglong(-7)) << "-7";
    QTest::newRow("unsigned past 31 bits")
        << QVariant(uint(4000000000u)) << "integer" << QVariant(qlonglong(4000000000)) << "4000000000";
    QTest::newRow("long") << QVariant::fromValue(long(-5000000000)) << "integer" << QVariant(qlonglong(-5000000000))
                          << "-5000000000";
    // An unsigned value above the signed 64-bit range cannot be stored as an integer, so it
    // becomes a real, reads back as a double and is written in exponent form.
    QTest::newRow("unsigned past 63 bits")
        << QVariant(qulonglong(18000000000000000000ull)) << "real" << QVariant(1.8e19) << "1.8e+19";
    // A float is widened, so 0.5 reads back as a double.
    QTest::newRow("float") << QVariant(0.5f) << "real" << QVariant(0.5) << "0.5";
    QTest::newRow("double") << QVariant(0.125) << "real" << QVariant(0.125) << "0.125";
    // In the literal, the embedded single quote is doubled.
    QTest::newRow("text with a quote") << QVariant(QStringLiteral("O'Brien 张")) << "text"
                                       << QVariant(QStringLiteral("O'Brien 张")) << "'O''Brien 张'";
    QTest::newRow("empty text") << QVariant(QString()) << "text" << QVariant(QString()) << "''";
    // Bytes are stored as a blob and written as a hexadecimal blob literal.
    QTest::newRow("bytes") << QVariant(QByteArray("\x01\xff", 2)) << "blob" << QVariant(QByteArray("\x01\xff", 2))
                           << "X'01FF'";
    // Dates are stored as yyyy-MM-dd text; a date and time loses its time and reads back as the
    // date alone.
    QTest::newRow("date") << QVariant(QDate(2004, 3, 9)) << "text" << QVariant(QStringLiteral("2004-03-09"))
                          << "'2004-03-09'";
    QTest::newRow("date and time") << QVariant(QDateTime(QDate(2004, 3, 9), QTime(17, 45))) << "text"
                                   << QVariant(QStringLiteral("2004-03-09")) << "'2004-03-09'";
    // An invalid date binds as null, exactly like an empty QVariant.
    QTest::newRow("no date") << QVariant(QDate()) << "null" << QVariant() << "NULL";
    QTest::newRow("null") << QVariant() << "null" << QVariant() << "NULL";
}

void TestDataSet::valuesMapOneWayEverywhere()
{
    // typeof and its storage-class names belong to the file engine, so the test skips on the
    // server.
    SKIP_ON_SERVER("the file engine's storage types");
    QFETCH(QVariant, value);
    QFETCH(QString, storedType);
    QFETCH(QVariant, readBack);
    QFETCH(QString, literal);
    data::DataSet* set = DM->DmQuery;
    // The value is bound twice: once returned as v, and once as typeof's argument so that t names
    // how it was stored; m is overwritten in memory below.
    QVERIFY(OpenQuery(set, QStringLiteral("Select ? As v, typeof(?) As t, 'x' As m"), {value, value}));
    QCOMPARE(set->fieldByName(QStringLiteral("t")).asString(), storedType);
    QCOMPARE(set->value(0, 0), readBack);
    // statementWithValues writes the value into the statement text, as a failure box shows it.
    QCOMPARE(data::statementWithValues(QStringLiteral("?"), {value}), literal);
    // Setting a value in memory has to convert it the same way a round trip through the database
    // does.
    set->setValue(0, 2, value);
    QCOMPARE(set->value(0, 2), readBack);
}

void TestDataSet::asIntegerPast32Bits_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("integer past 32 bits") << "5000000000" << qint64(5000000000);
    QTest::newRow("negative integer past 32 bits") << "-5000000000" << qint64(-5000000000);
    QTest::newRow("largest") << "9223372036854775807" << std::numeric_limits<qint64>::max();
    // Reals round half away from zero: 4294967296.5 becomes 4294967297 and -2.5 becomes -3.
    QTest::newRow("real past 32 bits, half up") << "4294967296.5" << qint64(4294967297);
    QTest::newRow("real, half away from zero") << "-2.5" << qint64(-3);
    // A real beyond the range is clamped to the largest qint64.
    QTest::newRow("real beyond 64 bits") << "1e300" << std::numeric_limits<qint64>::max();
    // Text is trimmed of blanks before it is parsed; text that holds no number, and null, both
    // give 0.
    QTest::newRow("text of digits") << "' 6000000000 '" << qint64(6000000000);
    QTest::newRow("text of no number") << "'abc'" << qint64(0);
    QTest::newRow("null") << "NULL" << qint64(0);
}

void TestDataSet::asIntegerPast32Bits()
{
    QFETCH(QString, expression);
    QFETCH(qint64, expected);
    QVERIFY(OpenQuery(DM->DmQuery, QStringLiteral("Select ") + expression));
    QCOMPARE(DM->DmQuery->field(0).asInteger(), expected);
}

// Prices and wage sums come back as exact amounts, and an amount or a price's double binds as the
// stored price on either engine.
void TestDataSet::amountsReadAndBindExactly()
{
    data::DataSet* set = DM->DmQuery;
    // 186 records of 0.7 and 186 of 0.1 taking turns, then one of 1.005: added up as doubles in
    // this order they come to 149.8049999999995, below the exact 149.805.
    const QString insert = QStringLiteral(
        "Insert Into Salary (DeptName,MachineId,WorkerName,KindId,KindName,Process,ProcessName,ProcessSize,"
        "ProductCount,ProcessPrice,ProcessDate) ");
    // A recursive CTE counts i from 1 to 372 and inserts one record for each, each of quantity 1:
    // odd i are priced 0.7, even i 0.1, so there are 186 of each.
    QVERIFY(ExecQuery(
        set, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<372) ") + insert +
                 QStringLiteral("SELECT '三组',9,'drift','K9','衬衫','工序1','裁剪',0,1,"
                                "CASE WHEN i%2=1 THEN 0.7 ELSE 0.1 END,'2004-03-20' FROM n")));
    // The 373rd record's price is bound as an amount of 1005 thousandths, which is 1.005.
    QVERIFY(ExecQuery(
        set, insert + QStringLiteral("Values ('三组',9,'drift','K9','衬衫','工序1','裁剪',0,1,?,'2004-03-20')"),
        {QVariant::fromValue(data::Money::fromThousandths(1005))}));

    QVERIFY(OpenQuery(set,
                      QStringLiteral("Select sum(ProductCount*ProcessPrice) As Wage From Salary Where WorkerName=?"),
                      {QStringLiteral("drift")}));
    // 186 x 0.7 + 186 x 0.1 + 1.005 = 130.2 + 18.6 + 1.005 = 149.805, which must come back as
    // exactly 149805 thousandths.
    QCOMPARE(set->field(0).asMoney(), data::Money::fromThousandths(149805));
    // On the server the sum arrives as an amount; on the file it arrives as a drifted double that
    // asMoney must round back to the exact thousandths.
    if (testsupport::onServer())
        QCOMPARE(set->value(0, 0).metaType(), QMetaType::fromType<data::Money>()); // never through a double
    else
        QVERIFY(set->field(0).asFloat() != 149.805); // the file's sum did drift

    // Descending id puts the 1.005 record first.
    QVERIFY(OpenQuery(set, QStringLiteral("Select ProcessPrice From Salary Where WorkerName=? Order By id Desc"),
                      {QStringLiteral("drift")}));
    QCOMPARE(set->field(0).asMoney(), data::Money::fromThousandths(1005));
    // The amount's text keeps all three decimals.
    QCOMPARE(set->field(0).asString(), QStringLiteral("1.005"));

    // A price bound as the double the file holds, or as an amount, finds the stored price.
    const QString count = QStringLiteral("Select count(*) From Salary Where WorkerName='drift' And ProcessPrice=?");
    // Each price, whether bound as a double or as an amount, must find the stored prices: 186 at
    // 0.1, 186 at 0.7, one at 1.005; 100 thousandths equals 0.1.
    const QList<QPair<QVariant, qint64>> prices = {{QVariant(0.1), 186},
                                                   {QVariant(0.7), 186},
                                                   {QVariant(1.005), 1},
                                                   {QVariant::fromValue(data::Money::fromThousandths(100)), 186},
                                                   {QVariant::fromValue(data::Money::fromThousandths(1005)), 1}};
    for (const auto& [price, records] : prices) {
        QVERIFY(OpenQuery(set, count, {price}));
        QCOMPARE(set->field(0).asInteger(), records);
    }
    // An amount below one unit is written with its sign and a leading zero.
    QCOMPARE(data::statementWithValues(QStringLiteral("?"), {QVariant::fromValue(data::Money::fromThousandths(-5))}),
             QStringLiteral("-0.005"));
}

void TestDataSet::countsTellOfTheLastStatementOnly()
{
    data::DataSet* set = DM->DataAddQuery;
    set->setSql(QStringLiteral("Insert Into Dept (DeptName) Values (?)"), {QStringLiteral("一组")});
    // A successful insert reports one row, a positive key and error code 0.
    QVERIFY(set->execSql());
    QCOMPARE(set->rowsAffected(), 1);
    const qint64 id = set->lastInsertId();
    QVERIFY(id > 0);
    QCOMPARE(set->lastError().code, 0);

    // Two records have names that differ from alice only in case, so the comparison ignores case;
    // an update reports no insert key.
    set->setSql(QStringLiteral("Update Salary Set ProcessPrice=? Where WorkerName=?"), {2.0, QStringLiteral("alice")});
    QVERIFY(set->execSql());
    QCOMPARE(set->rowsAffected(), 2);
    QCOMPARE(set->lastInsertId(), 0);

    // A select reports neither a count nor a key.
    set->setSql(QStringLiteral("Select * From Dept"));
    QVERIFY(set->open());
    QCOMPARE(set->rowsAffected(), 0);
    QCOMPARE(set->lastInsertId(), 0);

    // A new row whose key equals the previous insert's key, in another table, still tells its key.
    set->setSql(QStringLiteral("Insert Into Worker (id, WorkerName) Values (?, ?)"), {id, QStringLiteral("张三")});
    QVERIFY(set->execSql());
    QCOMPARE(set->lastInsertId(), id);

    // This successful insert sets both the count and the key, so the failure below has to clear
    // both.
    set->setSql(QStringLiteral("Insert Into Dept (DeptName) Values (?)"), {QStringLiteral("二组")});
    QVERIFY(set->execSql());
    // The server reads "2004-3-9" as a date; "2004-3-9x" no engine does.
    set->setSql(QStringLiteral("Insert Into Worker (EnterDate) Values (?)"),
                {testsupport::onServer() ? QStringLiteral("2004-3-9x") : QStringLiteral("2004-3-9")});
    // The failing statement resets the count and the key to 0 and is classed as a bad value; on
    // the file engine the underlying code is a check constraint.
    QVERIFY(!set->execSql());
    QCOMPARE(set->rowsAffected(), 0);
    QCOMPARE(set->lastInsertId(), 0);
    QCOMPARE(set->lastError().kind, data::ErrorKind::BadValue);
    if (!testsupport::onServer())
        QCOMPARE(set->lastError().code, SQLITE_CONSTRAINT_CHECK);
}

void TestDataSet::textAfterTheStatement_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("accepted");
    // A closing semicolon, blanks, further semicolons and comments are all accepted after the
    // statement.
    QTest::newRow("closing semicolon") << "Select * From Dept;" << true;
    QTest::newRow("blanks and semicolons") << "Select * From Dept ;\n ; \t" << true;
    QTest::newRow("comment") << "Select * From Dept; -- the teams\n/* done */" << true;
    // A second statement, even one behind a comment, or stray words after the semicolon, make the
    // whole text refused.
    QTest::newRow("second statement") << "Select * From Dept; Delete From Dept" << false;
    QTest::newRow("second statement after a comment") << "Select * From Dept; /* x */ Delete From Dept;" << false;
    QTest::newRow("words that are no statement") << "Select * From Dept; and more" << false;
}

void TestDataSet::textAfterTheStatement()
{
    QFETCH(QString, sql);
    QFETCH(bool, accepted);
    // One team is added first, so the Delete in a refused row would have something to remove.
    testsupport::execSql(m_dir->dbPath(), QStringLiteral("Insert Into Dept (DeptName) Values ('一组')"));
    data::DataSet* set = DM->DmQuery;
    set->setSql(sql);
    QCOMPARE(set->open(), accepted);
    QCOMPARE(set->isActive(), accepted);
    QCOMPARE(set->lastError().failed(), !accepted);
    // The count stays 1 in every row: a refused text runs nothing, not even its first statement.
    QCOMPARE(testsupport::queryRows(m_dir->dbPath(), QStringLiteral("Select count(*) From Dept")).first().first(),
             QVariant(qlonglong(1)));
}

QTEST_MAIN(TestDataSet)
#include "tst_dataset.moc"
