// SPDX-License-Identifier: AGPL-3.0-or-later
// What leaves the notebook (the shown view as PDF with its preview, the export menu, the
// flashcard package and the rich-text folder), what comes into it (map files, the note
// service, the document's contents and annotations), and flashcard study started from the
// pane with its remembered place.
#include "NoteSearchViewController.h"
#include <app/AppDelegate.h>
#include <app/ShellServices.h>
#include <platform/foundation/ProviderSlot.h>
#include "NotebookPaneServices.h"
#include "PaneHelpers.h"
#include "PaneImages.h"

#include <app/QlCoachTaskManager.h>
#include <app/AppPrompts.h>
#include <app/QlWindow.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <db/QlModelTool.h>
#include <engine/facade/PdfObjCAPI.h>
#include <engine/fitz/PdfEngine.h>
#include <mindmap/MindMapImport.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/foundation/ValueDescription.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/ui/NavigationController.h>
#include <reader/BookViewController.h>
#include <widgets/ButtonLooks.h>
#include <cards/NoteCardView.h>
#include <editor/NoteEditView.h>
#include <sidenotes/NoteLineListing.h>
#include <sidenotes/NoteLineViewController.h>
#include <widgets/QlUIPopoverController.h>

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <platform/ui/FilePanelFolder.h>

#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>

// ----- Stand-in services -----

NotebookPaneServices::~NotebookPaneServices() = default;

namespace {

// The slot is a function-local static, built at the first call, so install() also works when it
// runs during the start-up of another unit. It returns a reference so that install() can assign
// through it.
std::shared_ptr<NotebookPaneServices> &servicesSlot()
{
    static std::shared_ptr<NotebookPaneServices> slot;
    return slot;
}

} // namespace

// Never returns null: until something is installed the answer is a plain NotebookPaneServices
// object, so callers here use the result without a test. They learn that a service is absent from
// a false or negative return and tell the user. The pointer is borrowed from the slot; fetch it
// again rather than keep it across an install().
NotebookPaneServices *NotebookPaneServices::shared()
{
    static NotebookPaneServices standIn;
    return servicesSlot() ? servicesSlot().get() : &standIn;
}

void NotebookPaneServices::install(std::shared_ptr<NotebookPaneServices> services)
{
    servicesSlot() = std::move(services);
}

PROVIDER_SLOT("NotebookPaneServices", [] { return !servicesSlot(); });

