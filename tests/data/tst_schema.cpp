#include "data/Backup.h"
#include "data/Connection.h"
#include "data/PgEngine.h"
#include "data/Schema.h"
#include "data/ServerCopy.h"
#include "data/TextLimit.h"
#include "testsupport/TestProgramDir.h"

#include <QTest>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>

// The schema built from its one description: on SQLite exactly the tables, columns and indexes the
// program has always had, on the server the same with the server's types. The behaviour tests run
// on both engines (tst_schema on a file, tst_schema_pg on the test cluster).
class SchemaTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void tablesColumnsAndIndexes_data();
    void tablesColumnsAndIndexes();
    void namesAreUniqueInAnyLetterCase_data();
    void namesAreUniqueInAnyLetterCase();
    void badDatesAreRefused_data();
    void badDatesAreRefused();
    void likeIgnoresLetterCase();
    void userIsAColumn();
    void pricesKeepThreeDecimals();
    void serverTextAppliesToAnEmptyDatabase();
    void changeRecordOnlyGrows_data();
    void changeRecordOnlyGrows();
    void olderDatabaseGetsTheNewTablesWhenOpened();
    void olderFileGetsTheReplaceGuardAndRoomForHashes();
    void textsKeepToTheirLimit_data();
    void textsKeepToTheirLimit();
    void copyNamesTheRowTheOtherEngineRefuses_data();
    void copyNamesTheRowTheOtherEngineRefuses();

private:
    // Runs one statement on the test database and reports whether the database rejected it.
    bool refused(const QString& sql, const QVariantList& params);
    // Made new in init and dropped in cleanup, so no test sees another test's rows or schema
    // changes.
    std::unique_ptr<testsupport::TestProgramDir> m_dir;
};

namespace {

// On the server: the test database's accounts leave UserData, which then takes rows as a plain
// table. Their roles stay for the other test databases: the trigger that would drop them, and that
// makes a role of each new row, is held off.
void emptyAccountList(const QString& db)
{
    // On a file, UserData is already a plain table that makes no accounts, so there is nothing to
    // empty.
    if (!testsupport::onServer())
        return;
    // The trigger must be disabled before the DELETE. A disabled trigger stays off until it is
    // enabled again, so later inserts into this database make no roles either.
    testsupport::execSql(db, QStringLiteral("ALTER TABLE UserData DISABLE TRIGGER UserData_Account"));
    testsupport::execSql(db, QStringLiteral("DELETE FROM UserData"));
}

} // namespace

void SchemaTest::init()
{
    m_dir = std::make_unique<testsupport::TestProgramDir>();
    // Each test function starts from a newly built schema, because several tests drop or rebuild
    // tables.
    m_dir->createDatabase();
}

void SchemaTest::cleanup()
{
    m_dir.reset();
}

bool SchemaTest::refused(const QString& sql, const QVariantList& params)
{
    try {
        // Any std::runtime_error from execSql counts as a refusal. Other exception types are not
        // caught and end the test.
        testsupport::execSql(m_dir->dbPath(), sql, params);
        return false;
    } catch (const std::runtime_error&) {
        return true;
    }
}

