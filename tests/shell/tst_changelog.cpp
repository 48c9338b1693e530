/*
 * Qt Test suite for the change-log window that the main form opens, and for the role check on its
 * menu items and on month close. Each test gets a fresh program directory and database from init.
 * It writes ChangeLog rows straight into the database, opens the window as the administrator
 * through the menu action, sets the filters as a user would, clicks search, and reads the grid
 * model. The tests rely on ChangeLog starting with no lines. cleanup deletes the main form and
 * requires that the window globals, the data module and the message-box log are all clear before
 * the directory is removed.
 */
#include "data/DataModule.h"
#include "data/LoginIdentity.h"
#include "piecework/MonthClose.h"
#include "shell/ChangeLog.h"
#include "shell/MAIN.h"
#include "testsupport/BoxAnswerer.h"
#include "testsupport/ChangeTime.h"
#include "testsupport/Csv.h"
#include "testsupport/OneUnit.h"
#include "testsupport/TestProgramDir.h"
#include "toolkit/DataGrid.h"
#include "toolkit/GridExport.h"
#include "toolkit/Statements.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <memory>

using testsupport::BoxAnswerer;
using testsupport::TestProgramDir;

namespace {

// The lines of the fixture, by Id (their order of insertion): time, user, PC, kind, table, key,
// before, after, note.
struct Line {
    // An empty before, after or note becomes SQL NULL in addLine, so these three columns hold NULL
    // rather than an empty string for such lines.
    QString at, user, host, kind, table, key, before, after, note;
};

QList<Line> fixtureLines()
{
    return {
        {"2026-03-31 23:59:59", "alice", "PC1", change::kAddRecord, "Salary", "11", "", "{\"WorkerName\":\"张三\"}",
         ""},
        {"2026-04-01 00:00:00", "alice", "PC1", change::kEditRecord, "Salary", "12", "{\"ProductCount\":10}",
         "{\"ProductCount\":12}", "1000件"},
        {"2026-04-15 10:00:00", "王会计", "PC2", change::kCloseMonth, "MonthClose", "2026-03", "",
         "{\"Month\":\"2026-03\"}", "备份在 C:\\dorvik"},
        {"2026-04-30 23:59:59", "王会计", "PC2", change::kReopenMonth, "MonthClose", "2026-03",
         "{\"Month\":\"2026-03\"}", "", "工价 100% 有误"},
        {"2026-05-01 00:00:00", "bob", "PC3", change::kEditWorker, "Worker", "7", "{\"WorkerName\":\"O'Brien\"}",
         "{\"WorkerName\":\"OxBrien\"}", ""},
        {"2026-04-20 08:00:00", "bob", "PC3", change::kEditStyle, "Product", "K-ABC", "{\"KindName\":\"衬衫\"}",
         "{\"KindName\":\"衬衫A\"}", "款式 \"A\" 改名"},
        {"2026-04-21 09:30:00", "bob", "PC3", change::kEditWorker, "Worker", "8", "{\"WorkerName\":\"OyBrien\"}",
         "{\"WorkerName\":\"O_Brien\"}", ""},
    };
}

// The lines the grid shows, by their fixture number (1 = the first line), top to bottom.
QList<int> shownLines(const TChangeLogForm* form)
{
    const QList<Line> lines = fixtureLines();
    const toolkit::DataGridModel* model = form->LogGrid->gridModel();
    QList<int> shown;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString at = model->displayText(row, 0);
        const QString key = model->displayText(row, 5);
        int number = 0;
        for (int i = 0; i < lines.size(); ++i)
            if (lines.at(i).at == at && lines.at(i).key == key)
                number = i + 1;
        shown << number;
    }
    return shown;
}

} // namespace

// One instance runs every test function and every data row; init and cleanup bracket each run.
class TestChangeLog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensWithThisMonthAndItsLists();
    void filtersNarrowTheList_data();
    void filtersNarrowTheList();
    void showsEachColumnAndExports();
    void aNewLineShowsTheDatabasesTime();
    void onlyTheAdministratorOpensEither_data();
    void onlyTheAdministratorOpensEither();