namespace {

// One dictionary under this key holds the remembered places: its keys are JSON texts such as
// {"topics":["T1"]}, its values note ids. Places already stored are found again only while the key
// text is built the same way.
const QString kProgressMap = QStringLiteral("quillon_flashcards_progressmap");
// The value is a map encoded with Archive, not a plain dictionary; ankistream() both reads it and
// writes the defaults.
const QString kAnkiSettings = QStringLiteral("quillon_exportankisetting3");
// A marker word inside the search text, not a separate flag: studyFlashCards() appends it and
// delayStartstudy() puts it in the search bar with the rest.
const QString kOnlyDue = QStringLiteral("#OnlyDue#");

// A notebook title as one file name: no folder separators, no control characters, nothing a
// shell or another system reads specially, never empty and never only dots.
QString safeTitle(const QString &title)
{
    QString name;
    for (const QChar c : title) {
        // Format characters are invisible, such as the right-to-left override, which can make a
        // name read differently from what it is. The loop goes by UTF-16 units; surrogates belong
        // to neither category, so characters outside the basic plane are kept.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            continue;
        // Characters are dropped, not replaced: "A/B: C?" becomes "AB C". Two titles can therefore
        // end in the same file name.
        if (QStringLiteral("/\\?%*|\"<>:").contains(c))
            continue;
        name += c;
    }
    // Trimming comes after the removal because that can bare a space: "? Notes" is " Notes" at
    // this point and leaves as "Notes".
    name = name.trimmed();
    if (name.size() > 120)
        name.truncate(120);
    // The star also accepts no dots at all, so this one pattern catches the empty name as well as
    // "." and "..".
    static const QRegularExpression onlyDots(QStringLiteral("^\\.*$"));
    if (onlyDots.match(name).hasMatch())
        name = QStringLiteral("Untitled");
    return name;
}

// The pages of a PDF file, shown through the document engine in a modal window with a close
// button; it tells the pane when it has been closed.
class PdfPreviewDialog final : public QDialog
{
public:
    // Every page is rendered here, before the dialog is shown, so a long document delays its
    // appearance. The engine lives only as long as the constructor; afterwards the list items hold
    // the pictures. A file that cannot be opened gives an empty list and opened() false, which the
    // caller must test before showing the dialog.
    PdfPreviewDialog(const QString &path, QWidget *parent) : QDialog(parent)
    {
        setWindowTitle(tr("PDF preview"));
        setModal(true);
        setAccessibleName(tr("PDF preview"));
        auto *layout = new QVBoxLayout(this);
        m_pages = new QListWidget(this);
        m_pages->setAccessibleName(tr("Pages"));
        // One column of pages, each named below its picture; nothing to choose among them.
        m_pages->setViewMode(QListView::IconMode);
        m_pages->setFlow(QListView::TopToBottom);
        m_pages->setWrapping(false);
        m_pages->setMovement(QListView::Static);
        m_pages->setSelectionMode(QAbstractItemView::NoSelection);
        m_pages->setIconSize(QSize(306, 396));
        m_pages->setSpacing(8);
        layout->addWidget(m_pages);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
        buttons->button(QDialogButtonBox::Close)->setAccessibleName(tr("Close"));
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // Saving takes the file into the library as a document of its own; the window's
        // document view does it, and the preview closes.
        QPushButton *save = buttons->addButton(tr("Save to Documents"), QDialogButtonBox::AcceptRole);
        save->setObjectName(QStringLiteral("savePdfButton"));
        save->setAccessibleName(tr("Save to Documents"));
        // Path is captured by value because the click comes long after the constructor has
        // returned. The notification is posted for the parent window, or for the dialog itself
        // when it has none. accept() ends in finished, so the pane is told of the closing as it is
        // after Close.
        connect(save, &QPushButton::clicked, this, [this, path] {
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("SavePdfFile"), parentWidget() ? parentWidget() : this,
                {{QStringLiteral("file"), path}});
            accept();
        });
        layout->addWidget(buttons);
        resize(420, 640);
        std::unique_ptr<PdfEngine> engine(
            PdfEngine::CreateFromFileName(reinterpret_cast<const qz_wchar *>(path.utf16()), nullptr));
        m_opened = bool(engine);
        const int count = engine ? engine->PageCount() : 0;
        // The engine counts pages from 1, so the last one is count itself.
        for (int page = 1; page <= count; ++page) {
            const QlRect<double> box = engine->PageMediabox(page);
            // The zoom fits the page width to the 306 of the icon: a page 612 wide gets 306 / 612
            // = 0.5, and with a height of 792 it fills the 306 by 396 icon exactly. A box without
            // width would divide by zero and takes 0.5 instead.
            const double zoom = box.dx > 0 ? 306.0 / box.dx : 0.5;
            const QImage image = PdfObjCAPI::renderPage(engine.get(), page, zoom, box, true);
            auto *item = new QListWidgetItem(QIcon(QPixmap::fromImage(image)), tr("Page %1").arg(page), m_pages);
            // Larger than the icon by 24 each way, which leaves room for the page name below the
            // picture.
            item->setSizeHint(QSize(330, 420));
        }
    }
    // Tells whether the engine accepted the file, not whether it has pages: a document with none
    // still counts as opened.
    bool opened() const { return m_opened; }
    int pageCount() const { return m_pages->count(); }

private:
    QListWidget *m_pages = nullptr;
    bool m_opened = false;
};

} // namespace

// ----- PDF export -----

QString NoteSearchViewController::pdfFileName(const QString &title, bool map, bool folded)
{
    // For the title "Plan" the map gives MindMap_Plan.pdf, the outline Outline_Plan_0.pdf and the
    // folded outline Outline_Plan_1.pdf. The outline name is filled by two arg() calls in a row,
    // which relies on safeTitle() having removed percent signs: a title containing "%2" would
    // otherwise take the second value.
    const QString safe = safeTitle(title);
    return map ? QStringLiteral("MindMap_%1.pdf").arg(safe)
               : QStringLiteral("Outline_%1_%2.pdf").arg(safe).arg(folded ? 1 : 0);
}

// Only announces the work and puts it off by 100 ms. Rendering blocks the event loop, so without
// the pause the waiting display would have no chance to be drawn. delayExportToPdf() ends that
// display whatever the outcome.
void NoteSearchViewController::exportToPdf()
{
    post(QStringLiteral("WaitHUD"), {{QStringLiteral("view"), QVariant::fromValue<QObject *>(view()->window())}});
    DelayedCall::perform(this, QStringLiteral("delayExportToPdf"), 100, [this] { delayExportToPdf(); });
}

