/*
 * Tests the main window of the piecework salary program with Qt Test. Each test builds a window
 * through makeForm under a chosen role, then drives its menus, toolbar, tray menu, status bar and
 * child-window workspace. It checks the captions and states shown, the message boxes raised and
 * what happens to the database file. init gives every test a fresh program directory, database and
 * box recorder; cleanup frees the window and requires the data module and both window pointers to
 * be cleared and no unexpected box to have appeared. Ending tests run a real message loop under a
 * watchdog, and the two local ChildWindow subclasses record when they are asked to close and freed
 * relative to the data module.
 */
#include "data/DataModule.h"
#include "data/DataSet.h"
#include "masterdata/Dept.h"
#include "masterdata/Password.h"
#include "masterdata/Worker.h"
#include "piecework/MonthClose.h"
#include "piecework/Salary.h"
#include "platform/AutoStart.h"
#include "platform/DbFileBlock.h"
#include "platform/ProfileFile.h"
#include "shell/About.h"
#include "shell/ChangeLog.h"
#include "shell/Connect.h"
#include "shell/DorvikFunction.h"
#include "shell/Login.h"
#include "shell/MAIN.h"
#include "shell/Online.h"
#include "testsupport/BoxAnswerer.h"
#include "testsupport/TestProgramDir.h"
#include "toolkit/ChildWindow.h"
#include "toolkit/DataGrid.h"
#include "toolkit/Statements.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusTipEvent>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace {

// Runs the message loop as the program does; a loop that does not end within ten seconds is ended
// with code 7, so that a lost close fails the test instead of hanging it.
int execWithWatchdog()
{
    // The timer lives on this stack frame and is started before exec, so it counts from the loop's
    // start. Exit code 7 differs from the 0 a normal quit returns, so a caller's QCOMPARE(code, 0)
    // fails on a timeout.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    watchdog.start(10000);
    const int code = QApplication::exec();
    // Stopped once exec has returned, so a timeout can never end a later loop of another test.
    watchdog.stop();
    return code;
}

// makeForm compares the role with kOperator to choose the server account, and the role-based tests
// use these as the exact role strings.
const QString kAdministrator = kAdministratorRole;
const QString kOperator = kOperatorRole;

// Child window classes standing in for the real ones: each has its global instance pointer, which
// its destructor clears, and a designed size.
class TTeamsForm;
// The forward declarations let the global pointers be defined before the classes, because each
// destructor compares its pointer with this.
class TOtherForm;
// openChild receives these pointers and, as the tests check, sets them to the window it creates.
// The destructors reset them, so the next openChild builds a new window.
TTeamsForm* TeamsForm = nullptr;
TOtherForm* OtherForm = nullptr;

class TTeamsForm : public toolkit::ChildWindow {
public:
    explicit TTeamsForm(QWidget* parent = nullptr) : ChildWindow(parent)
    {
        setWindowTitle(QStringLiteral("班组资料"));
        resize(420, 260);
        // Counts constructions across the whole run; oneWindowPerClass resets it and then proves
        // that a second menu choice reuses the window instead of building another.
        ++created;
    }
    ~TTeamsForm() override
    {
        // Cleared only when it still points here, so freeing a window that was never registered
        // leaves another registered window alone.
        if (TeamsForm == this)
            TeamsForm = nullptr;
        // The entry records whether the data module still exists at destruction.
        // windowManagerCloseEndsAfterTheChildWindows expects the window to be freed before the
        // data module goes.
        seen << (DM ? QStringLiteral("freed, data module there") : QStringLiteral("freed, data module gone"));
    }
    static inline int created = 0;
    // What the window saw of the data module when asked to close and when freed, in order.
    static inline QStringList seen;
    // When set, closeEvent ignores the event, so QWidget::close returns false and the window and
    // its frame stay open.
    bool refuseClose = false;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // Logged before the refusal decision, so a refused close still leaves an "asked to close"
        // entry.
        seen << (DM ? QStringLiteral("asked to close, data module there")
                    : QStringLiteral("asked to close, data module gone"));
        if (refuseClose)
            event->ignore();
        else
            ChildWindow::closeEvent(event);
    }
};

class TOtherForm : public toolkit::ChildWindow {
public:
    explicit TOtherForm(QWidget* parent = nullptr) : ChildWindow(parent)
    {
        setWindowTitle(QStringLiteral("员工资料"));
        resize(300, 200);
    }
    ~TOtherForm() override
    {
        if (OtherForm == this)
            OtherForm = nullptr;
    }
    // The usual title-bar buttons, as some windows ask for.
    Qt::WindowFlags frameFlags() const override
    {
        // childWindowsOpenCentredInTheWorkspace compares the workspace frame's flags with this
        // value, showing that the frame takes the window's own title-bar buttons.
        return Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
};

// name is the action's objectName, looked up with findChild. enabled is the administrator's state,
// before menuItemsForEachRole applies the role gating.
struct MenuItem {
    const char* name;
    QString caption;
    QKeySequence shortcut;
    bool enabled;
};

// Every item of the main menu with its caption, shortcut and state for an administrator.
QList<MenuItem> menuItems()
{
    // An empty key sequence, compared with action->shortcut() for items that have no shortcut.
    const QKeySequence none;
    // Items are looked up by name, so the order here does not matter. OnlineUsers is expected
    // enabled only when the tests run against a server database.
    return {
        {"BaseData", QStringLiteral("基本资料"), none, true},
        {"PackHouse", QStringLiteral("仓库资料"), none, false},
        {"Dept", QStringLiteral("班组设置"), QKeySequence(QStringLiteral("Ctrl+D")), true},
        {"Worker", QStringLiteral("员工资料"), QKeySequence(QStringLiteral("Ctrl+W")), true},
        {"Customer", QStringLiteral("客户资料"), none, false},
        {"ProduceProcess", QStringLiteral("产品工序"), QKeySequence(QStringLiteral("Ctrl+P")), true},
        {"Depot", QStringLiteral("库存管理"), none, false},
        {"SystemSetting", QStringLiteral("系统设置"), none, true},
        {"StartUp", QStringLiteral("开机时自启动"), none, true},
        {"UserRole", QStringLiteral("用户权限管理"), QKeySequence(QStringLiteral("Ctrl+E")), true},
        {"DataInit", QStringLiteral("数据初始化"), QKeySequence(QStringLiteral("Ctrl+I")), false},
        {"DataBackup", QStringLiteral("数据库备份"), QKeySequence(QStringLiteral("Ctrl+B")), true},
        {"DataGiveBack", QStringLiteral("数据库恢复"), none, true},
        {"DataConnect", QStringLiteral("数据库连接"), none, true},
        {"OnlineUsers", QStringLiteral("在线用户"), none, testsupport::onServer()},
        {"ChangeLog", QStringLiteral("修改记录"), none, true},
        {"N3", QStringLiteral("工序计件"), none, true},
        {"DataAdd", QStringLiteral("计件数据"), none, true},
        {"MonthClose", QStringLiteral("月度结账"), none, true},
        {"N5", QStringLiteral("查询统计"), none, true},
        {"SalaryQuery", QStringLiteral("数据查询"), none, true},
        {"N9", QStringLiteral("图形统计"), none, false},
        {"Window1", QStringLiteral("窗口"), none, true},
        {"WindowCascadeItem", QStringLiteral("层叠窗口"), none, false},
        {"WindowTileItem", QStringLiteral("水平平铺"), none, false},
        {"WindowTileItem2", QStringLiteral("垂直平铺"), none, false},
        {"WindowMinimizeItem", QStringLiteral("最小化所有窗口"), none, false},
        {"WindowArrangeItem", QStringLiteral("重新排列"), none, false},
        {"Help1", QStringLiteral("帮助"), none, true},
        {"HelpAboutItem", QStringLiteral("关于"), none, true},
        {"ExitMenu", QStringLiteral("退出系统"), none, true},
        {"ExitSystem", QStringLiteral("退出系统"), none, true},
    };
}

// Separators become "-" so an expected list shows where they fall. For example, BaseData's list
// has "-" between the customer item and the product-process item.
QStringList captionsOf(const QList<QAction*>& actions)
{
    QStringList captions;
    for (const QAction* action : actions)
        captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return captions;
}

} // namespace

