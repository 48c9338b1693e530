#include "data/Backup.h"
#include "data/Connection.h"
#include "data/PgConnect.h"
#include "data/PgEngine.h"
#include "data/ServerProbe.h"
#include "data/ServerSetup.h"
#include "data/StatementWait.h"
#include "testsupport/TestProgramDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

// Encrypted connections, on a cluster of the test's own that takes no other: it listens on
// 127.0.0.1 alone, and its certificate, signed by a throwaway CA, names localhost alone. Every way
// the program connects (its connection, the check before a server is stored, the look whether a
// lost server answers again, the backup's and the load's copies, the user's cancel) goes by the
// URI's TLS settings, and each refusal for TLS names its cause.

namespace {

// A socket listening on 127.0.0.1 at a port the system chose; -1 when none could be made.
int listenOnLoopback(quint16* port)
{
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listening < 0 || ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening, 8) != 0 || ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listening >= 0)
            ::close(listening);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return listening;
}

// A server that answers a request for TLS with "no", as one without ssl does, and waits for the
// client to hang up. It serves from a thread of its own: libpq waits for it in this one.
class ServerWithoutTls {
public:
    ServerWithoutTls()
    {
        m_socket = listenOnLoopback(&m_port);
        if (m_socket >= 0)
            m_thread = std::thread([this] { serve(); });
    }
    ~ServerWithoutTls()
    {
        if (m_socket < 0)
            return;
        ::shutdown(m_socket, SHUT_RDWR); // ends the accept() under way
        m_thread.join();
        ::close(m_socket);
    }
    quint16 port() const { return m_port; }

private:
    void serve()
    {
        for (;;) {
            const int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0)
                return;
            char bytes[8]; // the request: its length and the TLS request code
            if (::recv(client, bytes, sizeof bytes, MSG_WAITALL) == ssize_t(sizeof bytes))
                ::send(client, "N", 1, MSG_NOSIGNAL);
            while (::recv(client, bytes, sizeof bytes, 0) > 0) {
            }
            ::close(client);
        }
    }

    int m_socket = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

// The user asks to cancel the statement under way once it has waited this long.
class CancelAfter : public data::StatementWait {
public:
    explicit CancelAfter(int milliseconds) : m_after(milliseconds)
    {
        m_clock.start();
        data::installStatementWait(this);
    }
    ~CancelAfter() override { data::installStatementWait(nullptr); }

    void begin(Source) override {}
    void end() override {}
    Wake wait(int socket, bool forWriting, int milliseconds) override
    {
        const qint64 left = m_after - m_clock.elapsed();
        if (!m_asked && left <= 0) {
            m_asked = true;
            return Wake::Cancel;
        }
        return data::plainWait(socket, forWriting, m_asked ? milliseconds : int(qMin<qint64>(milliseconds, left)));
    }
    bool proceed() override { return true; }
    void rowsDone(qint64) override {}
    bool cancelAsked() const override { return m_asked; }

private:
    int m_after;
    bool m_asked = false;
    QElapsedTimer m_clock;
};

} // namespace

class TestTls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void connecting_data();
    void connecting();
    void backupComesOverTheEncryptedLink();
    void cancelReachesTheServer();

private:
    bool cluster(const QStringList& arguments, int* exitCode = nullptr) const;
    // The program's database on the cluster at host, its server proved by the CA certificate in caFile.
    QString verified(const QString& host, const QString& caFile) const
    {
        return data::requiringVerifiedServer(QStringLiteral("postgresql://dorvik@%1:%2/dorvik").arg(host).arg(m_port),
                                             caFile);
    }
    QString file(const QString& name) const { return m_folder + QLatin1Char('/') + name; }

    QString m_folder;
    quint16 m_port = 0;
    bool m_started = false;
    std::unique_ptr<ServerWithoutTls> m_withoutTls;
};

bool TestTls::cluster(const QStringList& arguments, int* exitCode) const
{
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(QStringLiteral(DORVIK_PG_CLUSTER_SCRIPT), arguments);
    const bool ran = script.waitForFinished(120000) && script.exitStatus() == QProcess::NormalExit;
    if (exitCode)
        *exitCode = ran ? script.exitCode() : -1;
    return ran && script.exitCode() == 0;
}

void TestTls::initTestCase()
{
    m_folder = QStringLiteral("/tmp/dorvik-tls-%1").arg(QCoreApplication::applicationPid());
    const int probe = listenOnLoopback(&m_port); // a free port, let go for the cluster to take
    QVERIFY(probe >= 0);
    ::close(probe);
    int exitCode = 0;
    m_started = cluster({QStringLiteral("start-tls"), m_folder, QString::number(m_port)}, &exitCode);
    if (exitCode == 3)
        QSKIP("no PostgreSQL server programs or no openssl here");
    QVERIFY(m_started);
    m_withoutTls = std::make_unique<ServerWithoutTls>();
    QVERIFY(m_withoutTls->port() != 0);

    // The program's database with one team, loaded over a verified connection.
    testsupport::execSql(QStringLiteral("postgresql://dorvik@localhost:%1/postgres?sslmode=require").arg(m_port),
                         QStringLiteral("CREATE DATABASE dorvik"));
    const QString records = file(QStringLiteral("records.mdb"));
    testsupport::createDatabaseFile(records);
    testsupport::execSql(records, QStringLiteral("INSERT INTO Dept (DeptName) VALUES ('甲组')"));
    const data::CopyOutcome loaded =
        data::migrateToServer(records, verified(QStringLiteral("localhost"), file(QStringLiteral("ca.crt"))));
    QVERIFY2(loaded.ok, qPrintable(loaded.message));
}

