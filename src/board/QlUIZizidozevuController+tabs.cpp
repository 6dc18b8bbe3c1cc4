// SPDX-License-Identifier: AGPL-3.0-or-later
// Document tabs (the notebook's documents, most recently visited kept, a temporary tab for a
// document read outside the notebook) and study contexts (documents, mind map, card deck): the
// commands that reopen the open notebook, or a note's notebook, in another context.
#include "QlUIZizidozevuController.h"
#include "BoardSettings.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <db/AsyncTaskManager.h>
#include <db/QlModelTool.h>
#include <model/QlBookConfig.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <widgets/StripTab.h>
#include <widgets/StripTabsAppearance.h>
#include <widgets/WidgetImages.h>

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>

namespace btabs {

// Name of the dynamic property that links a tab to its entry in m_booksTabInfoArray; its value is
// the entry's index.
const char *const kTag = "tabTag";

// Gives -1 for a null tab or one that was never tagged, so callers must check the range before
// indexing m_booksTabInfoArray with the result.
int tagOf(const StripTab *tab)
{
    const QVariant tag = tab ? tab->property(kTag) : QVariant();
    return tag.isValid() ? tag.toInt() : -1;
}

} // namespace btabs

// ---- Document tabs ----

void QlUIZizidozevuController::refreshBookTabs(bool reload)
{
    // With reload false, only the selection step at the end runs, against the entries of the last
    // reload. With reload true, the tabs and m_booksTabInfoArray are rebuilt first, and then the
    // same selection step runs.
    auto tool = modelTool();
    // The database is not ready: the strip keeps its tabs and selection.
    if (!tool || !tool->managedObjectContext())
        return;
    const QString current = m_notebookPane->currBook();
    if (reload) {
        // The loop walks a copy of the tab list because each removeTabItem changes the strip's
        // own.
        const QList<StripTab *> old = booksTabBar->items();
        booksTabBar->setLockArrangeTabs(true);
        for (StripTab *tab : old)
            booksTabBar->removeTabItem(tab);
        booksTabBar->setLockArrangeTabs(false);
        booksTabBar->rearrangeTabs();

        // Without a current topic, or when the id finds none, main and list stay empty, and the
        // document being read is the only candidate left.
        QlTopic *topic = currTopic().isEmpty() ? nullptr : tool->getTopicFromId(currTopic());
        const QString main = topic ? topic->localbookmd5() : QString();
        QStringList list;
        if (topic && !topic->booklist().isEmpty())
            list = topic->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts);
        // Many documents: the ten most recently visited, in the notebook's order.
        if (list.size() > 10)
            list = tool->fetchLastVisitMacCount(list, 10);
        // This tests the list after the cut to ten. In a notebook of twelve documents, a current
        // one that is neither the main document nor among the ten kept therefore gets a temporary
        // tab too.
        const bool tempCurrent = !current.isEmpty() && !QlDocIdentity::isEqualToMd5(current, main)
                                 && !list.contains(current);
        QStringList candidates;
        if (!main.isEmpty())
            candidates << main;
        candidates << list;
        if (tempCurrent)
            candidates << current;
        // One lookup covers all candidates. Whatever is missing from the result gets no tab, even
        // if the notebook still lists it.
        const QSet<QString> existing = tool->checkBooks(candidates);
        // Thumbnails are loaded in one batch here, before entryFor asks for them one at a time.
        tool->loadBooksThumbnails(QStringList(existing.cbegin(), existing.cend()));
        QVariantList entries;
        // Appends one entry or none. A skipped document leaves no gap, because the tags are given
        // out later from the positions in entries.
        auto entryFor = [&](const QString &md5, bool temp) {
            if (!existing.contains(md5))
                return;
            QlBookConfig *config = tool->getBookConfigFromMd5(md5);
            if (!config)
                return;
            // The entry stores the identity from the config, which can differ from the md5 the
            // notebook lists, while title and thumbnail are still looked up by the listed md5.
            // That is why the selection below compares through QlDocIdentity as well.
            const QString identity = config->md5real();
            QString title = tool->getBookMd5Title(md5);
            if (title.isEmpty())
                title = QStringLiteral("NONAME");
            QVariantMap entry{{QStringLiteral("bookmd5"), identity},
                              {QStringLiteral("title"), title}};
            const QImage image = tool->getBookThumb(md5);
            if (!image.isNull())
                entry.insert(QStringLiteral("image"), image);
            // The key is present on the temporary entry only; on the others a lookup gives an
            // invalid value, which toBool reads as false.
            if (temp)
                entry.insert(QStringLiteral("temp"), true);
            entries << entry;
        };
        if (!main.isEmpty())
            entryFor(main, false);
        // The order of these calls is the order of the tags. With main A, list B and C, and D
        // being read from outside, the entries are A=0, B=1, C=2 and D=3, with D marked temporary.
        for (const QString &md5 : std::as_const(list))
            entryFor(md5, false);
        if (tempCurrent)
            entryFor(current, true);

        booksTabBar->setLockArrangeTabs(true);
        for (int i = 0; i < entries.size(); ++i) {
            const QVariantMap entry = entries.at(i).toMap();
            // The entry and its index are captured by value, so the callback does not depend on
            // the loop variables or on m_booksTabInfoArray, which still holds the previous entries
            // at this point.
            booksTabBar->addTabItemWithCompletition([entry, i](StripTab *tab) {
                const QImage image = entry.value(QStringLiteral("image")).value<QImage>();
                if (!image.isNull()) {
                    // In the screen's pixels: the tab draws a picture at its size in points.
                    const qreal dpr = tab->devicePixelRatioF();
                    tab->setIconImage(WidgetImages::fittedImage(image, QSize(16, 16), Qt::KeepAspectRatio, dpr));
                    tab->setIconHighlightedImage(
                        WidgetImages::fittedImage(image, QSize(19, 19), Qt::KeepAspectRatio, dpr));
                }
                const QString title = entry.value(QStringLiteral("title")).toString();
                tab->setTitle(title);
                tab->setToolTip(title);
                tab->setAccessibleName(title);
                tab->setProperty(btabs::kTag, i);
            });
        }
        booksTabBar->setLockArrangeTabs(false);
        booksTabBar->rearrangeTabs();
        // Tags and array must change together: a tag from this rebuild read against the previous
        // array would open a different document than the tab shows.
        m_booksTabInfoArray = entries;
        updateTabsBar();
    }
    // Select the current document's tab.
    for (int i = 0; i < m_booksTabInfoArray.size(); ++i) {
        const QVariantMap entry = m_booksTabInfoArray.at(i).toMap();
        const QString md5 = entry.value(QStringLiteral("bookmd5")).toString();
        // An empty current document matches nothing, so no tab is selected here. Otherwise an
        // equal string or an equal identity is enough.
        if (current.isEmpty() || !(md5 == current || QlDocIdentity::isEqualToMd5(current, md5)))
            continue;
        StripTab *found = nullptr;
        // The tab is found by its tag and not by its position, so the order in which the strip
        // returns its items does not matter.
        for (StripTab *tab : booksTabBar->items()) {
            if (btabs::tagOf(tab) == i) {
                found = tab;
                break;
            }
        }
        if (!found)
            break;
        // Organizing with the document on screen: the document's title is announced.
        if (m_studyMode == 2 && m_displayMode > 0 && !documentPane()->sideNoteEditorOpen()
            && m_detail && m_detail->view()) {
            QWidget *paneView = m_detail->view();
            // A band 20 high, 10 below the top edge and 50 in from each side: a view 800 wide
            // gives x = 50 and a width of 700.
            const QRectF frame(paneView->rect().x() + 50, paneView->rect().y() + 10,
                               paneView->width() - 100, 20);
            const QString title = entry.value(QStringLiteral("title")).toString();
            QFont font = QGuiApplication::font();
            font.setPixelSize(14);
            // The block runs 0.2 seconds later, when the controller or the view may be gone.
            // Without the controller nothing is posted; without the view the message carries a
            // null pointer.
            QPointer<QlUIZizidozevuController> self(this);
            QPointer<QWidget> view(paneView);
            AsyncTaskManager::performBlockDelay(
                [self, view, frame, title, font] {
                    if (!self)
                        return;
                    self->postFromBoard(QStringLiteral("ShowHUD"),
                                        {{QStringLiteral("message"), title},
                                         {QStringLiteral("frame"), frame},
                                         {QStringLiteral("duration"), 2},
                                         {QStringLiteral("opacity"), 0.6},
                                         {QStringLiteral("font"), font},
                                         {QStringLiteral("view"),
                                          QVariant::fromValue<QObject *>(view.data())}});
                },
                0.2);
        }
        booksTabBar->selectTab(found);
        break;
    }
}