namespace {

using Rows = QList<QVariantList>;

// SQLite: "Name TYPE COLLATION", with " key" for the AUTOINCREMENT key, as the database reports them.
QStringList sqliteColumns(const QString& path, const QString& table)
{
    sqlite3* db = nullptr;
    // A read-only handle of its own, needed for sqlite3_table_column_metadata. The guard below
    // closes it on every return, including the "no metadata" one.
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close);
    QStringList columns;
    const Rows names =
        testsupport::queryRows(path, QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"), {table});
    for (const QVariantList& name : names) {
        const char* type = nullptr;
        const char* collation = nullptr;
        int notNull = 0, primaryKey = 0, autoIncrement = 0;
        // With a null database name, SQLite looks in every attached database. The collation
        // reported is BINARY when none was declared, hence "INTEGER BINARY" in the expected lists.
        if (sqlite3_table_column_metadata(db, nullptr, table.toUtf8().constData(),
                                          name.first().toString().toUtf8().constData(), &type, &collation, &notNull,
                                          &primaryKey, &autoIncrement) != SQLITE_OK)
            return {QStringLiteral("no metadata")};
        // For example, an AUTOINCREMENT primary key "Id" of type INTEGER with no collation gives
        // "Id INTEGER BINARY key". No expected entry ends in " not null", so a NOT NULL column
        // would fail the comparison.
        columns << QStringLiteral("%1 %2 %3%4%5")
                       .arg(name.first().toString(), QString::fromUtf8(type), QString::fromUtf8(collation),
                            primaryKey && autoIncrement ? QStringLiteral(" key") : QString(),
                            notNull ? QStringLiteral(" not null") : QString());
    }
    return columns;
}

// SQLite: "Name[ unique]: column, column" per index of the table, by name.
QStringList sqliteIndexes(const QString& path, const QString& table)
{
    QStringList indexes;
    // "unique" is quoted because it is an SQL keyword. Sorting by name gives a fixed order to
    // compare against.
    const Rows list = testsupport::queryRows(
        path, QStringLiteral("SELECT name, \"unique\" FROM pragma_index_list(?) ORDER BY name"), {table});
    for (const QVariantList& index : list) {
        QStringList columns;
        // seqno is the position of each column in the index key, so "KindId, Process, ProcessDate"
        // keeps its key order.
        for (const QVariantList& column : testsupport::queryRows(
                 path, QStringLiteral("SELECT name FROM pragma_index_info(?) ORDER BY seqno"), {index[0]}))
            columns << column.first().toString();
        // For example, "Dept_DeptName unique: DeptName". No expected list names a
        // sqlite_autoindex, so a UNIQUE constraint written inside a table would break the
        // comparison.
        indexes << QStringLiteral("%1%2: %3")
                       .arg(index[0].toString(), index[1].toLongLong() ? QStringLiteral(" unique") : QString(),
                            columns.join(QStringLiteral(", ")));
    }
    return indexes;
}

// The server: "name type[ identity][ not null]" per column.
QStringList serverColumns(const QString& uri, const QString& table)
{
    QStringList columns;
    // The table name is lowercased because the server folds unquoted names. attnum > 0 leaves out
    // system columns, and attisdropped leaves out dropped ones.
    const Rows rows = testsupport::queryRows(
        uri,
        QStringLiteral("SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attidentity <> '', a.attnotnull "
                       "FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
                       "JOIN pg_namespace n ON n.oid = c.relnamespace "
                       "WHERE n.nspname = 'public' AND c.relname = ? AND a.attnum > 0 AND NOT a.attisdropped "
                       "ORDER BY a.attnum"),
        {table.toLower()});
    // " not null" is left out for identity columns, which are always not null, so the key reads
    // just "id bigint identity".
    for (const QVariantList& row : rows)
        columns << QStringLiteral("%1 %2%3%4")
                       .arg(row[0].toString(), row[1].toString(),
                            row[2].toLongLong() ? QStringLiteral(" identity") : QString(),
                            row[3].toLongLong() && !row[2].toLongLong() ? QStringLiteral(" not null") : QString());
    return columns;
}

QStringList serverIndexes(const QString& uri, const QString& table)
{
    QStringList indexes;
    // indexdef is the whole CREATE INDEX statement, which the idx helper in the data function
    // rebuilds for comparison.
    for (const QVariantList& row : testsupport::queryRows(
             uri,
             QStringLiteral("SELECT indexdef FROM pg_indexes WHERE schemaname = 'public' AND tablename = ? "
                            "ORDER BY indexname"),
             {table.toLower()}))
        indexes << row.first().toString();
    return indexes;
}

} // namespace