private:
    TMainForm* makeMain(const QString& role);
    TChangeLogForm* openLog();
    void addLine(const Line& line) const;
    void addFixture() const;
    void search(const QString& from, const QString& to, const QString& user, const QString& kind, const QString& text);

    // Recreated in init for each run, so every data row starts from an empty ChangeLog.
    std::unique_ptr<TestProgramDir> m_dir;
    // Collects every message box raised during a test; cleanup fails the test if one was
    // unexpected or its text was left unchecked.
    std::unique_ptr<BoxAnswerer> m_boxes;
    // QPointer, so it reads null once the main form is gone and cleanup's delete then does
    // nothing.
    QPointer<TMainForm> m_main;
    // Set only by openLog; null there when the menu action opened no window.
    TChangeLogForm* m_form = nullptr;
};

void TestChangeLog::init()
{
    // A new database per run keeps fixtures from piling up across data rows.
    m_dir = std::make_unique<TestProgramDir>();
    m_dir->prepareDatabase();
    m_boxes = std::make_unique<BoxAnswerer>();
}

void TestChangeLog::cleanup()
{
    // Put back the default export file chooser so a replacement set by one test cannot leak into
    // the next.
    toolkit::setExportFileChooser({});
    delete m_main;
    // Deleting the main form must also clear both window globals and the data module, which these
    // checks require.
    QCOMPARE(ChangeLogForm, nullptr);
    QCOMPARE(MonthCloseForm, nullptr);
    QCOMPARE(DM, nullptr);
    LoginUser.clear();
    LoginRole.clear();
    // No message box may have appeared unasked, and every collected box text must have been taken
    // by the test.
    QCOMPARE(m_boxes->unexpected(), 0);
    QCOMPARE(m_boxes->takeTexts(), QStringList());
    m_boxes.reset();
    // The directory goes last, after the main form and its data module are gone.
    m_dir.reset();
}

TMainForm* TestChangeLog::makeMain(const QString& role)
{
    // The login globals are set before the form is built, because the role test checks the menu
    // items' enabled state right after construction.
    LoginUser = QStringLiteral("Dorvik");
    LoginRole = role;
    m_main = new TMainForm;
    MainForm = m_main;
    m_main->show();
    return m_main;
}

// The window as the administrator opens it from the menu.
TChangeLogForm* TestChangeLog::openLog()
{
    // Always as administrator, since the operator cannot open this window.
    makeMain(kAdministratorRole);
    m_main->ChangeLog->trigger();
    // The window is taken from the global the menu handler sets, not from the return value of a
    // call.
    m_form = ChangeLogForm;
    return m_form;
}

void TestChangeLog::addLine(const Line& line) const
{
    // Turns an empty field into a null QVariant so the column is stored as NULL.
    const auto orNull = [](const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); };
    // Bypasses the program, so ChangedAt is stored exactly as the fixture text, with no zone
    // suffix.
    testsupport::execSql(m_dir->dbPath(),
                         QStringLiteral("INSERT INTO ChangeLog (ChangedAt, UserName, Host, ChangeKind, TableName, "
                                        "RowKey, OldValues, NewValues, Note) VALUES (?,?,?,?,?,?,?,?,?)"),
                         {line.at, line.user, line.host, line.kind, line.table, line.key, orNull(line.before),
                          orNull(line.after), orNull(line.note)});
}

void TestChangeLog::addFixture() const
{
    for (const Line& line : fixtureLines())
        addLine(line);
}

// The filters set as a user sets them, then "查询".
void TestChangeLog::search(const QString& from, const QString& to, const QString& user, const QString& kind,
                           const QString& text)
{
    // Dates are given as ISO text, for example "2026-04-01".
    m_form->DateFrom->setDate(QDate::fromString(from, Qt::ISODate));
    m_form->DateTo->setDate(QDate::fromString(to, Qt::ISODate));
    // The user box is editable, so free text is typed; an empty text means no user filter.
    m_form->UserName_ComboBox->setEditText(user);
    // The kind must be one of the combo's entries, or the helper fails naming it.
    const int kindIndex = m_form->Kind_ComboBox->findText(kind);
    QVERIFY2(kindIndex >= 0, qPrintable(kind));
    m_form->Kind_ComboBox->setCurrentIndex(kindIndex);
    m_form->Text_Edit->setText(text);
    // The grid is only requeried on this click; changing the filters alone does nothing.
    m_form->cmdsearch->click();
}