// Qt Test runs the private slots in declaration order and wraps each one in init and cleanup. Each
// _data slot supplies the rows its test runs once per row.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void frameAndLayout();
    void menuItemsForEachRole_data();
    void menuItemsForEachRole();
    void ctrlBBacksUpOnlyWhenAllowed_data();
    void ctrlBBacksUpOnlyWhenAllowed();
    void oneWindowPerClass();
    void menuOpensTheMasterDataWindows_data();
    void menuOpensTheMasterDataWindows();
    void childWindowClosingItselfClosesItsFrame();
    void windowMenuArrangesChildren();
    void dataAddChecksInOrder_data();
    void dataAddChecksInOrder();
    void dataAddStopsWhenACountFails();
    void endingPaths_data();
    void endingPaths();
    void closingStepsOutsideTheMessageLoop();
    void windowManagerCloseEndsAfterTheChildWindows_data();
    void windowManagerCloseEndsAfterTheChildWindows();
    void wallpaper_data();
    void wallpaper();
    void startUpFollowsTheSetting();
    void statusBarHintsAndClock();
    void aboutBox_data();
    void aboutBox();
    void showMainBringsTheWindowBack();
    void childWindowsOpenCentredInTheWorkspace();
    void droppedConnectionIsShownAndHealed();

private:
    // Registers the data source for the role, sets the login globals and builds the main window.
    TMainForm* makeForm(const QString& role);

    // Rebuilt for every test, so rows inserted or tables dropped in one test never reach another.
    std::unique_ptr<testsupport::TestProgramDir> m_dir;
    // Answers message boxes and keeps what they showed. Tests take the expected ones; cleanup
    // fails if any were left untaken.
    std::unique_ptr<testsupport::BoxAnswerer> m_boxes;
    // A QPointer turns null when the window deletes itself, as it does in the tests that set
    // WA_DeleteOnClose, so cleanup's delete then does nothing.
    QPointer<TMainForm> m_form;
};

void TestMainWindow::init()
{
    m_dir = std::make_unique<testsupport::TestProgramDir>();
    // The database is prepared before any window exists, because the main window's constructor
    // already creates the data module.
    m_dir->prepareDatabase();
    m_boxes = std::make_unique<testsupport::BoxAnswerer>();
}

void TestMainWindow::cleanup()
{
    // Deleting the main window must also close its child windows and release the data module; the
    // three comparisons below prove it for each test.
    delete m_form;
    QCOMPARE(DM, nullptr);
    QCOMPARE(TeamsForm, nullptr);
    QCOMPARE(OtherForm, nullptr);
    // The login globals are cleared so that no role leaks into the next test's makeForm.
    LoginUser.clear();
    LoginRole.clear();
    // Checked before the recorder is reset, because resetting discards the count.
    QCOMPARE(m_boxes->unexpected(), 0);
    m_boxes.reset();
    m_dir.reset();
}

TMainForm* TestMainWindow::makeForm(const QString& role)
{
    // On the server the program connects as an account of the role.
    m_dir->registerDataSource(role == kOperator ? testsupport::Account::Operator : testsupport::Account::Administrator);
    // The globals are set before construction because the constructor reads the role to enable the
    // gated menu items, as menuItemsForEachRole shows.
    LoginUser = QStringLiteral("Dorvik");
    LoginRole = role;
    m_form = new TMainForm;
    // MainForm is the program-wide pointer to the main window, filled only after the constructor
    // returns.
    MainForm = m_form;
    return m_form;
}