void SchemaTest::tablesColumnsAndIndexes_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("sqliteColumns");
    QTest::addColumn<QStringList>("sqliteIndexes");
    QTest::addColumn<QStringList>("serverColumns");
    QTest::addColumn<QStringList>("serverIndexes");
    // For example, idx("dept", "dept_pkey", "id", true) gives "CREATE UNIQUE INDEX dept_pkey ON
    // public.dept USING btree (id)".
    const auto idx = [](const char* table, const char* name, const char* columns, bool unique = false) {
        return QStringLiteral("CREATE %1INDEX %2 ON public.%3 USING btree (%4)")
            .arg(unique ? QStringLiteral("UNIQUE ") : QString(), QLatin1String(name), QLatin1String(table),
                 QLatin1String(columns));
    };
    // "User" keeps its capital and quotes on the server because it is a quoted identifier, USER
    // being a reserved word there. On the file, its index entry reads plain User.
    QTest::newRow("UserData") << QStringLiteral("UserData")
                              << QStringList{"Id INTEGER BINARY key", "User TEXT NOCASE", "Password TEXT NOCASE",
                                             "Role TEXT NOCASE"}
                              << QStringList{"UserData_User: User"}
                              << QStringList{"id bigint identity", "User citext", "password citext", "role citext"}
                              << QStringList{idx("userdata", "userdata_pkey", "id", true),
                                             idx("userdata", "userdata_user", "\"User\"")};
    QTest::newRow("Dept") << QStringLiteral("Dept") << QStringList{"id INTEGER BINARY key", "DeptName TEXT NOCASE"}
                          << QStringList{"Dept_DeptName unique: DeptName"}
                          << QStringList{"id bigint identity", "deptname citext"}
                          << QStringList{idx("dept", "dept_deptname", "deptname", true),
                                         idx("dept", "dept_pkey", "id", true)};
    // Dates are TEXT NOCASE on the file but a real date type on the server. MachineId is text here
    // but an integer in Salary.
    QTest::newRow("Worker") << QStringLiteral("Worker")
                            << QStringList{"id INTEGER BINARY key", "WorkerName TEXT NOCASE", "DeptId INTEGER BINARY",
                                           "MachineId TEXT NOCASE", "EnterDate TEXT NOCASE"}
                            << QStringList{"Worker_DeptMachine: DeptId, MachineId", "Worker_WorkerName: WorkerName"}
                            << QStringList{"id bigint identity", "workername citext", "deptid integer",
                                           "machineid citext", "enterdate date"}
                            << QStringList{idx("worker", "worker_deptmachine", "deptid, machineid"),
                                           idx("worker", "worker_pkey", "id", true),
                                           idx("worker", "worker_workername", "workername")};
    QTest::newRow("Product") << QStringLiteral("Product")
                             << QStringList{"Id INTEGER BINARY key",       "Kind TEXT NOCASE",
                                            "Process INTEGER BINARY",      "KindName TEXT NOCASE",
                                            "ProductCount INTEGER BINARY", "ProductDate TEXT NOCASE"}
                             << QStringList{"Product_Kind unique: Kind"}
                             << QStringList{"id bigint identity", "kind citext",          "process integer",
                                            "kindname citext",    "productcount integer", "productdate date"}
                             << QStringList{idx("product", "product_kind", "kind", true),
                                            idx("product", "product_pkey", "id", true)};
    QTest::newRow("Process") << QStringLiteral("Process")
                             << QStringList{"Id INTEGER BINARY key", "Process TEXT NOCASE", "ProcessName TEXT NOCASE",
                                            "ProductId TEXT NOCASE", "Price REAL BINARY",   "Productsize TEXT NOCASE"}
                             << QStringList{"Process_ProductStep unique: ProductId, Process"}
                             << QStringList{"id bigint identity", "process citext",      "processname citext",
                                            "productid citext",   "price numeric(12,3)", "productsize citext"}
                             << QStringList{idx("process", "process_pkey", "id", true),
                                            idx("process", "process_productstep", "productid, process", true)};
    // ProcessSize is a double on the server and may hold fractions such as 40.5, while
    // ProcessPrice is numeric(12,3) for exact sums.
    QTest::newRow("Salary")
        << QStringLiteral("Salary")
        << QStringList{"id INTEGER BINARY key",       "DeptName TEXT NOCASE",     "MachineId INTEGER BINARY",
                       "WorkerName TEXT NOCASE",      "KindId TEXT NOCASE",       "KindName TEXT NOCASE",
                       "Process TEXT NOCASE",         "ProcessName TEXT NOCASE",  "ProcessSize REAL BINARY",
                       "ProductCount INTEGER BINARY", "ProcessPrice REAL BINARY", "ProcessDate TEXT NOCASE"}
        << QStringList{"Salary_DeptName: DeptName", "Salary_KindStepDate: KindId, Process, ProcessDate",
                       "Salary_ProcessDate: ProcessDate",
                       "Salary_WorkerGroup: WorkerName, DeptName, MachineId, KindId, Process, ProductCount, "
                       "ProcessPrice"}
        << QStringList{"id bigint identity",
                       "deptname citext",
                       "machineid integer",
                       "workername citext",
                       "kindid citext",
                       "kindname citext",
                       "process citext",
                       "processname citext",
                       "processsize double precision",
                       "productcount integer",
                       "processprice numeric(12,3)",
                       "processdate date"}
        << QStringList{idx("salary", "salary_deptname", "deptname"),
                       idx("salary", "salary_kindstepdate", "kindid, process, processdate"),
                       idx("salary", "salary_pkey", "id", true), idx("salary", "salary_processdate", "processdate"),
                       idx("salary", "salary_workergroup",
                           "workername, deptname, machineid, kindid, process, productcount, processprice")};
    // ClosedAt and ChangedAt are kept as citext on the server, not as a date type.
    QTest::newRow("MonthClose") << QStringLiteral("MonthClose")
                                << QStringList{"Id INTEGER BINARY key", "Month TEXT NOCASE", "ClosedBy TEXT NOCASE",
                                               "ClosedAt TEXT NOCASE"}
                                << QStringList{"MonthClose_Month unique: Month"}
                                << QStringList{"id bigint identity", "month citext", "closedby citext",
                                               "closedat citext"}
                                << QStringList{idx("monthclose", "monthclose_month", "month", true),
                                               idx("monthclose", "monthclose_pkey", "id", true)};
    QTest::newRow("ChangeLog") << QStringLiteral("ChangeLog")
                               << QStringList{"Id INTEGER BINARY key",  "ChangedAt TEXT NOCASE",
                                              "UserName TEXT NOCASE",   "Host TEXT NOCASE",
                                              "ChangeKind TEXT NOCASE", "TableName TEXT NOCASE",
                                              "RowKey TEXT NOCASE",     "OldValues TEXT NOCASE",
                                              "NewValues TEXT NOCASE",  "Note TEXT NOCASE"}
                               << QStringList{"ChangeLog_ChangedAt: ChangedAt"}
                               << QStringList{"id bigint identity", "changedat citext",  "username citext",
                                              "host citext",        "changekind citext", "tablename citext",
                                              "rowkey citext",      "oldvalues citext",  "newvalues citext",
                                              "note citext"}
                               << QStringList{idx("changelog", "changelog_changedat", "changedat"),
                                              idx("changelog", "changelog_pkey", "id", true)};
}

void SchemaTest::tablesColumnsAndIndexes()
{
    QFETCH(QString, table);
    const QString db = m_dir->dbPath();
    // The server branch returns before the SQLite columns are fetched, so each row checks only its
    // own engine's lists.
    if (testsupport::onServer()) {
        QFETCH(QStringList, serverColumns);
        QFETCH(QStringList, serverIndexes);
        QCOMPARE(::serverColumns(db, table), serverColumns);
        QCOMPARE(::serverIndexes(db, table), serverIndexes);
        // The program's eight tables, the server accounts' own ServerRoles aside.
        QCOMPARE(testsupport::queryRows(db, QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = "
                                                           "'public' AND tablename <> 'serverroles'"))
                     .first()
                     .first(),
                 QVariant(8LL));
        return;
    }
    QFETCH(QStringList, sqliteColumns);
    QFETCH(QStringList, sqliteIndexes);
    QCOMPARE(::sqliteColumns(db, table), sqliteColumns);
    QCOMPARE(::sqliteIndexes(db, table), sqliteIndexes);
    // The strict flag set to 1 means each table is STRICT, so SQLite refuses a value of the wrong
    // type instead of storing it. The name filter leaves out SQLite's own tables, such as
    // sqlite_sequence.
    QCOMPARE(
        testsupport::queryRows(db, QStringLiteral("SELECT name, strict FROM pragma_table_list "
                                                  "WHERE schema = 'main' AND name NOT LIKE 'sqlite%' ORDER BY name")),
        (Rows{{QStringLiteral("ChangeLog"), 1LL},
              {QStringLiteral("Dept"), 1LL},
              {QStringLiteral("MonthClose"), 1LL},
              {QStringLiteral("Process"), 1LL},
              {QStringLiteral("Product"), 1LL},
              {QStringLiteral("Salary"), 1LL},
              {QStringLiteral("UserData"), 1LL},
              {QStringLiteral("Worker"), 1LL}}));
}

