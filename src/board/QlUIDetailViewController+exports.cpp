// SPDX-License-Identifier: AGPL-3.0-or-later
// The export menu of a notebook and the export requests of the window: each starts its
// exporter with its configuration, or says plainly that the exporter is not available.
#include "QlUIDetailViewController.h"

#include "QlUIZizidozevuController.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/QlTheme.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <export/ExportOperation.h>
#include <export/QlUIFileExportViewController.h>
#include <export/anki/AnkiOptionsPresenter.h>
#include <pageview/ExportPDFViewController.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/ui/NavigationController.h>
#include <platform/ui/ViewController.h>
#include <reader/BookViewController.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/FlatSegmentedControl.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/QlWidgetHost.h>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>

// Opens a notebook's export menu, keeps its scope (all notes or the focused branch) and turns a
// choice into an export run. openFileExport builds the menu and its popover, chgExportMode checks
// and applies the scope held in m_exportMode, and exportMenuChose passes that scope on as the
// onlyFocus entry of a config map. PDF and Anki can show an options panel in m_popover first; the
// outline kinds are posted as requests that the observers hand to outlineExport. That method saves
// the database, then leaves the work to an installed exporter, the notebook pane or an
// ExportOperation, in that order of preference.
Q_DECLARE_LOGGING_CATEGORY(lcDocumentPane)

namespace {

// Null when there is no AppDelegate, and callers test for it: the alert is then skipped, and a
// question in outlineExport counts as answered with No.
AppPrompts *exportPrompts()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->prompts() : nullptr;
}

// The names returned here must match those in observeExportNotifications: "Word" becomes
// "WordOutlinerExport", whose observer calls outlineExport with "Word" again. Null means that the
// kind has no request, and exportMenuChose then starts nothing.
const char *kRequestOf(const QString &kind)
{
    if (kind == QLatin1String("MindManager"))
        return "MindManagerExport";
    if (kind == QLatin1String("OmniOutliner"))
        return "OmniOutlinerExport";
    if (kind == QLatin1String("Word"))
        return "WordOutlinerExport";
    if (kind == QLatin1String("DEVONthink"))
        return "DevonThinkExport";
    return nullptr;
}

} // namespace

// The window's export menu under the pane's scope switch (all notes / focused branch), shown
// in organise mode only.
class ExportMenuController final : public ViewController
{
public:
    ExportMenuController(QlUIDetailViewController *pane, bool organise)
        : ViewController(pane)
        , m_pane(pane)
        , m_organise(organise)
    {}
    // Both stay null until loadView has run, which is why openFileExport calls view() before it
    // touches either.
    FlatSegmentedControl *tabs = nullptr;
    QlUIFileExportViewController *menu = nullptr;

protected:
    void loadView() override
    {
        auto *view = new QWidget;
        view->setObjectName(QStringLiteral("exportMenu"));
        view->setAccessibleName(QObject::tr("Export"));
        view->setAutoFillBackground(true);
        if (AppDelegate *app = AppDelegate::sharedInstance()) {
            QPalette pal = view->palette();
            pal.setColor(QPalette::Window, app->color(QlTheme::Role::BookPage));
            pal.setColor(QPalette::WindowText, app->color(QlTheme::Role::Text));
            view->setPalette(pal);
        }
        auto *layout = new QVBoxLayout(view);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *title = new QWidget(view);
        title->setFixedHeight(44);
        tabs = new FlatSegmentedControl(QVariantList{QObject::tr("All notes"), QObject::tr("Focus Only")},
                                        false, title);
        tabs->setObjectName(QStringLiteral("exportModeSwitch"));
        tabs->setAccessibleName(QObject::tr("Export all notes or the focused branch"));
        tabs->setGeometry(10, 9, 260, 26);
        tabs->setFontSize(12);
        // A hidden widget takes no room in a layout, so without organise mode the menu fills the
        // whole view. The row's 44 pixels are the 44 that exportMenuHeight adds for study mode 2;
        // change them together.
        title->setVisible(m_organise);
        layout->addWidget(title);
        // These callbacks run later, so they hold a QPointer instead of the raw pane. Once the
        // pane is gone they answer 0, false or an empty string, or do nothing.
        QPointer<QlUIDetailViewController> pane(m_pane);
        FileExportContext context;
        context.studyMode = [pane] { return pane && pane->studyBoard() ? pane->studyBoard()->studyMode() : 0; };
        context.notEditable = [pane] { return pane && pane->studyBoard() && pane->studyBoard()->notEditable(); };
        context.currTopicId = [pane] { return pane && pane->fBookViewController() ? pane->fBookViewController()->currTopicId() : QString(); };
        context.exportPdfPre = [pane](const QVariantMap &info) {
            if (pane)
                pane->exportPdfPre(info);
        };
        context.exportAnkiPre = [pane](const QVariantMap &info) {
            if (pane)
                pane->exportAnkiPre(info);
        };
        menu = new QlUIFileExportViewController(std::move(context), this);
        layout->addWidget(menu->view(), 1);
        setView(view);
    }

private:
    QlUIDetailViewController *m_pane;
    bool m_organise;
};

