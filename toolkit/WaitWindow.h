#pragma once

#include "data/StatementWait.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>

class QEventLoop;
class QLabel;
class QPushButton;

namespace toolkit {

// The small window shown while a statement has been under way for about half a second: what it
// waits for, the seconds gone by (and the rows done, where they are counted) and a button that
// cancels the statement. It is application-modal, so that nothing else can be clicked meanwhile,
// and goes as soon as the statement ends.
class WaitWindow : public QDialog {
    Q_OBJECT
public:
    explicit WaitWindow(QWidget* parent = nullptr);

    // Shows the window for a statement under way since the time given, with its rows done so far
    // (-1: not counted).
    void present(data::StatementWait::Source source, const QElapsedTimer& since, qint64 rows);
    void setRows(qint64 rows);
    // After the cancel button: the window says that it cancels, and the button is off.
    void showCancelling();

    QLabel* WaitText;
    QLabel* WaitTime;
    QPushButton* CancelButton;

signals:
    void cancelRequested();

protected:
    // Escape and the window's close button cancel the statement; the window stays until it ends.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class WindowStatementWait;
    void showTime();

    QElapsedTimer m_since;
    qint64 m_rows = -1;
    QTimer m_clock;
};

// The program's wait handler: while a statement waits for the server or the file engine works, the
// event loop keeps running (repaints, timers, the other clerks' notices), user input waits until the
// statement ends, and after about half a second the waiting window appears and input goes to it
// alone. Its cancel button cancels the statement. Work that the event loop runs meanwhile must not
// use the busy connection (data::Connection refuses it). Installed while it lives.
class WindowStatementWait : public data::StatementWait {
public:
    WindowStatementWait();
    ~WindowStatementWait() override;
    WindowStatementWait(const WindowStatementWait&) = delete;
    WindowStatementWait& operator=(const WindowStatementWait&) = delete;

    // How long a statement runs before the waiting window appears, in milliseconds.
    static constexpr int kShowAfter = 500;

    void begin(Source source) override;
    void end() override;
    Wake wait(int socket, bool forWriting, int milliseconds) override;
    bool proceed() override;
    void rowsDone(qint64 rows) override;
    bool cancelAsked() const override { return m_depth > 0 && m_cancelAsked; }

    // The waiting window, while it is shown; nullptr otherwise.
    WaitWindow* window() const;

private:
    // True when the caller runs where windows can be served (the program's main thread, inside a
    // statement this handler was told of).
    bool serving() const;
    // Runs the event loop's pending work when it has not run for a few hundredths of a second,
    // showing the window once the statement has been under way long enough.
    void serveEvents();
    void showWindow();
    // The user's cancel, told once.
    bool takeCancel();

    int m_depth = 0;
    Source m_source = Source::File;
    QElapsedTimer m_since;
    QElapsedTimer m_lastServed;
    bool m_cancelAsked = false;
    bool m_cancelTold = false;
    qint64 m_rows = -1;
    std::unique_ptr<WaitWindow> m_window;
    QEventLoop* m_loop = nullptr; // the innermost wait's event loop, which the cancel button ends
    data::StatementWait* m_previous = nullptr;
};

} // namespace toolkit