// A second name that differs from the first only in letter case is refused where the windows
// refuse duplicates; the same step number under another style is no duplicate.
void SchemaTest::namesAreUniqueInAnyLetterCase_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("first");
    QTest::addColumn<QVariantList>("second");
    QTest::addColumn<bool>("refused");
    const QString dept = QStringLiteral("INSERT INTO Dept (DeptName) VALUES (?)");
    const QString style = QStringLiteral("INSERT INTO Product (Kind, KindName) VALUES (?, ?)");
    const QString step = QStringLiteral("INSERT INTO Process (ProductId, Process, ProcessName) VALUES (?, ?, ?)");
    // The two names differ only in letter case, which the case-blind unique index counts as equal.
    QTest::newRow("team") << dept << QVariantList{"Sewing A"} << QVariantList{"SEWING a"} << true;
    // Chinese has no letter case, so this row checks a plain duplicate.
    QTest::newRow("team, Chinese") << dept << QVariantList{"缝纫一组"} << QVariantList{"缝纫一组"} << true;
    QTest::newRow("another team") << dept << QVariantList{"Sewing A"} << QVariantList{"Sewing B"} << false;
    // Uniqueness is on Kind alone: the differing KindName does not let "AB-100" in after "ab-100".
    QTest::newRow("style") << style << QVariantList{"ab-100", "Shirt"} << QVariantList{"AB-100", "Polo"} << true;
    // The step key is the pair (ProductId, Process). Here ProductId differs only in case, so the
    // pair repeats.
    QTest::newRow("step of a style") << step << QVariantList{"ab-100", "01", "Collar"}
                                     << QVariantList{"AB-100", "01", "Cuff"} << true;
    QTest::newRow("step letter case") << step << QVariantList{"ab-100", "x1", "Collar"}
                                      << QVariantList{"ab-100", "X1", "Cuff"} << true;
    // The same step number under another style makes a new pair, so it is taken.
    QTest::newRow("step of another style")
        << step << QVariantList{"ab-100", "01", "Collar"} << QVariantList{"ab-200", "01", "Collar"} << false;
}

void SchemaTest::namesAreUniqueInAnyLetterCase()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, first);
    QFETCH(QVariantList, second);
    QFETCH(bool, refused);
    // The first row must go in; otherwise the refusal of the second would say nothing about
    // duplicates.
    QVERIFY(!this->refused(sql, first));
    QCOMPARE(this->refused(sql, second), refused);
}

void SchemaTest::badDatesAreRefused_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("date");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("onFileToo");
    const QList<QPair<QString, QString>> columns{{QStringLiteral("Worker"), QStringLiteral("EnterDate")},
                                                 {QStringLiteral("Product"), QStringLiteral("ProductDate")},
                                                 {QStringLiteral("Salary"), QStringLiteral("ProcessDate")}};
    for (const auto& [table, column] : columns) {
        const QByteArray t = table.toUtf8();
        // 2024 is a leap year, so 29 February must be taken and read back unchanged.
        QTest::addRow("%s leap day", t.data())
            << table << column << QVariant(QStringLiteral("2024-02-29")) << false << true;
        // A null date is taken, since the date columns allow null.
        QTest::addRow("%s null", t.data()) << table << column << QVariant() << false << true;
        QTest::addRow("%s day 32", t.data())
            << table << column << QVariant(QStringLiteral("2024-01-32")) << true << true;
        QTest::addRow("%s month 13", t.data())
            << table << column << QVariant(QStringLiteral("2024-13-01")) << true << true;
        QTest::addRow("%s words", t.data()) << table << column << QVariant(QStringLiteral("someday")) << true << true;
        // SQLite 3.40's date() gives 30 February back unchanged, so the file's CHECK lets it pass.
        QTest::addRow("%s 30 February", t.data())
            << table << column << QVariant(QStringLiteral("2024-02-30")) << true << false;
    }
}

void SchemaTest::badDatesAreRefused()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QVariant, date);
    QFETCH(bool, refused);
    QFETCH(bool, onFileToo);
    // Rows marked onFileToo=false run only on the server; on a file they are skipped.
    if (!onFileToo && !testsupport::onServer())
        QSKIP("a server case");
    // Only the date column is set. The leap-day row shows that the other columns accept being left
    // out, so a refusal here comes from the date alone.
    QCOMPARE(this->refused(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(table, column), {date}), refused);
    // What is kept reads back as the date it was given.
    if (!refused)
        QCOMPARE(testsupport::queryRows(m_dir->dbPath(),
                                        QStringLiteral("SELECT CAST(%2 AS TEXT) FROM %1").arg(table, column)),
                 (Rows{{date.isNull() ? QVariant() : date}}));
}