// Rebuilds the strip when the document on screen is not one of the notebook's own, so that it can
// get a temporary tab. The document pane is asked first and the notebook pane only if that gives
// nothing. Without a topic the set of own documents is empty, and any shown document leads to a
// rebuild.
void QlUIZizidozevuController::checkBooksTab()
{
    QString shown = documentPane()->currentBookMd5();
    if (shown.isEmpty())
        shown = m_notebookPane->currBook();
    if (shown.isEmpty())
        return;
    auto tool = modelTool();
    QlTopic *topic = tool && !currTopic().isEmpty() ? tool->getTopicFromId(currTopic()) : nullptr;
    // Filled from the whole booklist, without the cut to ten that refreshBookTabs makes.
    QSet<QString> own;
    if (topic) {
        if (!topic->localbookmd5().isEmpty())
            own.insert(topic->localbookmd5());
        for (const QString &md5 : topic->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts))
            own.insert(md5);
    }
    if (!own.contains(shown))
        refreshBookTabs(true);
}

// Applies the current theme colours to the strip and its two buttons. It does nothing without the
// application delegate or the strip. A new appearance object is filled completely before
// setAppearance hands it over.
void QlUIZizidozevuController::updateTabsBar()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app || !booksTabBar)
        return;
    auto appearance = std::make_shared<StripTabsAppearance>();
    const QColor background = app->color(QlTheme::Role::Background);
    const QColor page = app->color(QlTheme::Role::BookPage);
    const QColor text = app->color(QlTheme::Role::Text);
    auto paint = [](QWidget *w, const QColor &c) {
        if (!w)
            return;
        QPalette p = w->palette();
        p.setColor(QPalette::Window, c);
        w->setPalette(p);
        // Qt does not fill a plain child widget with its palette's Window colour unless this is
        // on, so the colour set above could stay invisible.
        w->setAutoFillBackground(true);
    };
    paint(booksTabBar, background);
    paint(booksTabBarSearchButton, background);
    paint(booksTabBarAddButton, background);
    appearance->tabBarBackgroundColor = background;
    appearance->tabBarHighlightColor = page;
    // The selected tab takes the page colour and the others the strip's background. The label
    // colour is the same for both, so of these colours only the background tells them apart.
    appearance->tabBackgroundColorHighlighted = page;
    appearance->tabBackgroundColorEnabled = background;
    appearance->tabDefaultIconImage = QImage();
    appearance->tabDefaultIconHighlightedImage = QImage();
    appearance->tabLabelColorHighlighted = text;
    appearance->tabLabelColorEnabled = text;
    booksTabBar->setAppearance(appearance);
}