void TestMainWindow::frameAndLayout()
{
    TMainForm* form = makeForm(kAdministrator);
    QCOMPARE(form->windowTitle(), QStringLiteral("蓝栎服装计件工资管理系统"));
    // The designed outer size; the status-bar checks below rely on 808 as the narrow width.
    QCOMPARE(form->size(), QSize(808, 608));
    QCOMPARE(form->font().family(), QStringLiteral("宋体"));
    QCOMPARE(form->font().pointSize(), 9);
    QCOMPARE(form->centralWidget(), form->Workspace);
    // The constructor creates the data module, which cleanup later requires to be gone.
    QVERIFY(DM != nullptr);

    QCOMPARE(captionsOf(form->MainMenu->actions()),
             (QStringList{"基本资料", "库存管理", "系统设置", "工序计件", "查询统计", "窗口", "帮助", "退出系统"}));
    QCOMPARE(captionsOf(form->BaseData->actions()),
             (QStringList{"仓库资料", "班组设置", "员工资料", "客户资料", "-", "产品工序"}));
    QCOMPARE(captionsOf(form->SystemSetting->actions()),
             (QStringList{"开机时自启动", "用户权限管理", "-", "数据初始化", "数据库备份", "数据库恢复", "数据库连接",
                          "在线用户", "修改记录"}));
    // The stock item is a plain action without a submenu, unlike the other top-level items.
    QVERIFY(form->Depot->menu() == nullptr);
    QCOMPARE(form->N1->objectName(), QStringLiteral("N1"));
    QCOMPARE(form->N2->objectName(), QStringLiteral("N2"));

    // The toolbar: picture buttons with their hints, gaps where the spacers are.
    QStringList toolbar;
    // widgetForAction returns the button or spacer that shows each action. Spacers have no tool
    // tip, hence entries such as "RzSpacer1=".
    for (QAction* action : form->RzToolbar->actions()) {
        QWidget* widget = form->RzToolbar->widgetForAction(action);
        toolbar << widget->objectName() + QLatin1Char('=') + widget->toolTip();
    }
    QCOMPARE(toolbar, (QStringList{"Dept_Btn=班组设置", "Worker_Btn=员工资料", "RzSpacer1=", "Prodoct_Btn=产品工序",
                                   "User_Btn=用户权限设置", "RzSpacer2=", "DataAdd_Btn=计件数据", "Query_Btn=数据查询",
                                   "RzSpacer3=", "Btn8=退出系统"}));
    QCOMPARE(form->RzToolbar->height(), 29);
    QCOMPARE(form->Dept_Btn->width(), 25);

    QCOMPARE(form->RzTrayIcon->toolTip(), QStringLiteral("蓝栎服装计件工资管理系统"));
    // The tray icon's context menu is the form's PopupMenu. aboutBox and endingPaths trigger its
    // actions directly.
    QCOMPARE(form->RzTrayIcon->contextMenu(), form->PopupMenu);
    QCOMPARE(captionsOf(form->PopupMenu->actions()), (QStringList{"启动主程序", "-", "关于", "-", "退出"}));
    QCOMPARE(form->PopExit->objectName(), QStringLiteral("PopExit"));

    // Status panels: the hint 150 pixels, the clock 100 (more only when its text needs it), the
    // middle panel the rest, at any window width.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // Two clock texts are used. "12:00" is narrower than 100 pixels, so the panel keeps its
    // minimum; the long text's sizeHint exceeds 100, so the panel grows to fit it.
    for (const QString& clock : {QStringLiteral("12:00"), QStringLiteral(" 系统时间：2004-03-01 12:00:00")}) {
        form->StatusPanel[2]->setText(clock);
        const int clockWidth = std::max(100, form->StatusPanel[2]->sizeHint().width());
        // For the long text, a real tick replaces it with a clock string of the same shape, so the
        // expected width computed from the set text still applies after the tick.
        if (clock.size() > 5)
            form->StatusTimerTimer();
        // The wider size comes first, then the designed 808, so the layout is checked both growing
        // and shrinking.
        for (const int width : {1200, 808}) {
            form->resize(width, 700);
            // A resize of a shown window can be applied by the window system later, hence the
            // retrying comparisons.
            QTRY_COMPARE(form->width(), width);
            QTRY_COMPARE(form->StatusPanel[2]->width(), clockWidth);
            QCOMPARE(form->StatusPanel[0]->width(), 150);
            // The middle panel reaches the clock, whatever the window's width.
            const int gap = form->StatusPanel[2]->geometry().left() - form->StatusPanel[1]->geometry().right();
            QVERIFY2(gap >= 0 && gap < 12, qPrintable(QString::number(gap)));
            // A lower bound on the middle panel that leaves 40 pixels for margins. At width 808
            // with a 100-pixel clock, it must be wider than 518.
            QVERIFY(form->StatusPanel[1]->width() > width - 150 - clockWidth - 40);
        }
    }
}

void TestMainWindow::menuItemsForEachRole_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("backupAllowed");
    // Backup is withheld only for the exact operator role. The row with a trailing blank proves
    // that the role is compared untrimmed, and the empty role counts as allowed.
    QTest::newRow("administrator") << kAdministrator << true;
    QTest::newRow("ordinary operator") << kOperator << false;
    QTest::newRow("role with a trailing blank") << QStringLiteral("普通操作员 ") << true;
    QTest::newRow("other role") << QStringLiteral("仓库管理员") << true;
    QTest::newRow("no role") << QString() << true;
}

void TestMainWindow::menuItemsForEachRole()
{
    QFETCH(QString, role);
    QFETCH(bool, backupAllowed);
    TMainForm* form = makeForm(role);
    for (const MenuItem& item : menuItems()) {
        const QString name = QString::fromLatin1(item.name);
        auto* action = form->findChild<QAction*>(name);
        QVERIFY2(action, item.name);
        QCOMPARE(action->text(), item.caption);
        QCOMPARE(action->statusTip(), item.caption);
        QCOMPARE(action->shortcut(), item.shortcut);
        // These six items depend on the role; every other item follows its administrator state.
        // For an operator, MonthClose gives true && (false || false) = false. DataInit stays
        // disabled for every role because its own flag is false.
        const bool gated = name == QLatin1String("DataBackup") || name == QLatin1String("DataGiveBack") ||
                           name == QLatin1String("DataConnect") || name == QLatin1String("OnlineUsers") ||
                           name == QLatin1String("ChangeLog") || name == QLatin1String("MonthClose");
        QVERIFY2(action->isEnabled() == (item.enabled && (!gated || backupAllowed)), item.name);
    }
    // Toolbar buttons stay enabled for every role, including the user-rights button.
    for (QToolButton* button : form->RzToolbar->findChildren<QToolButton*>())
        QVERIFY(button->isEnabled());
    QVERIFY(form->StartUp->isCheckable());
}

void TestMainWindow::ctrlBBacksUpOnlyWhenAllowed_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("backupAllowed");
    QTest::newRow("administrator") << kAdministrator << true;
    QTest::newRow("ordinary operator") << kOperator << false;
}

void TestMainWindow::ctrlBBacksUpOnlyWhenAllowed()
{
    QFETCH(QString, role);
    QFETCH(bool, backupAllowed);
    TMainForm* form = makeForm(role);
    form->show();
    // The window must be active for its Ctrl+B shortcut to fire.
    QApplication::setActiveWindow(form);
    QVERIFY(QTest::qWaitForWindowActive(form));
    QTest::keyClick(form, Qt::Key_B, Qt::ControlModifier);
    const QString backupFile = m_dir->file(QStringLiteral("backup/DorvikSalary.mdb"));
    if (backupAllowed) {
        QCOMPARE(m_boxes->takeTexts(), QStringList{QStringLiteral("数据备份成功......")});
        QVERIFY(QFileInfo::exists(backupFile));
    } else {
        // For an operator the disabled action ignores the shortcut: no box appears and no backup
        // file is written.
        QVERIFY(m_boxes->take().isEmpty());
        QVERIFY(!QFileInfo::exists(backupFile));
    }
}

