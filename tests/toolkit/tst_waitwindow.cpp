#include "data/DataModule.h"
#include "data/DataSet.h"
#include "data/LoginIdentity.h"
#include "data/PgEngine.h"
#include "data/UnitOfWork.h"
#include "platform/RegistryStore.h"
#include "testsupport/BoxAnswerer.h"
#include "testsupport/StallingProxy.h"
#include "testsupport/TestProgramDir.h"
#include "toolkit/WaitWindow.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <sqlite3.h>

#include <memory>

using testsupport::BoxAnswerer;
using testsupport::TestProgramDir;

// A statement that waits (a long one, or one whose link stalls) keeps the event loop running, shows
// the waiting window after about half a second, and its cancel button ends the statement with
// nothing left open or held; meanwhile the busy connection takes no other statement.

namespace {

const QString kAddTeam = QStringLiteral("Insert Into Dept (DeptName) Values (?)");
// Long on either engine: two hundred million steps of a recursive query.
const QString kCountFar = QStringLiteral("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c "
                                         "WHERE n < 200000000) SELECT count(*) AS Expr1 FROM c");

QString proxyUri(const QString& directUri, quint16 port)
{
    // The same database through the proxy, as the program's account.
    const QString name = directUri.section(QLatin1Char('/'), 3).section(QLatin1Char('?'), 0, 0);
    return QStringLiteral("postgresql://127.0.0.1:%1/%2?user=%3").arg(port).arg(name, testsupport::programUser());
}

// Watches a wait from a timer of the event loop: counts its ticks, notes when the waiting window
// appears and what it says, tries a statement on the busy connection, then presses 取消.
struct WaitWatch {
    WaitWatch(toolkit::WindowStatementWait* handler, data::Connection* connection)
    {
        clock.start();
        ticker.setInterval(20);
        QObject::connect(&ticker, &QTimer::timeout, [this, handler, connection] {
            ++ticks;
            toolkit::WaitWindow* window = handler->window();
            if (!window) {
                ticksBeforeWindow = ticks;
                return;
            }
            if (shownAfter >= 0)
                return;
            shownAfter = clock.elapsed();
            text = window->WaitText->text();
            time = window->WaitTime->text();
            data::DataSet nested(QStringLiteral("Nested"), connection);
            nested.setSql(QStringLiteral("SELECT 1 AS Expr1"), {});
            if (!nested.open())
                nestedError = nested.lastError();
            QTest::mouseClick(window->CancelButton, Qt::LeftButton);
            cancelledAt = clock.elapsed();
        });
        ticker.start();
    }

    QElapsedTimer clock;
    QTimer ticker;
    int ticks = 0;
    int ticksBeforeWindow = 0;
    qint64 shownAfter = -1;
    qint64 cancelledAt = -1;
    QString text;
    QString time;
    data::Error nestedError;
};

} // namespace

class TestWaitWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void quickStatementShowsNothing();
    void longStatementIsCancelled();
    void stalledLinkIsCancelled();
    void lockWaitOnFileIsCancelled();

private:
    qlonglong firstNumber(const QString& sql, const QVariantList& params = {}) const
    {
        return testsupport::queryRows(m_dir->dbPath(), sql, params).at(0).at(0).toLongLong();
    }
    // Checks what the watch saw of a wait that the window's button cancelled.
    void checkWatched(const WaitWatch& watch, const QString& waitText);

    std::unique_ptr<TestProgramDir> m_dir;
    std::unique_ptr<BoxAnswerer> m_boxes;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<toolkit::WindowStatementWait> m_waiting;
};

void TestWaitWindow::init()
{
    data::PgEngine::setNetworkBounds({});
    m_dir = std::make_unique<TestProgramDir>();
    m_dir->prepareDatabase();
    m_boxes = std::make_unique<BoxAnswerer>();
    m_dm = std::make_unique<TDM>();
    m_waiting = std::make_unique<toolkit::WindowStatementWait>();
    LoginUser = QStringLiteral("张会计");
}

void TestWaitWindow::cleanup()
{
    m_waiting.reset();
    m_dm.reset();
    QCOMPARE(m_boxes->unexpected(), 0);
    m_boxes.reset();
    m_dir.reset();
    LoginUser.clear();
}

void TestWaitWindow::checkWatched(const WaitWatch& watch, const QString& waitText)
{
    // Not before the half second; the upper bound leaves room for a loaded machine.
    QVERIFY2(watch.shownAfter >= toolkit::WindowStatementWait::kShowAfter - 50 && watch.shownAfter < 5000,
             qPrintable(QString::number(watch.shownAfter)));
    // The timer ran all along, before the window too (how often depends on the machine's load).
    QVERIFY2(watch.ticksBeforeWindow >= 3, qPrintable(QString::number(watch.ticksBeforeWindow)));
    QCOMPARE(watch.text, waitText);
    QVERIFY2(QRegularExpression(QStringLiteral("^已等待 [0-4] 秒$")).match(watch.time).hasMatch(),
             qPrintable(watch.time));
    QCOMPARE(watch.nestedError.text, data::kConnectionBusyText);
    QVERIFY(!m_waiting->window());
}

void TestWaitWindow::quickStatementShowsNothing()
{
    WaitWatch watch(m_waiting.get(), m_dm->connection());
    data::UnitOfWork unit(m_dm->connection());
    QVERIFY(unit.exec(kAddTeam, {QStringLiteral("一组")}));
    QVERIFY(unit.commit());
    QCOMPARE(watch.shownAfter, -1);
    QCOMPARE(firstNumber(QStringLiteral("SELECT count(*) FROM Dept")), 1);
}