// Writes the segment now shown, so a switch of segment during the delay changes what is exported.
// A notebook that cannot be found leaves the title empty, and the file is then named with
// "Untitled".
void NoteSearchViewController::delayExportToPdf()
{
    std::shared_ptr<QlModelTool> tool = modelTool();
    QlTopic *topic = tool && !m_currTopic.isEmpty() ? tool->getTopicFromId(m_currTopic) : nullptr;
    const QString title = topic ? topic->title() : QString();
    // A folder of the process's own: the file name comes from the notebook's title, and a
    // shared temporary folder would let anyone place a file of that name first.
    if (!m_exportDir || !m_exportDir->isValid())
        m_exportDir = std::make_shared<QTemporaryDir>();
    QString path;
    // Starts as a failure: when the shown segment is neither outline nor map, or its view does not
    // exist, nothing below changes it and the user gets the alert.
    int pages = -1;
    const QSizeF pageSize(612, 792);
    if (m_exportDir->isValid()) {
        if (m_seg == OutlineIndex && m_table) {
            // The suffix follows the fold scale: 1.0 gives _0, anything above gives _1, so the two
            // forms of one outline do not overwrite each other.
            path = m_exportDir->filePath(pdfFileName(title, false, m_table->foldScale() > 1.0));
            pages = m_table->renderToPDFFile(path, pageSize, DigestTableView::PdfPageHeight::Fixed);
        } else if (m_seg == MindMapIndex && m_map) {
            path = m_exportDir->filePath(pdfFileName(title, true, false));
            pages = m_map->renderToPDFFile(path, pageSize);
        }
    }
    // Posted once, ahead of the checks, so that the alert, the presenter and the preview all come
    // after the waiting display has ended.
    post(QStringLiteral("StopWaitHUD"));
    // The map answers what its links came to, the outline its pages: either way a failure is
    // negative, and a file with nothing in it is no export. The user learns of it: the waiting
    // display closing with nothing after it said nothing.
    if (pages < 0 || path.isEmpty() || QFileInfo(path).size() <= 0) {
        const QString why = m_exportDir->isValid()
                                ? tr("The %1 could not be written as a PDF file.")
                                      .arg(m_seg == MindMapIndex ? tr("mind map") : tr("outline"))
                                : tr("No temporary folder could be made for it: %1").arg(m_exportDir->errorString());
        if (AppDelegate *app = AppDelegate::sharedInstance(); app && app->prompts())
            app->prompts()->runAlert({QString(), tr("Nothing was exported."), why, {tr("OK")}});
        return;
    }
    // Set only after the checks, so it keeps naming the last good export when a later one fails.
    // The file lies in m_exportDir and goes when that folder object is destroyed.
    m_lastPdfPath = path;
    // A presenter takes the place of the dialog altogether; on this path nothing here calls
    // pdfPreviewDidClose().
    if (m_pdfPresenter) {
        m_pdfPresenter(path);
        return;
    }
    auto *preview = new PdfPreviewDialog(path, view()->window());
    // Deleted by hand because it was never shown: the delete-on-close attribute is set further
    // down and would act only on a close.
    if (!preview->opened()) {
        delete preview;
        return;
    }
    preview->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the pane may be gone when the dialog finishes. The connection
    // ends with the pane, and the guarded pointer is tested as well.
    QPointer<NoteSearchViewController> self(this);
    connect(preview, &QDialog::finished, this, [self] {
        if (self)
            self->pdfPreviewDidClose();
    });
    preview->open();
}

void NoteSearchViewController::pdfPreviewDidClose()
{
    updateViewStatus();
}

// Both entries are optional: "view" is left out when there is no board view, "sender" when the
// call came without a widget. Receivers have to cope with either being absent.
void NoteSearchViewController::actionNotebook(QWidget *sender)
{
    QVariantMap info;
    if (QlStudyBoard *b = studyBoard(); b && b->view())
        info.insert(QStringLiteral("view"), QVariant::fromValue<QObject *>(b->view()));
    if (sender)
        info.insert(QStringLiteral("sender"), QVariant::fromValue<QObject *>(sender));
    post(QStringLiteral("OpenFileExport"), info);
}

// Without an application delegate or its prompts this does nothing, so callers cannot take it that
// the user has seen the message.
void NoteSearchViewController::alert(const QString &title, const QString &message)
{
    if (AppDelegate *app = AppDelegate::sharedInstance(); app && app->prompts())
        app->prompts()->runAlert({title, message, QString(), {tr("OKButton")}});
}

// Gathers the notebook's notes, puts them in order, fetches the export settings and hands
// everything to the installed service. The service is asked last, so an empty notebook is reported
// without the waiting display appearing.
void NoteSearchViewController::ankistream(const QVariantMap &options)
{
    dismissPanePopover(true);
    std::shared_ptr<QlModelTool> tool = modelTool();
    QlTopic *topic = tool && !m_currTopic.isEmpty() ? tool->getTopicFromId(m_currTopic) : nullptr;
    QList<QlBookNote *> notes = topic ? tool->getFocusNotesFromTopicFocus(m_currTopic, true) : QList<QlBookNote *>();
    // A missing notebook also leaves the list empty and returns here, which is why topic is used
    // below without a test.
    if (notes.isEmpty()) {
        // Said as an export says it: the review's words about titled cards do not fit here.
        const bool deck = topic && topic->options().value(QlTopic::deckOptionKey()).toBool();
        alert(tr("Nothing to Export"), deck ? tr("The card deck has no cards to export.")
                                            : tr("The notebook has no notes to export."));
        return;
    }
    // The cards go in the order the notes were taken (a deck's in its own order): the store's
    // is the order notes came into it, which for merged or synced notes is not the notebook's.
    if (!topic->options().value(QlTopic::deckOptionKey()).toBool())
        std::stable_sort(notes.begin(), notes.end(), [](QlBookNote *a, QlBookNote *b) {
            // Notes without a valid date go first: no date, 3 May, 1 May becomes no date, 1 May, 3
            // May. The validity test must precede the comparison to keep undated notes together.
            // Notes of equal date keep the store's order because the sort is stable.
            const QDateTime x = a->highlight_date(), y = b->highlight_date();
            return x.isValid() != y.isValid() ? !x.isValid() : x < y;
        });
    QVariantMap settings;
    if (const Result<QVariant> decoded = Archive::decodeAs(nbpane::settings()->dataForKey(kAnkiSettings), Archive::Type::Map))
        settings = decoded.value().toMap();
    // Reached when nothing is stored, when the data does not decode to a map, and when the map is
    // empty. The defaults are written back, so the next export reads them instead of building them
    // again.
    if (settings.isEmpty()) {
        settings = {{QStringLiteral("HideFlags"), 0},
                    {QStringLiteral("ExportCVLink"), true},
                    {QStringLiteral("ExportVoice"), true},
                    {QStringLiteral("ExportMindMap"), true}};
        nbpane::settings()->setObjectForKey(Archive::encode(settings), kAnkiSettings);
    }
    const QString title = topic->topicExportNameWithFocus(options.value(QStringLiteral("onlyFocus")).toBool());
    post(QStringLiteral("WaitHUD"), {{QStringLiteral("text"), tr("ExportingAnki")},
                                     {QStringLiteral("view"), QVariant::fromValue<QObject *>(view()->window())}});
    // Only a refusal is dealt with here. When the service accepts, the waiting display is still up
    // as this method returns.
    if (!NotebookPaneServices::shared()->exportFlashcardPackage(notes, title, settings, options)) {
        post(QStringLiteral("StopWaitHUD"));
        alert(QString(), tr("The flashcard package export is not available."));
    }
}