void TestTls::cleanupTestCase()
{
    m_withoutTls.reset();
    if (m_started)
        QVERIFY(cluster({QStringLiteral("stop"), m_folder}));
}

void TestTls::connecting_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("cause"); // empty: it connects, encrypted
    const QString ca = file(QStringLiteral("ca.crt"));
    const QString local = QStringLiteral("localhost");
    QTest::newRow("verified, by its name") << verified(local, ca) << QString();
    QTest::newRow("encrypted without a check")
        << QStringLiteral("postgresql://dorvik@127.0.0.1:%1/dorvik?sslmode=require").arg(m_port) << QString();
    QTest::newRow("verified, by its address (not in the certificate)")
        << verified(QStringLiteral("127.0.0.1"), ca)
        << QStringLiteral("数据库服务器的证书与地址 127.0.0.1 不符（可能连到了别的服务器）");
    QTest::newRow("a CA file that did not sign the server's certificate")
        << verified(local, file(QStringLiteral("other.crt"))) << QStringLiteral("数据库服务器的证书不可信");
    QTest::newRow("no CA file there")
        << verified(local, file(QStringLiteral("missing ca.crt")))
        << QStringLiteral("无法读取服务器的CA证书文件 %1").arg(file(QStringLiteral("missing ca.crt")));
    QTest::newRow("not encrypted")
        << QStringLiteral("postgresql://dorvik@localhost:%1/dorvik?sslmode=disable").arg(m_port)
        << QStringLiteral("数据库服务器不接受这台电脑以用户 dorvik 连接数据库 dorvik");
    QTest::newRow("a server that does not encrypt")
        << QStringLiteral("postgresql://dorvik@127.0.0.1:%1/dorvik?sslmode=require").arg(m_withoutTls->port())
        << QStringLiteral("数据库服务器不接受加密连接，而这个连接要求加密");
}

void TestTls::connecting()
{
    QFETCH(QString, uri);
    QFETCH(QString, cause);
    const bool connects = cause.isEmpty();

    data::PgEngine engine(1000);
    data::Error error;
    QCOMPARE(engine.open(uri, &error), connects);
    if (connects) {
        const data::LinkEncryption link = data::linkEncryption(engine.handle());
        QVERIFY(link.encrypted);
        QVERIFY2(link.protocol.startsWith(QLatin1String("TLSv1.")), qPrintable(link.protocol));
        QVERIFY(!link.cipher.isEmpty());
    } else {
        QCOMPARE(error.kind, data::ErrorKind::AccessDenied);
        QVERIFY2(error.text.startsWith(cause), qPrintable(error.text));
    }

    // The check before the server is stored as the data source.
    const data::Error probed = data::probeServer(uri);
    QCOMPARE(probed.failed(), !connects);
    QVERIFY2(probed.text.startsWith(cause), qPrintable(probed.text));

    // The data module's look whether a lost server answers again.
    data::ServerProbe probe;
    QSignalSpy answered(&probe, &data::ServerProbe::answered);
    probe.start(uri, 5000);
    QVERIFY(answered.wait(10000));
    QCOMPARE(answered.first().first().toBool(), connects);
}

// The backup's snapshot reads the server over the verified link into a file.
void TestTls::backupComesOverTheEncryptedLink()
{
    testsupport::TestProgramDir dir;
    QVERIFY(!data::writeDataSource(verified(QStringLiteral("localhost"), file(QStringLiteral("ca.crt")))).failed());
    data::Connection connection;
    QVERIFY(!connection.serverLink()); // not connected yet
    QVERIFY(connection.open());
    QVERIFY(connection.serverLink() && connection.serverLink()->encrypted);
    const QString backup = dir.file(QStringLiteral("backup/DorvikSalary.mdb"));
    const data::CopyOutcome copied = data::backupDatabase(connection, backup);
    QVERIFY2(copied.ok, qPrintable(copied.message));
    QCOMPARE(testsupport::queryRows(backup, QStringLiteral("SELECT DeptName FROM Dept")),
             QList<QVariantList>{{QStringLiteral("甲组")}});
}

// The user's cancel reaches a server that takes only encrypted connections: the statement ends at
// once and the connection goes on.
void TestTls::cancelReachesTheServer()
{
    data::PgEngine engine(1000);
    data::Error error;
    QVERIFY2(engine.open(verified(QStringLiteral("localhost"), file(QStringLiteral("ca.crt"))), &error),
             qPrintable(error.text));
    QElapsedTimer took;
    took.start();
    {
        const CancelAfter cancel(300);
        QVERIFY(!engine.exec("SELECT pg_sleep(30)", &error));
    }
    QCOMPARE(error.kind, data::ErrorKind::Cancelled);
    QVERIFY(engine.isOpen()); // the server answered the cancel; a request it ignored drops the connection
    QVERIFY2(took.elapsed() < 2500, qPrintable(QString::number(took.elapsed())));
    QVERIFY2(engine.exec("SELECT 1", &error), qPrintable(error.text));
}

QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