void TestMainWindow::oneWindowPerClass()
{
    TMainForm* form = makeForm(kAdministrator);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // The counter is static and survives earlier tests, so it is reset before counting here.
    TTeamsForm::created = 0;

    TTeamsForm* teams = form->openChild(TeamsForm);
    QCOMPARE(TeamsForm, teams);
    QCOMPARE(form->childFrames().size(), 1);
    QMdiSubWindow* teamsFrame = form->childFrames().first();
    QCOMPARE(teamsFrame->widget(), teams);
    // The frame deletes itself on close, which frees the child and lets its destructor clear
    // TeamsForm.
    QVERIFY(teamsFrame->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(teams->size(), QSize(420, 260)); // the frame fits the designed size
    // The arrangement items are enabled once at least one child is open; the end of this test
    // checks that all five turn off again.
    QVERIFY(form->WindowCascadeItem->isEnabled());
    QVERIFY(form->WindowArrangeItem->isEnabled());

    TOtherForm* other = form->openChild(OtherForm);
    QCOMPARE(form->childFrames().size(), 2);
    QCOMPARE(form->Workspace->activeSubWindow()->widget(), other);

    // The second choice brings the same window to the front.
    QCOMPARE(form->openChild(TeamsForm), teams);
    QCOMPARE(TTeamsForm::created, 1);
    QCOMPARE(form->childFrames().size(), 2);
    QCOMPARE(form->Workspace->activeSubWindow(), teamsFrame);

    // A minimised one comes back too.
    teamsFrame->showMinimized();
    form->openChild(TeamsForm);
    QVERIFY(!teamsFrame->isMinimized());

    // The window list under "窗口": one entry per open window, the active one checked.
    emit form->Window1->aboutToShow();
    QStringList entries;
    for (QAction* action : form->Window1->actions())
        if (action->objectName().startsWith(QLatin1String("WindowListItem")))
            entries << action->text() + (action->isChecked() ? QStringLiteral(" *") : QString());
    // Entries are numbered in opening order. The teams window carries " *" because reopening it
    // made it active.
    QCOMPARE(entries, (QStringList{"&1 班组资料 *", "&2 员工资料"}));
    // Triggering the second list entry activates the window it names.
    form->Window1->findChild<QAction*>(QStringLiteral("WindowListItem2"))->trigger();
    QCOMPARE(form->Workspace->activeSubWindow()->widget(), other);

    // Closed, the window releases itself and clears its pointer; the next choice creates a new one.
    teamsFrame->close();
    QTRY_COMPARE(TeamsForm, nullptr);
    QTRY_COMPARE(form->childFrames().size(), 1);
    TTeamsForm* again = form->openChild(TeamsForm);
    QVERIFY(again != nullptr);
    // A fresh window after the first one was freed, making two constructions in total.
    QCOMPARE(TTeamsForm::created, 2);

    for (QMdiSubWindow* frame : form->childFrames())
        frame->close();
    QTRY_VERIFY(!form->WindowCascadeItem->isEnabled());
    QVERIFY(!form->WindowTileItem->isEnabled());
    QVERIFY(!form->WindowTileItem2->isEnabled());
    QVERIFY(!form->WindowMinimizeItem->isEnabled());
    QVERIFY(!form->WindowArrangeItem->isEnabled());
    QTRY_COMPARE(TeamsForm, nullptr);
    QTRY_COMPARE(OtherForm, nullptr);
}

void TestMainWindow::menuOpensTheMasterDataWindows_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("closeBox");
    // closeBox says whether the frame shows a close button, which follows each window's own frame
    // flags: no for the teams window, yes for the workers window.
    QTest::newRow("班组设置") << "Dept"
                              << "班组资料" << false;
    QTest::newRow("员工资料") << "Worker"
                              << "员工资料" << true;
    QTest::newRow("用户权限管理") << "UserRole"
                                  << "用户权限管理" << true;
    QTest::newRow("数据库连接") << "DataConnect"
                                << "数据库连接" << false;
    QTest::newRow("在线用户") << "OnlineUsers"
                              << "在线用户" << false;
    QTest::newRow("修改记录") << "ChangeLog"
                              << "修改记录" << false;
    QTest::newRow("月度结账") << "MonthClose"
                              << "月度结账" << false;
}

void TestMainWindow::menuOpensTheMasterDataWindows()
{
    QFETCH(QString, action);
    QFETCH(QString, caption);
    QFETCH(bool, closeBox);
    // Off a server the online-users item is disabled, so the row is skipped.
    if (action == QLatin1String("OnlineUsers") && !testsupport::onServer())
        QSKIP("a server's window");
    TMainForm* form = makeForm(kAdministrator);
    form->show();
    QAction* item = form->findChild<QAction*>(action);
    QVERIFY(item);
    // A second trigger must reuse the window, which the single frame counted next confirms.
    item->trigger();
    item->trigger();
    QCOMPARE(form->childFrames().size(), 1);
    QMdiSubWindow* frame = form->childFrames().first();
    QCOMPARE(frame->widget()->windowTitle(), caption);
    QCOMPARE(bool(frame->windowFlags() & Qt::WindowCloseButtonHint), closeBox);
    // At least one of the program's window pointers is set while its window is open, and closing
    // the frame clears every one of them.
    QVERIFY(DeptForm || WorkerForm || PasswordForm || ConnectForm || OnlineForm || ChangeLogForm || MonthCloseForm);
    frame->close();
    QTRY_VERIFY(!DeptForm && !WorkerForm && !PasswordForm && !ConnectForm && !OnlineForm && !ChangeLogForm &&
                !MonthCloseForm);
}

void TestMainWindow::childWindowClosingItselfClosesItsFrame()
{
    TMainForm* form = makeForm(kAdministrator);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    TTeamsForm* teams = form->openChild(TeamsForm);

    teams->refuseClose = true; // a window that refuses keeps its frame
    QVERIFY(!teams->close());
    QCoreApplication::processEvents();
    QCOMPARE(form->childFrames().size(), 1);
    QVERIFY(teams->isVisible());

    teams->refuseClose = false; // its own exit button
    QVERIFY(teams->close());
    QTRY_COMPARE(TeamsForm, nullptr);
    QTRY_VERIFY(form->childFrames().isEmpty());
    QTRY_VERIFY(!form->WindowCascadeItem->isEnabled());
}

