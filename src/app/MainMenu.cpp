// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MainMenu.h"

#include "AppDelegate.h"
#include "DocumentImport.h"
#include "QlWindow.h"
#include "SceneDocument.h"
#include "UIKitBridgeAppDelegate.h"

#include <platform/foundation/NotificationCenter.h>
#include <platform/ui/ModifierKeys.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QSet>

#include <initializer_list>
#include <utility>

namespace MainMenu {

namespace {

QAction *commandItem(QMenu *menu, const QString &title, const QString &command, AppDelegate *app,
                     const QKeySequence &keys = {})
{
    QAction *action = menu->addAction(title);
    action->setProperty("Command", command);
    if (!keys.isEmpty())
        action->setShortcut(keys);
    QObject::connect(action, &QAction::triggered, app, [app, command] {
        if (command.startsWith(QLatin1String("Edit")))
            app->editAction(command);
        else
            app->doCommand(command);
    });
    return action;
}

// Items that each switch one state of a group (a mode, a layout, a colour scheme) on; the
// validation ticks the one in force.
void checkableItems(QMenu *menu, std::initializer_list<std::pair<QString, QString>> items,
                    AppDelegate *app)
{
    for (const auto &[title, command] : items)
        commandItem(menu, title, command, app)->setCheckable(true);
}

} // namespace

// Escape in one of the bar's menus closes it and, as Qt leaves it, puts the bar in its keyboard
// mode with the menu's title marked: the arrows, Space and Return then went to the bar instead
// of the page, and a second Escape was needed. Here the menu is closed without that, which lets
// go of the bar and hands the keys back to the widget that had them, as Escape from a menu does
// on this desktop. (A submenu's Escape reaches the submenu and still closes only that one.)
class EscapeLeavesBar final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        auto *menu = qobject_cast<QMenu *>(watched);
        if (!menu || key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier)
            return false;
        menu->hide();
        return true;
    }
};

bool isToggle(QLatin1String command)
{
    // The commands whose state the board reports: modes, tools, panes shown, filters, the
    // notebook's synchronisation.
    static const QSet<QLatin1String> toggles{
        QLatin1String("ToolSelect"), QLatin1String("ToolTextExcerpt"),
        QLatin1String("ToolRectExcerpt"), QLatin1String("ToolLassoExcerpt"),
        QLatin1String("ToolWritePen"), QLatin1String("ToolHighlighterPen"),
        QLatin1String("ToolEraser"), QLatin1String("ToolTextbox"), QLatin1String("ToolImagebox"),
        QLatin1String("ToolRectCut"), QLatin1String("MapSketch"), QLatin1String("EmphasisCloze"),
        QLatin1String("SetEmphasisHighlight"), QLatin1String("AutoAddMindMap"),
        QLatin1String("AutoAddCardDeck"), QLatin1String("AutoOCR"), QLatin1String("AlwaysOCR"),
        QLatin1String("BookTOC"), QLatin1String("BookPageList"), QLatin1String("BookMarkList"),
        QLatin1String("BookSearch"), QLatin1String("BookRecallMode"),
        QLatin1String("EditNewBookmark"),
        QLatin1String("ViewHiddenNotes"), QLatin1String("InsertDocumentTOC"),
        QLatin1String("InsertDocumentNode"), QLatin1String("InsertSelectedNode"),
        QLatin1String("SyncMindMapToBook"), QLatin1String("SyncBookToMindMap"),
        QLatin1String("SyncWindowPos"), QLatin1String("ToggleTextLink"),
        QLatin1String("NotebookDoc"), QLatin1String("NotebookOutline"),
        QLatin1String("NotebookOutlineMix"), QLatin1String("OutlineMode"),
        QLatin1String("MindmapMode"), QLatin1String("HybridMode"), QLatin1String("BookMode"),
        QLatin1String("SideNotesMode"), QLatin1String("FullNotesMode"),
        QLatin1String("FlashcardsCloze"), QLatin1String("FlashcardStarred"),
        QLatin1String("FlashcardFilterStarred"), QLatin1String("FlashcardFilterDue"),
        QLatin1String("FlashcardFilterHard"), QLatin1String("FlashcardFilterGood"),
        QLatin1String("FlashcardFilterEasy"), QLatin1String("NotebookLocal"),
        QLatin1String("NotebookiCloud"), QLatin1String("NotebookDropbox"),
        QLatin1String("NotebookEvernote"), QLatin1String("BookLocal"), QLatin1String("BookiCloud"),
        QLatin1String("SpeechMode"), QLatin1String("SelectWord"), QLatin1String("SelectChar"),
        QLatin1String("BookPageFlip"), QLatin1String("BookPageScroll"),
        QLatin1String("BookMarginNumbers"), QLatin1String("BookMarginLinks"),
        QLatin1String("BookMarginEmbedNotes")};
    return toggles.contains(command);
}