// The kind string given to outlineExport is the key for the installed exporters and for
// ExportOperations, and with "Export" added it names the analytics event, so its spelling matters.
// ClearCloudSetting starts no export; it closes the menu popover.
void QlUIDetailViewController::observeExportNotifications()
{
    observeOwnWindow("OpenFileExport", [this](const QVariantMap &info) { openFileExport(info); });
    observeOwnWindow("ExportPdf", [this](const QVariantMap &info) { exportPdfRequest(info); });
    observeOwnWindow("MindManagerExport", [this](const QVariantMap &info) { outlineExport(QStringLiteral("MindManager"), info); });
    observeOwnWindow("OmniOutlinerExport", [this](const QVariantMap &info) { outlineExport(QStringLiteral("OmniOutliner"), info); });
    observeOwnWindow("WordOutlinerExport", [this](const QVariantMap &info) { outlineExport(QStringLiteral("Word"), info); });
    observeOwnWindow("DevonThinkExport", [this](const QVariantMap &info) { outlineExport(QStringLiteral("DEVONthink"), info); });
    observeOwnWindow("EvernoteExport", [this](const QVariantMap &info) { outlineExport(QStringLiteral("Evernote"), info); });
    observeOwnWindow("ClearCloudSetting", [this](const QVariantMap &) { dismissTopicSwitch(); });
}

// Height for the popover. Study mode 3 has a fixed 250. Study mode 2 with all notes gives 350 + 44
// + 50 * (2 - 0) + 75 = 569, and with the focused branch 350 + 44 + 0 + 50 = 444. In modes 0 and 1
// with all notes, m and d cancel out and leave 350 + 75 = 425.
int QlUIDetailViewController::exportMenuHeight(int studyMode, int exportMode)
{
    if (studyMode == 3)
        return 250;
    const int s = studyMode == 2 ? 44 : 0;
    const int m = exportMode == 0 ? 2 : 0;
    const int d = studyMode <= 1 ? 2 : 0;
    const int e = exportMode == 0 ? 75 : 50;
    return 350 + s + 50 * (m - d) + e;
}

// An id alone is not enough: the note must also be found in the database, so a remembered id whose
// note cannot be found counts as no focus.
bool QlUIDetailViewController::boardHasFocusNote() const
{
    auto tool = QlModelTool::globalInstance();
    const QString id = m_board ? m_board->topicFocusNoteId() : QString();
    return !id.isEmpty() && tool && tool->getNoteFromId(id);
}

