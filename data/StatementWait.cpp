/*
 * Routes the engines' waits, progress checks and row counts to one process-wide handler kept in
 * g_handler, with poll() or a sleep standing in when none is installed. StatementUnderWay keeps
 * the handler it met at construction, so its end() reaches the same handler as its begin() even if
 * another is installed meanwhile.
 */
#include "data/StatementWait.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

namespace data {

namespace {

StatementWait* g_handler = nullptr;

} // namespace

void installStatementWait(StatementWait* handler)
{
    g_handler = handler;
}

StatementWait* statementWait()
{
    return g_handler;
}

StatementWait::Wake waitForSocket(int socket, bool forWriting, int milliseconds)
{
    return g_handler ? g_handler->wait(socket, forWriting, milliseconds) : plainWait(socket, forWriting, milliseconds);
}

StatementWait::Wake plainWait(int socket, bool forWriting, int milliseconds)
{
    if (socket < 0) {
        // A negative time counts as zero; 2500 ms, for example, splits into 2 s and 500000000 ns.
        const timespec pause{qMax(milliseconds, 0) / 1000, long(qMax(milliseconds, 0) % 1000) * 1000000L};
        nanosleep(&pause, nullptr);
        return StatementWait::Wake::TimedOut;
    }
    pollfd wait{socket, short(forWriting ? POLLOUT : POLLIN), 0};
    const int ready = ::poll(&wait, 1, milliseconds);
    if (ready > 0)
        return StatementWait::Wake::Ready;
    if (ready < 0 && errno != EINTR)
        return StatementWait::Wake::Failed;
    // An interrupted poll counts as a timeout, so the caller waits again rather than failing.
    return StatementWait::Wake::TimedOut;
}

bool proceedWithStatement()
{
    return !g_handler || g_handler->proceed();
}

bool statementCancelAsked()
{
    return g_handler && g_handler->cancelAsked();
}

void tellRowsDone(qint64 rows)
{
    if (g_handler)
        g_handler->rowsDone(rows);
}

StatementUnderWay::StatementUnderWay(StatementWait::Source source) : m_handler(g_handler)
{
    if (m_handler)
        m_handler->begin(source);
}

StatementUnderWay::~StatementUnderWay()
{
    if (m_handler)
        m_handler->end();
}

} // namespace data