QString aboutText()
{
    return QObject::tr("<h3>Corvanelle %1</h3>"
                       "<p>Read PDF and EPUB documents, web pages, video and audio, and turn what "
                       "matters into notes: excerpts that keep their place, outlines, mind maps "
                       "and flashcards.</p>"
                       "<p>Free software under the GNU Affero General Public License, version 3 or "
                       "later.</p>")
        .arg(QStringLiteral(CORVANELLE_VERSION));
}

void install(QlWindow *window, AppDelegate *app)
{
    QMenuBar *bar = window->menuBar();
    QPointer<QlWindow> w = window;

    QMenu *file = bar->addMenu(QObject::tr("&File"));
    // A further window is a scene document, so its state is kept in a scene file.
    QObject::connect(file->addAction(QObject::tr("New Window")), &QAction::triggered, app,
                     [] { SceneDocument::newDocument(); });
    // Documents enter the library through the open panel; the result step opens them.
    QAction *import = file->addAction(QObject::tr("Import…"));
    import->setObjectName(QStringLiteral("importItem"));
    import->setShortcut(QKeySequence::Open);
    QObject::connect(import, &QAction::triggered, app, [w] { DocumentImport::importBooks(w); });
    // A web page made into a document by the browser, and notes brought in from the note
    // service: the window carries both out.
    commandItem(file, QObject::tr("Import a Web Page…"), QStringLiteral("ImportWeb"), app)
        ->setObjectName(QStringLiteral("importWebItem"));
    commandItem(file, QObject::tr("Import from the Note Service…"), QStringLiteral("ImportEvernote"),
                app)
        ->setObjectName(QStringLiteral("importNoteServiceItem"));
    // A notebook someone shared, by the link they sent; the library's notebooks take it.
    commandItem(file, QObject::tr("Join a Shared Notebook…"), QStringLiteral("JoinSharedNotebook"),
                app)
        ->setObjectName(QStringLiteral("joinSharedNotebookItem"));
    // The upload page: a browser on another device of the network reaches the documents.
    QAction *browserAccess = file->addAction(QObject::tr("Access Files from a Browser…"));
    browserAccess->setObjectName(QStringLiteral("browserAccessItem"));
    QObject::connect(browserAccess, &QAction::triggered, app, [w] {
        if (w)
            NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("BookShareByWifi"), w);
    });
    file->addSeparator();
    QAction *prefs = file->addAction(QObject::tr("Preferences…"));
    prefs->setObjectName(QStringLiteral("preferencesItem"));
    // The desktop's own Preferences key where it has one (it has none on most Linux desktops),
    // else command-comma.
    const QKeySequence standard(QKeySequence::Preferences);
    prefs->setShortcut(standard.isEmpty() ? QKeySequence(ModifierKeys::kCommand | Qt::Key_Comma)
                                          : standard);
    QObject::connect(prefs, &QAction::triggered, app, [app] { app->openPreferences(); });
    // The whole library into a dated backup folder: its notes database and every document.
    // The library home takes the command, in whichever pane the window shows.
    commandItem(file, QObject::tr("Back Up the Library…"), QStringLiteral("BackupDB"), app)
        ->setObjectName(QStringLiteral("backupLibraryItem"));
    QObject::connect(file->addAction(QObject::tr("Defragment Database…")), &QAction::triggered, app,
                     [app] { app->defragment(); });
    // Caches, temporary files and export leftovers: the window sweeps them and tells the
    // space freed.
    commandItem(file, QObject::tr("Free Disk Space…"), QStringLiteral("ClearTemp"), app)
        ->setObjectName(QStringLiteral("freeDiskSpaceItem"));
    // The recognised text of scanned pages, kept to search and select them; recognised again
    // when asked for.
    commandItem(file, QObject::tr("Clear Text Recognition Cache…"), QStringLiteral("ClearOCR"), app)
        ->setObjectName(QStringLiteral("clearOcrCacheItem"));
    file->addSeparator();
    QAction *close = file->addAction(QObject::tr("Close Window"));
    close->setShortcut(QKeySequence::Close);
    QObject::connect(close, &QAction::triggered, window, [w] {
        if (w)
            w->close();
    });
    QAction *quit = file->addAction(QObject::tr("Quit Corvanelle"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setObjectName(QStringLiteral("quitItem"));
    QObject::connect(quit, &QAction::triggered, app, [app] { app->requestQuit(); });

    QMenu *edit = bar->addMenu(QObject::tr("&Edit"));
    QAction *undo = edit->addAction(QObject::tr("Undo"));
    undo->setProperty("Role", QStringLiteral("undo"));
    undo->setShortcut(QKeySequence::Undo);
    QObject::connect(undo, &QAction::triggered, app, [app] { app->undo(); });
    QAction *redo = edit->addAction(QObject::tr("Redo"));
    redo->setProperty("Role", QStringLiteral("redo"));
    redo->setShortcut(QKeySequence::Redo);
    QObject::connect(redo, &QAction::triggered, app, [app] { app->redo(); });
    edit->addSeparator();
    commandItem(edit, QObject::tr("Cut"), QStringLiteral("EditCut"), app, QKeySequence::Cut);
    commandItem(edit, QObject::tr("Copy"), QStringLiteral("EditCopy"), app, QKeySequence::Copy);
    commandItem(edit, QObject::tr("Paste"), QStringLiteral("EditPaste"), app, QKeySequence::Paste);
    commandItem(edit, QObject::tr("Select All"), QStringLiteral("EditSelAll"), app,
                QKeySequence::SelectAll);
    // The mind map's selected free nodes laid out afresh around their centre.
    commandItem(edit, QObject::tr("Arrange Selected Notes"), QStringLiteral("EditArrangeSelection"),
                app);
    // The focused note cloned: an excerpt of the document into the notebook chosen from the
    // notebook picker, an outline row or a map node as the copy they paste.
    commandItem(edit, QObject::tr("Clone Note"), QStringLiteral("EditCloneNote"), app);
    edit->addSeparator();
    // Command-F and Command-Shift-F search the documents and the notes search pane; the
    // notebook's own field takes the third finding chord.
    commandItem(edit, QObject::tr("Search Notebook"), QStringLiteral("NotebookSearch"), app,
                QKeySequence(ModifierKeys::kCommand | ModifierKeys::kOption | Qt::Key_F));

    // The study board's views: the panes it shows, and how the notebook pane shows the notes.
    // The board answers these commands (and their check marks) while a notebook is open.
    QMenu *view = bar->addMenu(QObject::tr("&View"));
    checkableItems(view,
                   {{QObject::tr("Document"), QStringLiteral("BookMode")},
                    {QObject::tr("Document and Notebook"), QStringLiteral("SideNotesMode")},
                    {QObject::tr("Notebook"), QStringLiteral("FullNotesMode")}},
                   app);
    commandItem(view, QObject::tr("Notebook on the Right"), QStringLiteral("SwapSides"), app)
        ->setCheckable(true);
    view->addSeparator();
    checkableItems(view,
                   {{QObject::tr("Outline"), QStringLiteral("OutlineMode")},
                    {QObject::tr("Mind Map"), QStringLiteral("MindmapMode")},
                    {QObject::tr("Outline and Mind Map"), QStringLiteral("HybridMode")}},
                   app);
    // The map, or the page when it has the keys, zoomed a step or fitted to the view.
    view->addSeparator();
    commandItem(view, QObject::tr("Zoom In"), QStringLiteral("MindMapZoomIn"), app);
    commandItem(view, QObject::tr("Zoom Out"), QStringLiteral("MindMapZoomOut"), app);
    commandItem(view, QObject::tr("Zoom to Fit"), QStringLiteral("ZoomToFit"), app);
    view->addSeparator();
    // Per notebook: an excerpt that has both shows its text where it showed its picture.
    commandItem(view, QObject::tr("Excerpt Text before Pictures"), QStringLiteral("ViewTextFirst"), app)
        ->setCheckable(true);
    // How the document pane shows its documents: the bar of open documents, how many
    // documents stand side by side (while organising), and the colours of the pages and panes.
    view->addSeparator();
    commandItem(view, QObject::tr("Document Tabs"), QStringLiteral("BookDisplayTopList"), app)
        ->setCheckable(true);
    view->addSeparator();
    checkableItems(view,
                   {{QObject::tr("One Document"), QStringLiteral("OneBookView")},
                    {QObject::tr("Two Documents Side by Side"), QStringLiteral("TwoBookView")},
                    {QObject::tr("Three Documents Side by Side"), QStringLiteral("ThreeBookView")}},
                   app);
    view->addSeparator();
    checkableItems(view,
                   {{QObject::tr("Light Colours"), QStringLiteral("BookSchemeDefault")},
                    {QObject::tr("Sepia Colours"), QStringLiteral("BookSchemeSepia")},
                    {QObject::tr("Night Colours"), QStringLiteral("BookSchemeNight")}},
                   app);

    // The study board's commands by name. Their keys are the root controller's chords, so the
    // items carry none; the board enables each one when its menu opens, and checks those that
    // switch a state on and off. An action (an export, a search) is no toggle: a check box on
    // it would also stay ticked after use, as Qt flips a checkable item when it is chosen. No
    // menu shares a name with an item of the View menu.
    // A long menu is laid out in columns on a low screen: a group of kindred items may sit in
    // a submenu of its own to keep the menu one column high on an 800-pixel screen.
    struct Item
    {
        const char *title; // no command: a submenu of the items up to the next one or a separator
        const char *command; // nullptr with no title: a separator
    };
    QList<QMenu *> submenus;
    const auto studyMenu = [&](const char *title, std::initializer_list<Item> items) {
        QMenu *menu = bar->addMenu(QObject::tr(title));
        QMenu *into = menu;
        for (const Item &item : items) {
            if (item.command) {
                commandItem(into, QObject::tr(item.title), QString::fromLatin1(item.command), app)
                    ->setCheckable(isToggle(QLatin1String(item.command)));
            } else if (item.title) {
                into = menu->addMenu(QObject::tr(item.title));
                submenus << into;
            } else {
                into = menu;
                menu->addSeparator();
            }
        }
        return menu;
    };
    QMenu *tools = studyMenu("&Tools",
        {{"Select", "ToolSelect"}, {"Text Excerpt", "ToolTextExcerpt"},
         {"Rectangle Excerpt", "ToolRectExcerpt"}, {"Lasso Excerpt", "ToolLassoExcerpt"},
         {"Pen", "ToolWritePen"}, {"Highlighter", "ToolHighlighterPen"}, {"Eraser", "ToolEraser"},
         {"Text Box", "ToolTextbox"}, {"Image Box", "ToolImagebox"}, {"Cut Out", "ToolRectCut"},
         {"Crop", "PdfCrop"}, {"Handwriting on the Mind Map", "MapSketch"}, {nullptr, nullptr},
         {"Select Whole Words", "SelectWord"}, {"Select Single Characters", "SelectChar"},
         {nullptr, nullptr},
         {"Add Excerpts to the Mind Map", "AutoAddMindMap"}, {"Send Excerpts to a Deck", "AutoAddCardDeck"},
         {"Emphasis Highlight", "SetEmphasisHighlight"}, {"Emphasis as Cloze", "EmphasisCloze"},
         {"Insert at the Document's Contents", "InsertDocumentTOC"},
         {"Insert at the Document Node", "InsertDocumentNode"},
         {"Insert after the Selected Node", "InsertSelectedNode"}, {nullptr, nullptr},
         {"Recognise Text Automatically", "AutoOCR"}, {"Always Recognise Text", "AlwaysOCR"}});
    QMenu *document = studyMenu("&Reading",
        {{"Contents", "BookTOC"}, {"Pages", "BookPageList"}, {"Bookmarks", "BookMarkList"},
         {"Search in Documents", "BookSearch"}, {"Go to Page…", "BookPageNumber"},
         {"Add Bookmark", "BookMarkAdd"}, {"Remove Bookmark", "BookMarkRemove"},
         {"Comment in the Margin", "EditMargin"}, {"Note on This Page", "EditNewBookmark"},
         {"Recall Mode", "BookRecallMode"}, {"New Highlight", "EditNewHighlight"},
         {"Insert Writing Space", "BookInsertSpace"}, {nullptr, nullptr},
         {"Turn Page by Page", "BookPageFlip"}, {"Scroll Continuously", "BookPageScroll"},
         {nullptr, nullptr},
         {"Note Numbers in the Margin", "BookMarginNumbers"},
         {"Note Links in the Margin", "BookMarginLinks"},
         {"Notes Inside the Book's Text", "BookMarginEmbedNotes"}, {nullptr, nullptr},
         {"Insert Blank Page into the File", "PdfPageInsertBlank"},
         {"Insert Lined Page into the File", "PdfPageInsertLined"},
         {"Insert Copied Pictures into the File", "PdfPageInsertPictures"},
         {"Delete Page from the File…", "PdfPageDelete"}, {"Move Page Up in the File", "PdfPageUp"},
         {"Move Page Down in the File", "PdfPageDown"}, {nullptr, nullptr},
         {"Export as PDF…", "ExportPDF"}});
    QMenu *notebook = studyMenu("&Study",
        {{"Read the Document", "GoDocument"}, {"Organise", "GoStudy"},
         {"Notebook and Document", "NotebookDoc"}, {"Edit in the Outline", "NotebookOutline"},
         {"Read in the Outline", "NotebookOutlineMix"}, {"Search Notes", "NoteSearch"},
         {"Draft Mind Map", "DraftMindMap"}, {"Hidden Notes", "ViewHiddenNotes"},
         {"Notebooks of This Document…", "ListNotebooks"},
         {"Switch Notebook or Document…", "ShowGuidance"}, {nullptr, nullptr},
         {"Text Links", "ToggleTextLink"}, {"Text Link Dictionaries…", "ManageTextLinkDic"},
         {nullptr, nullptr},
         {"Follow the Map in the Document", "SyncMindMapToBook"},
         {"Follow the Document in the Map", "SyncBookToMindMap"},
         {"Follow Other Windows", "SyncWindowPos"}, {nullptr, nullptr},
         {"Keep on This Computer", "NotebookLocal"}, {"Sync with the Cloud", "NotebookiCloud"},
         {"Sync with the Note Service", "NotebookEvernote"}, {"Notebook Cloud Settings…", "NotebookCloudSettings"},
         {"Keep the Documents on This Computer", "BookLocal"},
         {"Keep the Documents in the Cloud Drive", "BookiCloud"}, {"Share through the Cloud…", "StudyShare"},
         {"Send to Another Device…", "WifiShare"}, {"Activity in Shared Notebooks…", "ActivityFeed"},
         {nullptr, nullptr}, {"Export", nullptr},
         {"Export Outline…", "ExportOmniOutliner"}, {"Export as Word Document…", "ExportWord"},
         {"Export to a Research Database…", "ExportDevon"}, {"Export as Mind Map…", "ExportMindManager"},
         {"Export the Outline or Map as PDF…", "ExportViewPDF"},
         {"Export to the Note Service…", "ExportEvernote"}, {"Export Flashcards…", "ExportAnki"},
         {"Back Up the Notebook…", "ExportBackup"}, {"Look Up", nullptr},
         {"Look Up on the Web", "ResearchGoogle"}, {"Look Up in the Encyclopedia", "ResearchWiki"},
         {"Look Up Images", "ResearchImage"}, {"Translate", "ResearchTranslate"}});
    QMenu *cards = studyMenu("&Cards",
        {{"Play", "FlashcardsPlay"}, {"Turn Over", "FlashcardFlip"}, {"Stop", "FlashcardsStop"},
         {"Star", "FlashcardStarred"}, {"Read Aloud", "FlashcardSpeech"}, {nullptr, nullptr},
         {"Only Starred", "FlashcardFilterStarred"}, {"Only Due", "FlashcardFilterDue"},
         {"Only Hard", "FlashcardFilterHard"}, {"Only Good", "FlashcardFilterGood"},
         {"Only Easy", "FlashcardFilterEasy"}, {"Show All", "FlashcardFilterClear"}, {nullptr, nullptr},
         {"Cloze", "FlashcardsCloze"}, {"Add Notes…", "FlashcardsImport"}});

    QMenu *help = bar->addMenu(QObject::tr("&Help"));
    help->setToolTipsVisible(true); // a disabled item says why
    commandItem(help, QObject::tr("User Guide"), QStringLiteral("UserGuide"), app);
    QMenu *tours = help->addMenu(QObject::tr("Guided Tours"));
    commandItem(tours, QObject::tr("Importing Documents"), QStringLiteral("CoachTour0"), app);
    commandItem(tours, QObject::tr("Highlights and Side Notes"), QStringLiteral("CoachTour1"), app);
    commandItem(tours, QObject::tr("Editing Cards"), QStringLiteral("CoachTour2"), app);
    commandItem(tours, QObject::tr("Flashcards"), QStringLiteral("CoachTour3"), app);
    commandItem(tours, QObject::tr("Outline and Mind Map"), QStringLiteral("CoachTour4"), app);
    commandItem(help, QObject::tr("Tutorial"), QStringLiteral("Tutorial"), app);
    commandItem(help, QObject::tr("Video Guide"), QStringLiteral("VideoGuide"), app);
    commandItem(help, QObject::tr("Online Manual"), QStringLiteral("ManualHelp"), app);
    commandItem(help, QObject::tr("Send Feedback…"), QStringLiteral("SendFeedback"), app);
    help->addSeparator();
    QAction *about = help->addAction(QObject::tr("About Corvanelle"));
    about->setObjectName(QStringLiteral("aboutItem"));
    about->setMenuRole(QAction::AboutRole);
    QObject::connect(about, &QAction::triggered, window, [w, about] {
        QMessageBox::about(w, about->text(), MainMenu::aboutText());
    });

    // Every titled item takes its translation, looked up by its English title.
    for (QAction *action : bar->findChildren<QAction *>()) {
        if (!action->isSeparator() && !action->text().isEmpty())
            action->setProperty("AutoTranslate", true);
    }
    for (QMenu *menu : {file, edit, view, tools, document, notebook, cards, help, tours})
        AppDelegate::translateMenu(menu);
    if (!app->quitItemTitle().isEmpty())
        quit->setText(app->quitItemTitle());
    if (!app->aboutItemTitle().isEmpty())
        about->setText(app->aboutItemTitle());

    // Choices of which one holds at a time are drawn as radio items: the tool, where new
    // excerpts go, the notebook's synchronisation, where its documents are kept, the board's
    // panes, the notebook's view, what a selection takes, how pages follow each other, how
    // many documents show and the colours.
    // The board's state still decides which one is on when a menu opens.
    const QList<QStringList> choices{
        {"ToolSelect", "ToolTextExcerpt", "ToolRectExcerpt", "ToolLassoExcerpt", "ToolWritePen",
         "ToolHighlighterPen", "ToolEraser", "ToolTextbox", "ToolImagebox", "ToolRectCut"},
        {"InsertDocumentTOC", "InsertDocumentNode", "InsertSelectedNode"},
        {"NotebookLocal", "NotebookiCloud", "NotebookEvernote"},
        {"BookLocal", "BookiCloud"},
        {"BookMode", "SideNotesMode", "FullNotesMode"},
        {"OutlineMode", "MindmapMode", "HybridMode"},
        {"SelectWord", "SelectChar"},
        {"BookPageFlip", "BookPageScroll"},
        {"OneBookView", "TwoBookView", "ThreeBookView"},
        {"BookSchemeDefault", "BookSchemeSepia", "BookSchemeNight"}};
    for (const QStringList &choice : choices) {
        auto *group = new QActionGroup(window);
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        for (QAction *action : bar->findChildren<QAction *>()) {
            if (choice.contains(action->property("Command").toString()))
                group->addAction(action);
        }
    }

    // A screen reader's activate only triggers the item: its menu stays open over the window,
    // and the Escape that closes it leaves the bar holding the keyboard with the title marked.
    QObject::connect(bar, &QMenuBar::triggered, bar,
                     [bar, app] { closeAfterChoice(bar, app->focusBeforeMenuBar()); });

    auto *escape = new EscapeLeavesBar(bar);
    for (QMenu *menu : {file, edit, view, tools, document, notebook, cards, help})
        menu->installEventFilter(escape);

    QList<QMenu *> validated{file, edit, view, tools, document, notebook, cards, help, tours};
    validated << submenus;
    for (QMenu *menu : std::as_const(validated)) {
        QObject::connect(menu, &QMenu::aboutToShow, app, [app, menu] {
            for (QAction *action : menu->actions()) {
                if (!action->isSeparator() &&
                    (action->property("Command").isValid() || action->property("Role").isValid()))
                    app->validateMenuItem(action);
            }
        });
    }
}

void closeAfterChoice(QMenuBar *bar, QWidget *before)
{
    // Deepest first: a submenu is a child of the menu that opened it.
    const QList<QMenu *> menus = bar->findChildren<QMenu *>();
    for (auto it = menus.crbegin(); it != menus.crend(); ++it)
        if ((*it)->isVisible())
            (*it)->hide();
    if (QApplication::focusWidget() != bar)
        return;
    if (before && before != bar && before->window() == bar->window() && before->isVisible())
        before->setFocus(Qt::MenuBarFocusReason);
    else
        bar->clearFocus();
}

void validateAll(QlWindow *window, AppDelegate *app)
{
    for (QAction *action : window->menuBar()->findChildren<QAction *>()) {
        if (action->property("Command").isValid() || action->property("Role").isValid())
            app->validateMenuItem(action);
    }
}

} // namespace MainMenu
