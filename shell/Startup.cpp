/*
 * Answers the command line and starts the windowed program. AnswerCommandLine parses the options.
 * With none of help, version, connect, init-server or migrate, it returns nothing, and the caller
 * goes on to PrepareApplication and RunProgram. Otherwise it runs the chosen command under a
 * console-only application and returns the exit code. ConnectCommand and InitServerCommand return
 * a CommandAnswer whose text goes to stdout or stderr. MigrateToServer reports each table's row
 * count as it goes. RunProgram shows the login dialog before the main window and runs the event
 * loop only after a successful login.
 */
#include "shell/Startup.h"

#include "data/Backup.h"
#include "data/Connection.h"
#include "data/Engine.h"
#include "data/ServerSetup.h"
#include "platform/ProgramDir.h"
#include "platform/SecretInput.h"
#include "shell/DorvikFunction.h"
#include "shell/Login.h"
#include "shell/MAIN.h"
#include "toolkit/MessageBox.h"
#include "toolkit/WaitWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

// "file" is replaced by DatabaseFilePath(). Any other target must name a server, or the command
// refuses before anything is written.
CommandAnswer ConnectCommand(const QString& target)
{
    QString source = target;
    if (target == QLatin1String("file")) {
        source = DatabaseFilePath();
    } else if (!data::namesServer(target)) {
        return {false, QStringLiteral("对不起，--connect 需要数据库服务器的地址（postgresql://...）或 file!")};
    }
    // A server whose clerks log in with their own accounts answers a PC without a password only with
    // the request for one: it is there, and each login gives its password.
    bool passwordAtLogin = false;
    // The file target skips the server check. A server's kPasswordWanted answer is accepted, while
    // any other failure leaves the data source unchanged.
    if (target != QLatin1String("file")) {
        const data::Error problem = data::checkServerToStore(target);
        passwordAtLogin = problem.code == data::kPasswordWanted;
        if (problem.failed() && !passwordAtLogin)
            return {false, QStringLiteral("对不起，数据源没有改变：%1!").arg(problem.text)};
    }
    // The data source is written only after every check has passed. A failed write is reported as
    // a refusal.
    if (const data::Error problem = data::writeDataSource(source); problem.failed())
        return {false, QStringLiteral("对不起，%1!").arg(problem.text)};
    if (passwordAtLogin)
        return {true, QStringLiteral("数据源 Dorvik 已指向数据库服务器 %1（服务器要求密码：每个用户登录时用自己的用户名"
                                     "和密码连接）")
                          .arg(source)};
    // The message names a server or a database file according to what the written source is.
    return {true, data::namesServer(source) ? QStringLiteral("数据源 Dorvik 已指向数据库服务器 %1").arg(source)
                                            : QStringLiteral("数据源 Dorvik 已指向数据库文件 %1").arg(source)};
}

namespace {

// The first administrator's password: from the descriptor a script gives, otherwise typed twice on
// the terminal without being shown. Empty with the refusal in *refusal when there is none.
QString administratorPassword(const QString& admin, const QString& descriptor, QString* refusal)
{
    // On the descriptor path the refusal, not the returned text, tells the caller whether reading
    // worked, because the password is returned either way.
    QString password;
    if (!descriptor.isEmpty()) {
        bool number = false;
        // A descriptor that is not a whole number is refused, for example "abc".
        const int fd = descriptor.toInt(&number);
        if (!number || !platform::readSecretFromDescriptor(fd, &password))
            *refusal = QStringLiteral("对不起，无法从文件描述符 %1 读出密码!").arg(descriptor);
        return password;
    }
    // On the terminal the password is read twice without being shown. Either read failing means
    // there is no terminal.
    QString again;
    if (!platform::readSecretFromTerminal(QStringLiteral("系统管理员 %1 的密码：").arg(admin), &password) ||
        !platform::readSecretFromTerminal(QStringLiteral("再输入一次："), &again)) {
        *refusal = QStringLiteral("对不起，没有终端可以输入密码，请用 --password-fd 给出密码!");
        return QString();
    }
    if (password != again) {
        *refusal = QStringLiteral("对不起，两次输入的密码不一致!");
        return QString();
    }
    return password;
}

} // namespace

