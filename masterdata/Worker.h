#pragma once

#include "workshop/Workers.h"

#include "toolkit/ChildWindow.h"

#include <QVariant>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace toolkit {
class DataGrid;
}

// The worker window "员工资料": lists the workers with their team names through the shared
// dataset WorkerQuery, adds, edits, deletes and searches them. A child window of the main window.
class TWorkerForm : public toolkit::ChildWindow {
    Q_OBJECT
public:
    explicit TWorkerForm(QWidget* parent = nullptr);
    ~TWorkerForm() override;

    // Title-bar buttons of the frame the main window puts this window in: the close box only.
    Qt::WindowFlags frameFlags() const override;

    toolkit::DataGrid* WorkerGrid;
    QLabel* Worker_Label;
    QLineEdit* WorkerName_Edit;
    QLabel* DeptName_Label;
    QComboBox* DeptName_ComboBox;
    QLabel* Machine_Label;
    QComboBox* Machine_Combobox;
    QLabel* EnterDate_Label;
    QDateEdit* EnterDatePicker;
    QPushButton* cmdadd;
    QPushButton* cmddelete;
    QPushButton* cmdedit;
    QPushButton* cmdexit;
    QLineEdit* Searchtxt;
    QPushButton* cmdsearch;

    // Number of the worker last picked in the grid, read from the record's id field (null while
    // nothing has been picked); edit and delete act on it.
    QVariant SelectedWorkerId;
    // The picked worker's version as the list showed it (none on a file); edit writes the worker
    // only while it holds this version.
    QVariant SelectedWorkerVersion;

    void DataRefresh();
    void cmdaddClick();
    void cmddeleteClick();
    void cmdeditClick();
    void cmdsearchClick();
    void cmdexitClick() { closeWindow(); }
    void WorkerGridMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, const QPoint& pos);
    void WorkerName_EditKeyPress();

private:
    void FormCreate();
    void buildControls();
    // Fills the team list from table Dept, nothing chosen.
    void loadTeamNames();
    // The checks both add and edit start with: name and team, then machine place.
    bool inputComplete();
    // The worker as the fields hold it.
    workshop::WorkerFields currentFields() const;
    // Tells the clerk why a save did not go through (a team that has gone: the team list is read
    // again) and reads the list again.
    void showRefusal(const data::Outcome& outcome);
    // Tells the user that the chosen team has gone and reads the team list again.
    void teamGone();
    void clearEntry();
};

extern TWorkerForm* WorkerForm;