void NoteSearchViewController::devonthink(const QVariantMap &options)
{
    dismissPanePopover(true);
    std::shared_ptr<QlModelTool> tool = modelTool();
    QlTopic *topic = tool && !m_currTopic.isEmpty() ? tool->getTopicFromId(m_currTopic) : nullptr;
    QList<QlBookNote *> notes;
    auto *reader = qobject_cast<BookViewController *>(readerController());
    const QString md5 = reader ? reader->currBookMd5Real() : QString();
    // In study modes 0 and 1 with a document open, the export covers the notebook's notes on that
    // document. In other modes, or with no document, it covers the notebook's focus notes and
    // honours onlyFocus.
    const bool ofDocument = (studyMode() == 0 || studyMode() == 1) && !md5.isEmpty();
    if (topic) {
        if (ofDocument)
            notes = tool->getTopicNotesInBooksOnlyHighlight(m_currTopic, {md5}, true);
        else
            notes = tool->getFocusNotesFromTopicFocus(m_currTopic, options.value(QStringLiteral("onlyFocus")).toBool());
    }
    if (notes.isEmpty()) {
        alert(tr("Nothing to Export"), ofDocument && topic ? tr("The notebook has no notes on this document to export.")
                                                           : tr("The notebook has no notes to export."));
        return;
    }
    post(QStringLiteral("WaitHUD"), {{QStringLiteral("text"), tr("ExportingDevon")},
                                     {QStringLiteral("view"), QVariant::fromValue<QObject *>(view()->window())}});
    const QString title = topic->topicExportNameWithFocus(options.value(QStringLiteral("onlyFocus")).toBool());
    if (!NotebookPaneServices::shared()->exportRichTextFolder(notes, title)) {
        post(QStringLiteral("StopWaitHUD"));
        alert(QString(), tr("The rich-text folder export is not available."));
        return;
    }
    // After an accepted export the pane goes back to the unfiltered list. With m_topicList empty,
    // loadFlashcardsProgress() falls back to the current notebook for its key.
    if (m_searchBar)
        m_searchBar->clear();
    loadNotes(QString());
    m_topicList.clear();
}

// ----- Imports -----