// A statement that works long, inside a unit that has written a row: 取消 ends it at once, the unit
// rolls back and the server holds nothing for the session.
void TestWaitWindow::longStatementIsCancelled()
{
    data::UnitOfWork unit(m_dm->connection());
    QVERIFY(unit.exec(kAddTeam, {QStringLiteral("一组")}));
    qlonglong session = 0;
    if (testsupport::onServer()) {
        QVERIFY(unit.read(QStringLiteral("SELECT pg_backend_pid() AS Expr1")));
        session = unit.rows().field(0).asString().toLongLong();
        QVERIFY(firstNumber(QStringLiteral("SELECT count(*) FROM pg_locks WHERE pid = ?"), {session}) > 0);
    }
    WaitWatch watch(m_waiting.get(), m_dm->connection());
    QVERIFY(!unit.read(kCountFar));
    QCOMPARE(unit.error().kind, data::ErrorKind::Cancelled);
    QVERIFY2(unit.error().text.contains(data::kCancelledText), qPrintable(unit.error().text));
    const qint64 endedAfterClick = watch.clock.elapsed() - watch.cancelledAt;
    checkWatched(watch, testsupport::onServer() ? QStringLiteral("正在等待数据库服务器的回答……")
                                                : QStringLiteral("正在处理数据……"));
    QVERIFY2(endedAfterClick < 3000, qPrintable(QString::number(endedAfterClick)));

    QVERIFY(!m_dm->connection()->inTransaction());
    QCOMPARE(firstNumber(QStringLiteral("SELECT count(*) FROM Dept")), 0);
    if (testsupport::onServer()) {
        QCOMPARE(firstNumber(QStringLiteral("SELECT count(*) FROM pg_locks WHERE pid = ?"), {session}), 0);
        QCOMPARE(firstNumber(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = ? AND state = 'idle'"),
                             {session}),
                 1);
    }
    // The connection goes on serving.
    data::UnitOfWork next(m_dm->connection());
    QVERIFY(next.exec(kAddTeam, {QStringLiteral("二组")}));
    QVERIFY(next.commit());
    QCOMPARE(firstNumber(QStringLiteral("SELECT count(*) FROM Dept")), 1);
}

// The link stalls under a unit that has written a row: the window appears while the answer does not
// come, 取消 gives up within a few seconds, and once the link carries again the server lets go of
// the session and what it held.
void TestWaitWindow::stalledLinkIsCancelled()
{
    if (!testsupport::onServer())
        QSKIP("a link lies only between the program and a server");
    testsupport::StallingProxy proxy(qEnvironmentVariable("DORVIK_TEST_PG_SOCKET") + QStringLiteral("/.s.PGSQL.5432"));
    auto key = platform::RegistryStore::openKey(data::Connection::kDataSourceKey, true);
    QVERIFY(key && key->writeString(QStringLiteral("DBQ"), proxyUri(m_dir->dbPath(), proxy.port())));
    m_dm->connection()->close();

    data::UnitOfWork unit(m_dm->connection());
    QVERIFY(unit.exec(kAddTeam, {QStringLiteral("一组")}));
    QVERIFY(unit.read(QStringLiteral("SELECT pg_backend_pid() AS Expr1")));
    const qlonglong session = unit.rows().field(0).asString().toLongLong();
    proxy.stallWhenClientSends("count(*)");

    WaitWatch watch(m_waiting.get(), m_dm->connection());
    QVERIFY(!unit.read(QStringLiteral("SELECT count(*) AS Expr1 FROM Dept")));
    QVERIFY(proxy.stalled());
    QCOMPARE(unit.error().kind, data::ErrorKind::Cancelled);
    const qint64 endedAfterClick = watch.clock.elapsed() - watch.cancelledAt;
    checkWatched(watch, QStringLiteral("正在等待数据库服务器的回答……"));
    QVERIFY2(endedAfterClick < 5000, qPrintable(QString::number(endedAfterClick)));
    QVERIFY(!m_dm->connection()->isOpen());

    proxy.resume();
    QTRY_COMPARE_WITH_TIMEOUT(firstNumber(QStringLiteral("SELECT count(*) FROM pg_locks WHERE pid = ?"), {session}), 0,
                              20000);
    QCOMPARE(firstNumber(QStringLiteral("SELECT count(*) FROM Dept")), 0);
}

// Another program holds the file's write lock: the unit's wait for it serves the event loop, shows
// the window, and 取消 ends it long before the busy time-out.
void TestWaitWindow::lockWaitOnFileIsCancelled()
{
    SKIP_ON_SERVER("only a file is locked by another program as a whole");
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open_v2(QFile::encodeName(m_dir->dbPath()).constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
             SQLITE_OK);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(other, sqlite3_close);
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    m_dm->connection()->setBusyTimeout(20000);

    WaitWatch watch(m_waiting.get(), m_dm->connection());
    data::UnitOfWork unit(m_dm->connection());
    QVERIFY(!unit.exec(kAddTeam, {QStringLiteral("一组")}));
    QCOMPARE(unit.error().kind, data::ErrorKind::Cancelled);
    const qint64 endedAfterClick = watch.clock.elapsed() - watch.cancelledAt;
    checkWatched(watch, QStringLiteral("正在处理数据……"));
    QVERIFY2(endedAfterClick < 3000, qPrintable(QString::number(endedAfterClick)));
    QVERIFY(!m_dm->connection()->inTransaction());

    QCOMPARE(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    data::UnitOfWork next(m_dm->connection());
    QVERIFY(next.exec(kAddTeam, {QStringLiteral("一组")}));
    QVERIFY(next.commit());
}

QTEST_MAIN(TestWaitWindow)
#include "tst_waitwindow.moc"