// Selects the chosen tab and asks for its document within the same topic. If a temporary tab is
// being left, its removal is scheduled first.
void QlUIZizidozevuController::tabBarDidChangeTabItem(StripTabBar *bar, StripTab *chosen)
{
    if (!bar || !chosen)
        return;
    // Leaving a temporary tab: the strip is rebuilt without it a second later.
    for (StripTab *tab : bar->items()) {
        // This search has to come before selectTab below, while the highlight still marks the tab
        // being left.
        if (!tab->isHighlighted())
            continue;
        const int tag = btabs::tagOf(tab);
        if (tag >= 0 && tag < m_booksTabInfoArray.size() && tab != chosen
            && m_booksTabInfoArray.at(tag).toMap().value(QStringLiteral("temp")).toBool()) {
            // The rebuild is delayed because refreshBookTabs adds a temporary tab for as long as
            // currBook names an outside document. Run at once, before the switch posted below, it
            // would put the same tab back.
            QPointer<QlUIZizidozevuController> self(this);
            AsyncTaskManager::performBlockDelay(
                [self] {
                    if (self)
                        self->refreshBookTabs(true);
                },
                1.0);
        }
        break;
    }
    bar->selectTab(chosen);
    // A tab without a tag, or with one beyond the array, stays selected but changes no document.
    const int tag = btabs::tagOf(chosen);
    if (tag < 0 || tag >= m_booksTabInfoArray.size())
        return;
    // The view state is saved before the message that switches documents, while the pane still
    // shows the one being left.
    documentPane()->saveBookViewStatus();
    postFromBoard(QStringLiteral("ChangeCurrentTopic"),
                  {{QStringLiteral("topicid"), currTopic()},
                   {QStringLiteral("bookmd5"),
                    m_booksTabInfoArray.at(tag).toMap().value(QStringLiteral("bookmd5"))},
                   {QStringLiteral("switchinview"), true}});
}

// ---- Study contexts and navigation ----

void QlUIZizidozevuController::read()
{
    // Reopens in context 0. Since no notebook is required, the message goes out even when the
    // front topic id is empty.
    postFromBoard(QStringLiteral("DismissPopover"));
    reopenFrontNotebookInContext(0, false);
}

