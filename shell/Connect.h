#pragma once

#include "toolkit/ChildWindow.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "数据库连接": which database this PC works with, the data folder's database file or a database
// server, for the administrator. It shows the one in use, tests a server before it is chosen and
// saves the choice as the data source; the windows open on the former database are closed and the
// data module's connection with them, so the next action works on the new one. Under the source in
// use it says whether the connection to it is encrypted; a server may be required to prove who it
// is with a certificate signed by the workshop's CA, whose certificate file the window names.
class TConnectForm : public toolkit::ChildWindow {
    Q_OBJECT
public:
    explicit TConnectForm(QWidget* parent = nullptr);
    ~TConnectForm() override;

    QLabel* CurrentLabel;
    QLabel* CurrentSource;
    QLabel* EncryptionState;
    QRadioButton* FileRadio;
    QLabel* FilePath;
    QRadioButton* ServerRadio;
    QLineEdit* ServerEdit;
    QLabel* ServerHint;
    QCheckBox* RequireTls;
    QLineEdit* CaFileEdit;
    QPushButton* CaFileButton;
    QPushButton* cmdtest;
    QPushButton* cmdsave;
    QPushButton* cmdexit;

    void cmdtestClick();
    void cmdsaveClick();
    void cmdexitClick() { closeWindow(); }
    void CaFileButtonClick();

private:
    void buildControls();
    // The source in use, and whether its open connection is encrypted. connect: a server
    // connection that is not open is opened first, to show what it is.
    void showCurrentSource(bool connect = false);
    void showEncryptionState(bool connect);
    // The server URI typed, with the settings that require a verified encrypted connection when
    // that is asked for, once it is one that may be tried; otherwise the user has been told why.
    bool typedServer(QString* uri);
    // Closes every other child window of the main window; false when one refuses to close.
    bool closeOtherWindows();
};

extern TConnectForm* ConnectForm;