void SchemaTest::likeIgnoresLetterCase()
{
    const QString db = m_dir->dbPath();
    // MachineId is text in Worker, so "A7" and "b8" test case-blind matching on a code as well as
    // on a name.
    testsupport::execSql(db, QStringLiteral("INSERT INTO Worker (WorkerName, MachineId) VALUES (?, ?)"),
                         {QStringLiteral("Zhang Wei"), QStringLiteral("A7")});
    testsupport::execSql(db, QStringLiteral("INSERT INTO Worker (WorkerName, MachineId) VALUES (?, ?)"),
                         {QStringLiteral("Li Na"), QStringLiteral("b8")});
    QCOMPARE(testsupport::queryRows(db, QStringLiteral("SELECT WorkerName FROM Worker WHERE WorkerName LIKE ?"),
                                    {QStringLiteral("%ZHANG w%")}),
             (Rows{{QStringLiteral("Zhang Wei")}}));
    // "a%" must find "A7" and must not find "b8", so both the case folding and the pattern are
    // checked.
    QCOMPARE(testsupport::queryRows(db, QStringLiteral("SELECT WorkerName FROM Worker WHERE MachineId LIKE ?"),
                                    {QStringLiteral("a%")}),
             (Rows{{QStringLiteral("Zhang Wei")}}));
    // Equality too: a search for a team or worker finds it in any letter case.
    QCOMPARE(testsupport::queryRows(db, QStringLiteral("SELECT WorkerName FROM Worker WHERE MachineId = ?"),
                                    {QStringLiteral("B8")}),
             (Rows{{QStringLiteral("Li Na")}}));
}

// "User" names the column, not the server's current user.
void SchemaTest::userIsAColumn()
{
    const QString db = m_dir->dbPath();
    // On the server a row would make an account: the column is shown on a bare list.
    emptyAccountList(db);
    // "User" is quoted because on the server a bare USER names the current user.
    testsupport::execSql(db, QStringLiteral("INSERT INTO UserData (\"User\", Password, Role) VALUES (?, ?, ?)"),
                         {QStringLiteral("Wang"), QStringLiteral("pw"), QStringLiteral("admin")});
    // Searching for "WANG" finds "Wang" through the column's case-blind collation.
    QCOMPARE(testsupport::queryRows(db, QStringLiteral("SELECT \"User\", Role FROM UserData WHERE \"User\" = ?"),
                                    {QStringLiteral("WANG")}),
             (Rows{{QStringLiteral("Wang"), QStringLiteral("admin")}}));
}

void SchemaTest::pricesKeepThreeDecimals()
{
    const QString db = m_dir->dbPath();
    // Each row needs its own Process value, because (ProductId, Process) is unique and ProductId
    // is 's' in all three.
    for (int i = 0; i < 3; ++i)
        testsupport::execSql(db, QStringLiteral("INSERT INTO Process (ProductId, Process, Price) VALUES ('s', ?, ?)"),
                             {QString::number(i), 1.005});
    // 0.125 × 1000 later shows that a product of a price keeps its three decimals.
    testsupport::execSql(db, QStringLiteral("INSERT INTO Salary (ProcessPrice, ProductCount) VALUES (?, 1000)"),
                         {0.125});
    // A single value reads back as 1.005 on both engines.
    QCOMPARE(testsupport::queryRows(db, QStringLiteral("SELECT Price FROM Process WHERE Process = '0'")),
             (Rows{{1.005}}));
    if (!testsupport::onServer())
        return; // REAL values: the sums below carry a double's rounding there
    // Exact decimals: sums and products come out as written, with no binary rounding.
    QCOMPARE(testsupport::queryRows(db, QStringLiteral("SELECT CAST(sum(Price) AS text) FROM Process")),
             (Rows{{QStringLiteral("3.015")}}));
    QCOMPARE(testsupport::queryRows(db, QStringLiteral("SELECT sum(Price) FROM Process")), (Rows{{3.015}}));
    // A numeric(12,3) times an integer keeps scale 3, so 0.125 × 1000 is written "125.000".
    QCOMPARE(testsupport::queryRows(db, QStringLiteral("SELECT CAST(ProcessPrice * ProductCount AS text) FROM Salary")),
             (Rows{{QStringLiteral("125.000")}}));
    // A fourth decimal is rounded away.
    testsupport::execSql(db, QStringLiteral("UPDATE Process SET Price = ? WHERE Process = '0'"), {2.0004});
    // The column's scale of 3 rounds 2.0004 to 2.000.
    QCOMPARE(testsupport::queryRows(db, QStringLiteral("SELECT CAST(Price AS text) FROM Process WHERE Process = '0'")),
             (Rows{{QStringLiteral("2.000")}}));
}

