/*
 * A single poll-loop thread forwards bytes between each accepted loopback TCP client and its own
 * connection to the cluster's Unix socket, with one buffer for each direction. The public methods
 * only set flags and trigger texts under the Loop's mutex and write a byte to a self-pipe, so a
 * poll that waits forever wakes up and rebuilds its set from the new state. While a stall holds,
 * the loop asks for no events on the connections, and their bytes wait in the kernel. Each trigger
 * text is cleared on its first match.
 */
#include "testsupport/StallingProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace testsupport {

namespace {

// Client and server sockets are non-blocking so take and flush stop at EAGAIN instead of hanging
// the loop thread.
void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// One client's connection and the proxy's own to the server.
struct Pair {
    int client = -1;
    int server = -1;
    QByteArray toServer;
    QByteArray toClient;
    bool dropOnAnswer = false; // the server's next bytes end the connection unseen
    bool closing = false;      // one side ended: the other gets what is left, then both close
};

} // namespace

struct StallingProxy::Loop {
    std::string socketPath;
    int listener = -1;
    // Self-pipe: the loop polls the non-blocking read end [0], and poke writes to [1].
    int wake[2] = {-1, -1};
    quint16 port = 0;
    std::thread thread;

    // Guards stalled, stallOn, dropOn, cutOn and quit; pairs and the descriptors are touched only
    // by the loop thread.
    mutable std::mutex mutex;
    bool stalled = false;
    QByteArray stallOn;
    QByteArray dropOn;
    QByteArray cutOn;
    bool quit = false;
    // Atomic so droppedAnswers can read it without the mutex.
    std::atomic<int> dropped{0};

    std::list<Pair> pairs;

    // One byte makes the waiting poll return; the write's result is ignored because a full pipe
    // already holds a pending wakeup.
    void poke() { [[maybe_unused]] const auto written = ::write(wake[1], "x", 1); }

    int connectServer() const
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed and at most size-1 bytes are copied, so the last byte stays the
        // terminator; a longer path is cut short.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        // The connect above is blocking, so every pair starts with a fully connected server side.
        setNonBlocking(fd);
        return fd;
    }

    static void closePair(Pair& pair)
    {
        ::close(pair.client);
        ::close(pair.server);
        // A client of -1 is what makes run erase the pair.
        pair.client = pair.server = -1;
    }

    // Writes what the buffer holds as far as the socket takes it; false when the socket is gone.
    static bool flush(int fd, QByteArray* buffer)
    {
        while (!buffer->isEmpty()) {
            const ssize_t n = ::send(fd, buffer->constData(), size_t(buffer->size()), MSG_NOSIGNAL);
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK;
            // A partial send removes only the bytes that went out.
            buffer->remove(0, n);
        }
        return true;
    }

    // Reads what a socket has; false at its end or on an error.
    static bool take(int fd, QByteArray* into)
    {
        char chunk[16384];
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                into->append(chunk, n);
                continue;
            }
            // n == 0 is the peer's end and returns false; EAGAIN means drained for now and still
            // open. Bytes read before either stay appended.
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }

    void run()
    {
        for (;;) {
            bool holding;
            {
                std::lock_guard lock(mutex);
                if (quit)
                    break;
                holding = stalled;
            }
            // Entries 0 and 1 are the listener and the wake pipe; each pair then adds two entries,
            // client then server, in list order, and the serving loop below walks them by the same
            // index.
            std::vector<pollfd> fds{{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
            for (const Pair& pair : pairs) {
                // No reading while holding or closing; POLLOUT only when a buffer has bytes, since
                // asking it of an idle socket would make poll return at once every round.
                const short clientEvents = short((holding || pair.closing ? 0 : POLLIN) |
                                                 (!holding && !pair.toClient.isEmpty() ? POLLOUT : 0));
                const short serverEvents = short((holding || pair.closing ? 0 : POLLIN) |
                                                 (!holding && !pair.toServer.isEmpty() ? POLLOUT : 0));
                fds.push_back({pair.client, clientEvents, 0});
                fds.push_back({pair.server, serverEvents, 0});
            }
            // No timeout, so only socket activity or a poke wakes the loop; after EINTR every
            // revents stays 0 and the loop goes round again.
            if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0 && errno != EINTR)
                break;
            {
                // A stall asked for while the loop waited holds from now on.
                std::lock_guard lock(mutex);
                holding = stalled;
            }
            if (fds[1].revents) {
                char drain[64];
                // Every pending poke is drained so the pipe does not stay readable next round.
                while (::read(wake[0], drain, sizeof drain) > 0) {
                }
            }
            size_t at = 2;
            for (auto it = pairs.begin(); it != pairs.end(); at += 2) {
                // While holding, serve is skipped entirely, so even hang-ups and errors wait until
                // resume.
                if (!holding && !serve(*it, fds[at].revents, fds[at + 1].revents))
                    closePair(*it);
                // Pairs closed now or earlier are erased; erase returns the next iterator.
                it = it->client < 0 ? pairs.erase(it) : std::next(it);
            }
            // Added after the connections polled, which the lines of fds follow one by one.
            if (fds[0].revents & POLLIN)
                acceptClient();
        }
        // On quit, the pairs left have both their sockets closed.
        for (Pair& pair : pairs)
            closePair(pair);
    }

    void acceptClient()
    {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            return;
        const int server = connectServer();
        if (server < 0) {
            ::close(client);
            return;
        }
        setNonBlocking(client);
        // Each client gets a server connection of its own; when the server cannot be reached, the
        // client is closed at once.
        pairs.push_back(Pair{client, server, {}, {}, false, false});
    }

    // Moves the bytes of one connection; false when it is over.
    bool serve(Pair& pair, short clientEvents, short serverEvents)
    {
        // POLLHUP and POLLERR also lead to take, whose recv then reports the end or the error.
        if (clientEvents & (POLLIN | POLLHUP | POLLERR)) {
            const qsizetype before = pair.toServer.size();
            const bool open = take(pair.client, &pair.toServer);
            // Matching looks only at the bytes of this read.
            const QByteArray fresh = pair.toServer.mid(before);
            std::lock_guard lock(mutex);
            // The checks run in the order stall, cut, drop; a read that matches stall returns
            // before the others are checked, and they stay armed. Returning true keeps the pair
            // with its bytes in toServer. Other pairs in this round are still served, and the
            // stall holds from the next round on.
            if (!stallOn.isEmpty() && fresh.contains(stallOn)) {
                stallOn.clear();
                stalled = true;
                return true; // held, unsent, until resume()
            }
            if (!cutOn.isEmpty() && fresh.contains(cutOn)) {
                cutOn.clear();
                // False makes run close both sockets with toServer unsent.
                return false; // closed with the message unsent
            }
            if (!dropOn.isEmpty() && fresh.contains(dropOn)) {
                dropOn.clear();
                // The message itself still goes out through the flush below.
                pair.dropOnAnswer = true;
            }
            pair.closing = pair.closing || !open;
        }
        if (serverEvents & (POLLIN | POLLHUP | POLLERR)) {
            QByteArray answer;
            const bool open = take(pair.server, &answer);
            // Any bytes from the server on that pair count as the answer; the pair closes without
            // forwarding them.
            if (pair.dropOnAnswer && !answer.isEmpty()) {
                ++dropped;
                return false;
            }
            pair.toClient += answer;
            pair.closing = pair.closing || !open;
        }
        // Both buffers are flushed on every call, even without POLLOUT, so freshly read bytes go
        // out at once.
        if (!flush(pair.server, &pair.toServer) || !flush(pair.client, &pair.toClient))
            return false;
        // A pair ends once one side has ended and both buffers are empty.
        return !(pair.closing && pair.toServer.isEmpty() && pair.toClient.isEmpty());
    }
};

