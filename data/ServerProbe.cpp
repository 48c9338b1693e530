#include "data/ServerProbe.h"

#include "data/ClientName.h"

#include <QSocketNotifier>

#include <libpq-fe.h>

namespace data {

ServerProbe::ServerProbe(QObject* parent) : QObject(parent)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { finish(false); });
}

ServerProbe::~ServerProbe()
{
    dropConnection();
}

void ServerProbe::start(const QString& uri, int timeout)
{
    dropConnection();
    const QByteArray dbname = uri.toUtf8();
    const QByteArray clientName = applicationName();
    const char* keys[] = {"dbname", "application_name", nullptr};
    const char* values[] = {dbname.constData(), clientName.constData(), nullptr};
    m_conn = PQconnectStartParams(keys, values, 1);
    m_running = true;
    m_deadline.start(timeout);
    if (!m_conn || PQstatus(m_conn) == CONNECTION_BAD) {
        // Told from the event loop, as every other answer.
        QMetaObject::invokeMethod(this, [this] { finish(false); }, Qt::QueuedConnection);
        return;
    }
    // A connection just started waits to write, as after PQconnectPoll answered PGRES_POLLING_WRITING.
    m_polled = PGRES_POLLING_WRITING;
    watchSocket();
}

void ServerProbe::watchSocket()
{
    const int socket = PQsocket(m_conn);
    const auto type = m_polled == PGRES_POLLING_READING ? QSocketNotifier::Read : QSocketNotifier::Write;
    if (m_socket && m_socket->socket() == socket && m_socket->type() == type) {
        m_socket->setEnabled(true);
        return;
    }
    // libpq may have closed the socket and opened another (the next address of a host); the old
    // notifier may be the one whose signal is running.
    if (m_socket) {
        m_socket->setEnabled(false);
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    if (socket < 0) {
        finish(false);
        return;
    }
    m_socket = new QSocketNotifier(qintptr(socket), type, this);
    connect(m_socket, &QSocketNotifier::activated, this, &ServerProbe::step);
}

void ServerProbe::step()
{
    if (!m_conn)
        return;
    m_socket->setEnabled(false);
    m_polled = PQconnectPoll(m_conn);
    if (m_polled == PGRES_POLLING_OK)
        finish(true);
    else if (m_polled == PGRES_POLLING_FAILED)
        finish(false);
    else
        watchSocket();
}

void ServerProbe::finish(bool reachable)
{
    if (!m_running)
        return;
    m_running = false;
    dropConnection();
    emit answered(reachable);
}

void ServerProbe::stop()
{
    m_running = false;
    dropConnection();
}

void ServerProbe::dropConnection()
{
    m_deadline.stop();
    if (m_socket) {
        m_socket->setEnabled(false);
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    PQfinish(m_conn);
    m_conn = nullptr;
}

} // namespace data