// This month up to today (both days whole) by default; the users of the record and every kind to
// choose from.
void TestChangeLog::opensWithThisMonthAndItsLists()
{
    // Four lines straddle the default range: the day before the 1st at 23:59:59, the 1st at
    // 00:00:00, today at 23:59:59 and tomorrow at 00:00:00. Only keys 3 and 2 must appear, newest
    // first.
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    const auto at = [](const QDate& day, const char* time) {
        return day.toString(Qt::ISODate) + QLatin1Char(' ') + QLatin1String(time);
    };
    addLine({at(first.addDays(-1), "23:59:59"), "alice", "PC1", change::kAddRecord, "Salary", "1", "", "", ""});
    addLine({at(first, "00:00:00"), "Alice", "PC1", change::kAddRecord, "Salary", "2", "", "", ""});
    addLine({at(today, "23:59:59"), "bob", "PC1", change::kAddRecord, "Salary", "3", "", "", ""});
    addLine({at(today.addDays(1), "00:00:00"), "王会计", "PC1", change::kAddRecord, "Salary", "4", "", "", ""});
    openLog();
    QVERIFY(m_form);
    QCOMPARE(m_form->windowTitle(), QStringLiteral("修改记录"));
    QCOMPARE(m_form->DateFrom->date(), first);
    QCOMPARE(m_form->DateTo->date(), today);
    QCOMPARE(m_form->DateFrom->displayFormat(), QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(m_form->LogGrid->gridModel()->rowCount(), 2);
    QCOMPARE(m_form->LogGrid->gridModel()->displayText(0, 5), QStringLiteral("3"));
    QCOMPARE(m_form->LogGrid->gridModel()->displayText(1, 5), QStringLiteral("2"));

    // The list is lower-cased before comparing, so "alice" and "Alice" must have been merged into
    // one entry. Users whose lines fall outside the range ("alice" and "王会计") must still be
    // listed, so the list comes from every line, not only the shown ones.
    QStringList users;
    for (int i = 0; i < m_form->UserName_ComboBox->count(); ++i)
        users << m_form->UserName_ComboBox->itemText(i).toLower();
    QCOMPARE(users, (QStringList{"alice", "bob", "王会计"}));
    QVERIFY(m_form->UserName_ComboBox->isEditable());
    QVERIFY(m_form->UserName_ComboBox->currentText().isEmpty());

    QStringList kinds;
    for (int i = 0; i < m_form->Kind_ComboBox->count(); ++i)
        kinds << m_form->Kind_ComboBox->itemText(i);
    // "全部" (all) comes first, then every kind in the order of change::allKinds.
    QCOMPARE(kinds, QStringList{QStringLiteral("全部")} + change::allKinds());
    QCOMPARE(m_form->Kind_ComboBox->currentText(), QStringLiteral("全部"));
}

void TestChangeLog::filtersNarrowTheList_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    // Fixture numbers as shownLines reports them, ordered by time with the newest first.
    QTest::addColumn<QList<int>>("lines"); // newest first

    const QString all = QStringLiteral("全部");
    QTest::newRow("a month, both ends whole") << "2026-04-01"
                                              << "2026-04-30"
                                              << "" << all << "" << QList<int>{4, 7, 6, 3, 2};
    QTest::newRow("one day: its last second") << "2026-03-31"
                                              << "2026-03-31"
                                              << "" << all << "" << QList<int>{1};
    QTest::newRow("one day: its first second") << "2026-05-01"
                                               << "2026-05-01"
                                               << "" << all << "" << QList<int>{5};
    // A reversed range yields nothing rather than being swapped.
    QTest::newRow("from after to") << "2026-05-01"
                                   << "2026-04-01"
                                   << "" << all << "" << QList<int>{};
    // "ALICE" finds both lines of "alice", so the user filter ignores letter case.
    QTest::newRow("user, in any letter case") << "2026-01-01"
                                              << "2026-12-31"
                                              << "ALICE" << all << "" << QList<int>{2, 1};
    QTest::newRow("user, Chinese") << "2026-01-01"
                                   << "2026-12-31"
                                   << "王会计" << all << "" << QList<int>{4, 3};
    QTest::newRow("kind") << "2026-01-01"
                          << "2026-12-31"
                          << "" << change::kEditWorker << "" << QList<int>{5, 7};
    // "salary" finds the table name "Salary", and "k-abc" below finds the key "K-ABC": the text
    // match ignores case too.
    QTest::newRow("text in the table") << "2026-01-01"
                                       << "2026-12-31"
                                       << "" << all << "salary" << QList<int>{2, 1};
    QTest::newRow("text in the key") << "2026-01-01"
                                     << "2026-12-31"
                                     << "" << all << "k-abc" << QList<int>{6};
    QTest::newRow("text in the values before") << "2026-01-01"
                                               << "2026-12-31"
                                               << "" << all << "OyBrien" << QList<int>{7};
    QTest::newRow("text in the values after") << "2026-01-01"
                                              << "2026-12-31"
                                              << "" << all << "张三" << QList<int>{1};
    QTest::newRow("text in the note") << "2026-01-01"
                                      << "2026-12-31"
                                      << "" << all << "工价" << QList<int>{4};
    // "PC2" appears only in the Host column, so an empty result shows that user, PC and kind are
    // not searched for text.
    QTest::newRow("text is not looked for in user, PC or kind") << "2026-01-01"
                                                                << "2026-12-31"
                                                                << "" << all << "PC2" << QList<int>{};
    QTest::newRow("percent sign as itself") << "2026-01-01"
                                            << "2026-12-31"
                                            << "" << all << "0%" << QList<int>{4};
    QTest::newRow("underscore as itself") << "2026-01-01"
                                          << "2026-12-31"
                                          << "" << all << "O_B" << QList<int>{7};
    QTest::newRow("single quote") << "2026-01-01"
                                  << "2026-12-31"
                                  << "" << all << "O'Brien" << QList<int>{5};
    QTest::newRow("double quotes") << "2026-01-01"
                                   << "2026-12-31"
                                   << "" << all << "\"A\"" << QList<int>{6};
    QTest::newRow("backslash") << "2026-01-01"
                               << "2026-12-31"
                               << "" << all << ":\\d" << QList<int>{3};
    QTest::newRow("all four together") << "2026-04-01"
                                       << "2026-04-30"
                                       << "王会计" << change::kReopenMonth << "100%" << QList<int>{4};
    QTest::newRow("all four, one of them off") << "2026-04-01"
                                               << "2026-04-30"
                                               << "王会计" << change::kCloseMonth << "100%" << QList<int>{};
}