StallingProxy::StallingProxy(const QString& unixSocket) : m_loop(std::make_unique<Loop>())
{
    m_loop->socketPath = unixSocket.toStdString();
    m_loop->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Any failed step throws before the thread starts.
    if (m_loop->listener < 0 || ::bind(m_loop->listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_loop->listener, 16) != 0 ||
        ::getsockname(m_loop->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe(m_loop->wake) != 0)
        throw std::runtime_error("the proxy cannot listen on the loopback address");
    m_loop->port = ntohs(address.sin_port);
    // The pipe's read end is non-blocking so draining it stops when it is empty.
    setNonBlocking(m_loop->wake[0]);
    // The thread holds the raw Loop pointer; the destructor joins it before m_loop is freed.
    m_loop->thread = std::thread([loop = m_loop.get()] { loop->run(); });
}

StallingProxy::~StallingProxy()
{
    {
        std::lock_guard lock(m_loop->mutex);
        // quit is set under the lock before the poke, so the loop sees it at the top of its next
        // round.
        m_loop->quit = true;
    }
    m_loop->poke();
    // The listener and pipe close only after the join, so the loop thread never polls a closed
    // descriptor.
    m_loop->thread.join();
    ::close(m_loop->listener);
    ::close(m_loop->wake[0]);
    ::close(m_loop->wake[1]);
}

quint16 StallingProxy::port() const
{
    return m_loop->port;
}

void StallingProxy::stall()
{
    {
        std::lock_guard lock(m_loop->mutex);
        m_loop->stalled = true;
    }
    m_loop->poke();
}

void StallingProxy::stallWhenClientSends(const QByteArray& text)
{
    std::lock_guard lock(m_loop->mutex);
    // A new text replaces one not yet matched; an empty text disarms it, since serve checks
    // isEmpty first.
    m_loop->stallOn = text;
}

void StallingProxy::dropAnswerTo(const QByteArray& text)
{
    std::lock_guard lock(m_loop->mutex);
    m_loop->dropOn = text;
}

void StallingProxy::cutWhenClientSends(const QByteArray& text)
{
    std::lock_guard lock(m_loop->mutex);
    m_loop->cutOn = text;
}

void StallingProxy::resume()
{
    {
        std::lock_guard lock(m_loop->mutex);
        m_loop->stalled = false;
        // Resuming also disarms a stallWhenClientSends text that has not yet matched.
        m_loop->stallOn.clear();
    }
    m_loop->poke();
}

bool StallingProxy::stalled() const
{
    std::lock_guard lock(m_loop->mutex);
    return m_loop->stalled;
}

int StallingProxy::droppedAnswers() const
{
    return m_loop->dropped;
}

} // namespace testsupport