void NoteSearchViewController::newGroup(QObject *sender)
{
    dismissPopover();
    dismissPanePopover(true);
    QlStudyBoard *b = studyBoard();
    QWidget *boardView = b && b->view() ? b->view() : view();
    auto *senderView = qobject_cast<QWidget *>(sender);
    // Senders that are not widgets arrive as null after the cast. Whether this rectangle is empty
    // decides the form of the menu below: a popover pointing at the button, or a dialog with a
    // title bar.
    const QRect anchor = nbpane::rectIn(senderView, boardView);
    auto *reader = qobject_cast<BookViewController *>(readerController());
    const QString md5 = reader ? reader->currBookMd5Real() : QString();
    QString bookTitle;
    if (!md5.isEmpty()) {
        std::shared_ptr<QlModelTool> tool = modelTool();
        if (QlBook *book = tool ? tool->getBookFromMd5(md5) : nullptr)
            bookTitle = tool->getBookTitle(book);
    }
    // Every row's picture at the same size, in the theme's colours.
    auto row = [this](const QString &title, const char *selector, const QImage &image) {
        // The command is named by text, so the compiler does not check it: renaming a command
        // means changing the string in its row too.
        return QVariantMap{{QStringLiteral("title"), title},
                           {QStringLiteral("object"), QlMenuCommands::object(this)},
                           {QStringLiteral("selector"), QString::fromLatin1(selector)},
                           {QStringLiteral("image"), image}};
    };
    auto drawn = [](const char *name) { return ButtonLooks::tintImage(PaneImages::named(QString::fromLatin1(name))); };
    QVariantList rows{row(tr("ImportFromMindMap"), "importFromMindmap:", drawn("mindmanager64")),
                      row(tr("ImportFromEvernote"), "importFromEvernote:", drawn("evernote64"))};
    // A non-empty md5 can only have come from a reader, so reader is not null inside this block.
    if (!md5.isEmpty()) {
        rows << row(tr("CreateNoteFromTOC") + bookTitle, "CreateNoteFromTOC:", drawn("contents"));
        if (reader->pdfHandle())
            rows << row(tr("CreateNoteFromPDF") + bookTitle, "CreateNoteFromPDF:", drawn("pdfexport"));
    }
    // Ownership is a chain: the menu belongs to the navigation controller if there is one, that to
    // the popover, and the popover to the pane. From here on, content means the outermost
    // controller, which the popover receives.
    auto *menu = new QlUIMenuController;
    menu->setTitle(tr("Import"));
    menu->setRowHeight(80);
    menu->setSecHeight(16);
    menu->setCommandTable(rows);
    menu->view()->setAccessibleName(tr("Import"));
    ViewController *content = menu;
    if (anchor.isEmpty()) {
        // Opened from a menu row, the list shows as a dialog with nothing to point at: it has
        // a bar with its title and a button that closes it.
        auto *close = new QAction(tr("Close"), menu);
        close->setObjectName(QStringLiteral("close"));
        connect(close, &QAction::triggered, this, [this] { dismissPanePopover(true); });
        menu->navigationItem().leftBarItems = {close};
        auto *nav = new NavigationController(menu);
        menu->setParent(nav);
        content = nav;
    }
    auto *popover = new QlUIPopoverController(content, anchor.isEmpty() ? 1 : 0, this);
    content->setParent(popover);
    popover->setDelegate(this);
    popover->configureFlatPopoverWithBackgroundColor(nbpane::themeColor(QlTheme::Role::Background), 9);
    const int extra = anchor.isEmpty() ? 44 : 0;
    if (anchor.isEmpty())
        popover->setPreferDialogPresent(true);
    // The height follows the rows, at the 80 set above, plus 44 for the bar in the dialog form.
    // Four rows at a button give 350 by 320; two rows as a dialog give 160 + 44 = 204.
    const QSize size(350, int(rows.size()) * 80 + extra);
    menu->setPreferredContentSize(size);
    if (content != menu)
        content->setPreferredContentSize(size);
    popover->setPopoverPreferContentSize(size);
    m_popover = popover;
    popover->presentPopoverFromRect(anchor, boardView, PopoverArrow::Any, true);
}

void NoteSearchViewController::importFromMindmap()
{
    dismissPanePopover(false);
    QString path;
    // A picker that has been set replaces the file dialog and the remembered folder. An empty path
    // from either source means the choice was cancelled, and nothing is changed.
    if (m_mindMapPicker)
        path = m_mindMapPicker();
    else {
        path = QFileDialog::getOpenFileName(view()->window(), tr("ImportFromMindMap"),
                                            FilePanelFolder::start(), tr("Mind maps (*.mmap)"));
        FilePanelFolder::remember(path);
    }
    if (path.isEmpty())
        return;
    std::shared_ptr<QlModelTool> tool = modelTool();
    if (!tool)
        return;
    // The map file is outside input: the import tool reads its entries only inside its own
    // folder and checks each before use.
    mindmap::MindMapImportTool::importFromFile(path, m_currTopic, tool.get());
    post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), m_currTopic}});
}

// The flag records that this pane has a chooser open; importNotesFromEvernote() ignores the chosen
// notes without it. A refusal leaves it false, so a later notification cannot start an import
// here.
void NoteSearchViewController::importFromEvernote()
{
    dismissPanePopover(false);
    m_noteServiceChooserOpen = NotebookPaneServices::shared()->showNoteServiceChooser(view(), m_currTopic);
    if (!m_noteServiceChooserOpen)
        alert(QString(), tr("The note service is not available."));
}

void NoteSearchViewController::importNotesFromEvernote(const Notification &n)
{
    // Only the chooser this pane opened starts an import here (the note editor has its own).
    if (!own(n) || !m_noteServiceChooserOpen)
        return;
    // Cleared before the import starts, so one opening of the chooser leads to one import at most.
    m_noteServiceChooserOpen = false;
    dismissPanePopover(true);
    // Kept beyond this call because evernoteImportFinished() needs the first identifier to bring
    // its note into view, and the count. A refused import empties the list again.
    m_importNoteList = n.userInfo.value(QStringLiteral("notelist")).toStringList();
    // The pane is the requester: the end of the import is posted for it, whichever window it
    // is in, so its waiting display ends.
    if (!NotebookPaneServices::shared()->importNoteServiceNotes(m_importNoteList, m_currTopic, this)) {
        m_importNoteList.clear();
        alert(QString(), tr("The note service is not available."));
        return;
    }
    post(QStringLiteral("WaitHUD"), {{QStringLiteral("view"), QVariant::fromValue<QObject *>(view())}});
}