void TestChangeLog::filtersNarrowTheList()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, user);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QList<int>, lines);
    // Rows go in before the window opens; search then requeries with the data row's filters.
    addFixture();
    openLog();
    QVERIFY(m_form);
    search(from, to, user, kind, text);
    QCOMPARE(shownLines(m_form), lines);
}

// Every column as stored, the current line in full below, and "导出..." writes what the list
// shows; the list edits nothing.
void TestChangeLog::showsEachColumnAndExports()
{
    addFixture();
    openLog();
    QVERIFY(m_form);
    search(QStringLiteral("2026-04-15"), QStringLiteral("2026-04-30"), QString(), QStringLiteral("全部"), QString());
    const toolkit::DataGridModel* model = m_form->LogGrid->gridModel();
    QStringList titles;
    for (int c = 0; c < model->columnCount(); ++c)
        titles << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    const QStringList expectedTitles{"时间",   "用户",   "计算机", "修改类别", "数据表",
                                     "关键字", "修改前", "修改后", "说明"};
    QCOMPARE(titles, expectedTitles);
    const QList<QStringList> expected{
        {"2026-04-30 23:59:59", "王会计", "PC2", change::kReopenMonth, "MonthClose", "2026-03",
         "{\"Month\":\"2026-03\"}", "", "工价 100% 有误"},
        {"2026-04-21 09:30:00", "bob", "PC3", change::kEditWorker, "Worker", "8", "{\"WorkerName\":\"OyBrien\"}",
         "{\"WorkerName\":\"O_Brien\"}", ""},
        {"2026-04-20 08:00:00", "bob", "PC3", change::kEditStyle, "Product", "K-ABC", "{\"KindName\":\"衬衫\"}",
         "{\"KindName\":\"衬衫A\"}", "款式 \"A\" 改名"},
        {"2026-04-15 10:00:00", "王会计", "PC2", change::kCloseMonth, "MonthClose", "2026-03", "",
         "{\"Month\":\"2026-03\"}", "备份在 C:\\dorvik"},
    };
    QList<QStringList> shown;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c) {
            cells << model->displayText(row, c);
            // Every cell must be read-only.
            QVERIFY(!(model->flags(model->index(row, c)) & Qt::ItemIsEditable));
        }
        shown << cells;
    }
    QCOMPARE(shown, expected);
    // The current line's values and note in full under the list, following the line picked.
    QCOMPARE(m_form->LineDetail->toPlainText(),
             QStringLiteral("修改前：{\"Month\":\"2026-03\"}\n说明：工价 100% 有误"));
    QVERIFY(m_form->LineDetail->isReadOnly());
    const QRect last = m_form->LogGrid->visualRect(model->index(3, 0));
    // A click at the centre of row 3, column 0 moves the current line, and the detail must follow
    // it.
    QTest::mouseClick(m_form->LogGrid->viewport(), Qt::LeftButton, {}, last.center());
    QCOMPARE(m_form->LineDetail->toPlainText(),
             QStringLiteral("修改后：{\"Month\":\"2026-03\"}\n说明：备份在 C:\\dorvik"));

    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("log.csv"));
    QString suggested;
    // Replaces the save dialog: it records the suggested name and returns the temporary path
    // without asking.
    toolkit::setExportFileChooser([&](QWidget*, const QString& name) {
        suggested = name;
        return file;
    });
    // Built with no parent and owned here; the export action is found by its object name.
    std::unique_ptr<QMenu> menu(m_form->LogGrid->createContextMenu(nullptr));
    auto* exportAction = menu->findChild<QAction*>(QStringLiteral("ExportAction"));
    QVERIFY(exportAction);
    exportAction->trigger();
    // The suggested name is the window title plus ".csv".
    QCOMPARE(QFileInfo(suggested).fileName(), QStringLiteral("修改记录.csv"));
    const QByteArray bytes = testsupport::readFile(file);
    // The file starts with the UTF-8 byte order mark. The rest parses as the header row followed
    // by the shown rows, cell for cell.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(testsupport::parseCsv(QString::fromUtf8(bytes.mid(3))), QList<QStringList>{expectedTitles} + expected);
}