void QlUIDetailViewController::openFileExport(const QVariantMap &info)
{
    if (m_board)
        m_board->saveFocus();
    // Both entries are optional. A missing key, or an object that is not a widget, gives null: the
    // menu then hangs on m_root, or gets an empty anchor rectangle.
    auto *anchorView = qobject_cast<QWidget *>(info.value(QStringLiteral("view")).value<QObject *>());
    auto *sender = qobject_cast<QWidget *>(info.value(QStringLiteral("sender")).value<QObject *>());
    if (!anchorView)
        anchorView = m_root;
    // Moves the sender's rectangle into anchorView's coordinates by way of their window: a sender
    // at (300, 40) with anchorView at (100, 0) gives (200, 40). mapTo needs an ancestor of the
    // widget, so both must be in the same window.
    const QRect anchor = sender ? QRect(sender->mapTo(anchorView->window(), QPoint()) -
                                            anchorView->mapTo(anchorView->window(), QPoint()),
                                        sender->size())
                                : QRect();
    // Close the earlier menu first: m_popoverTopicSwitch is overwritten further down, and the
    // controller that popover may still show is deleted.
    dismissTopicSwitch();
    const int study = m_board ? m_board->studyMode() : 0;
    const bool focus = boardHasFocusNote();
    if (study == 2) {
        // An explicit onlyFocus wins. Otherwise a focus that was absent at the last opening resets
        // the scope to all notes, while one that was already there keeps the user's choice.
        // Example: the first opening with a focus gives 0, the user picks Focus Only, and the next
        // opening with a focus still there stays at 1.
        if (info.contains(QStringLiteral("onlyFocus")))
            m_exportMode = info.value(QStringLiteral("onlyFocus")).toBool() ? 1 : 0;
        else if (focus && !m_lastFocusExport)
            m_exportMode = 0;
        if (m_exportMode == 1 && (!m_board || m_board->topicFocusNoteId().isEmpty()))
            m_exportMode = 0;
    } else {
        // The scope switch is shown in study mode 2 only, so a Focus Only choice made there must
        // not carry over to a menu that offers no way to undo it.
        m_exportMode = 0;
    }
    // Recorded in every study mode, and only after the test above, which needs the value from the
    // previous opening.
    m_lastFocusExport = focus;

    ViewController *menu = nullptr;
    const DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    // An installed maker may supply its own menu; when there is none, or it returns null, the
    // built-in controller is used.
    if (makers.exportMenu)
        menu = makers.exportMenu(this, m_exportMode);
    if (!menu) {
        delete m_exportMenu;
        auto *own = new ExportMenuController(this, study == 2);
        m_exportMenu = own;
        own->view();
        // Selected before the signal is connected, so this first selection cannot reach
        // chgExportMode while the new popover does not exist yet.
        own->tabs->setSelectedSegmentIndex(m_exportMode);
        own->menu->setSender(sender);
        connect(own->tabs, &FlatSegmentedControl::valueChanged, this,
                [this](int index) { chgExportMode(index); });
        menu = own;
    }
    auto *popover = QlUIPopoverController::initWithContentViewController(menu, this);
    m_popoverTopicSwitch = popover;
    // Runs after m_popoverTopicSwitch is set and before the popover is presented, so the menu
    // opens with its scope applied and its size already right.
    chgExportMode(m_exportMode);
    popover->presentPopoverFromRect(anchor, anchorView, PopoverArrow::Up | PopoverArrow::Down, true);
}

void QlUIDetailViewController::chgExportMode(int segment)
{
    auto *own = dynamic_cast<ExportMenuController *>(m_exportMenu.data());
    // Focus Only needs a focused note. Without one the switch goes back to the scope still held in
    // m_exportMode, the user is told how to set a focus, and the rest of the method reapplies the
    // old scope.
    if (segment == 1 && !boardHasFocusNote()) {
        if (own)
            own->tabs->setSelectedSegmentIndex(m_exportMode);
        if (AppPrompts *ask = exportPrompts())
            ask->runAlert({tr("Export sub-branch of MindMap/Outline"),
                           tr("You must first select root note of the branch in MindMap or Outline, "
                              "then press \"Focus\" in popup menu"),
                           QString(),
                           {tr("OK")}});
        segment = m_exportMode;
    }
    m_exportMode = segment;
    if (own && own->menu)
        own->menu->setExportMode(segment);
    const QSize size(350, exportMenuHeight(m_board ? m_board->studyMode() : 0, m_exportMode));
    if (m_popoverTopicSwitch) {
        // The content controller and the popover each keep a preferred size, so both get the new
        // one when the scope changes the height, as from 569 to 444 in study mode 2.
        if (ViewController *content = m_popoverTopicSwitch->contentViewController())
            content->setPreferredContentSize(size);
        m_popoverTopicSwitch->setPopoverPreferContentSize(size);
    }
}