void TestMainWindow::windowMenuArrangesChildren()
{
    TMainForm* form = makeForm(kAdministrator);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    form->openChild(TeamsForm);
    form->openChild(OtherForm);
    const QRect area = form->Workspace->viewport()->rect();
    const QList<QMdiSubWindow*> frames = form->childFrames();

    form->WindowTileItem->trigger(); // one below the other, full width
    QCOMPARE(frames[0]->geometry(), QRect(0, 0, area.width(), area.height() / 2));
    QCOMPARE(frames[1]->geometry().top(), area.height() / 2);
    QCOMPARE(frames[1]->width(), area.width());

    form->WindowTileItem2->trigger(); // side by side, full height
    QCOMPARE(frames[0]->geometry(), QRect(0, 0, area.width() / 2, area.height()));
    QCOMPARE(frames[1]->geometry().left(), area.width() / 2);

    form->WindowCascadeItem->trigger();
    QVERIFY(frames[1]->geometry().top() > frames[0]->geometry().top());

    form->WindowMinimizeItem->trigger();
    QVERIFY(frames[0]->isMinimized() && frames[1]->isMinimized());
    frames[0]->move(200, 100);
    form->WindowArrangeItem->trigger(); // the icons line up along the bottom from the left
    QCOMPARE(frames[0]->geometry().bottomLeft(), QPoint(0, area.bottom()));
    QCOMPARE(frames[1]->geometry().left(), frames[0]->geometry().right() + 1);
    QCOMPARE(frames[1]->geometry().bottom(), area.bottom());
}

void TestMainWindow::dataAddChecksInOrder_data()
{
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("lastStatement");
    // The checks run teams, then products, then workers, and the first empty table decides both
    // the box and the requested window. With products and workers present but no team, it still
    // stops at teams. The statements are compared character for character, including the double
    // blank.
    QTest::newRow("nothing") << QStringList{} << QStringList{"对不起，请先添加部门!"} << "TDeptForm"
                             << "Select count(*)  From Dept";
    QTest::newRow("styles and workers, no team")
        << QStringList{"Product", "Worker"} << QStringList{"对不起，请先添加部门!"} << "TDeptForm"
        << "Select count(*)  From Dept";
    QTest::newRow("teams only") << QStringList{"Dept"} << QStringList{"对不起，请先添加产品!"} << "TProduceForm"
                                << "Select count(*) As id From Product";
    QTest::newRow("teams and workers") << QStringList{"Dept", "Worker"} << QStringList{"对不起，请先添加产品!"}
                                       << "TProduceForm"
                                       << "Select count(*) As id From Product";
    QTest::newRow("teams and styles") << QStringList{"Dept", "Product"} << QStringList{"对不起，请先添加员工!"}
                                      << "TWorkerForm"
                                      << "Select count(*) As id From Worker";
    QTest::newRow("everything") << QStringList{"Dept", "Product", "Worker"} << QStringList{} << "TDataAddForm"
                                << "Select count(*) As id From Worker";
}

void TestMainWindow::dataAddChecksInOrder()
{
    QFETCH(QStringList, tables);
    QFETCH(QStringList, boxes);
    QFETCH(QString, window);
    QFETCH(QString, lastStatement);
    const QString db = m_dir->dbPath();
    // Only the tables named in the row get a row. The worker's DeptId 1 refers to the team row
    // inserted first.
    if (tables.contains(QLatin1String("Dept")))
        testsupport::execSql(db, QStringLiteral("Insert Into Dept (DeptName) Values ('一组')"));
    if (tables.contains(QLatin1String("Product")))
        testsupport::execSql(db, QStringLiteral("Insert Into Product (Kind, Process) Values ('K01', 3)"));
    if (tables.contains(QLatin1String("Worker")))
        testsupport::execSql(db, QStringLiteral("Insert Into Worker (WorkerName, DeptId) Values ('张三', 1)"));

    // The operator role is used because the data-entry command is not among the role-gated items.
    TMainForm* form = makeForm(kOperator);
    // childWindowRequested carries the requested window's class name as its first argument.
    QSignalSpy requested(form, &TMainForm::childWindowRequested);
    form->DataAdd_Btn->click();
    const auto shown = m_boxes->take();
    QStringList texts;
    // Every box must have the program caption, the stop icon and a single OK button.
    for (const auto& box : shown) {
        texts << box.text;
        QCOMPARE(box.caption, QStringLiteral("蓝栎服装计件工资管理系统"));
        QCOMPARE(box.icon, toolkit::MsgIcon::Stop);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    QCOMPARE(texts, boxes);
    // Exactly one window is requested in every row: the window for the missing data after its box,
    // or the data-entry window when nothing is missing.
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.first().first().toString(), window);
    // The teams and workers windows open for real and load their own lists through the shared
    // query; for the others the last statement shows where the checks stopped.
    if (window == QLatin1String("TDeptForm"))
        QVERIFY(DeptForm && form->childFrames().size() == 1);
    else if (window == QLatin1String("TWorkerForm"))
        QVERIFY(WorkerForm && form->childFrames().size() == 1);
    else if (window == QLatin1String("TDataAddForm"))
        QVERIFY(DataAddForm && form->childFrames().size() == 1 && form->childFrames().first()->widget() == DataAddForm);
    else
        QCOMPARE(DM->DmQuery->sql(), lastStatement);
}

void TestMainWindow::dataAddStopsWhenACountFails()
{
    testsupport::execSql(m_dir->dbPath(), QStringLiteral("Insert Into Dept (DeptName) Values ('一组')"));
    TMainForm* form = makeForm(kAdministrator);
    // The server refuses to connect to a database without the program's tables, so the table goes
    // once the program is connected there.
    QVERIFY(OpenQuery(DM->DmQuery, QStringLiteral("Select count(*) From Dept")));
    // Dropping the table makes the product count fail, though the team count before it succeeds.
    testsupport::execSql(m_dir->dbPath(), QStringLiteral("Drop Table Product"));
    QSignalSpy requested(form, &TMainForm::childWindowRequested);
    form->DataAdd->trigger();
    const QStringList texts = m_boxes->takeTexts();
    QCOMPARE(texts.size(), 1);
    // The error box text starts with the error prefix and contains the failed statement; no window
    // is requested after a failed count.
    QVERIFY2(texts.first().startsWith(QStringLiteral("操作数据表时出错")), qPrintable(texts.first()));
    QVERIFY(texts.first().contains(QStringLiteral("Select count(*) As id From Product")));
    QCOMPARE(requested.count(), 0);
}

void TestMainWindow::endingPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("marker");
    QTest::newRow("close box") << "close" << true;
    QTest::newRow("menu 退出系统") << "menu" << true;
    QTest::newRow("toolbar 退出系统") << "button" << true;
    // marker says both that the data module is released before aboutToQuit and that the closing
    // marker is written to the file; the tray exit path does neither.
    QTest::newRow("notification menu 退出") << "tray" << false;
}

