#include "data/Connection.h"
#include "data/DataSet.h"
#include "data/Dialect.h"
#include "data/PgEngine.h"
#include "masterdata/MasterFixture.h"
#include "piecework/Salary.h"
#include "platform/RegistryStore.h"
#include "testsupport/StallingProxy.h"
#include "toolkit/WaitWindow.h"

#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <libpq-fe.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace masterfixture;

// A network that fails under a save, through a proxy on the loopback address that stalls or drops
// the link: the clerk is told in time and truthfully, the server lets go of what the stalled session
// held, a transaction never goes on over a new session, and a COMMIT whose answer was lost is looked
// up before anything is called saved.

namespace {

const QString kMonthHeld =
    QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = ? AND granted");

QString proxyUri(const QString& directUri, quint16 port)
{
    // From postgresql:///<name>?host=<folder>&user=dorvik: the same database through the proxy, as
    // the program's account.
    const QString name = directUri.section(QLatin1Char('/'), 3).section(QLatin1Char('?'), 0, 0);
    return QStringLiteral("postgresql://127.0.0.1:%1/%2?user=%3").arg(port).arg(name, testsupport::programUser());
}

int socketOption(int fd, int level, int option)
{
    int value = -1;
    socklen_t size = sizeof value;
    return getsockopt(fd, level, option, &value, &size) == 0 ? value : -1;
}

QByteArray connectionOption(PGconn* conn, const char* keyword)
{
    QByteArray value;
    PQconninfoOption* options = PQconninfo(conn);
    for (PQconninfoOption* option = options; option && option->keyword; ++option)
        if (qstrcmp(option->keyword, keyword) == 0)
            value = option->val;
    PQconninfoFree(options);
    return value;
}

QString firstValue(data::Connection& connection, const QString& sql)
{
    data::DataSet query(QStringLiteral("Probe"), &connection);
    query.setSql(sql, {});
    return query.open() && query.recordCount() == 1 ? query.field(0).asString() : QStringLiteral("<failed>");
}

} // namespace

class TestNetwork : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!testsupport::onServer())
            QSKIP("a network lies only between the program and a server");
    }
    void init()
    {
        data::PgEngine::setNetworkBounds({});
        // Record entry is the operators' menu: on the server the window has the operators' rights.
        env = std::make_unique<Env>(testsupport::Account::Operator);
        proxy = std::make_unique<testsupport::StallingProxy>(qEnvironmentVariable("DORVIK_TEST_PG_SOCKET") +
                                                             QStringLiteral("/.s.PGSQL.5432"));
        // The program reaches the server through the proxy; the test's own statements go directly.
        auto key = platform::RegistryStore::openKey(data::Connection::kDataSourceKey, true);
        QVERIFY(key && key->writeString(QStringLiteral("DBQ"), proxyUri(env->db(), proxy->port())));
        DM->connection()->close();
        const qlonglong team = env->addTeam(QStringLiteral("一组"));
        env->addWorker(QStringLiteral("张三"), team, QStringLiteral("5"));
        env->exec(QStringLiteral("INSERT INTO Product (Kind, Process, KindName) VALUES ('A1', 1, '衬衫')"));
        env->exec(
            QStringLiteral("INSERT INTO Process (Process, ProcessName, ProductId) VALUES ('工序1', '裁剪', 'A1')"));
    }
    void cleanup()
    {
        delete entry;
        proxy->resume();
        QCOMPARE(env->boxes.unexpected(), 0);
        QCOMPARE(env->boxes.takeTexts(), QStringList());
        env.reset();
        proxy.reset();
        data::PgEngine::setNetworkBounds({});
    }

    void shippedBoundsAreSet();
    void lostSessionEndsTransaction();
    void stalledAddIsToldAndFreesTheMonth();
    void lostCommitAnswer_data();
    void lostCommitAnswer();

private:
    void openEntry()
    {
        entry = new TDataAddForm;
        entry->show();
    }
    void fillRecord(const QString& count)
    {
        for (auto [box, text] : {std::pair{entry->DeptName_ComboBox, "一组"},
                                 {entry->Machine_Combobox, "5"},
                                 {entry->Kind_ComboBox, "A1"},
                                 {entry->Process_combobox, "工序1"}}) {
            box->setCurrentIndex(box->findText(QString::fromUtf8(text)));
            emit box->activated(box->currentIndex());
        }
        entry->ProcessDate->setDate(QDate(2004, 3, 9));
        entry->ProcessCount->setText(count);
    }
    qlonglong recordsCounting(int count) const
    {
        return env->rows(QStringLiteral("SELECT count(*) FROM Salary WHERE ProductCount = ?"), {count})
            .at(0)
            .at(0)
            .toLongLong();
    }

    std::unique_ptr<Env> env;
    std::unique_ptr<testsupport::StallingProxy> proxy;
    QPointer<TDataAddForm> entry;
};

