/*
 * Tests the direct database access that other tests use beside the program. Each row of the
 * data-driven test sends the same statement text and values, expecting the same row on a database
 * file and on the test cluster. The later tests check that failed statements throw, that on the
 * server each TestProgramDir owns and drops a database of its own, and that the registered data
 * source connects as the chosen clerk. On a file, the server-only checks return early.
 */
#include "data/LoginIdentity.h"
#include "platform/RegistryStore.h"
#include "testsupport/TestProgramDir.h"

#include <QDate>
#include <QTest>

#include <memory>

// The direct database access the tests use beside the program: the same statement text and values
// give the same rows on a file and on the test cluster, and on the server every TestProgramDir owns
// a database of its own that the data source names and that goes with the object.
class TestProgramDirTest : public QObject {
    Q_OBJECT
private slots:
    void valuesAndRows_data();
    void valuesAndRows();
    void failedStatementThrows();
    void eachObjectHasItsOwnDatabase();
    void programConnectsAsAClerk_data();
    void programConnectsAsAClerk();
};

using Rows = QList<QVariantList>;

void TestProgramDirTest::valuesAndRows_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<QVariantList>("row");
    // Only the two bare question marks take parameters. The ones inside the string literal and the
    // quoted column name stay text.
    QTest::newRow("question marks in quotes")
        << QStringLiteral("SELECT 'a?b', ? AS \"x?\", ?") << QVariantList{QStringLiteral("x"), QStringLiteral("it's")}
        << QVariantList{QStringLiteral("a?b"), QStringLiteral("x"), QStringLiteral("it's")};
    // Booleans come back as the integers 1 and 0 on both engines, which is why the IS NULL test
    // gives 1LL.
    QTest::newRow("null") << QStringLiteral("SELECT CAST(? AS TEXT), CAST(? AS TEXT) IS NULL")
                          << QVariantList{QVariant(), QVariant()} << QVariantList{QVariant(), 1LL};
    QTest::newRow("integer") << QStringLiteral("SELECT CAST(? AS INTEGER) + 1") << QVariantList{41}
                             << QVariantList{42LL};
    // 0.1 + 0.2 must come back bit for bit, not as a shorter printed form.
    QTest::newRow("double, every digit") << QStringLiteral("SELECT CAST(? AS DOUBLE PRECISION)")
                                         << QVariantList{0.1 + 0.2} << QVariantList{0.1 + 0.2};
    // A decimal sent as text comes back as a double.
    QTest::newRow("decimal") << QStringLiteral("SELECT CAST(? AS NUMERIC(12,3))")
                             << QVariantList{QStringLiteral("1.005")} << QVariantList{1.005};
    // A QDate parameter reaches the database as ISO text.
    QTest::newRow("date") << QStringLiteral("SELECT CAST(? AS TEXT)") << QVariantList{QDate(2024, 2, 29)}
                          << QVariantList{QStringLiteral("2024-02-29")};
    QTest::newRow("comparison") << QStringLiteral("SELECT 2 > 1, 1 > 2") << QVariantList{} << QVariantList{1LL, 0LL};
}

void TestProgramDirTest::valuesAndRows()
{
    QFETCH(QString, sql);
    QFETCH(QVariantList, params);
    QFETCH(QVariantList, row);
    testsupport::TestProgramDir dir;
    dir.createDatabase();
    QCOMPARE(testsupport::queryRows(dir.dbPath(), sql, params), (Rows{row}));
}

void TestProgramDirTest::failedStatementThrows()
{
    testsupport::TestProgramDir dir;
    dir.createDatabase();
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, testsupport::execSql(dir.dbPath(), QStringLiteral("SELECT x FROM y")));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             testsupport::queryRows(dir.dbPath(), QStringLiteral("SELECT * FROM NoSuchTable")));
    // A second department named "A" after "a" must throw, so the schema refuses a name that
    // differs only in case.
    testsupport::execSql(dir.dbPath(), QStringLiteral("INSERT INTO Dept (DeptName) VALUES (?)"), {QStringLiteral("a")});
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, testsupport::execSql(dir.dbPath(),
                                                                      QStringLiteral("INSERT INTO Dept "
                                                                                     "(DeptName) VALUES "
                                                                                     "(?)"),
                                                                      {QStringLiteral("A")}));
}