// Each ending path runs inside a real message loop, as in the program.
void TestMainWindow::endingPaths()
{
    QFETCH(QString, path);
    QFETCH(bool, marker);
    // On a file the closing marker is the end's mark; a server database has no file to mark.
    const bool onFile = !testsupport::onServer();
    // The whole file is read before the run, so afterwards everything past the first 16 bytes can
    // be compared.
    QFile dbFile(m_dir->dbPath());
    QVERIFY(!onFile || dbFile.open(QIODevice::ReadOnly));
    const QByteArray original = onFile ? dbFile.readAll() : QByteArray();
    dbFile.close();

    TMainForm* form = makeForm(kAdministrator);
    // Closing then frees the window, which the null m_form later proves.
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    form->openChild(TeamsForm);
    QVERIFY(OpenQuery(DM->DmQuery, QStringLiteral("Select count(*) From Dept"))); // connected
    bool dmReleasedBeforeEnd = false;
    // aboutToQuit fires as the loop ends and records whether the data module was already gone at
    // that moment.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [&] { dmReleasedBeforeEnd = DM == nullptr; });

    // A zero-delay timer starts the chosen path only once exec is running, so quit acts on a live
    // loop.
    QTimer::singleShot(0, form, [form, path] {
        if (path == QLatin1String("close"))
            form->close();
        else if (path == QLatin1String("menu"))
            form->ExitSystem->trigger();
        else if (path == QLatin1String("button"))
            form->Btn8->click();
        else
            form->PopExit->trigger();
    });
    const int code = execWithWatchdog();
    // Disconnected so that later tests' loops do not call a lambda that refers to this test's
    // finished locals.
    disconnect(qApp, &QCoreApplication::aboutToQuit, this, nullptr);
    QCOMPARE(code, 0);
    QVERIFY(m_form.isNull()); // the main window was freed with the end
    QCOMPARE(TeamsForm, nullptr);
    QCOMPARE(dmReleasedBeforeEnd, marker);

    if (!onFile)
        return;
    const QByteArray head = m_dir->fileHead(QStringLiteral("DorvikSalary.mdb"));
    // With the marker the head holds the closing block; without it, it holds the ordinary header
    // block.
    QCOMPARE(head, marker ? platform::closingMarkerBlock() : platform::databaseHeaderBlock());
    QVERIFY(dbFile.open(QIODevice::ReadOnly));
    QCOMPARE(dbFile.readAll().mid(16), original.mid(16)); // only the first 16 bytes change
}

void TestMainWindow::closingStepsOutsideTheMessageLoop()
{
    TMainForm* form = makeForm(kAdministrator);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // The closing steps run immediately: the data module and tray icon are released and, on a
    // file, the closing marker is written, while the window stays open.
    form->ExitSystemClick(); // quit() outside a running loop does not end this process
    QCOMPARE(DM, nullptr);
    QCOMPARE(form->RzTrayIcon, nullptr);
    if (!testsupport::onServer()) // the header steps belong to a database file
        QCOMPARE(m_dir->fileHead(QStringLiteral("DorvikSalary.mdb")), platform::closingMarkerBlock());
    QVERIFY(form->isVisible());

    // The steps run once: the next start's header stays when the window closes afterwards.
    RestoreDbHeader();
    form->close();
    if (!testsupport::onServer()) // the header steps belong to a database file
        QCOMPARE(m_dir->fileHead(QStringLiteral("DorvikSalary.mdb")), platform::databaseHeaderBlock());
    QTest::qWait(20);
}

void TestMainWindow::windowManagerCloseEndsAfterTheChildWindows_data()
{
    QTest::addColumn<bool>("childRefusesFirst");
    QTest::newRow("child window closes") << false;
    QTest::newRow("child window refuses once") << true;
}

// The window manager's close (close box, Alt+F4) is a close() of the main window from the message
// loop: the child windows close and are freed while the data module is there, then the program
// ends. A child window that refuses keeps the program running, untouched.
void TestMainWindow::windowManagerCloseEndsAfterTheChildWindows()
{
    QFETCH(bool, childRefusesFirst);
    TMainForm* form = makeForm(kAdministrator);
    // The deletion lets m_form turn null once the loop ends.
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // openChild returns the window, so the refusal flag is set on the new teams window directly.
    form->openChild(TeamsForm)->refuseClose = childRefusesFirst;
    // The log is static, so earlier tests' entries are cleared first.
    TTeamsForm::seen.clear();
    // The last log entry records whether the data module still exists when the loop is about to
    // end.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [] {
        TTeamsForm::seen << (DM ? QStringLiteral("end, data module there") : QStringLiteral("end, data module gone"));
    });

    QStringList expected;
    bool stillRunning = false;
    if (childRefusesFirst) {
        expected << QStringLiteral("asked to close, data module there");
        // The first close, run from the loop, is refused. The lambda then records that the main
        // window, data module and teams window all remain and the file header is unchanged. It
        // clears the refusal and queues a second close from the loop.
        QTimer::singleShot(0, form, [form, &stillRunning] {
            form->close();
            stillRunning = form->isVisible() && DM && TeamsForm && TeamsForm->isVisible() &&
                           (testsupport::onServer() ||
                            testsupport::readFile(DatabaseFilePath()).left(16) == platform::databaseHeaderBlock());
            TeamsForm->refuseClose = false;
            QTimer::singleShot(0, form, &QWidget::close);
        });
    } else {
        // Without a refusal there is no intermediate state to check.
        stillRunning = true;
        QTimer::singleShot(0, form, &QWidget::close);
    }
    // Shared tail: the accepted close request, the window freed with the data module present, then
    // the end with the data module gone.
    expected << QStringLiteral("asked to close, data module there") << QStringLiteral("freed, data module there")
             << QStringLiteral("end, data module gone");

    const int code = execWithWatchdog();
    disconnect(qApp, &QCoreApplication::aboutToQuit, this, nullptr);
    QCOMPARE(code, 0); // the message loop ended by itself
    QVERIFY(stillRunning);
    QCOMPARE(TTeamsForm::seen, expected);
    QCOMPARE(TeamsForm, nullptr);
    QVERIFY(m_form.isNull());
    if (!testsupport::onServer()) // the header steps belong to a database file
        QCOMPARE(m_dir->fileHead(QStringLiteral("DorvikSalary.mdb")), platform::closingMarkerBlock());
    QVERIFY(m_boxes->take().isEmpty());
}