CommandAnswer InitServerCommand(const QString& uri, const QString& admin, const QString& passwordFd)
{
    // A blank or whitespace-only name is refused before any password is asked for.
    if (admin.trimmed().isEmpty())
        return {false, QStringLiteral("对不起，请用 --admin 给出第一个系统管理员的用户名!")};
    QString refusal;
    const QString password = administratorPassword(admin, passwordFd, &refusal);
    // Whether to go on depends only on the refusal text, not on whether the password is empty.
    if (!refusal.isEmpty())
        return {false, refusal};
    QStringList report;
    // Every line of prepareServer's report is added, one per line, after the summary.
    if (const data::Error problem = data::prepareServer(uri, {admin, password}, &report); problem.failed())
        return {false, QStringLiteral("对不起，数据库没有建立：%1!").arg(problem.text)};
    QString text = QStringLiteral("数据库服务器上已建立本系统的数据表和用户：%1\n系统管理员：%2").arg(uri, admin);
    for (const QString& line : std::as_const(report))
        text += QStringLiteral("\n") + line;
    return {true, text};
}

std::optional<int> AnswerCommandLine(int argc, char** argv)
{
    // Every argument, the program name included, is decoded from the local 8-bit encoding.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("蓝栎服装计件工资管理系统 - piece-work wages of a garment workshop.\n\n"
                       "Without options the program opens its login window. Qt's own options\n"
                       "(-platform, -style, ...) are passed on to Qt.\n\n"
                       "Environment:\n"
                       "  DORVIK_DATA_DIR   the folder of the database, Config.ini and backup/\n"
                       "  DORVIK_REGISTRY   the file of the registry store (data source, autorun)"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // The descriptions are single paragraphs: the parser wraps them at the terminal's 80 columns,
    // under the description column, as other tools' help does.
    const QCommandLineOption connect(
        QStringLiteral("connect"),
        QStringLiteral("Points the data source at a database server (postgresql://host:port/dbname; the "
                       "password goes in ~/.pgpass or PGPASSWORD, never in the URI) once the server answers "
                       "with this program's database; \"file\" points it back at the data folder's "
                       "DorvikSalary.mdb."),
        QStringLiteral("URI|file"));
    const QCommandLineOption initServer(
        QStringLiteral("init-server"),
        QStringLiteral("Makes the program's tables in a new, empty server database (one that holds no table "
                       "yet) with its clerks' accounts as server roles and the first administrator named by "
                       "--admin; the database must have the character type C (createdb -T template0 -E UTF8 "
                       "--locale=C). A database made before the accounts moved to the server gets them: "
                       "each account of its user list becomes a server account. Run it as the user that "
                       "is to own the tables (CREATEROLE needed)."),
        QStringLiteral("URI"));
    const QCommandLineOption admin(
        QStringLiteral("admin"),
        QStringLiteral("With --init-server: the user name of the first administrator, whose password is "
                       "then typed on the terminal (not shown) or read from --password-fd."),
        QStringLiteral("NAME"));
    const QCommandLineOption passwordFd(
        QStringLiteral("password-fd"),
        QStringLiteral("With --init-server: read the administrator's password from the first line of the "
                       "open file descriptor FD (for scripts)."),
        QStringLiteral("FD"));
    const QCommandLineOption migrate(
        QStringLiteral("migrate"),
        QStringLiteral("Loads the database file FILE into the server database URI (postgresql://...) and "
                       "ends: usage --migrate FILE URI. A server database without tables is given the "
                       "program's tables first; one whose tables hold records is refused. FILE may be the "
                       "one the program closed; it is only read."),
        QStringLiteral("FILE"));
    parser.addOption(connect);
    parser.addOption(initServer);
    parser.addOption(admin);
    parser.addOption(passwordFd);
    parser.addOption(migrate);
    // Options that are not ours belong to Qt or are ignored, as the program always did: no error.
    parser.parse(arguments);
    const bool wantsHelp = parser.isSet(help) || parser.isSet(QStringLiteral("help-all"));
    const bool setsUp = parser.isSet(connect) || parser.isSet(initServer);
    // When none of these options is given, the caller goes on to the windowed program.
    if (!wantsHelp && !parser.isSet(version) && !setsUp && !parser.isSet(migrate))
        return std::nullopt;

    // For the program's name in the usage line and its folders; no window system is needed.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Dorvik"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DORVIK_VERSION));
    // Unless help or version is asked for, migrate wins over connect and init-server when several
    // are given.
    if (!wantsHelp && !parser.isSet(version) && parser.isSet(migrate))
        return MigrateToServer(parser.value(migrate), parser.positionalArguments());
    if (!wantsHelp && !parser.isSet(version)) {
        // When both are given, init-server is chosen over connect.
        const CommandAnswer answer =
            parser.isSet(initServer)
                ? InitServerCommand(parser.value(initServer), parser.value(admin), parser.value(passwordFd))
                : ConnectCommand(parser.value(connect));
        // Success goes to stdout with exit code 0; a refusal goes to stderr with exit code 1.
        std::fprintf(answer.ok ? stdout : stderr, "%s\n", answer.text.toLocal8Bit().constData());
        std::fflush(nullptr);
        return answer.ok ? 0 : 1;
    }
    // Help comes before version when both are given.
    const QString text =
        wantsHelp ? parser.helpText() : QStringLiteral("Dorvik %1\n").arg(QCoreApplication::applicationVersion());
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    return 0;
}

