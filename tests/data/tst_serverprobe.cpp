#include "data/ServerProbe.h"
#include "testsupport/TestProgramDir.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

// The data module asks a probe whether a lost server answers before it connects again. The probe
// must never hold up the event loop: the window keeps repainting and its clock keeps running while
// a server that takes the connection and never answers is asked.

namespace {

constexpr int kWait = 800; // how long the probe waits for an answer

} // namespace

class TestServerProbe : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
};

void TestServerProbe::answers_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("soonest"); // milliseconds before the answer may come

    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    QTest::newRow("nothing listens") << QStringLiteral("postgresql://127.0.0.1:%1/db").arg(closedPort) << false << 0;
    QTest::newRow("a server that never answers") << QStringLiteral("silent") << false << kWait;
    if (testsupport::onServer())
        QTest::newRow("the test server") << testsupport::serverAdminUri() << true << 0;
}

void TestServerProbe::answers()
{
    QFETCH(QString, server);
    QFETCH(bool, reachable);
    QFETCH(int, soonest);
    QTcpServer silent; // takes connections and never answers
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    if (server == QLatin1String("silent"))
        server = QStringLiteral("postgresql://127.0.0.1:%1/db").arg(silent.serverPort());

    int ticks = 0;
    QTimer clock;
    connect(&clock, &QTimer::timeout, this, [&ticks] { ++ticks; });
    clock.start(50);
    data::ServerProbe probe;
    QSignalSpy answered(&probe, &data::ServerProbe::answered);
    QElapsedTimer took;
    took.start();
    probe.start(server, kWait);
    QVERIFY(probe.running());
    QVERIFY(answered.isEmpty()); // the answer comes from the event loop, never from start()
    QVERIFY(answered.wait(5 * kWait));
    QCOMPARE(answered.count(), 1);
    QCOMPARE(answered.first().first().toBool(), reachable);
    QVERIFY(!probe.running());
    QVERIFY(took.elapsed() >= soonest * 9 / 10); // a coarse timer may end the wait 5% early
    if (soonest > 0)
        QVERIFY2(ticks >= soonest / 50 / 2, qPrintable(QString::number(ticks))); // the loop ran while it waited
}

QTEST_MAIN(TestServerProbe)
#include "tst_serverprobe.moc"