// The values the program ships with, read back from the session and from the kernel's socket.
void TestNetwork::shippedBoundsAreSet()
{
    data::PgEngine engine(data::Connection::kStandardBusyTimeout);
    data::Error error;
    QVERIFY2(engine.open(proxyUri(env->db(), proxy->port()), &error), qPrintable(error.text));
    const int fd = PQsocket(engine.handle());
    QCOMPARE(socketOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    QCOMPARE(socketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 5);
    QCOMPARE(socketOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 2);
    QCOMPARE(socketOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 3);
    QCOMPARE(socketOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 15000);
    QCOMPARE(connectionOption(engine.handle(), "connect_timeout"), QByteArray("5"));
    // A data source that sets its own time-out keeps it.
    data::PgEngine own(data::Connection::kStandardBusyTimeout);
    QVERIFY2(own.open(proxyUri(env->db(), proxy->port()) + QStringLiteral("&connect_timeout=9"), &error),
             qPrintable(error.text));
    QCOMPARE(connectionOption(own.handle(), "connect_timeout"), QByteArray("9"));

    data::Connection& connection = *DM->connection();
    QCOMPARE(firstValue(connection, QStringLiteral("SHOW idle_in_transaction_session_timeout")), QStringLiteral("15s"));
    QCOMPARE(firstValue(connection, QStringLiteral("SHOW lock_timeout")), QStringLiteral("3s"));
    // The server's own probes of the client's link: a session over a Unix socket (the proxy's) reads
    // them as 0, so where they come from shows that the session set them.
    QCOMPARE(firstValue(connection, QStringLiteral("SELECT string_agg(name || '=' || source, ',' ORDER BY name) "
                                                   "FROM pg_settings WHERE name IN ('tcp_keepalives_idle', "
                                                   "'tcp_keepalives_interval', 'tcp_keepalives_count', "
                                                   "'tcp_user_timeout')")),
             QStringLiteral("tcp_keepalives_count=session,tcp_keepalives_idle=session,tcp_keepalives_interval=session,"
                            "tcp_user_timeout=session"));
}

// The session of an open transaction ends under it: none of its statements goes to a new session,
// its COMMIT reports nothing saved, and the next statement outside it connects again.
void TestNetwork::lostSessionEndsTransaction()
{
    data::Connection& connection = *DM->connection();
    const QString insert = QStringLiteral("INSERT INTO Salary (WorkerName) VALUES (?)");
    const auto add = [&](const QString& name, data::Error* error) {
        data::StatementOutcome outcome;
        return connection.run(insert, {name}, nullptr, &outcome, error);
    };
    data::Error error;
    QVERIFY(connection.begin(&error));
    QVERIFY(add(QStringLiteral("甲"), &error));
    const QString pid = firstValue(connection, QStringLiteral("SELECT pg_backend_pid()"));
    env->exec(QStringLiteral("SELECT pg_terminate_backend(?::int)"), {pid});
    QVERIFY(!add(QStringLiteral("乙"), &error));
    QCOMPARE(error.kind, data::ErrorKind::ConnectionLost);
    QVERIFY(!add(QStringLiteral("丙"), &error)); // not on a new session either
    QCOMPARE(error.kind, data::ErrorKind::ConnectionLost);
    QVERIFY(connection.inTransaction());
    data::CommitDoubt doubt = data::CommitDoubt::None;
    QVERIFY(!connection.commit(&error, &doubt));
    QCOMPARE(doubt, data::CommitDoubt::NotLanded);
    QCOMPARE(env->rows(QStringLiteral("SELECT count(*) FROM Salary")).at(0).at(0), 0);

    QVERIFY(!connection.inTransaction());
    QVERIFY2(add(QStringLiteral("丁"), &error), qPrintable(error.text));
    QVERIFY(!connection.commit(&error, &doubt)); // a COMMIT on the new session, with nothing open, saves nothing
    QCOMPARE(env->rows(QStringLiteral("SELECT WorkerName FROM Salary")), (QList<QVariantList>{{QStringLiteral("丁")}}));
}

// The link stalls in the middle of an add, after the month's lock: with the shipped bounds the
// clerk hears of it within 20 s with the typed fields kept, the window answering all the while (its
// timers run, the waiting window shows), the server ends the stalled session and its lock, another
// clerk can take the month, and the add saves once when the link is back.
void TestNetwork::stalledAddIsToldAndFreesTheMonth()
{
    const toolkit::WindowStatementWait waiting; // as the program installs it
    int ticks = 0;
    bool waitWindowShown = false;
    QTimer clockHand;
    clockHand.setInterval(100);
    connect(&clockHand, &QTimer::timeout, this, [&] {
        ++ticks;
        if (waiting.window())
            waitWindowShown = true;
    });
    openEntry();
    fillRecord(QStringLiteral("7"));
    const QString pid = firstValue(*DM->connection(), QStringLiteral("SELECT pg_backend_pid()"));
    proxy->stallWhenClientSends("Insert Into Salary");

    QElapsedTimer clock;
    qint64 toldAfter = -1;
    env->boxes.expect(
        QStringLiteral("the connection broke"),
        [&](const toolkit::MessageRequest& r) {
            toldAfter = clock.elapsed();
            return r.text.contains(QStringLiteral("连接已断开"));
        },
        QMessageBox::Ok);
    clock.start();
    clockHand.start();
    click(entry->cmdadd);
    clockHand.stop();
    QVERIFY(proxy->stalled());
    QCOMPARE(env->boxes.unexpected(), 0);
    QVERIFY2(toldAfter >= 0 && toldAfter < 20000, qPrintable(QString::number(toldAfter)));
    // The event loop ran through the stall: at least one tick a second, and the waiting window was up.
    QVERIFY2(ticks >= toldAfter / 1000, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(toldAfter)));
    QVERIFY(waitWindowShown);
    QCOMPARE(entry->ProcessCount->text(), QStringLiteral("7"));

    QTRY_COMPARE_WITH_TIMEOUT(env->rows(kMonthHeld, {pid.toInt()}).at(0).at(0).toInt(), 0, 30000);
    QCOMPARE(env->rows(QStringLiteral("SELECT pg_try_advisory_xact_lock(?, ?)"), {data::kMonthLockSpace, 200403})
                 .at(0)
                 .at(0),
             true);
    QCOMPARE(recordsCounting(7), 0);

    proxy->resume();
    click(entry->cmdadd);
    QCOMPARE(recordsCounting(7), 1);
    QCOMPARE(entry->ProcessCount->text(), QString());
}