void NoteSearchViewController::evernoteImportFinished(const Notification &n)
{
    // The import names the pane that started it; an end without one belongs to the window.
    const QObject *requester = n.userInfo.value(QStringLiteral("requester")).value<QObject *>();
    // A named requester decides alone: this pane goes on, another pane returns even in the same
    // window. Only when none is named does own() decide.
    if (requester ? requester != this : !own(n))
        return;
    post(QStringLiteral("StopWaitHUD"));
    if (n.userInfo.value(QStringLiteral("importOK")).toBool()) {
        // An import can succeed with an empty list; then no note is brought into view and no event
        // is counted. Otherwise only the first note of the list is shown.
        if (!m_importNoteList.isEmpty()) {
            if (QlBookNote *note = getNoteByEvernoteId(m_importNoteList.first()))
                post(QStringLiteral("FocusNoteInDigestView"), {{QStringLiteral("note"), QVariant::fromValue(note)}});
            if (AppDelegate *app = AppDelegate::sharedInstance())
                app->analytics().event(QStringLiteral("EvernoteImported"),
                                       {{QStringLiteral("count"), int(m_importNoteList.size())}});
        }
    } else {
        alert(tr("ImportFailedTitle"), tr("ImportFailed"));
    }
    m_importNoteList.clear();
}

// Identifiers of 36 characters or more are looked up whole; shorter ones are taken as a beginning,
// without regard to case, so "ab12" finds a note stored under "AB12-7". If several match, one is
// returned and no order is promised. A failed fetch and an absent note both give null.
QlBookNote *NoteSearchViewController::getNoteByEvernoteId(const QString &evernoteid) const
{
    std::shared_ptr<QlModelTool> tool = modelTool();
    if (!tool || evernoteid.isEmpty() || m_currTopic.isEmpty())
        return nullptr;
    // Identifiers are bound values; only the pane's notebook is searched, so a note imported
    // into another notebook under the same identifier is never brought into view here.
    if (evernoteid.size() >= 36)
        return tool->getNoteByEvernoteIdTopicid(evernoteid, m_currTopic);
    store::FetchRequest request(QStringLiteral("BookNote"));
    request.setPredicateFormat(QStringLiteral("topicid = %@ and evernoteid beginswith[c] %@"),
                               {m_currTopic, evernoteid});
    request.setFetchLimit(1);
    const auto found = tool->managedObjectContext()->fetch(request);
    if (!found || found.value().isEmpty())
        return nullptr;
    return dynamic_cast<QlBookNote *>(found.value().first());
}

// A missing reader and a document whose contents yield no note are reported alike, and the refresh
// is posted only when a note was made.
void NoteSearchViewController::createNoteFromTOC()
{
    dismissPanePopover(true);
    auto *reader = qobject_cast<BookViewController *>(readerController());
    QlBookNote *note = reader ? reader->importTOCNotes() : nullptr;
    if (!note) {
        alert(QString(), tr("TOCEmpty"));
        return;
    }
    post(QStringLiteral("RefreshAfterDBChange"),
         {{QStringLiteral("topicid"), m_currTopic}, {QStringLiteral("note"), QVariant::fromValue(note)}});
}

// Called directly with null, or with a notification, which must then belong to this window. The 10
// ms pause lets the waiting display appear before the import, which runs in one go.
void NoteSearchViewController::createNoteFromPDF(const Notification *n)
{
    if (n && !own(*n))
        return;
    dismissPanePopover(true);
    post(QStringLiteral("WaitHUD"), {{QStringLiteral("view"), QVariant::fromValue<QObject *>(view()->window())}});
    DelayedCall::perform(this, QStringLiteral("delayCreateNoteFromPDF"), 10, [this] { delayCreateNoteFromPDF(); });
}

void NoteSearchViewController::delayCreateNoteFromPDF()
{
    const int made = NotebookPaneServices::shared()->importPdfAnnotations(readerController(), m_currTopic);
    post(QStringLiteral("StopWaitHUD"));
    // The result has three meanings: negative for no such service, zero for a document without
    // annotations to import, positive for notes made. The waiting display has ended before any of
    // these is reported.
    if (made < 0) {
        alert(QString(), tr("The import of PDF annotations is not available."));
        return;
    }
    if (made == 0) {
        alert(QString(), tr("AnnotationEmpty"));
        return;
    }
    std::shared_ptr<QlModelTool> tool = modelTool();
    if (tool && tool->hasNotesNotHidden(m_currTopic))
        viewHidden();
}

// ----- Flashcards, study and speech -----

namespace {

// The window the card filter opens in. While the board shows the document alone the pane's
// view is parked outside the window: the filter opened there, where no one saw it.
QWidget *cardFilterHost(NoteSearchViewController *pane)
{
    if (QlWindow *w = pane->window())
        return w;
    return pane->view()->window();
}

} // namespace

