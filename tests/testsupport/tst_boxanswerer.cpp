/*
 * Checks that BoxAnswerer turns every message box a test leaves unaccounted for into a failure of
 * that test. The Strays slots each show, expect or queue boxes in one way; TestBoxAnswerer runs
 * them in a child process of this same executable and reads its plain QTest output. initTestCase
 * must run first, since it fills m_output, which every row of strayBoxFailsItsTest then searches
 * for its function's PASS or FAIL line. Rows list each Strays function and whether it should pass:
 * eight should fail and two should pass.
 */
#include "testsupport/BoxAnswerer.h"

#include "data/Connection.h"
#include "data/DataModule.h"
#include "testsupport/TestProgramDir.h"

#include <QApplication>
#include <QProcess>
#include <QtTest>

#include <memory>

using testsupport::BoxAnswerer;

// Test functions that let a box through in the ways a test can; each must fail. The executable
// runs them in a child process of itself ("--strays") and reads the results.
class Strays : public QObject {
    Q_OBJECT
private slots:
    // A fresh answerer for each function. The reset in cleanup still runs while the function
    // counts, so that is where functions such as expectedBoxNeverShown must fail, with nothing
    // after the expect.
    void init() { m_boxes = std::make_unique<BoxAnswerer>(); }
    void cleanup() { m_boxes.reset(); }

    void infoBoxNeverChecked() { toolkit::ShowInfo(QStringLiteral("保存成功")); }
    void errorBoxNeverChecked() { toolkit::ShowStop(QStringLiteral("操作数据表时出错")); }
    void questionWithoutAnswer() { toolkit::AskDelete(); }
    void otherBoxThanExpected()
    {
        m_boxes->expect(QStringLiteral("保存成功"));
        toolkit::ShowStop(QStringLiteral("操作数据表时出错"));
    }
    void expectedBoxNeverShown() { m_boxes->expect(QStringLiteral("保存成功")); }
    void answerQueuedButNeverUsed() { m_boxes->queueAnswer(QMessageBox::Yes); }
    // The first box is taken, so only the second one is left over.
    void secondBoxNeverChecked()
    {
        toolkit::ShowInfo(QStringLiteral("一"));
        QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("一")});
        toolkit::ShowInfo(QStringLiteral("二"));
    }

    // The box is expected and shown as expected, yet the function must fail because it appears
    // while a transaction is open. The rollback afterwards ends the transaction before the
    // database goes.
    void boxInsideTransaction()
    {
        testsupport::TestProgramDir dir;
        dir.prepareDatabase();
        TDM dm;
        QVERIFY(dm.connection()->begin());
        m_boxes->expect(QStringLiteral("保存成功"));
        toolkit::ShowInfo(QStringLiteral("保存成功"));
        data::Error error;
        QVERIFY(dm.connection()->rollback(&error));
    }

    // The ways to account for boxes: these pass.
    void expectedBoxesPass()
    {
        // Each expect gives the box's answer, so AskDelete returns true. The second expect matches
        // by predicate on the icon, not by text.
        m_boxes->expect(QStringLiteral("是否确定要删除此数据?  "), QMessageBox::Yes);
        m_boxes->expect(
            QStringLiteral("a stop box"),
            [](const toolkit::MessageRequest& box) { return box.icon == toolkit::MsgIcon::Stop; }, QMessageBox::Ok);
        QVERIFY(toolkit::AskDelete());
        toolkit::ShowStop(QStringLiteral("错误"));
    }
    // A queued answer stands for the next question, and takeTexts accounts for every box shown so
    // far, in order.
    void takenBoxesPass()
    {
        m_boxes->queueAnswer(QMessageBox::No);
        QVERIFY(!toolkit::AskDelete());
        toolkit::ShowInfo(QStringLiteral("保存成功"));
        QCOMPARE(m_boxes->takeTexts(), (QStringList{QStringLiteral("是否确定要删除此数据?  "), "保存成功"}));
    }

private:
    std::unique_ptr<BoxAnswerer> m_boxes;
};

class TestBoxAnswerer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void strayBoxFailsItsTest_data();
    void strayBoxFailsItsTest();

private:
    QString m_output;
};

// A non-zero exit code only shows that some Strays function failed. Which ones is left to
// strayBoxFailsItsTest, which reads the captured output.
void TestBoxAnswerer::initTestCase()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--strays")});
    QVERIFY(child.waitForFinished(60000));
    m_output = QString::fromUtf8(child.readAllStandardOutput());
    QVERIFY2(child.exitCode() != 0, qPrintable(m_output));
}

void TestBoxAnswerer::strayBoxFailsItsTest_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<bool>("passes");
    for (const char* name :
         {"infoBoxNeverChecked", "errorBoxNeverChecked", "questionWithoutAnswer", "otherBoxThanExpected",
          "expectedBoxNeverShown", "answerQueuedButNeverUsed", "secondBoxNeverChecked", "boxInsideTransaction"})
        QTest::newRow(name) << QString::fromLatin1(name) << false;
    QTest::newRow("expectedBoxesPass") << "expectedBoxesPass" << true;
    QTest::newRow("takenBoxesPass") << "takenBoxesPass" << true;
}

// Looks for QTest's text lines, e.g. "FAIL!  : Strays::infoBoxNeverChecked()". The function's own
// line must be there and the opposite one absent.
void TestBoxAnswerer::strayBoxFailsItsTest()
{
    QFETCH(QString, function);
    QFETCH(bool, passes);
    const QString line = QStringLiteral(": Strays::%1()").arg(function);
    const QString pass = QStringLiteral("PASS   ") + line;
    const QString fail = QStringLiteral("FAIL!  ") + line;
    QVERIFY2(m_output.contains(passes ? pass : fail), qPrintable(m_output));
    QVERIFY2(!m_output.contains(passes ? fail : pass), qPrintable(m_output));
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The child gets only the program name as its arguments, so QTest never sees the unknown
    // --strays option. Its output is the plain text format the parent searches.
    if (app.arguments().contains(QStringLiteral("--strays"))) {
        Strays strays;
        return QTest::qExec(&strays, QStringList{app.arguments().first()});
    }
    TestBoxAnswerer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_boxanswerer.moc"
