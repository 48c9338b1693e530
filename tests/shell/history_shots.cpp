// Saves pictures of the "月度结账" and "修改记录" windows inside the main window into the folder given as
// the first argument, over a few months of records and their change lines; for a person to look at
// (run under Xvfb with the xcb platform).

#include "data/DataModule.h"
#include "data/LoginIdentity.h"
#include "piecework/MonthClose.h"
#include "shell/ChangeLog.h"
#include "shell/MAIN.h"
#include "testsupport/OneUnit.h"
#include "testsupport/Shots.h"
#include "testsupport/TestProgramDir.h"
#include "toolkit/Statements.h"

#include <QApplication>
#include <QDir>
#include <QMdiSubWindow>
#include <QTest>

// Fills a freshly prepared database with piecework records for January to April of the current
// year, two closed months and three change lines, then opens the main window as an administrator
// and saves one picture for each of two menu actions. Records and closings go straight into the
// file through execSql, while change lines go through a unit of work as the program writes them,
// so both windows read the same file. Each shot triggers its action, waits for painting, grabs the
// whole main window and then closes every child window so that the next picture shows only its own
// window.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    testsupport::useProgramFont(app);
    const QString folder = testsupport::picturesFolder(argc, argv);

    testsupport::TestProgramDir dir;
    dir.prepareDatabase();
    const QString db = dir.dbPath();
    // Four months of records this year, one of them closed, and a closed month whose records are gone.
    const int year = QDate::currentDate().year();
    const auto day = [year](int month, int d) { return QDate(year, month, d).toString(Qt::ISODate); };
    // Month m gets 40·m rows, so January has 40 and April 160; day i%28+1 keeps every date valid
    // even in February, the machine cycles 1..30, the count 80..119 and the price 0.35..1.1 in
    // steps of 0.125.
    for (int month = 1; month <= 4; ++month)
        for (int i = 0; i < 40 * month; ++i)
            testsupport::execSql(
                db,
                QStringLiteral("INSERT INTO Salary (DeptName, MachineId, WorkerName, KindId, KindName, "
                               "Process, ProcessName, ProcessSize, ProductCount, ProcessPrice, "
                               "ProcessDate) VALUES ('缝纫一组',?,'张三','LYQ1083','儿童加厚连衣裙',"
                               "'工序3','上拉链',110,?,?,?)"),
                {i % 30 + 1, 80 + i % 40, 0.35 + (i % 7) * 0.125, day(month, i % 28 + 1)});
    // January of this year is closed on 3 February; its 40 records match the Records value in the
    // closing line below.
    testsupport::execSql(db, QStringLiteral("INSERT INTO MonthClose (Month, ClosedBy, ClosedAt) VALUES (?,?,?)"),
                         {QStringLiteral("%1-01").arg(year), QStringLiteral("管理员"), day(2, 3) + " 17:42:10"});
    // December of last year is closed but has no Salary rows at all.
    testsupport::execSql(db, QStringLiteral("INSERT INTO MonthClose (Month, ClosedBy, ClosedAt) VALUES (?,?,?)"),
                         {QStringLiteral("%1-12").arg(year - 1), QStringLiteral("管理员"), day(1, 4) + " 09:05:33"});

    LoginUser = QStringLiteral("管理员");
    LoginRole = kAdministratorRole;
    TMainForm main;
    // Set before show so that code reaching the main window through the global MainForm pointer
    // finds this instance.
    MainForm = &main;
    main.show();
    // Change lines as the program writes them.
    const auto logChange = [](const ChangeLine& line) {
        // Each line is written and committed in its own unit; the test goes on regardless of its
        // result.
        return testsupport::inOneUnit([&](data::UnitOfWork& unit) { return unit.log(line); });
    };
    // An edit of record 1042 with before and after values, the count going from 120 to 112, and no
    // note.
    logChange({change::kEditRecord, QStringLiteral("Salary"), 1042,
               ValuesText({QStringLiteral("id"), QStringLiteral("WorkerName"), QStringLiteral("ProductCount")},
                          {1042, QStringLiteral("张三"), 120}),
               ValuesText({QStringLiteral("id"), QStringLiteral("WorkerName"), QStringLiteral("ProductCount")},
                          {1042, QStringLiteral("张三"), 112}),
               QString()});
    logChange({change::kCloseMonth, QStringLiteral("MonthClose"), QStringLiteral("%1-01").arg(year), QString(),
               ValuesText({QStringLiteral("Month"), QStringLiteral("ClosedBy"), QStringLiteral("Records"),
                           QStringLiteral("Wages")},
                          {QStringLiteral("%1-01").arg(year), QStringLiteral("管理员"), 40, 2345.5}),
               QString()});
    // A reopening of February: before values only, no after values, and a note giving the reason.
    logChange({change::kReopenMonth, QStringLiteral("MonthClose"), QStringLiteral("%1-02").arg(year),
               ValuesText({QStringLiteral("Id"), QStringLiteral("Month"), QStringLiteral("ClosedBy")},
                          {3, QStringLiteral("%1-02").arg(year), QStringLiteral("管理员")}),
               QString(), QStringLiteral("二月工价套错，重新套用后再结账")});

    const auto shoot = [&](QAction* item, const QString& name) {
        item->trigger();
        QTest::qWait(300);
        main.grab().save(QDir(folder).filePath(name));
        // Closing every child frame keeps the first window out of the second picture.
        for (QMdiSubWindow* frame : main.childFrames())
            frame->close();
        QTest::qWait(100);
    };
    shoot(main.MonthClose, QStringLiteral("monthclose.png"));
    shoot(main.ChangeLog, QStringLiteral("changelog.png"));
    return 0;
}
