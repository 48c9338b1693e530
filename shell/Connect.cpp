/*
 * A child window for choosing the database: either the data folder's file or a PostgreSQL server
 * given as a URI, optionally with a verified encrypted link and a CA file. It shows the registered
 * source and whether DM's live server link is encrypted. Test checks the choice without saving it.
 * Save first probes a server choice, then closes every other child window, writes the source,
 * closes DM's datasets and connection and reconnects to show the new link's state. typedServer
 * checks the typed address and builds the URI that both test and save use.
 */
#include "shell/Connect.h"

#include "data/Connection.h"
#include "data/DataModule.h"
#include "data/Engine.h"
#include "data/ServerSetup.h"
#include "shell/DorvikFunction.h"
#include "shell/MAIN.h"
#include "toolkit/Fonts.h"
#include "toolkit/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

// Points at the live window; the constructor sets it and the destructor clears it when it is this
// one.
TConnectForm* ConnectForm = nullptr;

namespace {

// The outcome of a look at the database, under the wait cursor while it runs.
template <class Check> data::Error waitFor(Check check)
{
    // The check runs synchronously, between setting the wait cursor and restoring it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const data::Error error = check();
    QApplication::restoreOverrideCursor();
    return error;
}

// Whether the data folder's database file is there and holds this program's tables.
data::Error checkDatabaseFile(const QString& path)
{
    // A missing path, or a path that is not a regular file, is reported as NoDataSource before the
    // contents are looked at.
    if (!QFileInfo(path).isFile())
        return data::Error{1, data::fileMissingText(path), data::ErrorKind::NoDataSource};
    if (!data::isProgramDatabaseFile(path))
        return data::Error{1, data::notThisProgramsDatabaseText(), data::ErrorKind::NotOurs};
    // A file that passes both checks gets a default-constructed Error.
    return {};
}

// The settings a verified encrypted connection takes; the window shows them as its box and file.
const QStringList kVerifiedTlsSettings = {QStringLiteral("sslmode"), QStringLiteral("sslrootcert")};

} // namespace

// Builds the controls and shows the registered source.
TConnectForm::TConnectForm(QWidget* parent) : ChildWindow(parent)
{
    ConnectForm = this;
    buildControls();
    showCurrentSource();
}

TConnectForm::~TConnectForm()
{
    if (ConnectForm == this)
        ConnectForm = nullptr;
}

void TConnectForm::buildControls()
{
    setObjectName(QStringLiteral("ConnectForm"));
    setWindowTitle(QStringLiteral("数据库连接"));
    setDesignedSize(480, 290);

    CurrentLabel = makeLabel(QStringLiteral("CurrentLabel"), QStringLiteral("当前数据库："), QRect(16, 16, 100, 20));
    CurrentSource = new QLabel(this);
    CurrentSource->setObjectName(QStringLiteral("CurrentSource"));
    CurrentSource->setFont(toolkit::songFont(12));
    CurrentSource->setGeometry(116, 16, 348, 20);
    EncryptionState = new QLabel(this);
    EncryptionState->setObjectName(QStringLiteral("EncryptionState"));
    EncryptionState->setGeometry(116, 38, 348, 18);

    FileRadio = new QRadioButton(QStringLiteral("数据库文件"), this);
    FileRadio->setObjectName(QStringLiteral("FileRadio"));
    FileRadio->setGeometry(16, 70, 110, 22);
    FilePath = new QLabel(QDir::toNativeSeparators(DatabaseFilePath()), this);
    FilePath->setObjectName(QStringLiteral("FilePath"));
    FilePath->setGeometry(130, 70, 334, 22);

    ServerRadio = new QRadioButton(QStringLiteral("数据库服务器"), this);
    ServerRadio->setObjectName(QStringLiteral("ServerRadio"));
    ServerRadio->setGeometry(16, 106, 110, 22);
    ServerEdit = new QLineEdit(this);
    ServerEdit->setObjectName(QStringLiteral("ServerEdit"));
    ServerEdit->setGeometry(130, 106, 334, 22);
    ServerEdit->setPlaceholderText(QStringLiteral("postgresql://主机:端口/数据库名"));
    ServerHint = new QLabel(QStringLiteral("密码请写在 ~/.pgpass 文件或 PGPASSWORD 环境变量中"), this);
    ServerHint->setObjectName(QStringLiteral("ServerHint"));
    ServerHint->setGeometry(130, 132, 334, 18);

    RequireTls = new QCheckBox(QStringLiteral("要求加密连接并验证服务器证书"), this);
    RequireTls->setObjectName(QStringLiteral("RequireTls"));
    RequireTls->setGeometry(130, 158, 334, 22);
    CaFileEdit = new QLineEdit(this);
    CaFileEdit->setObjectName(QStringLiteral("CaFileEdit"));
    CaFileEdit->setGeometry(130, 186, 250, 22);
    CaFileEdit->setPlaceholderText(QStringLiteral("服务器的CA证书文件（PEM）"));
    CaFileButton = makeButton(QStringLiteral("CaFileButton"), QStringLiteral("浏览..."), QRect(388, 185, 76, 24));

    cmdtest = makeButton(QStringLiteral("cmdtest"), QStringLiteral("测试连接"), QRect(40, 236, 112, 32));
    cmdsave = makeButton(QStringLiteral("cmdsave"), QStringLiteral("保存"), QRect(184, 236, 112, 32));
    cmdexit = makeExitButton(QRect(328, 236, 112, 32));

    setTabOrder(FileRadio, ServerRadio);
    setTabOrder(ServerRadio, ServerEdit);
    setTabOrder(ServerEdit, RequireTls);
    setTabOrder(RequireTls, CaFileEdit);
    setTabOrder(CaFileEdit, CaFileButton);
    setTabOrder(CaFileButton, cmdtest);
    setTabOrder(cmdtest, cmdsave);
    setTabOrder(cmdsave, cmdexit);

    // Typing an address, asking for a verified server or naming its CA file chooses the server.
    connect(ServerEdit, &QLineEdit::textEdited, ServerRadio, [this] { ServerRadio->setChecked(true); });
    connect(RequireTls, &QCheckBox::clicked, ServerRadio, [this](bool required) {
        if (required)
            ServerRadio->setChecked(true);
    });
    connect(CaFileEdit, &QLineEdit::textEdited, RequireTls, [this] {
        RequireTls->setChecked(true);
        ServerRadio->setChecked(true);
    });
    connect(CaFileButton, &QPushButton::clicked, this, &TConnectForm::CaFileButtonClick);
    connect(cmdtest, &QPushButton::clicked, this, &TConnectForm::cmdtestClick);
    connect(cmdsave, &QPushButton::clicked, this, &TConnectForm::cmdsaveClick);
    connect(cmdexit, &QPushButton::clicked, this, &TConnectForm::cmdexitClick);
    // The connection in use may break and come back while the window is open.
    if (DM) {
        // Both signals refresh the label with false, so reacting to them never tries to reopen the
        // connection.
        connect(DM, &TDM::connectionLost, this, [this] { showEncryptionState(false); });
        connect(DM, &TDM::connectionRestored, this, [this] { showEncryptionState(false); });
    }
}

