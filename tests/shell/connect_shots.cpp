// Saves a picture of the "数据库连接" window into the folder given as the first argument, with a server
// that must prove itself with a certificate chosen; for a person to look at (run under Xvfb with the
// xcb platform). Against a test server (DORVIK_TEST_ENGINE=pg, DORVIK_TEST_PG_SOCKET) the window is
// connected to it and says how; otherwise it names a server on the workshop's network, not connected.

#include "data/DataModule.h"
#include "data/LoginIdentity.h"
#include "data/ServerSetup.h"
#include "shell/Connect.h"
#include "testsupport/Shots.h"
#include "testsupport/TestProgramDir.h"

#include <QApplication>
#include <QDir>
#include <QTest>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    testsupport::useProgramFont(app);
    const QString folder = testsupport::picturesFolder(argc, argv);

    testsupport::TestProgramDir dir;
    dir.prepareDatabase();
    const QString server =
        testsupport::onServer() ? dir.dbPath() : QStringLiteral("postgresql://dorvik@192.168.1.10:5432/dorvik");
    data::writeDataSource(data::requiringVerifiedServer(server, QStringLiteral("/etc/dorvik/workshop-ca.crt")));

    LoginUser = QStringLiteral("Dorvik");
    LoginRole = kAdministratorRole;
    TDM dm;
    if (testsupport::onServer())
        dm.connection()->open();
    TConnectForm form;
    form.show();
    QTest::qWait(200);
    form.grab().save(QDir(folder).filePath(QStringLiteral("connect.png")));
    return 0;
}
