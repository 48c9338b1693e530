#pragma once

#include "data/Connection.h"
#include "data/DataSet.h"
#include "data/DataSource.h"
#include "data/ServerProbe.h"

#include <QObject>
#include <QTimer>

class QSocketNotifier;

// The data module: the shared datasets every window works through, each with the data source that
// grids and reports bind to. Its connection opens on the first statement. On a server that
// announces changes, the lists among its datasets that follow (DataSet::follow) take other clerks'
// changes as soon as the announcement reaches the connection's socket; nothing polls while the
// program is idle. A server connection that breaks is noticed by the same socket while idle, or by
// the statement that finds it broken: the module says so, connects again by itself after a growing
// pause (asking first, without waiting, whether the server answers), and the lists are read again. Creating a module
// makes it the current one (DM); releasing the current one clears DM.
class TDM : public QObject {
    Q_OBJECT
public:
    explicit TDM(QObject* owner = nullptr);
    ~TDM() override;

    data::Connection* connection() { return &m_connection; }
    QList<data::DataSet*> dataSets() const;

    data::DataSet* DmQuery;
    data::DataSet* WorkerQuery;
    data::DataSet* UserQuery;
    data::DataSet* ProduceQuery;
    data::DataSet* ProcessDataSet;
    data::DataSet* SalaryQuery;
    data::DataSet* SalaryMonthQuery;
    data::DataSet* DataAddQuery;

    data::DataSource* DmSource;
    data::DataSource* WorkSource;
    data::DataSource* UserSource;
    data::DataSource* ProduceSource;
    data::DataSource* ProcessSource;
    data::DataSource* SalarySource;
    data::DataSource* SalaryMonth;
    data::DataSource* DataAddSource;

    // True from connectionLost until connectionRestored.
    bool reconnecting() const { return m_lost; }
    // The pause before the next attempt to connect again, in milliseconds; 0 while not reconnecting.
    int reconnectPause() const;
    // The pause before the first attempt, doubled after each failed one up to the longest.
    static constexpr int kFirstReconnectPause = 1000;
    static constexpr int kLongestReconnectPause = 30000;
    // How long an attempt waits for the server to answer before it counts as failed.
    static constexpr int kReconnectAnswerWait = 10000;

signals:
    // Other clerks changed rows of these tables (names in small letters), as the server announced
    // it; after a reconnect, when announcements may have been missed, every table of the program is
    // named. The windows' pick lists (teams, styles, workers) read themselves again on it.
    void othersChanged(const QStringList& tables);
    // The server connection broke (the server went away or the link did); the module tries again
    // by itself until it is back.
    void connectionLost();
    // The connection is back after connectionLost, by the module's attempt or by a statement; the
    // lists that follow are read again and othersChanged names every table.
    void connectionRestored();

private:
    // After every statement, opening and closing of the connection: watches the socket of the
    // opening that is there, notices a connection that broke, and lets the lists catch up.
    void connectionActivity();
    void watchNoticeSocket();
    void noticeDroppedConnection();
    void followSoon();
    // Takes the server's announcements: the following lists catch up, then othersChanged.
    void followOthers();
    // Asks the server, without waiting for it, whether it answers; connects when it does.
    void tryReconnect();
    void connectAgain();
    void waitLonger();

    data::Connection m_connection;
    QSocketNotifier* m_noticeSocket = nullptr;
    quint64 m_socketGeneration = 0; // the opening whose socket m_noticeSocket watches
    quint64 m_heardGeneration = 0;  // the connection's opening whose announcements were last taken
    bool m_followQueued = false;
    bool m_lost = false;
    QTimer m_reconnectTimer;
    data::ServerProbe m_probe;
};

// The current data module; nullptr while none exists.
extern TDM* DM;