// A line that the program writes now, on a PC whose clock reads in another time zone than the
// server's: a server's line carries the server's time and zone, a file's the PC's; the window finds
// it under that day, newest first, and shows its time whole.
void TestChangeLog::aNewLineShowsTheDatabasesTime()
{
    // The PC's zone becomes UTC+14 while the server's (Shanghai) is UTC+8, so the two clocks can
    // fall on different days. tzset makes the C runtime reread TZ, and the guard puts TZ back, or
    // unsets it if it was absent, even when a check fails.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Pacific/Kiritimati");
    tzset();
    const auto restoreZone = qScopeGuard([&zone] {
        zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
        tzset();
    });
    testsupport::setServerTimeZone(m_dir->dbPath(), QStringLiteral("Asia/Shanghai"));
    openLog();
    // The written time must lie within one second either side of the call, after it is parsed with
    // its zone.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QVERIFY(testsupport::inOneUnit([](data::UnitOfWork& unit) {
        return unit.log(ChangeLine{change::kAddTeam, QStringLiteral("Dept"), 1, {}, {}, QString()});
    }));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    const auto rows = testsupport::queryRows(m_dir->dbPath(), QStringLiteral("SELECT ChangedAt FROM ChangeLog"));
    const QString written = rows.at(0).at(0).toString();
    const QDateTime at = testsupport::changeTime(written);
    QVERIFY2(at >= before && at <= after, qPrintable(written));
    // Characters after the 19 of "yyyy-MM-dd HH:mm:ss": on a server "2026-04-01 10:00:00+08"
    // leaves "+08", while a file-based database writes no suffix.
    QCOMPARE(written.mid(19), testsupport::onServer() ? QStringLiteral("+08") : QString());
    // A line of the same day that a PC wrote earlier, by its own clock.
    const QString day = written.left(10);
    addLine({day + QStringLiteral(" 00:00:00"), "alice", "PC1", change::kAddRecord, "Salary", "2", "", "", ""});

    search(day, day, QString(), QStringLiteral("全部"), QString());
    const toolkit::DataGridModel* model = m_form->LogGrid->gridModel();
    // Both lines must show for that day: the program's own line first, as the newer one, then key
    // 2.
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->displayText(0, 0), written);
    QCOMPARE(model->displayText(1, 5), QStringLiteral("2"));
    // The time column must be at least 8 pixels wider than the whole written text, zone included,
    // so it is not cut off.
    QVERIFY2(m_form->LogGrid->columnWidth(0) >= m_form->LogGrid->fontMetrics().horizontalAdvance(written) + 8,
             qPrintable(QString::number(m_form->LogGrid->fontMetrics().horizontalAdvance(written))));
}