bool NoteSearchViewController::flashcards(QWidget *sender)
{
    // The rectangle is measured in the same widget that flashcardsAt() uses as the panel's root.
    // If the two differed, the panel would point at the wrong place.
    return flashcardsAt(nbpane::rectIn(sender, cardFilterHost(this)));
}

bool NoteSearchViewController::flashcardsAt(const QRect &anchorInWindow)
{
    QWidget *root = cardFilterHost(this);
    QString filter;
    // In study mode 3 the focus may be a search instead of a note, marked by the search prefix;
    // what follows the prefix becomes the filter. In other cases the filter stays empty.
    if (studyMode() == 3) {
        const QString focus = topicFocusNoteId();
        if (focus.startsWith(nbpane::searchPrefix()))
            filter = focus.mid(nbpane::searchPrefix().size());
    }
    if (NotebookPaneServices::shared()->showCardFilterPanel(root, anchorInWindow, m_currTopic, filter))
        return true;
    showHud(tr("Card filter not available"), {{QStringLiteral("duration"), 1.5}});
    return false;
}

// Leaves editing and masking, fills the side column with the cards that match, and opens the first
// card through delayStartstudy(). The order matters: filter and review mode are set on the column
// before its list is checked and read.
void NoteSearchViewController::studyFlashCards(int study, bool onlyDue)
{
    if (isEditing())
        edit();
    if (m_table && m_table->maskMode) {
        m_table->setMaskMode(false);
        m_table->loadBookNotes();
    }
    dismissPanePopover(true);
    NoteLineViewController *column = board()->sideNotesColumn();
    if (!column) {
        alert(QString(), tr("Flashcard study is not available here."));
        return;
    }
    QString text = m_searchBar ? m_searchBar->text() : m_searchText;
    // The marker is joined to the words already typed: "cell" becomes "cell #OnlyDue#", and an
    // empty search becomes the marker alone.
    if (onlyDue) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += kOnlyDue;
    }
    // From study mode 3 upwards the column keeps the filter it already has.
    if (studyMode() < 3)
        NoteLineListing::setSearchFilter(column, text);
    column->setReviewMode(study ? 2 : 1);
    NoteLineListing::checkNoteInfoLst(column);
    const NoteInfoList cards = column->noteInfoLst();
    // Nothing to study: review mode, search text and note list are put back before the alert, so
    // the pane is not left in a review without cards.
    if (cards.isEmpty()) {
        column->setReviewMode(0);
        if (m_searchBar)
            m_searchBar->clear();
        loadNotes(QString());
        alert(tr("AddTitleCardFirstTitle"), tr("AddTitleCardFirst"));
        return;
    }
    // Tests the text and not onlyDue, because the marker may already be in the search bar from an
    // earlier start.
    if (text.contains(kOnlyDue))
        usageEvent(QStringLiteral("StudyDueCards"), {});
    NotebookPaneServices *services = NotebookPaneServices::shared();
    // If reading aloud is under way it is started again with the new cards, then pointed at the
    // remembered card. Without one the notification goes out with no note.
    if (services->isSpeaking()) {
        QList<QlBookNote *> notes;
        for (const NoteInfo &info : cards)
            notes << info.note;
        services->startSpeech(view()->window(), notes, nullptr, 0);
        std::shared_ptr<QlModelTool> tool = modelTool();
        const QString remembered = loadFlashcardsProgress();
        QlBookNote *note = tool && !remembered.isEmpty() ? tool->getNoteFromId(remembered) : nullptr;
        post(QStringLiteral("ChangeSpeechNote"),
             note ? QVariantMap{{QStringLiteral("note"), QVariant::fromValue(note)}} : QVariantMap());
    }
    usageEvent(study ? QStringLiteral("StudyFlashcards") : QStringLiteral("BrowseFlashcards"),
               {{QStringLiteral("count"), int(cards.size())}});
    // Reset first, since the column keeps the value from an earlier study. It becomes true only
    // when the board's view is hidden and the first card has a note, whose notebook is then
    // opened.
    column->setReviewFromHome(false);
    if (QlStudyBoard *b = studyBoard(); b && b->isViewHidden() && cards.first().note) {
        column->setReviewFromHome(true);
        post(QStringLiteral("OpenBookDigestView"), {{QStringLiteral("noteid"), cards.first().note->noteid()},
                                                    {QStringLiteral("topicid"), cards.first().note->topicid()},
                                                    {QStringLiteral("noselect"), true}});
    }
    // A tour on screen goes on at once, so its next step finds the cards open.
    if (QlCoachTaskManager::sharedInstance()->isPlaying())
        delayStartstudy(text);
    else
        DelayedCall::perform(this, QStringLiteral("delayStartstudy"), 100, [this, text] { delayStartstudy(text); });
}