void TestMainWindow::wallpaper_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("picture") << "picture";
    QTest::newRow("missing") << "missing";
    QTest::newRow("not a picture") << "garbage";
    QTest::newRow("empty file") << "empty";
}

void TestMainWindow::wallpaper()
{
    QFETCH(QString, kind);
    // The wallpaper is looked up in the icon folder of the program directory, which the fresh
    // directory may not have.
    QDir().mkpath(m_dir->file(QStringLiteral("icon")));
    const QString file = m_dir->file(QStringLiteral("icon/wallpaper.bmp"));
    // A small picture of distinct pixels, so that every place of the tiling can be checked.
    QImage tile(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            tile.setPixelColor(x, y, QColor(30 * x, 40 * y, 200));
    if (kind == QLatin1String("picture")) {
        QVERIFY(tile.save(file, "BMP"));
    } else if (kind != QLatin1String("missing")) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("garbage"))
            f.write("BM this is no bitmap");
    }

    TMainForm* form = makeForm(kAdministrator);
    // A bad or missing wallpaper must not stop construction from reaching the data module.
    QVERIFY(DM != nullptr); // the rest of the creation took place
    QVERIFY(form->StartUp->isChecked());
    form->resize(500, 400);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    const QImage shown = form->Workspace->viewport()->grab().toImage();
    // The viewport must exceed twenty tiles each way so that the sample points fit. (94,2) maps to
    // tile pixel (94%7, 2) = (3,2), and (1,159) maps to (1, 159%5) = (1,4).
    QVERIFY(shown.width() > 7 * 20 && shown.height() > 5 * 20);
    if (kind == QLatin1String("picture")) {
        QCOMPARE(form->Image1.size(), QSize(7, 5));
        // The picture repeats from the top-left corner to the right and downwards, over everything.
        for (const QPoint& p : {QPoint(0, 0), QPoint(6, 4), QPoint(7 * 13 + 3, 2), QPoint(1, 5 * 31 + 4),
                                QPoint(shown.width() - 1, shown.height() - 1)})
            QCOMPARE(shown.pixelColor(p), tile.pixelColor(p.x() % 7, p.y() % 5));
    } else {
        QVERIFY(form->Image1.isNull());
        // Without a picture the workspace shows the palette's Dark colour at both corners.
        const QRgb plain = form->palette().color(QPalette::Dark).rgb();
        QCOMPARE(shown.pixel(0, 0), plain);
        QCOMPARE(shown.pixel(shown.width() - 1, shown.height() - 1), plain);
    }
}

void TestMainWindow::startUpFollowsTheSetting()
{
    platform::ProfileFile config(ConfigFilePath());
    // A setting of 2 leaves the item unchecked at start; the first trigger writes 1 and creates
    // the autostart entry, and the second writes 2 and removes it.
    QVERIFY(config.writeInt(QStringLiteral("Dorvik"), QStringLiteral("AutoRun"), 2));
    TMainForm* form = makeForm(kAdministrator);
    QVERIFY(!form->StartUp->isChecked());

    form->StartUp->trigger();
    QVERIFY(form->StartUp->isChecked());
    QCOMPARE(config.readInt(QStringLiteral("Dorvik"), QStringLiteral("AutoRun"), 0), 1);
    QVERIFY(platform::AutoStart::entryExists());

    form->StartUp->trigger();
    QVERIFY(!form->StartUp->isChecked());
    QCOMPARE(config.readInt(QStringLiteral("Dorvik"), QStringLiteral("AutoRun"), 0), 2);
    QVERIFY(!platform::AutoStart::entryExists());
    QVERIFY(m_boxes->take().isEmpty());

    // A new window built with the setting at 1 must start with the item checked.
    delete m_form;
    QVERIFY(config.writeInt(QStringLiteral("Dorvik"), QStringLiteral("AutoRun"), 1));
    QVERIFY(makeForm(kAdministrator)->StartUp->isChecked());
}

void TestMainWindow::statusBarHintsAndClock()
{
    TMainForm* form = makeForm(kAdministrator);
    QVERIFY(form->StatusTimer->isActive());
    // The clock ticks once a second but stays empty until the first tick.
    QCOMPARE(form->StatusTimer->interval(), 1000);
    QCOMPARE(form->StatusPanel[2]->text(), QString()); // until the first tick

    form->StatusTimerTimer();
    const QString clock = form->StatusPanel[2]->text();
    const QRegularExpression shape(QStringLiteral("^ 系统时间：(\\d{4}-\\d{2}-\\d{2}) \\d{2}:\\d{2}:\\d{2}$"));
    const auto match = shape.match(clock);
    QVERIFY2(match.hasMatch(), qPrintable(clock));
    // The date shown may be at most one day before today, which allows for a run that crosses
    // midnight.
    QVERIFY(QDate::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd")).daysTo(QDate::currentDate()) <= 1);
    // 2500 ms covers more than two intervals, so the seconds must have moved on.
    QTRY_VERIFY_WITH_TIMEOUT(form->StatusPanel[2]->text() != clock, 2500); // it keeps ticking

    // The hint of the item or button under the pointer shows in the first panel.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // Posts the item's status tip to the menu; the main window shows it in the first panel.
    form->Dept->showStatusText(form->MainMenu);
    QCOMPARE(form->StatusPanel[0]->text(), QStringLiteral("班组设置"));
    // A status-tip event sent to a toolbar button must reach the same panel.
    QStatusTipEvent tip(form->Query_Btn->statusTip());
    QCoreApplication::sendEvent(form->Query_Btn, &tip);
    QCOMPARE(form->StatusPanel[0]->text(), QStringLiteral("数据查询"));
    QVERIFY(!form->StatusPanel[1]->text().isEmpty());
}

void TestMainWindow::aboutBox_data()
{
    QTest::addColumn<QString>("from");
    QTest::newRow("help menu") << "menu";
    QTest::newRow("notification menu") << "tray";
}

void TestMainWindow::aboutBox()
{
    QFETCH(QString, from);
    TMainForm* form = makeForm(kAdministrator);
    QStringList seen;
    // The trigger below blocks in the modal dialog's own loop, so this zero-delay timer runs
    // inside that loop. It reads the dialog and clicks OK to end it. If no box exists it returns,
    // and the final comparison fails.
    QTimer::singleShot(0, this, [&seen] {
        TAboutBox* box = AboutBox;
        if (!box)
            return;
        seen << box->windowTitle() << QString::number(box->isModal());
        seen << QStringLiteral("%1x%2").arg(box->width()).arg(box->height());
        seen << box->Version->text() << box->UpdateTime->text() << box->OKButton->text();
        seen << QString::number(box->OKButton->isDefault());
        seen << QStringLiteral("%1x%2").arg(box->ProgramBanner->width()).arg(box->ProgramBanner->height());
        // A fixed dialog frame: title and close box, no minimise or maximise button.
        const Qt::WindowFlags flags = box->windowFlags();
        // The three digits are: all required frame flags present, no minimise or maximise button,
        // and a fixed size. The expected value is "101".
        seen << QString::number(flags.testFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                Qt::WindowCloseButtonHint)) +
                    QString::number(bool(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint))) +
                    QString::number(box->minimumSize() == box->maximumSize());
        box->OKButton->click();
    });
    if (from == QLatin1String("menu"))
        form->HelpAboutItem->trigger();
    else
        form->PopAbout->trigger();
    QCOMPARE(seen, (QStringList{"关于", "1", "354x239", "版本号：1.12", "更新时间：2003-09-05", "确定", "1", "303x46",
                                "101"}));
    // Closing the dialog clears the global pointer.
    QCOMPARE(AboutBox, nullptr);
}