void TestChangeLog::onlyTheAdministratorOpensEither_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("administrator") << kAdministratorRole << true;
    QTest::newRow("ordinary operator") << kOperatorRole << false;
}

// The two items are the administrator's: an operator finds them disabled, and their handlers open
// nothing for him.
void TestChangeLog::onlyTheAdministratorOpensEither()
{
    QFETCH(QString, role);
    QFETCH(bool, allowed);
    makeMain(role);
    // The enabled state follows the role set before the main form was built.
    QCOMPARE(m_main->ChangeLog->isEnabled(), allowed);
    QCOMPARE(m_main->MonthClose->isEnabled(), allowed);
    QCOMPARE(m_main->ChangeLog->text(), QStringLiteral("修改记录"));
    QCOMPARE(m_main->MonthClose->text(), QStringLiteral("月度结账"));
    QVERIFY(m_main->SystemSetting->actions().contains(m_main->ChangeLog));
    QVERIFY(m_main->N3->actions().contains(m_main->MonthClose));
    // The handlers are called directly, past the disabled items, so the role check inside them is
    // what must stop the operator.
    m_main->ChangeLogClick();
    m_main->MonthCloseClick();
    QCOMPARE(ChangeLogForm != nullptr, allowed);
    QCOMPARE(MonthCloseForm != nullptr, allowed);
    // Both windows open as child frames of the main form, or none do.
    QCOMPARE(m_main->childFrames().size(), allowed ? 2 : 0);
    if (allowed) {
        QCOMPARE(ChangeLogForm->windowTitle(), QStringLiteral("修改记录"));
        QCOMPARE(MonthCloseForm->windowTitle(), QStringLiteral("月度结账"));
        // Each closes with its "退出".
        ChangeLogForm->findChild<QPushButton*>(QStringLiteral("cmdexit"))->click();
        MonthCloseForm->findChild<QPushButton*>(QStringLiteral("cmdexit"))->click();
        // QTRY keeps processing events until the windows' globals clear and the frames are gone,
        // or it times out.
        QTRY_VERIFY(!ChangeLogForm && !MonthCloseForm);
        QTRY_COMPARE(m_main->childFrames().size(), 0);
    }
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestChangeLog)
#include "tst_changelog.moc"