void QlUIDetailViewController::exportMenuChose(const QString &kind)
{
    const QString topic = m_active ? m_active->currTopicId() : QString();
    // The scope is read at the moment of choosing and travels in the config; the later steps do
    // not look at m_exportMode again.
    const QVariantMap config{{QStringLiteral("onlyFocus"), m_exportMode == 1}};
    if (kind == QLatin1String("package") || kind == QLatin1String("notebook")) {
        appShareTopic({{QStringLiteral("topic"), topic},
                       {QStringLiteral("package"), kind == QLatin1String("package")}});
    } else if (kind == QLatin1String("history")) {
        saveHistoryArchive({{QStringLiteral("topic"), topic}});
    } else if (kind == QLatin1String("pdf")) {
        exportPdfPre({{QStringLiteral("config"), config}});
    } else if (kind == QLatin1String("Anki")) {
        outlineExport(kind, {{QStringLiteral("topic"), topic}, {QStringLiteral("config"), config}});
    } else if (const char *request = kRequestOf(kind)) {
        // Goes out as a request instead of a direct call, so a menu choice and a request raised
        // elsewhere in the window share one path into outlineExport.
        post(QString::fromLatin1(request), {{QStringLiteral("topic"), topic},
                                            {QStringLiteral("arrow"), 3},
                                            {QStringLiteral("config"), config}});
    }
}

void QlUIDetailViewController::exportPdfRequest(const QVariantMap &info)
{
    post(QStringLiteral("DismissSummary"));
    dismissPopover();
    auto tool = QlModelTool::globalInstance();
    BookViewController *reader = m_active;
    const QString topic = reader ? reader->currTopicId() : QString();
    // Without a reader the topic is empty, so this test also stops a null reader from getting to
    // the render call below.
    if (!tool || topic.isEmpty() || !tool->hasNotes(topic)) {
        // The alert comes after a short delay, once this call has returned. The lambda captures
        // nothing of the pane, so it does not matter whether the pane still exists by then.
        AsyncTaskManager::performBlockDelay(
            [] {
                if (AppPrompts *ask = exportPrompts())
                    ask->runAlert({QString(), tr("The notebook has no notes to export."),
                                   QString(), {tr("OK")}});
            },
            0.2);
        return;
    }
    const DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    if (!makers.renderNotedBookToPdf) {
        qCInfo(lcDocumentPane) << "exporting the document with its notes to PDF is not available";
        showHud(tr("PDF export is not available in this version."), 2);
        return;
    }
    // A request without renderMode is rendered with 0, since toInt of a missing value is 0.
    makers.renderNotedBookToPdf(reader, info.value(QStringLiteral("renderMode")).toInt());
}

void QlUIDetailViewController::closeMenusOverPages()
{
    // An export panel comes over the pages: a selection or note menu left open there would
    // stand under it, out of reach, and still be there when the panel goes.
    if (PopupActionMenu *menu = PopupActionMenu::currentMenu())
        menu->dismissAnimated(false);
    if (m_active)
        m_active->closeNoteEditContextMenu();
}

ExportPDFViewController *QlUIDetailViewController::exportPDFController()
{
    // One panel serves all showings and keeps its state between them, so exportPdfPre sets the
    // scope, colours and size again each time.
    if (m_exportPdf)
        return m_exportPdf;
    // The navigation controller takes the panel as its child and the popover borrows it: both
    // outlive every showing.
    m_exportPdf = new ExportPDFViewController;
    m_exportPdfNavigation = new NavigationController(m_exportPdf, this);
    auto *exportAction = new QAction(tr("Export"), m_exportPdf);
    exportAction->setObjectName(QStringLiteral("pdfExport"));
    auto *cancel = new QAction(tr("Cancel"), m_exportPdf);
    cancel->setObjectName(QStringLiteral("pdfCancel"));
    m_exportPdf->setTitle(tr("Export as PDF"));
    m_exportPdf->navigationItem().rightBarItems = {exportAction};
    m_exportPdf->navigationItem().leftBarItems = {cancel};
    connect(exportAction, &QAction::triggered, this, [this] { exportPdf(); });
    connect(cancel, &QAction::triggered, this, [this] { cancelPopover(); });
    return m_exportPdf;
}

NavigationController *QlUIDetailViewController::exportPdfNavigation() const
{
    return m_exportPdfNavigation;
}

