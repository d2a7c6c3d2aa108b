#pragma once

#include "cbusycursor.h"
#include "ckeywordhistory.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSlider;
class QTabWidget;
class QTimer;
class QTreeWidget;

namespace harvix {

class CAutoComplete;
class CSearchEngine;

// The search tool's one window: the keyword box with its history, "Leech only", the
// number of workers, the search and cancel buttons, the status of a running search, and
// the result list and the log on a tab strip. Closing it ends the program.
class FMain : public QWidget
{
    Q_OBJECT
public:
    explicit FMain(QWidget *parent = nullptr);
    ~FMain() override;

    // The start-up sequence, run before the window is first shown: the idle state, the
    // keyword completion, the result column, the site list and the keyword history.
    // Without a site list it shows "Data file not found!", runs EndProgram and returns
    // false; the history is then neither read nor ever written.
    bool Load();

    // Enables the frame with a single-line border, or disables it without one.
    static void ToggleFrame(QFrame *frame, bool enabled);
    // Progress, number of results and elapsed time of the running search.
    void UpdateStatus();
    // Appends the log line of a worker (index >= 0) or of the search (-1) and selects it.
    void WriteLog(const QString &message, int index);
    // Appends a result address, as it is shown, to the result list.
    void AddResult(const QString &address);
    // Appends several at once (one insertion into the list).
    void AddResults(const QStringList &addresses);
    // Starts a search for the keyword box's text; the window is busy until EndSearch.
    void StartSearch();
    // Drops the addresses not yet taken and cancels the fetches in progress.
    void CancelSearch();
    // The idle state: inputs enabled, status frame off, progress 0, results tab, normal
    // pointer.
    void EndSearch();
    // Closes every open window, then ends the program's event loop.
    static void EndProgram();

    // Whether a search runs (from StartSearch until EndSearch).
    bool Searching() const { return mSearching; }
    // The search engine; null once the window has closed.
    CSearchEngine *SearchEngine() const { return mEngine.get(); }
    CAutoComplete *AutoComplete() const { return mAutoComplete; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void applyTabOrder();
    void showTab(int index);
    void CopyResult();
    void SaveKeywordHistory();
    // Lets the tab headers lie above the lists while the lists show through the page area.
    void updateTabMask();
    void showResultColumn(bool haveResults);

    std::unique_ptr<CSearchEngine> mEngine;
    CKeywordHistory mHistory;
    CAutoComplete *mAutoComplete = nullptr;
    QTimer *mStatusTimer = nullptr;
    bool mSearching = false;
    CBusyCursor mBusyCursor{false}; // the hourglass while a search runs

    QFrame *frInfo = nullptr;
    QLabel *Label1 = nullptr;
    QComboBox *cboKeyword = nullptr;
    QCheckBox *ckLeech = nullptr;
    QPushButton *cmdSearch = nullptr;
    QFrame *frSearch = nullptr;
    QLabel *Label2 = nullptr;
    QProgressBar *pbrStatus = nullptr;
    QLabel *lblStatusFiles = nullptr;
    QPushButton *cmdCancel = nullptr;
    QLabel *Label3 = nullptr;
    QSlider *sldThreads = nullptr;
    QLabel *lblStatusTime = nullptr;
    QTabWidget *tabMain = nullptr;
    QTreeWidget *lstResults = nullptr;
    QListWidget *lstLog = nullptr;
};

} // namespace harvix