// Moves the notebook pane to the new identity only if it was showing the old one. The strip is not
// rebuilt here; its entries change at the next reload.
void QlUIZizidozevuController::documentReplaced(const QString &oldMd5, const QString &newMd5)
{
    // Else the tabs would list the old identity beside the edited one.
    if (m_notebookPane && QlDocIdentity::isEqualToMd5(m_notebookPane->currBook(), oldMd5))
        m_notebookPane->setCurrBook(newMd5);
}

// Reopens the front notebook in context 1, and does nothing further if there is none. The new-map
// branch applies only in study modes 0 and 1, with a topic and a database tool at hand; every
// other case goes on to the reopening.
void QlUIZizidozevuController::goMindMap()
{
    postFromBoard(QStringLiteral("DismissPopover"));
    auto tool = modelTool();
    const QString topic = currTopic();
    // Nothing in the notebook's map yet: the front view starts a new map instead.
    if ((m_studyMode == 0 || m_studyMode == 1) && !topic.isEmpty() && tool
        && !tool->hasNotesNotHidden(topic)) {
        postFromBoard(QStringLiteral("SendNoteToMap"),
                      {{QStringLiteral("topicid"), topic}, {QStringLiteral("GoToNewMap"), true}});
        return;
    }
    reopenFrontNotebookInContext(1, true);
}

// On the next pass the front notebook closes and reopens in the study context `index`,
// focused again on the note focused now; with `needsNotebook` nothing happens without one.
void QlUIZizidozevuController::reopenFrontNotebookInContext(int index, bool needsNotebook)
{
    // The focused note is read now, not in the block, because the focus may have moved by the time
    // the block runs.
    const QString noteid = documentPane()->focusNoteId();
    QPointer<QlUIZizidozevuController> self(this);
    AsyncTaskManager::performBlockDelay(
        [self, noteid, index, needsNotebook] {
            if (!self)
                return;
            BoardDocumentPane *pane = self->documentPane();
            const QString topicid = pane->frontTopicId();
            if (needsNotebook && topicid.isEmpty())
                return;
            // Topic and document are both read before goRoot, which leaves the notebook they are
            // taken from.
            const QString bookmd5 = pane->currentBookMd5();
            self->goRoot(QVariant(1));
            // The context is set before the message, so that it is already in place when the
            // notebook is opened again.
            self->setContextIndex(index);
            self->postFromBoard(QStringLiteral("ChangeCurrentTopic"),
                                {{QStringLiteral("topicid"), topicid},
                                 {QStringLiteral("bookmd5"), bookmd5},
                                 {QStringLiteral("sync"), true}});
            self->focusAfterReopen(noteid);
        },
        0);
}

// Works in two steps: the note's digest view is requested at once, and the focus follows a second
// later, giving the view time to open. An empty or unknown id does nothing.
void QlUIZizidozevuController::focusAfterReopen(const QString &noteid)
{
    auto tool = modelTool();
    QlBookNote *note = tool && !noteid.isEmpty() ? tool->getNoteFromId(noteid) : nullptr;
    if (!note)
        return;
    postFromBoard(QStringLiteral("OpenBookDigestView"),
                  {{QStringLiteral("noteid"), note->noteid()},
                   {QStringLiteral("topicid"), note->topicid()},
                   {QStringLiteral("noselect"), false},
                   {QStringLiteral("NoteClick"), false}});
    QPointer<QlUIZizidozevuController> self(this);
    AsyncTaskManager::performBlockDelay(
        [self, noteid] {
            // Only the id is kept across the delay. The note is looked up again because the
            // earlier pointer may no longer be valid, and a note deleted meanwhile is skipped.
            auto tool = self ? self->modelTool() : nullptr;
            if (QlBookNote *n = tool ? tool->getNoteFromId(noteid) : nullptr)
                self->postFromBoard(QStringLiteral("FocusNoteInDigestView"),
                                    {{QStringLiteral("note"), QVariant::fromValue(n)},
                                     {QStringLiteral("quitFocusIfNeeded"), true}});
        },
        1.0);
}

