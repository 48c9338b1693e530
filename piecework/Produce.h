#pragma once

#include "toolkit/ChildWindow.h"
#include "workshop/Prices.h"
#include "workshop/Styles.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariant>

#include <functional>

class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;

namespace toolkit {
class DataGrid;
}

// ---- Price application -----------------------------------------------------------------------------
// The product window's price operations (workshop/Prices.h) with their boxes, shown once each
// operation's unit of work has ended; shared by the window and the benchmark.

using workshop::kPreviewOutdated;
using workshop::PricePreview;
using workshop::PricePreviewRow;
using workshop::SamePreview;
using workshop::StepChange;

// The preview of "保存" (workshop::previewStylePrices); false after the failure box.
bool PreviewStylePrices(const QVariant& productId, const QList<StepChange>& changes, const QDate& anyDay,
                        PricePreview* preview);
// The preview of "批量更新工序单价" (workshop::previewMonthPrices); false after the failure box.
bool PreviewMonthPrices(const QDate& anyDay, PricePreview* preview);

// The notice after an application whose figures differ from its preview (other clerks entered,
// edited or deleted records of the month meanwhile): what was applied.
QString AppliedNotice(const PricePreview& applied);

// "保存" (workshop::saveStylePrices): true when saved. A refusal or failure shows its box; with
// shown, AppliedNotice follows a save whose figures differ from it.
bool SaveStylePrices(const QVariant& productId, const QList<StepChange>& changes, const QDate& anyDay,
                     const PricePreview* shown = nullptr);

// "批量更新工序单价" (workshop::applyMonthPrices), with its boxes as for SaveStylePrices.
bool ApplyMonthPrices(const QDate& anyDay, const std::function<void(int done, int total)>& progress = {},
                      const PricePreview* shown = nullptr);

// ---- The window ------------------------------------------------------------------------------------

// The window "产品工序": the product styles with their process steps. The tab "产品款式" lists,
// adds, edits, deletes and searches the styles (ProduceQuery); the tab "产品工序" shows the steps of
// the chosen style (ProcessDataSet) for naming and pricing them, and saves them together with their
// application to a month's piece-work records.
class TProduceForm : public toolkit::ChildWindow {
    Q_OBJECT
public:
    explicit TProduceForm(QWidget* parent = nullptr);
    ~TProduceForm() override; // clears ProduceForm when it is this window

    // A new product window owned by the entry window `owner`, also when one is open already:
    // registered as ProduceForm, marked as opened from entry, presented in the workspace.
    // Closing the owner (its ChildWindow::closed signal, or its destruction) closes this
    // window without asking the owner to reload.
    static TProduceForm* OpenFromEntry(toolkit::ChildWindow* owner);
    bool OpenedFromEntry = false;

    QTabWidget* RzPage;
    QWidget* ProductSheet;
    QWidget* ProcessSheet;

    // Tab "产品款式".
    toolkit::DataGrid* ProductGrid;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLineEdit* Kind_Edit;
    QLineEdit* Process_Edit;
    QLineEdit* KindName_Edit;
    QLineEdit* ProductCount_Edit;
    QDateEdit* ProductPicker;
    QPushButton* cmdadd;
    QPushButton* cmddelete;
    QPushButton* cmdedit;
    QPushButton* cmdexit;
    QLineEdit* Searchtxt;
    QPushButton* cmdsearch;
    QPushButton* Button1;
    QProgressBar* ProgressBar;

    // Tab "产品工序".
    toolkit::DataGrid* ProcessGrid;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label8;
    QSpinBox* year_edit_s;
    QSpinBox* month_edit_s;
    QPushButton* Process_cmdsave;
    QPushButton* process_cmdexit;

    // The chosen style: the key, number and step count (as text) of the row last clicked in the
    // style list. No key: no style chosen.
    QVariant SelectedId;
    QString SelectedKind;
    QString SelectedProcess;
    // The chosen style's version as the list showed it (none on a file), until this window writes
    // or deletes the style: edit writes the style only while it holds this version.
    QVariant SelectedVersion;

    void DataRefresh();
    void ProductGridMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, const QPoint& pos);
    void ProductGridDblClick();
    void Kind_EditKeyPress();
    void Process_EditKeyPress();
    void KindName_EditKeyPress();
    void cmdaddClick();
    void cmddeleteClick();
    void cmdeditClick();
    void cmdsearchClick();
    void Button1Click();
    void RzPageChange();
    void month_edit_sChange(const QString& text);
    void Process_cmdsaveClick();

signals:
    // Emitted when a window still marked as opened from entry closes: the owner reloads
    // as at its opening.
    void entryReloadRequested();

protected:
    void FormClose() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void buildStyleTab();
    void buildStepTab();
    void clearStyleFields();
    // The checks of the style fields shared by add and edit; false after the refusal box.
    bool styleFieldsValid();
    // The style number is used by a style other than exceptId (invalid: any style); false when the
    // statement failed.
    bool kindTaken(const QString& kind, const QVariant& exceptId, bool* taken);
    // The style as the fields give it.
    workshop::StyleFields currentStyle() const;
    void loadSteps();
    // The changed step rows of the step list; false after the refusal box of a bad price.
    bool collectStepChanges(QList<StepChange>* changes);
    void setProgramWindowsEnabled(bool enabled);

    // The names, prices and versions of the step rows as loaded, by key: what "保存" compares with,
    // and the versions it writes against.
    struct LoadedStep {
        QVariant name, price, version;
    };
    QHash<qlonglong, LoadedStep> m_loadedSteps;
    // While the bulk update runs: the program's windows, which take no input, and the controls
    // greyed out in them.
    QList<QWidget*> m_blockedWindows;
    QList<QPointer<QWidget>> m_disabledWidgets;
    bool m_bulkRunning = false;
};

extern TProduceForm* ProduceForm;