// An empty source shows the not-registered text, a server URI is shown as it is, and a file path
// is shown with native separators. Only a server source fills the server fields; a file source
// leaves them as they were.
void TConnectForm::showCurrentSource(bool connect)
{
    const QString source = data::Connection::dataSource();
    const bool server = data::namesServer(source);
    CurrentSource->setText(source.isEmpty() ? QStringLiteral("（数据源 Dorvik 没有登记）")
                           : server         ? source
                                            : QDir::toNativeSeparators(source));
    CurrentSource->setToolTip(CurrentSource->text());
    (server ? ServerRadio : FileRadio)->setChecked(true);
    if (server) {
        // A verified server's settings show as the box and the file, the address without them.
        const bool verified = data::requiresVerifiedServer(source);
        RequireTls->setChecked(verified);
        // The CA path is read from the URI's sslrootcert setting.
        CaFileEdit->setText(verified ? QDir::toNativeSeparators(data::uriSetting(source, QStringLiteral("sslrootcert")))
                                     : QString());
        ServerEdit->setText(verified ? data::withoutUriSettings(source, kVerifiedTlsSettings) : source);
    }
    showEncryptionState(connect);
}

// The label is cleared first, so it never shows a previous state. Nothing more is shown without DM
// or for a file source.
void TConnectForm::showEncryptionState(bool connect)
{
    EncryptionState->clear();
    EncryptionState->setToolTip(QString());
    if (!DM || !data::namesServer(data::Connection::dataSource()))
        return;
    data::Connection* connection = DM->connection();
    data::Error failed;
    // Opens only when asked, and only when the connection is closed, not busy and DM is not
    // already reconnecting, so two attempts never overlap.
    if (connect && !connection->isOpen() && !connection->busy() && !DM->reconnecting())
        failed = waitFor([connection] {
            data::Error error;
            connection->open(&error);
            return error;
        });
    const std::optional<data::LinkEncryption> link = connection->serverLink();
    // The tooltip gives the failure text of the attempt made here, which is empty when no attempt
    // was made.
    if (!link) {
        EncryptionState->setText(QStringLiteral("尚未连接数据库服务器"));
        EncryptionState->setToolTip(failed.text);
    } else if (link->encrypted) {
        EncryptionState->setText(QStringLiteral("连接已加密（%1）").arg(link->protocol));
        EncryptionState->setToolTip(link->cipher);
    } else {
        EncryptionState->setText(QStringLiteral("连接未加密"));
    }
}

// The dialog starts in the folder of the current file, or in the home folder when the field is
// empty.
void TConnectForm::CaFileButtonClick()
{
    const QString current = QDir::fromNativeSeparators(CaFileEdit->text().trimmed());
    const QString chosen =
        QFileDialog::getOpenFileName(this, QStringLiteral("选择服务器的CA证书文件"),
                                     current.isEmpty() ? QDir::homePath() : QFileInfo(current).absolutePath(),
                                     QStringLiteral("CA证书文件 (*.crt *.pem *.cer);;所有文件 (*)"));
    // When the dialog is cancelled, nothing changes.
    if (chosen.isEmpty())
        return;
    CaFileEdit->setText(QDir::toNativeSeparators(chosen));
    RequireTls->setChecked(true);
    ServerRadio->setChecked(true);
}