// The server text runs in one go on a database made from the bare template, citext included.
void SchemaTest::serverTextAppliesToAnEmptyDatabase()
{
    if (!testsupport::onServer())
        QSKIP("server only");
    const QString name = QStringLiteral("dorvik_schema_empty");
    const QString admin = testsupport::serverAdminUri();
    testsupport::execSql(admin, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(name));
    // template0 carries no extensions, so the schema text itself must create citext for the run to
    // succeed.
    testsupport::execSql(admin, QStringLiteral("CREATE DATABASE %1 TEMPLATE template0").arg(name));
    QString uri = admin;
    // The database name in the admin URI is swapped so that the connection reaches the new
    // database.
    uri.replace(QLatin1String(":///postgres?"), QStringLiteral(":///%1?").arg(name));
    {
        // The block closes the connection and frees the result before the query below and the
        // final DROP.
        const std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdb(uri.toUtf8().constData()), PQfinish);
        QCOMPARE(PQstatus(conn.get()), CONNECTION_OK);
        const std::unique_ptr<PGresult, void (*)(PGresult*)> result(
            PQexec(conn.get(), data::schemaText(data::Dialect::Postgres).toUtf8().constData()), PQclear);
        QVERIFY2(PQresultStatus(result.get()) == PGRES_COMMAND_OK, PQresultErrorMessage(result.get()));
    }
    QCOMPARE(testsupport::queryRows(uri, QStringLiteral("SELECT tablename FROM pg_tables WHERE schemaname = 'public' "
                                                        "ORDER BY tablename")),
             (Rows{{QStringLiteral("changelog")},
                   {QStringLiteral("dept")},
                   {QStringLiteral("monthclose")},
                   {QStringLiteral("process")},
                   {QStringLiteral("product")},
                   {QStringLiteral("salary")},
                   {QStringLiteral("userdata")},
                   {QStringLiteral("worker")}}));
    // WITH (FORCE) ends any session still attached, so the DROP does not wait on one.
    testsupport::execSql(admin, QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(name));
}

void SchemaTest::changeRecordOnlyGrows_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("update") << "UPDATE ChangeLog SET Note = 'changed'";
    QTest::newRow("delete") << "DELETE FROM ChangeLog";
    // A file's REPLACE deletes the line it meets without running delete triggers (the server has
    // no such statement).
    QTest::newRow("replace") << "REPLACE INTO ChangeLog (Id, Note) SELECT Id, 'changed' FROM ChangeLog";
    QTest::newRow("insert or replace") << "INSERT OR REPLACE INTO ChangeLog (Id, ChangeKind, Note) "
                                          "SELECT Id, ChangeKind, 'changed' FROM ChangeLog";
    // "WHERE true" is needed because SQLite cannot otherwise parse ON CONFLICT after a SELECT ...
    // FROM.
    QTest::newRow("upsert") << "INSERT INTO ChangeLog (Id, Note) SELECT Id, 'changed' FROM ChangeLog WHERE true "
                               "ON CONFLICT (Id) DO UPDATE SET Note = excluded.Note";
}

// No statement of any program changes or deletes a line of the change record.
void SchemaTest::changeRecordOnlyGrows()
{
    QFETCH(QString, sql);
    const QString db = m_dir->dbPath();
    // The table needs a row first: row triggers fire only on rows a statement touches, so on an
    // empty table an UPDATE would pass.
    testsupport::execSql(db, QStringLiteral("INSERT INTO ChangeLog (ChangeKind, Note) VALUES (?, ?)"),
                         {QStringLiteral("新增班组"), QStringLiteral("kept")});
    QVERIFY(refused(sql, {}));
    // A new line is still written.
    testsupport::execSql(db, QStringLiteral("INSERT INTO ChangeLog (ChangeKind, Note) VALUES (?, ?)"),
                         {QStringLiteral("新增员工"), QStringLiteral("next")});
    // Both rows, in key order and unchanged, show the refused statement left the first line as it
    // was.
    QCOMPARE(testsupport::queryRows(db, QStringLiteral("SELECT ChangeKind, Note FROM ChangeLog ORDER BY Id")),
             (Rows{{QStringLiteral("新增班组"), QStringLiteral("kept")},
                   {QStringLiteral("新增员工"), QStringLiteral("next")}}));
}

