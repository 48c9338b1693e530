/*
 * Stands in for the toolkit's message boxes while an answerer lives, routing every box request to
 * answer(). Tests queue expectations with expect() or queueAnswer(), and answer() consumes one per
 * box, in order. Ok-only boxes and boxes answered through queueAnswer() are recorded until take()
 * collects them. The destructor fails the test over any recorded box or expectation left over.
 */
#include "testsupport/BoxAnswerer.h"

#include "data/Connection.h"
#include "data/DataModule.h"

#include <QTest>

#include <cstdio>
#include <cstdlib>

namespace testsupport {

namespace {

QString describe(const toolkit::MessageRequest& request)
{
    return QStringLiteral("\"%1\" (caption \"%2\")").arg(request.text, request.caption);
}

QString describe(const QList<toolkit::MessageRequest>& boxes)
{
    QStringList texts;
    for (const auto& box : boxes)
        texts << describe(box);
    return texts.join(QStringLiteral(", "));
}

} // namespace

BoxAnswerer::BoxAnswerer()
{
    // The hook captures this, so the destructor must clear it before the object goes away.
    toolkit::setMessageAnswerer([this](const toolkit::MessageRequest& request) { return answer(request); });
}

BoxAnswerer::~BoxAnswerer()
{
    toolkit::setMessageAnswerer({});
    // A test that already failed would only gain follow-on complaints from the leftover checks.
    if (QTest::currentTestFailed())
        return;
    if (!m_boxes.isEmpty())
        fail(QStringLiteral("message boxes the test never checked: ") + describe(m_boxes));
    if (!m_expected.isEmpty()) {
        QStringList missing;
        for (const Expectation& e : m_expected)
            missing << e.description;
        fail(QStringLiteral("expected message boxes that never appeared: ") + missing.join(QStringLiteral(", ")));
    }
}

void BoxAnswerer::expect(const QString& text, QMessageBox::StandardButton reply)
{
    // Matches only a box whose text equals text exactly, and the quoted text becomes the
    // description used in failure messages.
    expect(
        QLatin1Char('"') + text + QLatin1Char('"'),
        [text](const toolkit::MessageRequest& request) { return request.text == text; }, reply);
}

void BoxAnswerer::expect(const QString& description, Match match, QMessageBox::StandardButton reply)
{
    m_expected.enqueue({description, std::move(match), reply});
}

void BoxAnswerer::queueAnswer(QMessageBox::StandardButton reply)
{
    // An empty Match accepts any box, and answer() then records that box so the test can still
    // inspect it.
    m_expected.enqueue({QStringLiteral("a box answered %1").arg(int(reply)), Match(), reply});
}

QList<toolkit::MessageRequest> BoxAnswerer::take()
{
    QList<toolkit::MessageRequest> boxes;
    boxes.swap(m_boxes);
    return boxes;
}

QStringList BoxAnswerer::takeTexts()
{
    QStringList texts;
    for (const auto& box : take())
        texts << box.text;
    return texts;
}

QMessageBox::StandardButton BoxAnswerer::answer(const toolkit::MessageRequest& request)
{
    // A box waits for the clerk; shown inside a transaction it would hold the transaction's locks
    // (the month's among them) against every other clerk until it is answered.
    if (DM && DM->connection()->inTransaction())
        fail(QStringLiteral("message box shown while a transaction is open: ") + describe(request));
    // An unexpected box gets the declining answer: with Yes|No the reply is No, with Ok|Cancel it
    // is Cancel, and otherwise it is Ok.
    const QMessageBox::StandardButton refusal = request.buttons.testFlag(QMessageBox::No)       ? QMessageBox::No
                                                : request.buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel
                                                                                                : QMessageBox::Ok;
    if (!m_expected.isEmpty()) {
        // Each box consumes the next expectation even when it fails to match, so one surprise box
        // shifts every later one.
        const Expectation next = m_expected.dequeue();
        if (!next.match) {
            m_boxes << request;
            return next.answer;
        }
        if (next.match(request))
            return next.answer;
        fail(QStringLiteral("unexpected message box %1 where the test expected %2")
                 .arg(describe(request), next.description));
        return refusal;
    }
    // A box offering only Ok needs no decision, so it is answered and recorded, to be collected by
    // take().
    if (request.buttons == QMessageBox::Ok) {
        m_boxes << request;
        return QMessageBox::Ok;
    }
    fail(QStringLiteral("unexpected message box with a choice and no answer: ") + describe(request));
    return refusal;
}

// Fails the running test function. Outside one (an answerer that outlived its test) nothing could
// report the failure, so the run ends with an error instead of passing.
void BoxAnswerer::fail(const QString& message)
{
    ++m_unexpected;
    if (QTest::currentTestFunction()) {
        QTest::qFail(qPrintable(message), __FILE__, __LINE__);
        return;
    }
    std::fprintf(stderr, "FAIL outside a test function: %s\n", qPrintable(message));
    std::_Exit(EXIT_FAILURE);
}

} // namespace testsupport