// Opens the notebook that holds the given note, in the context that belongs to its topic, and then
// focuses the note. The "note" value may be a note pointer or an id string.
void QlUIZizidozevuController::switchMindMapContext(const QVariantMap &info)
{
    const QVariant value = info.value(QStringLiteral("note"));
    QString noteid;
    if (value.metaType() == QMetaType::fromType<QlBookNote *>()) {
        // A null pointer leaves the id empty, and the check below then ends the call.
        if (QlBookNote *n = value.value<QlBookNote *>())
            noteid = n->noteid();
    } else {
        noteid = value.toString();
    }
    if (noteid.isEmpty())
        return;
    const bool forceLocate = info.value(QStringLiteral("forceLocate")).toBool();
    QPointer<QlUIZizidozevuController> self(this);
    // Holds the id and not the note, since after a card review it runs on a later turn. The
    // controller and the note are therefore checked afresh inside.
    auto reopen = [self, noteid, forceLocate] {
        auto tool = self ? self->modelTool() : nullptr;
        QlBookNote *note = tool ? tool->getNoteFromId(noteid) : nullptr;
        if (!note)
            return;
        // Both ids are copied before goRoot, and the note pointer is not used after that.
        const QString topicid = note->topicid();
        const QString bookmd5 = note->bookmd5();
        self->goRoot(QVariant(1));
        self->setContextIndex(tool->contextIndexFromTopicId(topicid));
        self->postFromBoard(QStringLiteral("ChangeCurrentTopic"),
                            {{QStringLiteral("topicid"), topicid},
                             {QStringLiteral("bookmd5"), bookmd5},
                             {QStringLiteral("sync"), true}});
        self->postFromBoard(QStringLiteral("OpenBookDigestView"),
                            {{QStringLiteral("noteid"), noteid},
                             {QStringLiteral("topicid"), topicid},
                             {QStringLiteral("noselect"), false},
                             {QStringLiteral("NoteClick"), false}});
        AsyncTaskManager::performBlockDelay(
            [self, noteid, forceLocate] {
                if (!self)
                    return;
                // Split mode 2 is left before the note is focused: to 0 in narrow mode, otherwise
                // to 1. Other split modes stay as they are.
                if (self->m_bookSplitMode == 2)
                    self->setBookSplitMode(self->isNarrowMode() ? 0 : 1);
                auto tool = self->modelTool();
                QlBookNote *n = tool ? tool->getNoteFromId(noteid) : nullptr;
                if (!n)
                    return;
                // The focus lock is lifted only if the caller forces it and the lock is on. It is
                // set again right after the post, so a handler must act within that call, and a
                // lock that was off stays off.
                const bool lifted = forceLocate && self->m_lockFocusNote;
                if (lifted)
                    self->m_lockFocusNote = false;
                self->postFromBoard(QStringLiteral("FocusNoteInDigestView"),
                                    {{QStringLiteral("note"), QVariant::fromValue(n)},
                                     {QStringLiteral("quitFocusIfNeeded"), true}});
                if (lifted)
                    self->m_lockFocusNote = true;
            },
            1.0);
    };
    // A card review ends first; the notebook reopens on the next turn.
    if (documentPane()->sideNotesReviewing()) {
        runCommand(QStringLiteral("stopCards:"), nullptr);
        AsyncTaskManager::performBlockDelay(reopen, 0);
    } else {
        reopen();
    }
}

// The pane's own mode decides, not the remembered one. Mode 0 stores 1 and sends textHighlight:,
// while any other mode stores 0 and sends panHighlight:. The new value is also written to the
// settings.
void QlUIZizidozevuController::toggleTextHighlight()
{
    BoardDocumentPane *pane = documentPane();
    const bool panning = pane->highlightMode() == 0;
    m_backHighlightMode = panning ? 1 : 0;
    boardsettings::defaults()->setIntegerForKey(m_backHighlightMode,
                                                 QStringLiteral("quillon_backhighlightmode"));
    pane->toolAction(panning ? QStringLiteral("textHighlight:") : QStringLiteral("panHighlight:"),
                     nullptr);
}

// The playing state is read before the stop message; read afterwards, it could no longer tell a
// running video from a stopped one. The stop goes out in both cases, and playback starts only if
// nothing was playing.
void QlUIZizidozevuController::toggleVideoPlay()
{
    BoardDocumentPane *pane = documentPane();
    const bool playing = pane->videoPlaying();
    postFromBoard(QStringLiteral("StopPlayVideo"));
    if (!playing)
        pane->playVideo();
}

// Mode 0 becomes 1, and every other mode, 2 included, goes back to 0.
void QlUIZizidozevuController::notetakeMode()
{
    setStudyMode(m_studyMode == 0 ? 1 : 0);
}

// Hides the view at once, with no timer of its own, and keeps the widget for later use. A null
// pointer means there is nothing to hide.
void QlUIZizidozevuController::delayEnableStudyNavigation()
{
    if (tempDisableView)
        tempDisableView->hide();
}
