#include "data/DataModule.h"

#include "data/Engine.h"

#include <QSocketNotifier>

#include <algorithm>

TDM* DM = nullptr;

TDM::TDM(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("DM"));
    const auto makeSet = [this](const char* name, const QString& sql) {
        auto* set = new data::DataSet(QString::fromLatin1(name), &m_connection, this);
        set->setSql(sql);
        return set;
    };
    DmQuery = makeSet("DmQuery", QStringLiteral("Select * From UserData"));
    WorkerQuery = makeSet("WorkerQuery", QStringLiteral("Select Worker.id,WorkerName,DeptName,MachineId,EnterDate "
                                                        "From Dept,Worker Where Dept.id=Worker.Deptid\n"
                                                        "Order by Worker.id desc"));
    UserQuery = makeSet("UserQuery", QStringLiteral("Select * From UserData"));
    ProduceQuery = makeSet("ProduceQuery", QStringLiteral("Select * From Product Order by Kind Desc"));
    ProcessDataSet = makeSet("ProcessDataSet", QStringLiteral("select * from Process order by id asc"));
    SalaryQuery = makeSet(
        "SalaryQuery",
        QStringLiteral("Select a.id,a.DeptName,a.Machineid,a.WorkerName,a.KindId,a.KindName,a.Process,"
                       "a.ProcessName,a.ProcessSize,a.ProductCount ,a.ProcessPrice ,"
                       "a.productCount*a.ProcessPrice AS Expr1011,c.ProductDate ,a.ProcessDate "
                       "From Salary a,Process b ,Product c\n"
                       "Where a.KindId=b.ProductId And a.Process=b.Process And a.KindId=c.Kind Order by a.id desc"));
    SalaryMonthQuery = makeSet(
        "SalaryMonthQuery",
        QStringLiteral("SELECT a.DeptName, a.Machineid, a.WorkerName, sum(a.productCount*a.ProcessPrice) AS Expr1003 \n"
                       "FROM Salary a, Process  b WHERE a.KindId=b.ProductId And a.Process=b.Process\n"
                       "GROUP BY a.WorkerName, a.DeptName, a.Machineid Order by 1;"));
    DataAddQuery = makeSet("DataAddQuery", QStringLiteral("Select  * From Salary"));

    const auto makeSource = [this](const char* name, data::DataSet* set) {
        return new data::DataSource(QString::fromLatin1(name), set, this);
    };
    DmSource = makeSource("DmSource", DmQuery);
    WorkSource = makeSource("WorkSource", WorkerQuery);
    UserSource = makeSource("UserSource", UserQuery);
    ProduceSource = makeSource("ProduceSource", ProduceQuery);
    ProcessSource = makeSource("ProcessSource", ProcessDataSet);
    SalarySource = makeSource("SalarySource", SalaryQuery);
    SalaryMonth = makeSource("SalaryMonth", SalaryMonthQuery);
    DataAddSource = makeSource("DataAddSource", DataAddQuery);

    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &TDM::tryReconnect);
    connect(&m_probe, &data::ServerProbe::answered, this, [this](bool reachable) {
        if (reachable)
            connectAgain();
        else
            waitLonger();
    });
    m_connection.setActivityListener([this] { connectionActivity(); });

    DM = this;
}

TDM::~TDM()
{
    m_connection.setActivityListener({});
    m_reconnectTimer.stop();
    m_probe.stop();
    delete m_noticeSocket;
    m_noticeSocket = nullptr;
    // Close the datasets first: the connection below must not outlive them.
    for (data::DataSet* set : dataSets())
        set->close();
    m_connection.close();
    if (DM == this)
        DM = nullptr;
}

int TDM::reconnectPause() const
{
    return m_lost ? m_reconnectTimer.interval() : 0;
}

void TDM::connectionActivity()
{
    watchNoticeSocket();
    noticeDroppedConnection();
    // The answer to a statement may have brought notices with it, which the socket no longer shows;
    // the end of a transaction lets the notices that waited through it in. While a statement is
    // under way the lists wait for its end, which comes back here.
    if (!m_connection.busy() && m_connection.isOpen() && (m_lost || m_connection.hearsOthers()))
        followSoon();
}