// Checks in order: empty text, then an address that namesServer rejects, then a password carried
// in the URI. The first failure shows its message, focuses the edit and returns false. *uri
// already holds the trimmed text by then.
bool TConnectForm::typedServer(QString* uri)
{
    *uri = ServerEdit->text().trimmed();
    QString refusal;
    if (uri->isEmpty())
        refusal = QStringLiteral("对不起，请输入数据库服务器的地址!");
    else if (!data::namesServer(*uri))
        refusal = QStringLiteral("对不起，数据库服务器的地址应以 postgresql:// 开头!");
    else if (data::carriesPassword(*uri))
        refusal = QStringLiteral("对不起，%1!").arg(data::passwordInUriText());
    if (!refusal.isEmpty()) {
        toolkit::ShowStop(refusal);
        ServerEdit->setFocus();
        return false;
    }
    // Without verification, the trimmed address is returned unchanged.
    if (!RequireTls->isChecked())
        return true;
    // The file is looked at here: libpq's own complaint about it would come only after the server
    // has been reached, in its words.
    const QString caFile = QDir::fromNativeSeparators(CaFileEdit->text().trimmed());
    const QFileInfo ca(caFile);
    // The CA file must name an existing regular file that can be read.
    if (caFile.isEmpty() || !ca.isFile() || !ca.isReadable()) {
        toolkit::ShowStop(QStringLiteral("对不起，请选择服务器的CA证书文件!"));
        CaFileEdit->setFocus();
        return false;
    }
    *uri = data::requiringVerifiedServer(*uri, ca.absoluteFilePath());
    return true;
}

// The file choice checks DatabaseFilePath, not the registered source. Nothing is written.
void TConnectForm::cmdtestClick()
{
    data::Error problem;
    if (FileRadio->isChecked()) {
        problem = waitFor([] { return checkDatabaseFile(DatabaseFilePath()); });
    } else {
        QString uri;
        if (!typedServer(&uri))
            return;
        problem = waitFor([&uri] { return data::probeServer(uri); });
    }
    if (problem.failed())
        toolkit::ShowStop(QStringLiteral("对不起，连接失败：%1!").arg(problem.text));
    else
        toolkit::ShowInfo(QStringLiteral("连接成功!"));
}

// QPointers are collected first because closing a frame may delete it. A frame that refuses to
// close is found by the second scan, and the method returns false, while the frames already closed
// stay closed.
bool TConnectForm::closeOtherWindows()
{
    if (!MainForm)
        return true;
    QList<QPointer<QMdiSubWindow>> others;
    for (QMdiSubWindow* frame : MainForm->childFrames())
        if (frame->widget() != this)
            others << frame;
    for (const QPointer<QMdiSubWindow>& frame : std::as_const(others))
        if (frame)
            frame->close();
    // Deleting a QPointer that has become null deletes nothing.
    for (QMdiSubWindow* frame : MainForm->childFrames())
        if (frame->widget() != this)
            return false;
    // Closed frames wait for the message loop to free them; their windows go now, before the
    // database changes under them.
    for (const QPointer<QMdiSubWindow>& frame : std::as_const(others))
        delete frame.data();
    return true;
}

void TConnectForm::cmdsaveClick()
{
    // Starts with the file path; typedServer replaces it with the server URI when the server is
    // chosen.
    QString source = DatabaseFilePath();
    if (ServerRadio->isChecked()) {
        if (!typedServer(&source))
            return;
        const QString uri = source;
        // The probe runs before any window is closed, so an unreachable server leaves everything
        // as it was.
        if (const data::Error problem = waitFor([&uri] { return data::probeServer(uri); }); problem.failed()) {
            toolkit::ShowStop(QStringLiteral("对不起，连接失败，数据库连接没有保存：%1!").arg(problem.text));
            return;
        }
    }
    // Nothing read from the former database may stay on the screen or in the shared datasets.
    if (!closeOtherWindows()) {
        toolkit::ShowStop(QStringLiteral("对不起，请先关闭其他窗口!"));
        return;
    }
    // If writing fails, the other windows have already been closed, but the old source stays in
    // use.
    if (const data::Error problem = data::writeDataSource(source); problem.failed()) {
        toolkit::ShowStop(QStringLiteral("对不起，%1!").arg(problem.text));
        return;
    }
    // Closes every shared dataset and then the connection, so the next use opens the newly saved
    // source.
    if (DM) {
        for (data::DataSet* dataSet : DM->dataSets())
            dataSet->close();
        DM->connection()->close();
    }
    if (MainForm)
        MainForm->updateServerItems();
    // The new server's connection is made at once, to show whether it is encrypted.
    showCurrentSource(true);
    toolkit::ShowInfo(QStringLiteral("数据库连接已保存，以后的操作将使用这个数据库!"));
}