void QlUIDetailViewController::exportPdfPre(const QVariantMap &info)
{
    closeMenusOverPages();
    // The navigation controller is shared by all showings and m_popover is overwritten below, so
    // the earlier popovers are let go before a new one borrows it.
    releasePopover(m_popover, false);
    releasePopover(m_popoverTopicSwitch, false);
    ExportPDFViewController *panel = exportPDFController();
    // A missing config or onlyFocus entry reads as false, which also clears a scope left from the
    // previous showing.
    panel->setFocusOnly(info.value(QStringLiteral("config")).toMap().value(QStringLiteral("onlyFocus")).toBool());
    QWidget *host = m_board && m_board->view() ? m_board->view() : m_root.data();
    QlWidgetHost *widgets = QlWidgetHost::shared();
    const int studyMode = m_board ? m_board->studyMode() : 0;
    // The panel is as wide as its host when the idiom is not tablet, and 300 otherwise or without
    // a host. On a host 390 wide in study mode 2 this gives 390 by 360.
    const QSize size(widgets && !widgets->isTabletIdiom() && host ? host->width() : 300,
                     studyMode < 2 ? 240 : 360);
    QWidget *panelView = panel->view();
    if (AppDelegate *app = AppDelegate::sharedInstance()) {
        QPalette pal = panelView->palette();
        pal.setColor(QPalette::Window, app->color(QlTheme::Role::BookPage));
        panelView->setPalette(pal);
        panelView->setAutoFillBackground(true);
    }
    m_exportPdfNavigation->view();
    m_exportPdfNavigation->refreshNavigationBar();
    panel->setPreferredContentSize(size);
    m_exportPdfNavigation->setPreferredContentSize(size);
    auto *popover = new QlUIPopoverController(m_exportPdfNavigation, 2, this);
    popover->setPreferDialogPresent(true);
    popover->setPopoverContentSize(size);
    m_popover = popover;
    popover->presentPopoverFromRect(QRect(), host, PopoverArrows(PopoverArrow::Up) | PopoverArrow::Down, true);
}

void QlUIDetailViewController::exportPdf()
{
    // Does not render by itself: the request arrives at exportPdfRequest, which closes the panel
    // and checks that there are notes. The scope is reduced to renderMode, 4 for the focused
    // branch and 0 for everything.
    post(QStringLiteral("ExportPdf"),
         {{QStringLiteral("renderMode"), m_exportPdf && m_exportPdf->focusOnly() ? 4 : 0}});
}

AnkiOptionsPanel *QlUIDetailViewController::exportAnkiController()
{
    if (!m_exportAnki)
        m_exportAnki = new AnkiOptionsPanel(nullptr, this);
    return m_exportAnki;
}

void QlUIDetailViewController::exportAnkiPre(const QVariantMap &info)
{
    closeMenusOverPages();
    dismissPopover();
    QWidget *host = m_board && m_board->view() ? m_board->view() : m_root.data();
    QlWidgetHost *widgets = QlWidgetHost::shared();
    const QSize size = AnkiOptionsPanel::preferredSize(!widgets || widgets->isTabletIdiom(),
                                                       host ? host->width() : 340);
    // The panel calls back when the user decides, so both callbacks check that the pane still
    // exists. The popover is kept in m_popover, where exportAnki and cancelPopover find it to
    // release it.
    QPointer<QlUIDetailViewController> self(this);
    m_popover = exportAnkiController()->present(
        host, info.value(QStringLiteral("config")).toMap(), size, this,
        [self](const QVariantMap &options) {
            if (self)
                self->exportAnki(options);
        },
        [self] {
            if (self)
                self->cancelPopover();
        });
}

void QlUIDetailViewController::exportAnki(const QVariantMap &config)
{
    post(QStringLiteral("DismissSummary"));
    releasePopover(m_popover, false);
    releasePopover(m_popoverTopicSwitch, false);
    // No topic is given here; if the request gets past the notebook pane, outlineExport fills in
    // the active document's topic.
    outlineExport(QStringLiteral("Anki"), {{QStringLiteral("config"), config}});
}

void QlUIDetailViewController::cancelPopover()
{
    releasePopover(m_popover, true);
}