void TestNetwork::lostCommitAnswer_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::newRow("landed") << QStringLiteral("landed");
    QTest::newRow("refused at commit") << QStringLiteral("not landed");
    QTest::newRow("no way to ask") << QStringLiteral("unknown");
}

// The answer to the add's COMMIT never reaches the program. What a new connection finds is told,
// and only a commit that landed counts as saved.
void TestNetwork::lostCommitAnswer()
{
    QFETCH(QString, outcome);
    // Short bounds, so that the case with the link stalled ends soon.
    data::NetworkBounds bounds;
    bounds.connectSeconds = 2;
    bounds.answerSilence = 1000;
    data::PgEngine::setNetworkBounds(bounds);
    if (outcome == QLatin1String("not landed")) {
        env->exec(QStringLiteral("CREATE FUNCTION refuse_at_commit() RETURNS trigger LANGUAGE plpgsql AS "
                                 "$$ BEGIN RAISE EXCEPTION 'refused at commit'; END $$"));
        env->exec(QStringLiteral("CREATE CONSTRAINT TRIGGER refuse_at_commit AFTER INSERT ON Salary "
                                 "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse_at_commit()"));
    }
    openEntry();
    fillRecord(QStringLiteral("8"));
    if (outcome == QLatin1String("unknown"))
        proxy->stallWhenClientSends("COMMIT");
    else
        proxy->dropAnswerTo("COMMIT");

    const QString told = outcome == QLatin1String("landed")       ? QStringLiteral("数据已经保存")
                         : outcome == QLatin1String("not landed") ? QStringLiteral("数据没有保存")
                                                                  : QStringLiteral("无法查明数据是否已经保存");
    env->boxes.expect(
        outcome, [&](const toolkit::MessageRequest& r) { return r.text.contains(told); }, QMessageBox::Ok);
    click(entry->cmdadd);
    QCOMPARE(env->boxes.unexpected(), 0);
    QCOMPARE(proxy->droppedAnswers(), outcome == QLatin1String("unknown") ? 0 : 1);

    if (outcome == QLatin1String("landed")) {
        QCOMPARE(recordsCounting(8), 1);
        QCOMPARE(entry->ProcessCount->text(), QString()); // saved: the fields are cleared for the next
        const data::DataSet* list = DM->DataAddQuery;
        QTRY_COMPARE_WITH_TIMEOUT(list->recordCount(), 1, 5000);
        QCOMPARE(list->value(0, list->findField(QStringLiteral("ProductCount"))).toInt(), 8);
    } else {
        QCOMPARE(entry->ProcessCount->text(), QStringLiteral("8"));
        if (outcome == QLatin1String("not landed"))
            QCOMPARE(recordsCounting(8), 0);
    }
}

QTEST_MAIN(TestNetwork)
#include "tst_network.moc"