int MigrateToServer(const QString& file, const QStringList& rest)
{
    // Exactly one positional argument, the URI, must follow FILE. For example, "--migrate a.mdb"
    // with no URI ends with code 2.
    if (rest.size() != 1) {
        std::fputs("dorvik --migrate: usage: dorvik --migrate FILE URI\n", stderr);
        return 2;
    }
    qint64 total = 0;
    const data::CopyOutcome outcome =
        data::migrateToServer(file, rest.first(), [&total](const QString& table, qint64 rows) {
            total += rows;
            std::fprintf(stdout, "%s: %lld rows\n", table.toLocal8Bit().constData(), static_cast<long long>(rows));
            std::fflush(stdout);
        });
    // A failed migration prints only the message, not the total, and ends with 1.
    if (!outcome.ok) {
        std::fprintf(stderr, "dorvik --migrate: %s\n", outcome.message.toLocal8Bit().constData());
        return 1;
    }
    std::fprintf(stdout, "Done: %lld rows loaded.\n", static_cast<long long>(total));
    return 0;
}

void PrepareApplication(QApplication& app)
{
    QCoreApplication::setApplicationName(kApplicationTitle);
    QCoreApplication::setApplicationVersion(QStringLiteral(DORVIK_VERSION));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
    // Every window without its own icon, the login window first, shows the program's picture.
    QApplication::setWindowIcon(QIcon(platform::programFile(QStringLiteral("icon/dorvik.png"))));
    // The Song face of the design, with the free Song face and a second CJK face standing in.
    QFont::insertSubstitutions(QStringLiteral("宋体"), {QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN"),
                                                        QStringLiteral("WenQuanYi Zen Hei")});
    QFont font(QStringLiteral("宋体"));
    // 9-point type, with the font named through the substitutions above.
    font.setPointSize(9);
    app.setFont(font);
    auto* translator = new QTranslator(&app);
    // Qt's own Chinese translations, from Qt's translation folder. They are installed only when
    // the load succeeds.
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

int RunProgram(QApplication& app)
{
    // While a statement waits, the windows stay responsive and offer to cancel it.
    toolkit::WindowStatementWait waiting;
    // A program built against another SQLite than the one installed does not touch the database.
    if (const QString problem = data::engineVersionProblem(); !problem.isEmpty()) {
        // The program stops before the login window.
        toolkit::ShowStop(problem);
        return 1;
    }
    // Stays Rejected unless the dialog says otherwise.
    int result = QDialog::Rejected;
    {
        auto* login = new TLoginForm;
        LoginForm = login;
        result = login->exec();
        // The login dialog and its data module are gone before the main window is created.
        delete login; // its data module goes with it
        LoginForm = nullptr;
    }
    // A cancelled login writes the database marker and ends with code 0, without any main window.
    if (result != QDialog::Accepted) {
        WriteDbMarker();
        return 0;
    }
    auto* mainForm = new TMainForm;
    MainForm = mainForm;
    mainForm->setAttribute(Qt::WA_DeleteOnClose);
    mainForm->showMaximized();
    // The event loop's code becomes the program's result.
    const int code = app.exec();
    delete MainForm;
    // The logged-in user and role are cleared only after the main window has been deleted.
    LoginUser.clear();
    LoginRole.clear();
    return code;
}
