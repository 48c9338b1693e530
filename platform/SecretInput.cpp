/*
 * Reads a password of one line either from the terminal, with its echo switched off for the read,
 * or from a descriptor a script hands over. Both paths share readLine, which reads one byte at a
 * time, and both overwrite the raw bytes once they have been turned into text.
 */
#include "platform/SecretInput.h"

#include <QByteArray>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

// One line from the descriptor, byte by byte so that nothing after it is taken from a pipe.
bool readLine(int fd, QByteArray* line)
{
    line->clear();
    char c = 0;
    bool any = false;
    for (;;) {
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0)
            return false;
        // At the end of the input, a last line without a line end still counts; reading nothing at
        // all is a failure.
        if (got == 0)
            return any;
        any = true;
        if (c == '\n')
            break;
        line->append(c);
    }
    if (line->endsWith('\r'))
        line->chop(1);
    return true;
}

} // namespace

bool readSecretFromTerminal(const QString& prompt, QString* secret)
{
    const int fd = STDIN_FILENO;
    if (!::isatty(fd))
        return false;
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0)
        return false;
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // ECHONL keeps the newline echoed, so the user's Enter still moves the cursor on.
    quiet.c_lflag |= ECHONL;
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    if (::tcsetattr(fd, TCSAFLUSH, &quiet) != 0)
        return false;
    QByteArray line;
    const bool read = readLine(fd, &line);
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    if (!read)
        return false;
    *secret = QString::fromLocal8Bit(line);
    line.fill('\0');
    return true;
}

bool readSecretFromDescriptor(int fd, QString* secret)
{
    QByteArray line;
    if (fd < 0 || !readLine(fd, &line))
        return false;
    *secret = QString::fromUtf8(line);
    line.fill('\0');
    return true;
}

} // namespace platform
