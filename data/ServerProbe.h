#pragma once

#include <QObject>
#include <QTimer>

class QSocketNotifier;
typedef struct pg_conn PGconn;

namespace data {

// Finds out whether the server a data source names answers, without holding up the event loop of
// the thread that asks: a connection is started, driven step by step as its socket gets ready,
// and closed again. The data module asks before it connects again after losing the server, so
// that a server that does not answer keeps no window waiting.
class ServerProbe : public QObject {
    Q_OBJECT
public:
    explicit ServerProbe(QObject* parent = nullptr);
    ~ServerProbe() override;

    // Starts a probe of the server a postgresql:// URI names, given up after timeout milliseconds;
    // answered() follows once, from the event loop. A probe under way is dropped first.
    void start(const QString& uri, int timeout);
    bool running() const { return m_running; }
    // Drops a probe under way without an answer.
    void stop();

signals:
    // True when a connection to the server was made (and closed again).
    void answered(bool reachable);

private:
    void watchSocket();
    void step();
    void finish(bool reachable);
    void dropConnection();

    PGconn* m_conn = nullptr;
    bool m_running = false;
    int m_polled = 0; // what the connection waits for, as PQconnectPoll said
    QSocketNotifier* m_socket = nullptr;
    QTimer m_deadline;
};

} // namespace data