// A file made before the guard against REPLACE and before passwords were hashed gets the guard, and a
// password column wide enough for a hash, when the program opens it; its accounts stay.
void SchemaTest::olderFileGetsTheReplaceGuardAndRoomForHashes()
{
    if (testsupport::onServer())
        QSKIP("a file's case");
    const QString db = m_dir->dbPath();
    const QString definitionSql = QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'UserData'");
    // The current UserData definition, which the narrowed copy and the final check are built from.
    const QString wide = testsupport::queryRows(db, definitionSql).at(0).at(0).toString();
    QString narrow = wide;
    narrow.replace(QStringLiteral("CHECK (length(Password) <= 128)"), QStringLiteral("CHECK (length(Password) <= 50)"));
    // If the replace found nothing to change, the test would check nothing, so it must have
    // changed the text.
    QVERIFY(narrow != wide);
    // Removing the guard as well makes this file look like one made before both changes.
    testsupport::execSql(db, QStringLiteral("DROP TRIGGER %1").arg(data::kChangeLogReplaceGuard));
    testsupport::execSql(db, QStringLiteral("DROP TABLE UserData"));
    testsupport::execSql(db, narrow);
    // DROP TABLE also removed the index, so it is made again as an older file had it.
    testsupport::execSql(db, QStringLiteral("CREATE INDEX UserData_User ON UserData(\"User\")"));
    // Id 7 and the Chinese role are checked after the upgrade, to show the key and values survive
    // the rebuild.
    testsupport::execSql(db, QStringLiteral("INSERT INTO UserData VALUES (7, 'anna', 'pw', '普通操作员')"));
    testsupport::execSql(db, QStringLiteral("INSERT INTO ChangeLog (Note) VALUES ('kept')"));
    // 100 characters are over the old limit of 50 and under 128, so the same update flips from
    // refused to taken.
    const QString hash = QString(100, QLatin1Char('h'));
    QVERIFY(refused(QStringLiteral("UPDATE UserData SET Password = ?"), {hash}));

    m_dir->registerDataSource();
    {
        // Opening the Connection is what upgrades the file. The block closes it before the checks,
        // which use their own connections.
        data::Connection connection;
        data::Error error;
        QVERIFY2(connection.open(&error), qPrintable(error.text));
    }
    // The table definition now matches the current text exactly, which shows it was rebuilt with
    // the wide CHECK.
    QCOMPARE(testsupport::queryRows(db, definitionSql), (Rows{{wide}}));
    QCOMPARE(testsupport::queryRows(db, QStringLiteral("SELECT name FROM sqlite_master WHERE tbl_name = 'UserData' "
                                                       "AND type = 'index'")),
             (Rows{{QStringLiteral("UserData_User")}}));
    QVERIFY(!refused(QStringLiteral("UPDATE UserData SET Password = ?"), {hash}));
    QCOMPARE(testsupport::queryRows(db, QStringLiteral("SELECT Id, \"User\", Role FROM UserData")),
             (Rows{{7LL, QStringLiteral("anna"), QStringLiteral("普通操作员")}}));
    // REPLACE is refused again, so the guard was put back, and the next check shows the line it
    // targeted is still there.
    QVERIFY(refused(QStringLiteral("REPLACE INTO ChangeLog (Id, Note) SELECT Id, 'changed' FROM ChangeLog"), {}));
    QCOMPARE(testsupport::queryRows(db, QStringLiteral("SELECT Note FROM ChangeLog")),
             (Rows{{QStringLiteral("kept")}}));
}

// A database of an earlier version, without the tables of closed months and of the change record,
// gets them (and the guard of the change record) when the program connects; its rows stay.
void SchemaTest::olderDatabaseGetsTheNewTablesWhenOpened()
{
    const QString db = m_dir->dbPath();
    // A row made before the tables are dropped, and checked at the end, shows the upgrade keeps
    // existing data.
    testsupport::execSql(db, QStringLiteral("INSERT INTO Dept (DeptName) VALUES (?)"), {QStringLiteral("一组")});
    for (const QString& table : data::historyTableNames())
        testsupport::execSql(db, QStringLiteral("DROP TABLE %1").arg(table));
    // On the server the tables are the owner's to make: a database this old has no clerks' accounts
    // yet, and its owner's connection brings it up to date.
    m_dir->registerDataSource(testsupport::Account::Owner);
    {
        data::Connection connection;
        data::Error error;
        QVERIFY2(connection.open(&error), qPrintable(error.text));
    }
    const QString tables = testsupport::onServer()
                               ? QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public' "
                                                "AND tablename <> 'serverroles'")
                               : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                                                "AND name NOT LIKE 'sqlite%'");
    // Eight tables again, counting the two that were dropped.
    QCOMPARE(testsupport::queryRows(db, tables), (Rows{{8LL}}));
    // The new tables take rows, and ChangeLog refuses a DELETE, so its guard came with it.
    testsupport::execSql(db, QStringLiteral("INSERT INTO MonthClose (Month) VALUES (?)"), {QStringLiteral("2026-10")});
    testsupport::execSql(db, QStringLiteral("INSERT INTO ChangeLog (Note) VALUES (?)"), {QStringLiteral("x")});
    QVERIFY(refused(QStringLiteral("DELETE FROM ChangeLog"), {}));
    QCOMPARE(testsupport::queryRows(db, QStringLiteral("SELECT DeptName FROM Dept")), (Rows{{QStringLiteral("一组")}}));
}

// Every text column a clerk fills takes its limit in characters and no more, on either engine:
// names in Chinese characters (three bytes each) are counted as characters.
void SchemaTest::textsKeepToTheirLimit_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("limit");
    int columns = 0;
    // Rows cover every column of the program's tables and the history tables that has a positive
    // text limit.
    for (const QString& table : data::Connection::kProgramTables + data::historyTableNames())
        for (const QString& column : data::tableColumns(table))
            if (const int limit = data::textLimit(table, column); limit > 0) {
                QTest::addRow("%s.%s", qPrintable(table), qPrintable(column)) << table << column << limit;
                ++columns;
            }
    // Without this check, an empty list of limits would leave the test with no rows and nothing to
    // fail.
    QVERIFY(columns > 0);
}

void SchemaTest::textsKeepToTheirLimit()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(int, limit);
    // "User" must be quoted for the server, where a bare USER names the current user.
    const QString name = column == QLatin1String("User") ? QStringLiteral("\"User\"") : column;
    const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(table, name);
    // With a limit of 50, this is 49 copies of U+7EC4 plus one emoji: 50 characters, but 51 UTF-16
    // units and 151 UTF-8 bytes, so a limit that counted units or bytes would refuse it.
    const QString longest = QString(limit - 1, QChar(0x7ec4)) + QStringLiteral("\U0001F600"); // 组…组😀
    // On the server a row of UserData makes an account, whose name the server limits on its own (63
    // bytes); the column's limit is shown on a bare list.
    if (table == QLatin1String("UserData"))
        emptyAccountList(m_dir->dbPath());
    QVERIFY(!refused(insert, {longest}));
    // One ASCII letter more makes limit + 1 characters, which must be refused.
    QVERIFY(refused(insert, {longest + QStringLiteral("a")}));
    // The refused insert left nothing, so the table holds the single longest value, read back
    // whole.
    QCOMPARE(testsupport::queryRows(m_dir->dbPath(), QStringLiteral("SELECT %1 FROM %2").arg(name, table)),
             (Rows{{longest}}));
}

