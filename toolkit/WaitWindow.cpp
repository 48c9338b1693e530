/*
 * WindowStatementWait is the data layer's statement-wait handler. begin and end bracket a
 * statement, with nested ones counted by depth. wait polls the socket briefly, then runs its own
 * event loop until the socket is ready, the deadline passes, the window is due or the clerk
 * cancels. proceed and rowsDone serve events at most once per kServeInterval. The WaitWindow is
 * created on first need and shown after kShowAfter milliseconds; the outermost end hides it
 * without destroying it.
 */
#include "toolkit/WaitWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSocketNotifier>
#include <QThread>
#include <QVBoxLayout>

namespace toolkit {

namespace {

// How often the event loop is served while the file engine works or an answer streams in.
constexpr int kServeInterval = 30;
// A wait first polls this long without the event loop: most waits end sooner (the rest of an answer
// on its way), and a million-row list must not pay for an event loop per packet.
constexpr int kQuickWait = 20;

// How a wait's own event loop ended.
enum LoopEnd { kReady = 1, kTimedOut, kShowWindow, kCancelled };

} // namespace

WaitWindow::WaitWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WaitWindow"));
    setWindowTitle(QStringLiteral("请稍候"));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    WaitText = new QLabel(this);
    WaitText->setObjectName(QStringLiteral("WaitText"));
    WaitTime = new QLabel(this);
    WaitTime->setObjectName(QStringLiteral("WaitTime"));
    CancelButton = new QPushButton(QStringLiteral("取消"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    // Not auto-default, so Enter in the window does not press Cancel.
    CancelButton->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CancelButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(WaitText);
    layout->addWidget(WaitTime);
    layout->addLayout(buttons);
    setMinimumWidth(260);
    connect(CancelButton, &QPushButton::clicked, this, &WaitWindow::cancelRequested);
    // The seconds label is refreshed every 200 ms while the window is shown.
    m_clock.setInterval(200);
    connect(&m_clock, &QTimer::timeout, this, &WaitWindow::showTime);
}

void WaitWindow::present(data::StatementWait::Source source, const QElapsedTimer& since, qint64 rows)
{
    m_since = since;
    m_rows = rows;
    WaitText->setText(source == data::StatementWait::Source::Server ? QStringLiteral("正在等待数据库服务器的回答……")
                                                                    : QStringLiteral("正在处理数据……"));
    CancelButton->setEnabled(true);
    showTime();
    adjustSize();
    if (const QWidget* over = QApplication::activeWindow(); over && over != this)
        move(over->geometry().center() - rect().center());
    show();
    activateWindow();
    m_clock.start();
}

void WaitWindow::setRows(qint64 rows)
{
    m_rows = rows;
}

void WaitWindow::showCancelling()
{
    WaitText->setText(QStringLiteral("正在取消操作……"));
    CancelButton->setEnabled(false);
}

void WaitWindow::showTime()
{
    // Whole seconds come from integer division: 2700 ms shows 2.
    QString text = QStringLiteral("已等待 %1 秒").arg(m_since.isValid() ? m_since.elapsed() / 1000 : 0);
    if (m_rows >= 0)
        text += QStringLiteral("，已处理 %1 行").arg(m_rows);
    WaitTime->setText(text);
}

void WaitWindow::reject()
{
    // The button is off after the first cancel, so Escape then does nothing.
    if (CancelButton->isEnabled())
        emit cancelRequested();
}

void WaitWindow::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open; the close becomes a cancel request.
    event->ignore();
    reject();
}

// The handler installed before this one is restored by the destructor, so nested handlers unwind
// in reverse order.
WindowStatementWait::WindowStatementWait() : m_previous(data::statementWait())
{
    data::installStatementWait(this);
}

WindowStatementWait::~WindowStatementWait()
{
    data::installStatementWait(m_previous);
}

WaitWindow* WindowStatementWait::window() const
{
    // A hidden window counts as none, so after end the next statement again waits kShowAfter
    // before the window returns.
    return m_window && m_window->isVisible() ? m_window.get() : nullptr;
}

bool WindowStatementWait::serving() const
{
    return m_depth > 0 && QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

void WindowStatementWait::begin(Source source)
{
    // Only the outermost begin resets the state: depth 0 becomes 1 and resets, while depth 1
    // becomes 2 and returns.
    if (m_depth++ > 0)
        return;
    m_source = source;
    m_cancelAsked = false;
    m_cancelTold = false;
    m_rows = -1;
    m_since.start();
    m_lastServed.start();
}

void WindowStatementWait::end()
{
    if (--m_depth > 0)
        return;
    // Clamps the depth at zero when end is called more often than begin.
    m_depth = 0;
    if (m_window) {
        m_window->m_clock.stop();
        m_window->hide();
    }
}

void WindowStatementWait::showWindow()
{
    if (!m_window) {
        m_window = std::make_unique<WaitWindow>();
        // The window is the connection's context, so the lambda goes with the window; it ends only
        // the innermost wait's loop.
        QObject::connect(m_window.get(), &WaitWindow::cancelRequested, m_window.get(), [this] {
            m_cancelAsked = true;
            m_window->showCancelling();
            if (m_loop)
                m_loop->exit(kCancelled);
        });
    }
    m_window->present(m_source, m_since, m_rows);
}

void WindowStatementWait::serveEvents()
{
    if (m_lastServed.elapsed() < kServeInterval)
        return;
    // Example: 520 ms into a statement with no window shown, the window appears before events are
    // served.
    if (!window() && m_since.elapsed() >= kShowAfter)
        showWindow();
    // Until the window is there, input waits for the statement's end as it would in a program that
    // blocks; once it is, the modal window takes it alone.
    QCoreApplication::processEvents(window() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    m_lastServed.restart();
}

bool WindowStatementWait::takeCancel()
{
    // Returns true once per statement, because begin clears both flags.
    if (!m_cancelAsked || m_cancelTold)
        return false;
    m_cancelTold = true;
    return true;
}

data::StatementWait::Wake WindowStatementWait::wait(int socket, bool forWriting, int milliseconds)
{
    if (!serving())
        return data::plainWait(socket, forWriting, milliseconds);
    serveEvents();
    if (takeCancel())
        return Wake::Cancel;
    // For 1000 ms, quick is 20, and if that poll times out the event loop waits the other 980. For
    // 10 ms, quick is 10 and the timeout is returned at once.
    const int quick = qBound(0, milliseconds, kQuickWait);
    const Wake first = data::plainWait(socket, forWriting, quick);
    if (first != Wake::TimedOut || milliseconds <= quick)
        return first;

    QEventLoop loop;
    // Nested waits stack their loops: the cancel button exits the innermost, and the outer pointer
    // is restored after it.
    QEventLoop* const outer = std::exchange(m_loop, &loop);
    std::unique_ptr<QSocketNotifier> notifier;
    // Without a socket, the loop ends only by its deadline, the window's timer or a cancel.
    if (socket >= 0) {
        notifier = std::make_unique<QSocketNotifier>(qintptr(socket),
                                                     forWriting ? QSocketNotifier::Write : QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &loop, [&loop] { loop.exit(kReady); });
    }
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&loop] { loop.exit(kTimedOut); });
    deadline.start(milliseconds - quick);
    QTimer showTime;
    showTime.setSingleShot(true);
    QObject::connect(&showTime, &QTimer::timeout, &loop, [&loop] { loop.exit(kShowWindow); });
    Wake wake = Wake::TimedOut;
    for (;;) {
        if (!window())
            showTime.start(int(qMax<qint64>(0, kShowAfter - m_since.elapsed())));
        const int ended = loop.exec(window() ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        if (ended == kShowWindow) {
            showWindow();
            continue;
        }
        // A cancel already reported for this statement does not end the wait again.
        if (ended == kCancelled && !takeCancel())
            continue;
        wake = ended == kReady ? Wake::Ready : ended == kCancelled ? Wake::Cancel : Wake::TimedOut;
        break;
    }
    m_loop = outer;
    m_lastServed.restart();
    return wake;
}

bool WindowStatementWait::proceed()
{
    if (!serving())
        return true;
    serveEvents();
    // Unlike wait, this keeps returning false on every call after a cancel.
    return !m_cancelAsked;
}

void WindowStatementWait::rowsDone(qint64 rows)
{
    m_rows = rows;
    if (m_window)
        m_window->setRows(rows);
    if (serving())
        serveEvents();
}

} // namespace toolkit