// first is held by a pointer so it can be destroyed halfway through, while second stays alive to
// show the databases are separate.
void TestProgramDirTest::eachObjectHasItsOwnDatabase()
{
    auto first = std::make_unique<testsupport::TestProgramDir>();
    testsupport::TestProgramDir second;
    first->prepareDatabase();
    second.createDatabase();
    QVERIFY(first->dbPath() != second.dbPath());
    QCOMPARE(first->dbPath().startsWith(QLatin1String("postgresql:///")), testsupport::onServer());

    testsupport::execSql(first->dbPath(), QStringLiteral("INSERT INTO Dept (DeptName) VALUES ('a')"));
    const QString count = QStringLiteral("SELECT count(*) FROM Dept");
    QCOMPARE(testsupport::queryRows(first->dbPath(), count), (Rows{{1LL}}));
    QCOMPARE(testsupport::queryRows(second.dbPath(), count), (Rows{{0LL}}));
    // Made again: empty.
    first->createDatabase();
    QCOMPARE(testsupport::queryRows(first->dbPath(), count), (Rows{{0LL}}));

    if (!testsupport::onServer())
        return;
    const QString name = first->dbPath().section(QLatin1Char('/'), 3).section(QLatin1Char('?'), 0, 0);
    const QString exists = QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = ?");
    // The database is checked through the admin URI, not through its own URI, so that it can still
    // be asked about once it has been dropped.
    QCOMPARE(testsupport::queryRows(testsupport::serverAdminUri(), exists, {name}), (Rows{{1LL}}));
    first.reset();
    QCOMPARE(testsupport::queryRows(testsupport::serverAdminUri(), exists, {name}), (Rows{{0LL}}));
}

// The owner row expects the administrators' role from dorvik_login_role(), the same as an
// administrator clerk.
void TestProgramDirTest::programConnectsAsAClerk_data()
{
    QTest::addColumn<testsupport::Account>("account");
    QTest::addColumn<QString>("role");
    QTest::newRow("administrator") << testsupport::Account::Administrator << kAdministratorRole;
    QTest::newRow("operator") << testsupport::Account::Operator << kOperatorRole;
    QTest::newRow("owner") << testsupport::Account::Owner << kAdministratorRole;
}

// The data source names the test's database. On the server it names a clerk's account, whose rights
// are the group's, while the test's own statements run as the owner; on a file there is nobody to
// connect as.
void TestProgramDirTest::programConnectsAsAClerk()
{
    QFETCH(testsupport::Account, account);
    QFETCH(QString, role);
    testsupport::TestProgramDir dir;
    dir.prepareDatabase(account);
    // prepareDatabase registers the DBQ value under this key, in the registry store inside the
    // test's folder.
    const auto key = platform::RegistryStore::openKey(QStringLiteral("Software\\ODBC\\ODBC.INI\\Dorvik"), false);
    QVERIFY(key);
    const QString source = key->value(QStringLiteral("DBQ"))->data.toString();
    if (!testsupport::onServer()) {
        QCOMPARE(source, dir.dbPath());
        QVERIFY(testsupport::programUser().isEmpty());
        return;
    }
    QCOMPARE(testsupport::programUser(), testsupport::accountName(account));
    // The data source names the test's database, as the account.
    const QString who = QStringLiteral("SELECT current_database()::text, session_user::text, dorvik_login_role()");
    // The statement runs as the owner through dbPath() only to learn the database name that both
    // connections must share.
    const QString database = testsupport::queryRows(dir.dbPath(), who).value(0).value(0).toString();
    QCOMPARE(testsupport::queryRows(source, who), (Rows{{database, testsupport::programUser(), role}}));
    QCOMPARE(testsupport::queryRows(dir.dbPath(), who),
             (Rows{{database, QStringLiteral("dorvik"), kAdministratorRole}}));
    // The clerk has the group's rights: an administrator adds a team, an operator may not.
    const QString addTeam = QStringLiteral("INSERT INTO Dept (DeptName) VALUES ('a')");
    if (account == testsupport::Account::Operator)
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, testsupport::execSql(source, addTeam));
    else
        testsupport::execSql(source, addTeam);
}

QTEST_GUILESS_MAIN(TestProgramDirTest)
#include "tst_testprogramdir.moc"