namespace {

// Runs statements on a database file without its CHECKs, as a file made before them holds them.
void execUnchecked(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close);
    const QByteArray text = "PRAGMA ignore_check_constraints = ON;" + sql.toUtf8();
    // Failures are thrown as runtime_error with SQLite's message, the same kind of exception that
    // refused() catches.
    if (sqlite3_exec(db, text.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
}

} // namespace

// A text the other engine does not take stops a copy between them with its table, row and field,
// and nothing is written: a migrated file's name over the limit or holding a NUL byte, or a long
// name on a server database made before the limits, on its way into a file.
void SchemaTest::copyNamesTheRowTheOtherEngineRefuses_data()
{
    // toServer true copies a file to the server, and false copies the server to a file. The fault
    // is set up on the side being copied from.
    QTest::addColumn<bool>("toServer");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    // 51 characters, one more than the limit of 50 that the expected message names.
    const QString longTeam = QString(51, QChar(0x7ec4));
    QTest::newRow("file: team name over the limit")
        << true << QStringLiteral("UPDATE Dept SET DeptName = '%1' WHERE id = 2").arg(longTeam)
        << "数据表 Dept 中 id=2 的记录：班组名称（DeptName）有51个字，超过了50个字的上限";
    // The NUL is made with char(0) in SQL; a text value on the server cannot hold a NUL byte.
    QTest::newRow("file: NUL in a worker's name")
        << true << QStringLiteral("UPDATE Salary SET WorkerName = '王' || char(0) || '五' WHERE id = 1")
        << "数据表 Salary 中 id=1 的记录：员工名称（WorkerName）中含有空字符(U+0000)";
    // The server's named length constraint is dropped first so that a 60-character name can be
    // stored. The two statements are run one by one below.
    QTest::newRow("server: style name over the limit")
        << false
        << QStringLiteral("ALTER TABLE Product DROP CONSTRAINT product_kindname_length; "
                          "UPDATE Product SET KindName = repeat('衬', 60) WHERE Id = 1")
        << "数据表 Product 中 Id=1 的记录：款式名称（KindName）有60个字，超过了50个字的上限";
}

void SchemaTest::copyNamesTheRowTheOtherEngineRefuses()
{
    // The file-only build has no server to copy to or from.
    if (!testsupport::onServer())
        QSKIP("a copy between a file and the server");
    QFETCH(bool, toServer);
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    const QString file = m_dir->file(QStringLiteral("moved.mdb"));
    const QString server = m_dir->dbPath();
    testsupport::createDatabaseFile(file);
    // Two teams are made so that id=2 exists, and one Salary and one Product row so that id=1 and
    // Id=1 exist for the faults.
    const QString filled = toServer ? file : server;
    for (const char* team : {"一组", "二组"})
        testsupport::execSql(filled, QStringLiteral("INSERT INTO Dept (DeptName) VALUES (?)"),
                             {QString::fromUtf8(team)});
    testsupport::execSql(filled, QStringLiteral("INSERT INTO Product (Kind, KindName) VALUES (?, ?)"),
                         {QStringLiteral("A1"), QStringLiteral("衬衫")});
    testsupport::execSql(filled, QStringLiteral("INSERT INTO Salary (DeptName, WorkerName) VALUES (?, ?)"),
                         {QStringLiteral("一组"), QStringLiteral("王五")});
    QString message;
    if (toServer) {
        // The copy goes into an empty database.
        emptyAccountList(server);
        // The file's own CHECKs would refuse these values, so they are written with the CHECKs
        // off.
        execUnchecked(file, fault);
        const data::CopyOutcome moved = data::migrateToServer(file, server);
        QVERIFY(!moved.ok);
        message = moved.message;
    } else {
        // The server fault text holds two statements joined by "; ", and each is run on its own.
        for (const QString& statement : fault.split(QStringLiteral("; ")))
            testsupport::execSql(server, statement);
        data::PgEngine engine(1000);
        data::Error error;
        QVERIFY2(engine.open(server, &error), qPrintable(error.text));
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        const std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close);
        // The copy must fail; its error text is checked for the row and field below.
        QVERIFY(!data::copyServerToFile(engine, db, &error));
        message = error.text;
    }
    // contains() lets the message carry more text around the expected reason.
    QVERIFY2(message.contains(reason), qPrintable(message));
    // The destination must hold no rows in any program table, which shows the failed copy wrote
    // nothing. Toward the server, this relies on emptyAccountList having cleared UserData.
    const QString empty = toServer ? server : file;
    for (const QString& table : data::Connection::kProgramTables)
        QCOMPARE(testsupport::queryRows(empty, QStringLiteral("SELECT count(*) FROM %1").arg(table)), (Rows{{0LL}}));
}

QTEST_GUILESS_MAIN(SchemaTest)
#include "tst_schema.moc"