void TDM::watchNoticeSocket()
{
    const int socket = m_connection.noticeSocket();
    const quint64 generation = socket >= 0 ? m_connection.generation() : 0;
    if (generation != m_socketGeneration) {
        // The old opening's socket is closed already, and its number may be the new one's: the old
        // notifier stops watching at once and goes when control is back in the event loop (it may
        // be the one whose signal is running).
        if (m_noticeSocket) {
            m_noticeSocket->setEnabled(false);
            m_noticeSocket->deleteLater();
            m_noticeSocket = nullptr;
        }
        m_socketGeneration = generation;
        if (socket >= 0) {
            m_noticeSocket = new QSocketNotifier(qintptr(socket), QSocketNotifier::Read, this);
            connect(m_noticeSocket, &QSocketNotifier::activated, this, &TDM::followOthers);
        }
    }
    // Inside a transaction the lists do not move, and the notices wait; the socket is not watched
    // meanwhile, or its unread data would wake the module again and again. The statement that ends
    // the transaction brings the module back here. While a statement is under way its answer comes
    // on the socket, which is the statement's to read.
    if (m_noticeSocket)
        m_noticeSocket->setEnabled(!m_connection.inTransaction() && !m_connection.busy());
}

void TDM::noticeDroppedConnection()
{
    // An opening that is gone while its number stays was closed by the engine, which found it
    // broken; a connection the program closed itself has no number.
    if (m_connection.isOpen() || m_connection.generation() == 0 || m_lost)
        return;
    m_lost = true;
    m_reconnectTimer.start(kFirstReconnectPause);
    emit connectionLost();
}

void TDM::followSoon()
{
    if (m_followQueued)
        return;
    m_followQueued = true;
    QMetaObject::invokeMethod(this, &TDM::followOthers, Qt::QueuedConnection);
}

void TDM::tryReconnect()
{
    if (!m_lost || m_probe.running())
        return;
    // A statement under way (the window serves its events while it waits) is connecting already, or
    // will tell how it went; the attempt comes again later.
    if (m_connection.busy()) {
        m_reconnectTimer.start(m_reconnectTimer.interval());
        return;
    }
    // Connecting waits on the network; a server that does not answer must not hold up the window.
    const QString source = data::Connection::dataSource();
    if (!m_connection.isOpen() && data::namesServer(source))
        m_probe.start(source, kReconnectAnswerWait);
    else
        connectAgain();
}

void TDM::connectAgain()
{
    if (!m_lost)
        return;
    if (m_connection.busy()) {
        waitLonger();
        return;
    }
    // A connection that is open again (a statement connected first) is taken up by followOthers.
    if (m_connection.isOpen() || m_connection.open())
        followSoon();
    else
        waitLonger();
}

void TDM::waitLonger()
{
    if (m_lost)
        m_reconnectTimer.start(std::min(2 * m_reconnectTimer.interval(), kLongestReconnectPause));
}

void TDM::followOthers()
{
    m_followQueued = false;
    // The end of the statement under way brings the module back (connectionActivity).
    if (m_connection.busy())
        return;
    const QList<data::RowNotice> notices = data::catchUpLists(m_connection, dataSets());
    QStringList tables;
    for (const data::RowNotice& notice : notices)
        if (!tables.contains(notice.table))
            tables << notice.table;
    if (m_connection.hearsOthers() && !m_connection.inTransaction() && m_connection.generation() != m_heardGeneration) {
        // A new opening of the connection: what was announced while it was closed never arrived.
        if (m_heardGeneration != 0) {
            tables.clear();
            for (const QString& table : data::Connection::kProgramTables)
                tables << table.toLower();
        }
        m_heardGeneration = m_connection.generation();
    }
    // The notices may have been the news that the connection broke.
    watchNoticeSocket();
    noticeDroppedConnection();
    if (!tables.isEmpty())
        emit othersChanged(tables);
    if (m_lost && m_connection.isOpen() && !m_connection.inTransaction()) {
        m_lost = false;
        m_reconnectTimer.stop();
        m_probe.stop();
        emit connectionRestored();
    }
}

QList<data::DataSet*> TDM::dataSets() const
{
    return {DmQuery, WorkerQuery, UserQuery, ProduceQuery, ProcessDataSet, SalaryQuery, SalaryMonthQuery, DataAddQuery};
}
