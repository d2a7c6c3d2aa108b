/*
 * Builds the search window's controls at fixed twip positions, drives a CSearchEngine and shows
 * what it reports. StartSearch disables the input frame, clears both lists and starts the engine.
 * The engine's log, result, progress and finish signals then feed WriteLog, AddResults,
 * UpdateStatus and EndSearch, and a 250 ms timer refreshes the status in between. The result and
 * log lists share one rectangle and showTab keeps one of them visible under a masked tab strip.
 * Load must run before the window is used; closing the window cancels the search, saves the
 * keyword history and destroys the engine.
 */
#include "fmain.h"

#include "cautocomplete.h"
#include "csearchengine.h"
#include "mmessage.h"
#include "mtwips.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

namespace harvix {

namespace {

// Stored as tab data, so showTab picks a list by key rather than by tab position.
const QString kResultsKey = QStringLiteral("results");
const QString kLogKey = QStringLiteral("log");


// Names the widget and sets its geometry from twip coordinates, returning the same pointer so that
// creating, placing and assigning fit in one statement.
template <typename W>
W *place(W *widget, const char *name, int left, int top, int width, int height)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(TwipsRect(left, top, width, height));
    return widget;
}

} // namespace

FMain::FMain(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
    , mEngine(std::make_unique<CSearchEngine>())
{
    setObjectName(QStringLiteral("FMain"));
    setWindowTitle(QStringLiteral("harvix"));
    setWindowIcon(QIcon(QStringLiteral(":/images/harvix.png")));
    // The twip places are made for an 8-point dialog font; larger text would run together.
    setFont(DesignFont(font()));
    // The window has a fixed size, so every control keeps the place createControls gives it.
    setFixedSize(TwipsToPixelsX(8550), TwipsToPixelsY(6615));
    // Centred on the primary screen's available area; without a screen the window keeps its
    // default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    createControls();
    applyTabOrder();

    // EndSearch, which Load calls first, stops this timer, so the timer must exist before Load
    // runs.
    mStatusTimer = new QTimer(this);
    mStatusTimer->setInterval(250);
    connect(mStatusTimer, &QTimer::timeout, this, &FMain::UpdateStatus);

    CSearchEngine *engine = mEngine.get();
    connect(engine, &CSearchEngine::logMessage, this, &FMain::WriteLog);
    connect(engine, &CSearchEngine::resultsFound, this, &FMain::AddResults);
    // Progress that arrives while no search is shown, for instance after EndSearch, leaves the
    // status alone.
    connect(engine, &CSearchEngine::progressChanged, this, [this] {
        if (mSearching)
            UpdateStatus();
    });
    // The status is refreshed before EndSearch zeroes the progress bar, so the result count and
    // elapsed time stay as the search left them.
    connect(engine, &CSearchEngine::searchFinished, this, [this] {
        UpdateStatus();
        EndSearch();
    });
}

FMain::~FMain()
{
    // Releases the hourglass in case the window is destroyed while a search still shows it.
    mBusyCursor.setBusy(false);
}

void FMain::createControls()
{
    // Every position and size below is in twips, relative to the parent, which is either the
    // window or one of the two frames.
    frInfo = place(new QFrame(this), "frInfo", 120, 0, 3975, 1095);
    Label1 = place(new QLabel(QStringLiteral("Keyword:"), frInfo), "Label1", 120, 120, 1935, 255);
    cboKeyword = place(new QComboBox(frInfo), "cboKeyword", 120, 360, 3735, 315);
    cboKeyword->setEditable(true);
    // Only the keyword completion completes and adds entries.
    cboKeyword->setCompleter(nullptr);
    cboKeyword->setInsertPolicy(QComboBox::NoInsert);
    // Enter in the keyword box starts a search through eventFilter.
    cboKeyword->installEventFilter(this);
    ckLeech = place(new QCheckBox(QStringLiteral("Leech only"), frInfo), "ckLeech", 120, 720, 1215, 255);
    cmdSearch = place(new QPushButton(QStringLiteral("search"), frInfo), "cmdSearch", 3000, 720, 855, 255);
    connect(cmdSearch, &QPushButton::clicked, this, &FMain::StartSearch);

    frSearch = place(new QFrame(this), "frSearch", 4440, 0, 3975, 1095);
    Label2 = place(new QLabel(QStringLiteral("Status:"), frSearch), "Label2", 120, 120, 1695, 255);
    pbrStatus = place(new QProgressBar(frSearch), "pbrStatus", 120, 360, 3735, 255);
    // StartSearch replaces this range with the number of queued addresses.
    pbrStatus->setRange(0, 100);
    pbrStatus->setValue(0);
    pbrStatus->setTextVisible(false);
    lblStatusFiles = place(new QLabel(QStringLiteral("0 files found"), frSearch), "lblStatusFiles",
                           120, 720, 2895, 255);
    cmdCancel = place(new QPushButton(QStringLiteral("cancel"), frSearch), "cmdCancel", 2880, 720, 975, 255);
    connect(cmdCancel, &QPushButton::clicked, this, &FMain::CancelSearch);

    // The label runs under the left end of the slider, which is made after it and so lies
    // above it.
    Label3 = place(new QLabel(QStringLiteral("Threads:"), this), "Label3", 120, 1200, 1215, 255);
    sldThreads = place(new QSlider(Qt::Horizontal, this), "sldThreads", 840, 1200, 1095, 255);
    sldThreads->setRange(1, CSearchEngine::kMaxWorkers);
    sldThreads->setPageStep(1);
    sldThreads->setValue(5);
    // The number chosen, right of the slider.
    auto *threadCount = place(new QLabel(this), "lblThreads", 1980, 1200, 300, 255);
    threadCount->setNum(sldThreads->value());
    connect(sldThreads, &QSlider::valueChanged, threadCount, qOverload<int>(&QLabel::setNum));
    lblStatusTime = place(new QLabel(QStringLiteral("Time Elapsed:"), this), "lblStatusTime",
                          4440, 1200, 3975, 255);

    lstResults = place(new QTreeWidget(this), "lstResults", 120, 1560, 8295, 4575);
    lstResults->setHeaderLabels({QStringLiteral("File")});
    lstResults->setRootIsDecorated(false);
    lstResults->setUniformRowHeights(true);
    lstResults->setToolTip(QStringLiteral("double-click item to copy to clipboard"));
    // Double-clicks arrive at the viewport, not at the tree, so the filter watches the viewport
    // for CopyResult.
    lstResults->viewport()->installEventFilter(this);
    // Same place as lstResults; showTab keeps only one of the two visible.
    lstLog = place(new QListWidget(this), "lstLog", 120, 1560, 8295, 4545);

    // The strip lies above the lists with its page area cut away (updateTabMask), so the
    // lists cover the page area and the tab headers stay clickable.
    tabMain = place(new QTabWidget(this), "tabMain", 120, 1440, 8175, 5055);
    tabMain->setTabPosition(QTabWidget::South);
    // The pages are empty placeholders: the lists are siblings of the tab widget, not its pages.
    tabMain->addTab(new QWidget, QStringLiteral("Results"));
    tabMain->tabBar()->setTabData(0, kResultsKey);
    tabMain->addTab(new QWidget, QStringLiteral("Log"));
    tabMain->tabBar()->setTabData(1, kLogKey);
    // Each resize or move of the tab bar recomputes the mask through eventFilter.
    tabMain->tabBar()->installEventFilter(this);
    connect(tabMain, &QTabWidget::currentChanged, this, &FMain::showTab);
    updateTabMask();
}

void FMain::applyTabOrder()
{
    // Consecutive pairs are chained, so focus moves in this list's order, with lstLog before
    // lstResults.
    const QList<QWidget *> order{cboKeyword, ckLeech, cmdSearch, cmdCancel,
                                 tabMain,    lstLog,  lstResults, sldThreads};
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

bool FMain::Load()
{
    // Puts the window into the idle state before anything is shown.
    EndSearch();

    mAutoComplete = new CAutoComplete(this);
    mAutoComplete->setAutoAdd(true);
    mAutoComplete->setLinkedComboBox(cboKeyword);

    // Until results arrive, the column stretches to the list's width.
    showResultColumn(false);

    // With no argument, the site list is read from SiteListPath.
    if (!mEngine->SiteList().LoadSiteList()) {
        MsgBox(nullptr, QStringLiteral("Data file not found!"));
        EndProgram();
        return false;
    }

    cboKeyword->addItems(mHistory.LoadKeywordHistory());
    // Filling the list must not put a keyword into the box.
    cboKeyword->setCurrentIndex(-1);
    cboKeyword->setFocus();
    return true;
}

void FMain::ToggleFrame(QFrame *frame, bool enabled)
{
    frame->setEnabled(enabled);
    frame->setFrameStyle(enabled ? (QFrame::Box | QFrame::Sunken) : QFrame::NoFrame);
}

void FMain::UpdateStatus()
{
    if (!mEngine)
        return;
    // The bar runs from 0 to ProgressMaximum, so its value is the number of addresses taken: 10
    // queued with 4 still waiting shows 6.
    pbrStatus->setValue(mEngine->ProgressMaximum() - mEngine->QueueLength());
    // Counts the rows of the result list, so every result added, duplicates included, counts once.
    lblStatusFiles->setText(QString::number(lstResults->topLevelItemCount())
                            + QLatin1String(" files found"));
    lblStatusTime->setText(QLatin1String("Elapsed time: ")
                           + QString::number(mEngine->Stopwatch().CheckTimer() / 1000)
                           + QLatin1String(" seconds"));
}

void FMain::WriteLog(const QString &message, int index)
{
    lstLog->addItem(CSearchEngine::FormatLogLine(message, index));
    // Selecting the last row and scrolling keeps the newest line in view.
    lstLog->setCurrentRow(lstLog->count() - 1);
    lstLog->scrollToBottom();
}

void FMain::AddResult(const QString &address)
{
    AddResults({address});
}

void FMain::AddResults(const QStringList &addresses)
{
    QList<QTreeWidgetItem *> items;
    items.reserve(addresses.size());
    for (const QString &address : addresses)
        items.append(new QTreeWidgetItem(QStringList{address}));
    // The items are gathered first so that the list changes in a single insertion.
    lstResults->addTopLevelItems(items);
    // The wide column is applied once the list holds any item.
    if (lstResults->topLevelItemCount() > 0)
        showResultColumn(true);
}

void FMain::StartSearch()
{
    // Also ignored after closeEvent has destroyed the engine.
    if (!mEngine || mSearching || mEngine->IsRunning())
        return;
    // A section without an address would only fetch the empty address and log a transfer
    // error: say what is missing instead.
    const bool leech = ckLeech->isChecked();
    const CSiteList &sites = mEngine->SiteList();
    // For example, with "Leech only" checked and a site list that has only an [all] section,
    // SitesLeech is still {""}, so no search starts.
    if (!CSiteList::HoldsAddress(leech ? sites.SitesLeech() : sites.SitesAll())) {
        lstLog->clear();
        lstResults->clear();
        WriteLog(QStringLiteral("No address to search: the site list holds none under %1 (%2)")
                     .arg(leech ? QStringLiteral("[leech]") : QStringLiteral("[all]"), CSiteList::SiteListPath()),
                 -1);
        lblStatusFiles->setText(QStringLiteral("0 files found"));
        lblStatusTime->setText(QStringLiteral("No address to search in the site list"));
        // Index 1 is the log tab, so the explanation is in view.
        tabMain->setCurrentIndex(1);
        return;
    }
    // The frames swap until EndSearch: the inputs are disabled and the status frame is enabled.
    mBusyCursor.setBusy(true);
    ToggleFrame(frInfo, false);
    ToggleFrame(frSearch, true);
    lstLog->clear();
    lstResults->clear();
    showResultColumn(false);
    // Set before the engine starts, so the progress signals it posts update the status.
    mSearching = true;
    // The engine logs "BEGINNING SEARCH: " first and starts the stopwatch.
    mEngine->StartSearch(cboKeyword->currentText(), ckLeech->isChecked(), sldThreads->value());
    // ProgressMaximum is at least 1, so the bar never gets an empty range.
    pbrStatus->setRange(0, mEngine->ProgressMaximum());
    UpdateStatus();
    // Keeps the elapsed time moving while no page arrives.
    mStatusTimer->start();
}

void FMain::CancelSearch()
{
    // Does nothing once closeEvent has reset the engine.
    if (mEngine)
        mEngine->CancelSearch();
}

void FMain::EndSearch()
{
    ToggleFrame(frInfo, true);
    ToggleFrame(frSearch, false);
    mStatusTimer->stop();
    mSearching = false;
    pbrStatus->setValue(0);
    // The "results" tab is the first; selecting it again still shows its list.
    tabMain->setCurrentIndex(0);
    showTab(0);
    mBusyCursor.setBusy(false);
}

void FMain::EndProgram()
{
    // Closing the windows first lets their close events run before the event loop is told to quit.
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

void FMain::showTab(int index)
{
    // A tab without a known key leaves the visibility of both lists unchanged.
    const QString key = tabMain->tabBar()->tabData(index).toString();
    if (key == kResultsKey) {
        lstResults->setVisible(true);
        lstLog->setVisible(false);
    } else if (key == kLogKey) {
        lstLog->setVisible(true);
        lstResults->setVisible(false);
    }
}

void FMain::CopyResult()
{
    const QList<QTreeWidgetItem *> selected = lstResults->selectedItems();
    if (selected.isEmpty())
        return;
    // Only the first selected row is copied, as the address text it shows.
    QGuiApplication::clipboard()->setText(selected.first()->text(0));
}

void FMain::SaveKeywordHistory()
{
    QStringList keywords;
    keywords.reserve(cboKeyword->count());
    for (int i = 0; i < cboKeyword->count(); ++i)
        keywords.append(cboKeyword->itemText(i));
    // Refused when the history was never read; failures stay silent.
    mHistory.SaveKeywordHistory(keywords);
}

void FMain::updateTabMask()
{
    // The union of the two lists is moved into the tab widget's coordinates and cut out of its
    // area, then the tab bar is added back, so the headers stay clickable where they overlap the
    // lists.
    QRect lists = lstResults->geometry().united(lstLog->geometry());
    lists.translate(-tabMain->pos());
    QRegion shown(tabMain->rect());
    shown -= QRegion(lists);
    shown += QRegion(tabMain->tabBar()->geometry());
    tabMain->setMask(shown);
}

void FMain::showResultColumn(bool haveResults)
{
    // Until a result comes the column just fills the list, which then shows no idle scroll
    // bar; results get the column five times the window's width, to scroll along.
    lstResults->header()->setStretchLastSection(!haveResults);
    // For example, a window 570 pixels wide gives a 2850-pixel column; the comparison avoids
    // setting the same width again for each batch of results.
    if (haveResults && lstResults->columnWidth(0) != 5 * frameGeometry().width())
        lstResults->setColumnWidth(0, 5 * frameGeometry().width());
}

void FMain::closeEvent(QCloseEvent *event)
{
    // Cancelling first lets the workers begin closing before the engine's destruction below joins
    // them.
    CancelSearch();
    SaveKeywordHistory();
    // Destroying the engine joins its threads and drops whatever they had posted, so
    // nothing reaches the closed window afterwards.
    mStatusTimer->stop();
    mEngine.reset();
    // With the engine gone, StartSearch, CancelSearch and UpdateStatus return early on the null
    // engine.
    mSearching = false;
    mBusyCursor.setBusy(false);
    event->accept();
    EndProgram();
}

bool FMain::eventFilter(QObject *watched, QEvent *event)
{
    // Every event, Enter included, is passed on to the base filter, so nothing is consumed here.
    if (watched == cboKeyword && event->type() == QEvent::KeyPress) {
        if (CAutoComplete::IsEnterKey(*static_cast<QKeyEvent *>(event)))
            StartSearch();
    } else if (watched == lstResults->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        CopyResult();
    } else if (watched == tabMain->tabBar()
               && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        updateTabMask();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace harvix
