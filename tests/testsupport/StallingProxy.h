#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace testsupport {

// A TCP proxy on the loopback address in front of the test cluster's Unix socket, for network
// failures on demand: it can stop forwarding both ways (a link that takes the bytes and loses them,
// which the kernel's probes do not see), from now on or from a client's message on, and it can drop
// a connection as the server's answer to a message arrives, so that the answer never reaches the
// client, or as a client's message arrives, so that the server never hears it. It runs in a thread of its own;
// connections made while it stalls are accepted and hear nothing.
class StallingProxy {
public:
    explicit StallingProxy(const QString& unixSocket);
    ~StallingProxy();
    StallingProxy(const StallingProxy&) = delete;
    StallingProxy& operator=(const StallingProxy&) = delete;

    quint16 port() const;

    // Stops forwarding both ways on every connection.
    void stall();
    // Forwards until a client sends a message holding text; that message and everything after it,
    // both ways, is held as by stall().
    void stallWhenClientSends(const QByteArray& text);
    // Forwards the next client message holding text, then, when the server's answer to it arrives,
    // closes both sides of that connection without passing the answer on.
    void dropAnswerTo(const QByteArray& text);
    // Closes both sides of the connection on which a client's message holding text arrives, without
    // passing that message on: the link breaks before the server hears it.
    void cutWhenClientSends(const QByteArray& text);
    // Forwards what was held and goes on forwarding.
    void resume();
    // Whether a stall is on (set by stall() or reached by stallWhenClientSends()), and how many
    // answers were dropped.
    bool stalled() const;
    int droppedAnswers() const;

private:
    struct Loop;
    std::unique_ptr<Loop> m_loop;
};

} // namespace testsupport
