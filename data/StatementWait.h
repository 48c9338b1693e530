#pragma once

#include <QtGlobal>

namespace data {

// What the process does while one of its statements is under way: the engines hand every wait on
// the network and, every so often, the file engine's work to the handler installed here, so that a
// program with windows can keep them responsive, show that it waits and let the user cancel. Without
// a handler (the tools without windows) a wait blocks the thread as a plain poll() does and nothing
// is ever cancelled.
class StatementWait {
public:
    enum class Wake {
        Ready,    // the socket is ready
        TimedOut, // the time given passed first
        Cancel,   // the user asked to cancel the statement: told by the first wait after the request
        Failed,   // the socket cannot be waited on
    };
    // What a statement waits for, for the words the user is shown.
    enum class Source { Server, File };

    virtual ~StatementWait() = default;

    // A statement, or a longer piece of work, begins and ends. They nest when the handler lets other
    // work run meanwhile and that work uses another connection.
    virtual void begin(Source source) = 0;
    virtual void end() = 0;
    // Waits up to milliseconds for the socket to be ready for reading (or for writing); a socket of
    // -1 waits for the time alone.
    virtual Wake wait(int socket, bool forWriting, int milliseconds) = 0;
    // Told every so often while the file engine works; false asks it to stop the statement.
    virtual bool proceed() = 0;
    // Rows done so far by a long piece of work (a list read, a backup), for the user to see.
    virtual void rowsDone(qint64 rows) = 0;
    // True once the user has asked to cancel the statement under way.
    virtual bool cancelAsked() const = 0;
};

// The process-wide handler; nullptr removes it. The handler is not owned.
void installStatementWait(StatementWait* handler);
StatementWait* statementWait();

// The wait without a handler: poll() on the socket, or a sleep without one; never cancelled.
StatementWait::Wake plainWait(int socket, bool forWriting, int milliseconds);

// The engines' calls: through the handler when one is installed, otherwise poll() and the plain
// answers (never cancelled).
StatementWait::Wake waitForSocket(int socket, bool forWriting, int milliseconds);
bool proceedWithStatement();
bool statementCancelAsked();
void tellRowsDone(qint64 rows);
// How many rows a long piece of work does between two reports of its count.
constexpr int kRowsBetweenReports = 10000;

// Marks the statements run while it lives for the installed handler (begin/end).
class StatementUnderWay {
public:
    explicit StatementUnderWay(StatementWait::Source source);
    ~StatementUnderWay();
    StatementUnderWay(const StatementUnderWay&) = delete;
    StatementUnderWay& operator=(const StatementUnderWay&) = delete;

private:
    StatementWait* m_handler;
};

} // namespace data