void TestMainWindow::showMainBringsTheWindowBack()
{
    TMainForm* form = makeForm(kAdministrator);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    form->showMinimized();
    // The tray menu's show item must restore a minimised window.
    form->ShowMain->trigger();
    QVERIFY(!form->isMinimized());
    QVERIFY(form->isVisible());
    // Showing the window again must not run the closing steps, so the header stays.
    if (!testsupport::onServer()) // the header steps belong to a database file
        QCOMPARE(m_dir->fileHead(QStringLiteral("DorvikSalary.mdb")), platform::databaseHeaderBlock());
}

// Every child window, from the menu or from another window, opens in a frame of the workspace
// centred on its client area, with the window's own title-bar buttons.
void TestMainWindow::childWindowsOpenCentredInTheWorkspace()
{
    TMainForm* form = makeForm(kAdministrator);
    form->resize(1100, 800);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    const QRect area = form->Workspace->viewport()->rect();
    // Allows one pixel each way for the halving of odd sizes.
    const auto centred = [&area](const QMdiSubWindow* frame) {
        const QPoint offset = frame->geometry().center() - area.center();
        return std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1;
    };

    form->Dept->trigger();
    // childFrame returns the workspace frame that holds the given window.
    QMdiSubWindow* teams = toolkit::childFrame(DeptForm);
    QVERIFY(teams);
    QVERIFY2(centred(teams), qPrintable(QStringLiteral("%1,%2").arg(teams->x()).arg(teams->y())));
    QCOMPARE(teams->windowFlags(), DeptForm->frameFlags());

    // A window another window opens goes to the workspace the same way.
    auto* other = new TOtherForm;
    // Registered so that its destructor clears the pointer that cleanup checks.
    OtherForm = other;
    toolkit::ChildWindow::present(other);
    QMdiSubWindow* frame = toolkit::childFrame(other);
    QVERIFY(frame);
    QCOMPARE(frame->mdiArea(), form->Workspace);
    QVERIFY(frame->isVisible());
    QVERIFY(centred(frame));
    QCOMPARE(frame->windowFlags(), other->frameFlags());
    // The frame fits the window's designed size instead of resizing it.
    QCOMPARE(other->size(), QSize(300, 200));
    QCOMPARE(form->Workspace->activeSubWindow(), frame);

    // Without a main window, present() only shows the window.
    delete m_form;
    auto* alone = new TOtherForm;
    toolkit::ChildWindow::present(alone);
    QVERIFY(alone->isVisible());
    QVERIFY(!toolkit::childFrame(alone));
    // This window was never registered, so its destructor leaves OtherForm alone.
    delete alone;
}

// The server drops the idle program's session while the teams window is open: the status bar says
// so at once, the program connects again by itself, the list shows the team another clerk added
// meanwhile, and the status bar says the connection is back.
void TestMainWindow::droppedConnectionIsShownAndHealed()
{
    // Ending a server session requires a server database.
    if (!testsupport::onServer())
        QSKIP("a server's connection");
    testsupport::execSql(m_dir->dbPath(), QStringLiteral("Insert Into Dept (DeptName) Values ('一组')"));
    TMainForm* form = makeForm(kAdministrator);
    form->show();
    form->Dept->trigger();
    QVERIFY(DeptForm);
    // Collects every grid cell whose text ends with the team suffix, sorted, whatever the column
    // layout.
    const auto teamsShown = [] {
        const QAbstractItemModel* model = DeptForm->DeptGrid->model();
        QStringList names;
        for (int row = 0; row < model->rowCount(); ++row)
            for (int column = 0; column < model->columnCount(); ++column)
                if (const QString text = model->index(row, column).data().toString();
                    text.endsWith(QStringLiteral("组")))
                    names << text;
        names.sort();
        return names;
    };
    QCOMPARE(teamsShown(), QStringList{QStringLiteral("一组")});
    // The connection panel is hidden while the connection is healthy.
    QLabel* state = form->findChild<QLabel*>(QStringLiteral("ConnectionPanel"));
    QVERIFY(state);
    QVERIFY(!state->isVisible());

    // The probe uses the program's own connection, so the backend id it reads is the program's
    // session.
    data::DataSet probe(QStringLiteral("probe"), DM->connection());
    QVERIFY(OpenQuery(&probe, QStringLiteral("Select pg_backend_pid() AS Pid")));
    // The session is ended through a separate administrator connection, as the server would drop
    // an idle one.
    testsupport::execSql(testsupport::serverAdminUri(), QStringLiteral("Select pg_terminate_backend(?)"),
                         {probe.fieldByName(QStringLiteral("Pid")).asInteger()});
    probe.close();
    QTRY_VERIFY_WITH_TIMEOUT(state->isVisible(), 2000);
    QCOMPARE(state->text(), QStringLiteral(" 与数据库服务器的连接已断开，正在重新连接…"));
    // The second team is inserted by another session while the program is disconnected; the
    // reloaded list must show it.
    testsupport::execSql(m_dir->dbPath(), QStringLiteral("Insert Into Dept (DeptName) Values ('二组')"));

    // The wait allows three times the program's first pause between reconnect attempts.
    QTRY_COMPARE_WITH_TIMEOUT(state->text(), QStringLiteral(" 已重新连接到数据库服务器"),
                              3 * TDM::kFirstReconnectPause);
    QVERIFY(state->isVisible());
    QCOMPARE(teamsShown(), (QStringList{QStringLiteral("一组"), QStringLiteral("二组")}));
}

// QTEST_MAIN creates the QApplication and runs the slots. The moc include is required because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwin.moc"