void QlUIDetailViewController::outlineExport(const QString &kind, const QVariantMap &info)
{
    dismissTopicSwitch();
    auto tool = QlModelTool::globalInstance();
    // Saved before any exporter starts, so that one reading from the store finds the latest edits.
    if (tool)
        tool->savedb();
    const DocumentPaneMakers &makers = DocumentPaneMakers::installed();
    // Empty when nothing is installed for the kind. An installed exporter takes precedence over
    // both the notebook pane and ExportOperations below.
    const auto exporter = makers.exporters.value(kind);
    // The flashcard package and the rich-text folder are the notebook pane's to start: it
    // chooses the notes (the focus, or the open document's), names the export after the
    // notebook and its focus, and says when there is nothing to export.
    if (!exporter && (kind == QLatin1String("Anki") || kind == QLatin1String("DEVONthink")) && m_board) {
        if (NoteSearchViewController *notebookPane = m_board->fSearchViewController()) {
            if (AppDelegate *app = AppDelegate::sharedInstance())
                app->analytics().event(kind + QStringLiteral("Export"), {});
            const QVariantMap config = info.value(QStringLiteral("config")).toMap();
            if (kind == QLatin1String("Anki"))
                notebookPane->ankistream(config);
            else
                notebookPane->devonthink(config);
            return;
        }
    }
    if (!exporter && !ExportOperations::has(kind)) {
        // Nothing pretends to export: the user hears that this exporter is missing.
        qCInfo(lcDocumentPane) << kind << "export is not available";
        showHud(tr("%1 export is not available in this version.").arg(kind), 2);
        return;
    }
    QVariantMap request = info;
    // Only a missing key is filled in. A topic that is present but empty, as exportMenuChose sends
    // without an active document, is left as it is.
    if (!request.contains(QStringLiteral("topic")) && m_active)
        request.insert(QStringLiteral("topic"), m_active->currTopicId());
    const bool asks = kind == QLatin1String("MindManager") || kind == QLatin1String("OmniOutliner")
                      || kind == QLatin1String("Word");
    if (asks) {
        AppPrompts *ask = exportPrompts();
        const QString question = kind == QLatin1String("MindManager")
                                     ? tr("Export the links between notes as hyperlinks?")
                                     : tr("Do you want to export outline with excerpt color?");
        // Button 0 is Yes; any other answer, or no prompt service, means No. The question is asked
        // here, before the work is queued. The answer for MindManager goes into the request
        // itself, while the colour answer goes into the nested config, so a reader must look in
        // the right map.
        const bool yes = ask && ask->runAlert({QString(), question, QString(), {tr("Yes"), tr("No")}}) == 0;
        if (kind == QLatin1String("MindManager")) {
            request.insert(QStringLiteral("exportLinks"), yes);
        } else {
            QVariantMap config = request.value(QStringLiteral("config")).toMap();
            config.insert(QStringLiteral("exportColor"), yes);
            request.insert(QStringLiteral("config"), config);
        }
    }
    if (AppDelegate *app = AppDelegate::sharedInstance())
        app->analytics().event(kind + QStringLiteral("Export"), {});
    if (exporter) {
        // Exporter and request are captured by value, so the queued block depends neither on the
        // makers table nor on this pane.
        m_queue->async([exporter, request] { exporter(request); });
        return;
    }
    // The Word export of a reading or note-taking board keeps to the open document.
    const int study = m_board ? m_board->studyMode() : 0;
    if (kind == QLatin1String("Word") && study <= 1 && m_active && !request.contains(QStringLiteral("focusBook")))
        request.insert(QStringLiteral("focusBook"), m_active->currBookMd5Real());
    // has() only says that the kind is known; make() can still return null for this request, and
    // the user then gets the same message as for an unknown kind.
    std::shared_ptr<ExportOperation> operation = ExportOperations::make(kind, request);
    if (!operation) {
        showHud(tr("%1 export is not available in this version.").arg(kind), 2);
        return;
    }
    // Called here before the work is queued, so it precedes run(). The shared pointer in the block
    // keeps the operation alive until run() has returned.
    operation->started();
    m_queue->async([operation] { operation->run(); });
}