void NoteSearchViewController::delayStartstudy(const QString &text)
{
    if (m_searchBar)
        m_searchBar->setText(text);
    DelayedCall::perform(this, QStringLiteral("clearCache"), 2000, [this] { clearCache(); });
    std::shared_ptr<QlModelTool> tool = modelTool();
    const QString remembered = loadFlashcardsProgress();
    QlBookNote *card = tool && !remembered.isEmpty() ? tool->getNoteFromId(remembered) : nullptr;
    NoteLineViewController *column = board()->sideNotesColumn();
    // A temporary set of cards in the column overrides the remembered place, which may not belong
    // to that set; the editor is then opened without a named card.
    if (column && !column->tempReviewNoteIds().isEmpty())
        card = nullptr;
    post(QStringLiteral("PopupEditNote"), card ? QVariantMap{{QStringLiteral("note"), QVariant::fromValue(card)}}
                                               : QVariantMap());
}

// Works as a switch: a call during reading stops it and does nothing more. Otherwise it reads the
// cards under review, or outside a review first fills the column from the search text. Without a
// column the service is still asked, with an empty list and only the starting note.
void NoteSearchViewController::speech(const QVariant &sender)
{
    dismissPanePopover(true);
    NotebookPaneServices *services = NotebookPaneServices::shared();
    if (services->isSpeaking()) {
        services->stopSpeech();
        return;
    }
    NoteLineViewController *column = board()->sideNotesColumn();
    QList<QlBookNote *> notes;
    if (column) {
        if (column->reviewMode() == 0) {
            NoteLineListing::setSearchFilter(column, m_searchBar ? m_searchBar->text() : m_searchText);
            NoteLineListing::checkNoteInfoLst(column);
            if (column->noteInfoLst().isEmpty()) {
                alert(tr("AddTitleCardFirstTitle"), tr("AddTitleCardFirst"));
                return;
            }
        }
        usageEvent(QStringLiteral("SpeechFlashcards"), {{QStringLiteral("review"), column->reviewMode() != 0}});
        for (const NoteInfo &info : column->noteInfoLst())
            if (info.note)
                notes << info.note;
    }
    if (!services->startSpeech(view()->window(), notes, speechStartNote(sender), 0.2))
        showHud(tr("Reading aloud is not available"), {{QStringLiteral("duration"), 1.5}});
}

QlBookNote *NoteSearchViewController::speechStartNote(const QVariant &sender) const
{
    // Reading starts where the user is: the note asked for, the card open beside the pages,
    // the note in view here while studying, else the one in view in the document.
    if (QlBookNote *note = noteFromValue(sender))
        return note;
    NoteLineViewController *column = board() ? board()->sideNotesColumn() : nullptr;
    if (NoteEditView *editor = column ? column->noteEditView() : nullptr)
        if (NoteCardView *card = editor->noteEditor(); card && !card->notes().isEmpty())
            return card->notes().first();
    // In study mode 2 the pane's own answer is final, even if it is null; the reader is not asked.
    if (studyMode() == 2)
        return visibleFocusNote();
    auto *reader = qobject_cast<BookViewController *>(readerController());
    return reader ? reader->visibleFocusNote() : nullptr;
}

// Builds the key from the shown notebooks, or from the current one when none are listed:
// {"topics":["T1"]}. With a filter on the column a second key that includes it is tried, and it
// wins only if a place is stored under it. Otherwise the unfiltered place is returned, or an empty
// string when there is none.
QString NoteSearchViewController::loadFlashcardsProgress() const
{
    const QVariantMap record = UserDefaults::standardUserDefaults()->dictionaryForKey(kProgressMap);
    QStringList topics = m_topicList;
    if (topics.isEmpty() && !m_currTopic.isEmpty())
        topics = QStringList{m_currTopic};
    QVariantMap key;
    if (!topics.isEmpty())
        key.insert(QStringLiteral("topics"), topics);
    QString chosen = QString::fromUtf8(compactJson(key));
    NoteLineViewController *column = board()->sideNotesColumn();
    if (column && !column->searchFilter().isEmpty()) {
        // The map keeps its keys sorted, so the same filter and notebooks give the same text
        // whatever the order of insertion.
        QVariantMap filtered = key;
        filtered.insert(QStringLiteral("filter"), column->searchFilter());
        const QString filteredKey = QString::fromUtf8(compactJson(filtered));
        if (!record.value(filteredKey).toString().isEmpty())
            chosen = filteredKey;
    }
    return record.value(chosen).toString();
}

// Stores the place under the notebook's unfiltered key, built as loadFlashcardsProgress() builds
// it for one notebook; change both together or the place is no longer found. An empty note id
// forgets the place, and an empty notebook id changes nothing.
void NoteSearchViewController::saveFlashcardsProgress(const QString &noteid, const QString &topicid)
{
    if (topicid.isEmpty())
        return;
    UserDefaults *d = UserDefaults::standardUserDefaults();
    // The whole dictionary is read, changed and written back, which keeps the places of the other
    // notebooks.
    QVariantMap record = d->dictionaryForKey(kProgressMap);
    const QString key = QString::fromUtf8(compactJson(QVariantMap{{QStringLiteral("topics"), QStringList{topicid}}}));
    if (noteid.isEmpty())
        record.remove(key);
    else
        record.insert(key, noteid);
    d->setObjectForKey(record, kProgressMap);
    d->synchronize();
}
