// SPDX-License-Identifier: AGPL-3.0-or-later
// From a selection to an excerpt: the selection menu, excerpt creation and its place in the
// notebook, excerpt colours and fills, and the note context menu with the colour queue.
#include "reader/BookViewController.h"

#include <app/CloudDocuments.h>
#include "reader/ReaderVideo.h"
#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderMenuPlacement.h"
#include "reader/ReaderServices.h"

#include <app/AppDelegate.h>
#include <app/CheckNotify.h>
#include <app/QlCoachTaskManager.h>
#include <app/ShellServices.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlAppServices.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlColorQueue.h>
#include <model/QlHighlightStyle.h>
#include <model/QlNoteMarkup.h>
#include <model/QlTopic.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/PopupActionMenuItem.h>
#include <widgets/PopupActionMenuItemView.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QPushButton>
#include <QAbstractButton>

#include <algorithm>
#include <cmath>

using namespace ReaderSelection;

namespace {

// Between any two widgets of the screen, parents or not.
QPointF excMap(const QWidget *from, const QWidget *to, QPointF p)
{
    // The hop through global coordinates lets the two widgets sit in unrelated trees. With either
    // widget null the point comes back unchanged, so a caller that needs a real conversion checks
    // its widgets first.
    if (!from || !to)
        return p;
    return to->mapFromGlobal(from->mapToGlobal(p));
}

// Two shapes of data share these keys. A selection entry in m_pdfSelectionLst is a map with pageNo
// and rect; a note's userData holds selLst, the list read back for its context point, and
// texSelMode, the kind of selection it came from. The default style is kept twice, once for text
// excerpts and once for picture excerpts, so a colour chosen for one kind leaves the other alone.
const QString kExcPageNo = QStringLiteral("pageNo");
const QString kExcRect = QStringLiteral("rect");
const QString kExcSelLst = QStringLiteral("selLst");
const QString kExcTexSelMode = QStringLiteral("texSelMode");
const QString kExcDefaultStyle = QStringLiteral("default_highlightStyle");
const QString kExcDefaultStylePic = QStringLiteral("default_highlightStyle_pic");
const QString kExcFallbackStyle = QStringLiteral("quills-annotation0");

UserDefaults *excDefaults()
{
    return UserDefaults::standardUserDefaults();
}

// Reads as false when there are no defaults at all, so a switch tested through here counts as off
// in that case.
bool excUserDefault(const QString &key)
{
    UserDefaults *d = excDefaults();
    return d && d->boolForKey(key);
}

void excPost(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

std::shared_ptr<QlModelTool> excTool()
{
    return QlModelTool::globalInstance();
}

QlUndoManager *excUndoManager()
{
    return QlUndoManager::sharedInstance();
}

// Device pixels per logical unit on the primary screen, used to size the menu pictures; 1.0 stands
// in when there is no screen.
double excScreenScale()
{
    QScreen *s = QGuiApplication::primaryScreen();
    return s ? s->devicePixelRatio() : 1.0;
}

// The English texts of the message and title keys the reader shows.
QString excLocalized(const QString &key)
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("OCR"), QStringLiteral("OCR")},
        {QStringLiteral("SetAsEmphasis"), QStringLiteral("Emphasis")},
        {QStringLiteral("SetTitleHighlight"), QStringLiteral("Title")},
        {QStringLiteral("SetCommentHighlight"), QStringLiteral("Comment")},
        {QStringLiteral("Merge"), QStringLiteral("Merge")},
        {QStringLiteral("Drag"), QStringLiteral("Drag")},
        {QStringLiteral("Color"), QStringLiteral("Color")},
        {QStringLiteral("NoteHighlight"), QStringLiteral("Note")},
        {QStringLiteral("SketchHighlight"), QStringLiteral("Sketch")},
        {QStringLiteral("AudioHighlight"), QStringLiteral("Audio")},
        {QStringLiteral("CardsToSpeech"), QStringLiteral("Speak")},
        {QStringLiteral("Dictionary"), QStringLiteral("Dictionary")},
        {QStringLiteral("CopyHighlight"), QStringLiteral("Copy")},
        {QStringLiteral("PasteHighlight"), QStringLiteral("Paste")},
        {QStringLiteral("Research"), QStringLiteral("Research")},
        {QStringLiteral("ShareButton"), QStringLiteral("Share")},
        {QStringLiteral("SendToStudy"), QStringLiteral("Send to Study")},
        {QStringLiteral("SendToMap"), QStringLiteral("Send to Map")},
        {QStringLiteral("LinkNote"), QStringLiteral("Link")},
        {QStringLiteral("Hashtag"), QStringLiteral("Hashtag")},
        {QStringLiteral("Go MindMap"), QStringLiteral("Show in Mind Map")},
        {QStringLiteral("Go Review"), QStringLiteral("Go to Review")},
        {QStringLiteral("Add to Review"), QStringLiteral("Add to Review")},
        {QStringLiteral("DeleteHighlight"), QStringLiteral("Delete")},
        {QStringLiteral("Select Text Warning"),
         QStringLiteral("No text could be selected here. Use the rectangle tool to excerpt "
                        "an area of a scanned page.")},
        {QStringLiteral("SelectionEmpty"), QStringLiteral("Nothing was selected.")},
        {QStringLiteral("OKButton"), QStringLiteral("OK")},
        {QStringLiteral("YesButton"), QStringLiteral("Yes")},
        {QStringLiteral("NoButton"), QStringLiteral("No")},
        {QStringLiteral("PDFAnnotationsPrompt"),
         QStringLiteral("This document has annotations. Import them as notes?")},
    };
    // A key without an entry comes back as its own text, so a forgotten entry shows the raw key in
    // the menu rather than a blank row.
    return table.value(key, key);
}

// Our own monochrome menu pictures, tinted with the highlight blend colour.
QImage excMenuPicture(const QString &name)
{
    return PopupActionMenuItem::symbolImage(name, QlNoteMarkup::defaultHighlightBlendColor().darker(160),
                                            excScreenScale());
}

// One list for the whole process, handed out by reference: every reader shows the same selection
// menu, and a change made through the reference reaches them all. An empty list means it has not
// been built yet.
QList<ReaderMenuItem> &excSharedMenuItems()
{
    static QList<ReaderMenuItem> items;
    return items;
}

// Pictures are found by the shown title, not by the action, so two picture rows with the same
// title would share one picture, and a changed title must be changed in both places.
QHash<QString, QImage> &excImageRegistry()
{
    static QHash<QString, QImage> registry;
    return registry;
}

// PDF excerpts count for the first-use tasks; every sixteenth is reported and reminds the
// user of the excerpt settings.
void excCountExcerpt(QObject *reader)
{
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    // The new count is stored before it is tested, so each call moves it on by exactly one.
    const int count = coach->taskPDFHighlightCount() + 1;
    coach->setTaskPDFHighlightCount(count);
    // The event carries the number of full sixteens: the 32nd excerpt reports 2, while the 33rd
    // reports nothing and shows no guide.
    if (count % 16 == 0) {
        if (const AppDelegate *app = AppDelegate::sharedInstance())
            app->analytics().event(QStringLiteral("PDFHighlight0x10"), {{QStringLiteral("count"), count / 16}});
        excPost(QStringLiteral("ShowExcerptSettingGuide"), reader);
    }
}

QString excColorTitle(int i)
{
    return QStringLiteral("%1 %2").arg(excLocalized(QStringLiteral("Color"))).arg(i);
}

// The open note editor follows a new excerpt 0.2 s later (the note's id is kept: the note may
// be gone by then).
void scheduleFocusInPopupEdit(BookViewController *reader, QlBookNote *note)
{
    if (!note)
        return;
    const QString noteid = note->noteid();
    const QString topicid = note->topicid();
    // The reader is the timer's context object, so the call is dropped if the reader is destroyed
    // within the 200 ms.
    QTimer::singleShot(200, reader, [reader, noteid, topicid] {
        reader->delayUpdateFocusInPopupEdit(noteid, topicid);
    });
}

} // namespace

// ---- The selection menu ----

void BookViewController::resetMenuForBookSelect()
{
    // One row of the menu: the title key, the action string that canPerformActionWithSender and
    // performAction compare, and the picture. The row order is the order in which the user sees
    // the entries.
    struct Row
    {
        const char *key;
        const char *action;
        const char *image; // null: none; "swatch": a black colour swatch
    };
    static const Row rows[] = {
        {"OCR", "copyOCR:", nullptr},
        {"SetAsEmphasis", "setEmphasisHighlight:", nullptr},
        {"SetTitleHighlight", "setTitleHighlight:", nullptr},
        {"SetCommentHighlight", "setCommentHighlight:", nullptr},
        {"Merge", "mergeIntoNote:", nullptr},
        {"Drag", "dragDrop:", "drag"},
        {"Color 1", "highlightType1:", "swatch"},
        {"Color 2", "highlightType2:", "swatch"},
        {"Color 3", "highlightType3:", "swatch"},
        {"Color 4", "highlightType4:", "swatch"},
        {"NoteHighlight", "textHighlight:", "comment"},
        {"SketchHighlight", "sketchHighlight:", "sketch"},
        {"AudioHighlight", "audioHighlight:", "audio"},
        {"CardsToSpeech", "speechText:", "speech"},
        {"Dictionary", "goDictionary:", "dictionary"},
        {"CopyHighlight", "copyHighlight:", nullptr},
        {"PasteHighlight", "pasteHighlight:", nullptr},
        {"Research", "goWiki:", nullptr},
        {"ShareButton", "shareSelection:", "share"},
    };
    // Both containers are filled locally and assigned at the end, so the shared ones go from the
    // old menu to the new one without a half-built state between.
    QList<ReaderMenuItem> items;
    QHash<QString, QImage> registry;
    int colour = 0;
    for (const Row &row : rows) {
        ReaderMenuItem item;
        const QString key = QString::fromLatin1(row.key);
        // The number in a colour title comes from the running counter, not from the digit in the
        // key: the first colour row becomes "Color 1", the fourth "Color 4". updateColorQueueMenu
        // looks for these same titles, so both must go through excColorTitle.
        item.title = key.startsWith(QLatin1String("Color ")) ? excColorTitle(++colour) : excLocalized(key);
        item.action = QString::fromLatin1(row.action);
        if (row.image) {
            item.image = qstrcmp(row.image, "swatch") == 0
                             ? getColorImageSelected(Qt::black, false)
                             : excMenuPicture(QString::fromLatin1(row.image));
            // Only rows with a picture are registered. A title missing from the registry gives a
            // null image, which makes openContextualMenuAtAtTop show the title as text instead.
            registry.insert(item.title, item.image);
        }
        items.append(item);
    }
    // The new lists must be in place before the notification goes out: updateColorQueueMenu
    // replaces swatches inside the stored lists, and run any earlier its colours would be
    // overwritten by the black placeholders.
    excSharedMenuItems() = items;
    excImageRegistry() = registry;
    excPost(QStringLiteral("UpdateColorQueueMenu"), nullptr);
}

QList<ReaderMenuItem> BookViewController::menuItems()
{
    // Built on first use. A rebuild starts again from the black swatches, so it is done only when
    // there is nothing to show.
    if (excSharedMenuItems().isEmpty())
        resetMenuForBookSelect();
    return excSharedMenuItems();
}

QImage BookViewController::menuItemImage(const QString &title)
{
    return excImageRegistry().value(title);
}

// The widget that menu positions are measured in. Without a board it is the window of the scroll
// view, and null when there is no scroll view either, so callers test the result.
QWidget *BookViewController::boardView() const
{
    if (QWidget *b = ReaderHosts::board(this)->boardWidget())
        return b;
    return m_pagingScrollView ? m_pagingScrollView->window() : nullptr;
}

// Picks the widget that will carry a menu and gives the target rectangle in that widget's own
// coordinates. The document pane is taken only if both it and the board exist and the placement
// rule chooses it; otherwise the board is returned with the rectangle untouched, and that board
// may be null. In the pane case only the top left corner is converted, and the size is carried
// over as it is.
std::pair<QWidget *, QRectF> BookViewController::menuHostFor(const QRectF &targetInBoard,
                                                             bool withSummary) const
{
    QWidget *board = boardView();
    ReaderDocumentPane *pane = ReaderHosts::pane(this);
    QWidget *paneView = pane ? pane->paneView() : nullptr;
    const bool summary = withSummary && pane && pane->summaryViewShown();
    const bool boardHidden = !board || board->isHidden();
    if (paneView && board
        && ReaderMenuPlacement::host(targetInBoard, ReaderHosts::board(this)->notebookPaneFrame(),
                                     boardHidden, summary)
               == ReaderMenuPlacement::Host::DocumentPane)
        return {paneView, QRectF(paneView->mapFromGlobal(board->mapToGlobal(targetInBoard.topLeft())),
                                 targetInBoard.size())};
    return {board, targetInBoard};
}

bool BookViewController::browserResearching() const
{
    // The host's hook is optional; an unset one counts as not researching.
    const auto &researching = ReaderHosts::shared().browserResearching;
    return researching && researching(this);
}

// Decides which rows the selection menu gets. The checks run from general to special: an open book
// page, the PDF handle, full screen in the browser, then the state of the selection, and only then
// the single action. The order matters, since the later branches dereference m_pdfSelectionLst and
// use the PDF handle without testing them again.
bool BookViewController::canPerformActionWithSender(const QString &A, QObject *)
{
    // A book's page keeps its selection itself: the copy keys and the Edit menu take its text.
    if (isEpubOpen())
        return A == QLatin1String("copy:") && !epubSelectedText().isEmpty();
    // 1, 2.
    if (!m_pdfViewHandle)
        return false;
    if (const auto &fullScreen = ReaderHosts::shared().browserFullScreen; fullScreen && fullScreen(this))
        return false;
    // Whether notes may be edited here at all, asked with an empty id because no particular note
    // is meant yet. The two answers that follow for a missing selection belong to the focus note's
    // own commands, which need no selection.
    const bool E = isNoteEditableInBookView(QString());
    // 4, 5.
    if (!m_pdfSelectionLst)
        return A == QLatin1String("noteHighlight:") || A == QLatin1String("delHighlight:");
    // A list that exists but is empty is a selection that caught nothing, so nothing can be done
    // with it. This differs from the null list above, which means there is no selection.
    if (m_pdfSelectionLst->isEmpty())
        return false;
    // A lambda rather than a value: the text is pulled from the PDF on each call, and so only for
    // the actions that depend on it. Trimming makes a selection of nothing but white space count
    // as empty.
    auto selectedText = [this] {
        const std::unique_ptr<PdfObjCAPI> api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
        return api ? api->copySelToText(*m_pdfSelectionLst).trimmed() : QString();
    };
    // The note that would take the selection in: the last focused note if it has an id, else the
    // note found from the selection. The result can be null, which editableNote turns into a
    // refusal.
    auto mergeTarget = [this]() -> QlBookNote * {
        QlBookNote *last = lastFocusNote();
        if (last && !last->noteid().isEmpty())
            return last;
        return noteFromSelection();
    };
    auto editableNote = [this](QlBookNote *n) { return n && isNoteEditableInBookView(n->noteid()); };
    // A note open in the side-notes editor decides the merge, comment and title.
    QlBookNote *const sideNote = sideEditorNote();
    // Every way of making a new excerpt needs only general editing rights, as no existing note is
    // touched. The prefix test covers all four colour rows at once.
    if (A == QLatin1String("highlight:") || A.startsWith(QLatin1String("highlightType")) ||
        A == QLatin1String("textHighlight:"))
        return E;
    if (A == QLatin1String("copy:"))
        return true;
    // Offered for picture selections only; a text selection has its characters already.
    if (A == QLatin1String("copyOCR:"))
        return E && !m_pdfSelectionTexMode;
    if (A == QLatin1String("speechText:"))
        return !selectedText().isEmpty();
    if (A == QLatin1String("goWiki:"))
        return ReaderHosts::board(this)->studyMode() < 3;
    if (A == QLatin1String("mergeIntoNote:"))
        return E && editableNote(sideNote ? sideNote : mergeTarget());
    if (A == QLatin1String("setCommentHighlight:")) {
        if (!E)
            return false;
        if (sideNote)
            return editableNote(sideNote);
        return !selectedText().isEmpty() && editableNote(mergeTarget());
    }
    // Emphasis works on the note found from the selection, so that note's own right to be edited
    // decides and the side editor has no say.
    if (A == QLatin1String("setEmphasisHighlight:"))
        return editableNote(noteFromSelection());
    if (A == QLatin1String("setTitleHighlight:")) {
        if (selectedText().isEmpty())
            return false;
        if (sideNote)
            return editableNote(sideNote);
        // A note being edited inline is enough by itself to allow the title; its rights are not
        // asked for again here.
        if (inlineEditedNote())
            return true;
        return editableNote(mergeTarget());
    }
    // Left out in automatic dictionary mode as well as for picture selections.
    if (A == QLatin1String("goDictionary:"))
        return !m_autoDictionaryMode && m_pdfSelectionTexMode;
    // Any action without a branch above is refused, and the selection menu then leaves its row
    // out. A new row in resetMenuForBookSelect therefore needs a branch here before it can appear.
    return false;
}

// The single entry point for the action strings carried by menu items. The result says whether the
// action was handled, which is not the same as whether anything changed: highlight: reports true
// even if no excerpt came of it. Strings not matched here go on to performNoteAction, and an empty
// optional from there means that it does not know the action either.
bool BookViewController::performAction(const QString &action, QObject *sender)
{
    if (action == QLatin1String("goDictionary:"))
        return goDictionary(sender);
    if (action == QLatin1String("highlight:")) {
        highlight(sender);
        return true;
    }
    if (action.startsWith(QLatin1String("highlightType"))) {
        // The digit follows the 13 letters of the prefix and counts from one, while the colour
        // queue counts from zero: "highlightType3:" gives 3 - 1 = 2, the third colour in the
        // queue.
        highlightType(action.mid(13, 1).toInt() - 1, sender);
        return true;
    }
    // Tested before the PDF form of copy:, since an open book page has its own selected text. An
    // empty text leaves the clipboard as it was and reports false.
    if (action == QLatin1String("copy:") && isEpubOpen()) {
        const QString text = epubSelectedText();
        if (!text.isEmpty())
            QGuiApplication::clipboard()->setText(text);
        return !text.isEmpty();
    }
    if (action == QLatin1String("copy:"))
        return m_pdfViewHandle && copySelection();
    if (action.startsWith(QLatin1String("highStyleColor"))) {
        // Here the digit counts from zero, as createMenuForNote writes it, so unlike highlightType
        // nothing is subtracted: "highStyleColor0:" is the first swatch.
        setColorType(action.mid(14, 1).toInt());
        return true;
    }
    if (action.startsWith(QLatin1String("setFillType"))) {
        setFillType(action.mid(11, 1).toInt());
        return true;
    }
    if (action == QLatin1String("goPalette:")) {
        goPalette();
        return true;
    }
    if (const std::optional<bool> handled = performNoteAction(action, sender))
        return *handled;
    qInfo("reader: %s is not available", qPrintable(action));
    return false;
}

// Builds the menu for the current selection, places it in board coordinates and shows it in the
// host widget. Nothing appears if the pages are hidden, if no action is allowed or if there is no
// board.
void BookViewController::openContextualMenuAtAtTop(QPointF P, bool T)
{
    if (!m_pagingScrollView || !m_pagingScrollView->isVisible())
        return;
    QList<PopupActionMenuItemPtr> items;
    auto add = [&](const QString &title, const QString &action) {
        // The registry decides the look: with a picture the title becomes the tooltip, without one
        // the title is the entry. Both forms run the same action closure and keep the action
        // string as user info.
        const QImage image = menuItemImage(title);
        PopupActionMenuItemPtr item;
        auto act = [this, action](PopupActionMenuItemView *sender) { performAction(action, sender); };
        if (!image.isNull()) {
            item = PopupActionMenuItem::itemWithImageTargetAction(image, this, act);
            item->setTooltip(title);
        } else {
            item = PopupActionMenuItem::itemWithTitleTargetAction(title, this, act);
        }
        item->setUserInfo(action);
        items.append(item);
    };
    // Plain copying has no row in the shared table, so it is added by hand and comes first.
    if (canPerformActionWithSender(QStringLiteral("copy:"), nullptr))
        add(excLocalized(QStringLiteral("CopyHighlight")), QStringLiteral("copy:"));
    for (const ReaderMenuItem &entry : menuItems()) {
        if (canPerformActionWithSender(entry.action, nullptr))
            add(entry.title, entry.action);
    }
    // The research browser is brought up to date even if the menu turns out to be empty, which is
    // why this stands before the test below.
    if (browserResearching())
        goWikiUpdate(true);
    if (items.isEmpty())
        return;
    // 5-6.
    QWidget *board = boardView();
    if (!board)
        return;
    // The point is given in the content coordinates of the pages. The callback takes it to the
    // scroll view and from there to the board, so the board's own rectangle can limit the
    // placement.
    const ReaderMenuPlacement::Placement placed =
        ReaderMenuPlacement::place(P, T, true, board->rect(), [&](QPointF p) {
            return excMap(m_pagingScrollView, board, widgetPoint(p));
        });
    const quint64 arrow = placed.arrow;
    // 7-8.
    m_lastContextMenuRect = placed.target;
    // The member just set keeps the rectangle in board coordinates, because highlight and
    // goPalette read it later as such. Only the local target is converted to the host that shows
    // the menu.
    const auto [host, target] = menuHostFor(m_lastContextMenuRect, true);
    auto *menu = new PopupActionMenu(items);
    menu->setArrowDirection(arrow);
    menu->setAccessibleName(QStringLiteral("Selection menu"));
    // The menu may close after the reader is gone, so its closing block holds a guarded pointer
    // and tests it before each use instead of capturing this.
    QPointer<BookViewController> self(this);
    menu->setDimissBlock([self] {
        if (self)
            self->popupMenuDidDisappear();
        if (self)
            excPost(QStringLiteral("ClosePopupMenuOnSelection"), self,
                 {{QStringLiteral("documentController"), QVariant::fromValue<QObject *>(self.data())}});
    });
    // Listeners get the rectangle in window coordinates, written as text: a target at 10, 20 that
    // is 30 wide and 40 high reads "{{10, 20}, {30, 40}}". The notification is sent before the
    // menu is shown.
    const QRectF winRect(host->mapTo(host->window(), target.topLeft()), target.size());
    excPost(QStringLiteral("PopupMenuOnSelection"), this,
         {{QStringLiteral("documentController"), QVariant::fromValue<QObject *>(this)},
          {QStringLiteral("winRect"),
           QStringLiteral("{{%1, %2}, {%3, %4}}").arg(winRect.x()).arg(winRect.y()).arg(winRect.width()).arg(winRect.height())},
          {QStringLiteral("arrow"), QVariant::fromValue<quint64>(arrow)}});
    menu->showInView(host, target, true);
    // A reader other than the main one announces itself as the active one when its selection menu
    // opens.
    if (!ReaderHosts::isMainReader(this))
        excPost(QStringLiteral("ActiveBookViewController"), this,
             {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(this)}});
}

// The list holds guarded pointers, so menus that have been deleted read as null and are stepped
// over instead of having to be removed.
QWidget *BookViewController::getContextMenuOfPage(int pageNo) const
{
    for (const QPointer<QWidget> &v : m_contextMenuLst)
        if (v && v->property("pageNo").toInt() == pageNo)
            return v;
    return nullptr;
}

// Matches the menu itself or any widget inside it, so a click on one of its buttons leads back to
// the whole menu.
QWidget *BookViewController::getContextMenuOfSender(QWidget *sender) const
{
    for (const QPointer<QWidget> &v : m_contextMenuLst)
        if (v && sender && (v == sender || v->isAncestorOf(sender)))
            return v;
    return nullptr;
}

// ---- Excerpts ----

void BookViewController::highlightType(int position, QObject *sender)
{
    // The colour goes into the default style first, because highlightInner takes the new note's
    // style from there. Passing false leaves the focused note alone: picking a colour for a new
    // excerpt must not recolour an old one.
    setColorTypeRefreshNote(position, false);
    highlight(sender);
}

// Turns the selection into an excerpt and then does what follows for the user: the note menu, the
// merge check, the cloud check and the move of the open editor. highlightInner returns nothing, so
// success is read from the change of the focus note.
void BookViewController::highlight(QObject *sender)
{
    // Counted before the excerpt is made, because highlightInner clears the selection list and the
    // test would fail afterwards.
    if (m_pdfSelectionLst && !m_pdfSelectionLst->isEmpty())
        excCountExcerpt(this);
    QlBookNote *before = pdfFocusNote();
    highlightInner(true);
    QlBookNote *focus = pdfFocusNote();
    // Only an excerpt this call made goes on to its menu and the merge check; an old focus
    // note is never offered for merging or merged into itself.
    const bool made = focus && focus != before;
    if (!made)
        return;
    // The menu opens where the user last acted: at the gesture's position, or at the centre of the
    // selection menu if one of its items was chosen. A call from elsewhere passes no position, and
    // the placement then works from the excerpt alone.
    if (!excUserDefault(QStringLiteral("quillon_nomenuonnewhighlight")) && !m_disablePopupMenu) {
        if (auto *g = qobject_cast<GestureRecognizer *>(sender))
            openNoteEditContextMenuPTouchPos(focus, contentPoint(g->locationInView(m_pagingScrollView)));
        else if (qobject_cast<PopupActionMenuItemView *>(sender) && boardView())
            openNoteEditContextMenuPTouchPos(
                focus, contentPoint(excMap(boardView(), m_pagingScrollView, m_lastContextMenuRect.center())));
        else
            openNoteEditContextMenu(focus);
    }
    if (!m_inHighlightFromSelection) {
        const QString visible = ReaderHosts::board(this)->visibleFocusNoteId();
        const QString madeId = focus->noteid();
        // Ids are captured instead of pointers, since either note could be deleted before the
        // timer fires. Nothing is scheduled if no other card was in view.
        if (!visible.isEmpty() && visible != madeId)
            QTimer::singleShot(10, this, [this, madeId, visible] { delayCheckMergeToFocusNote(madeId, visible); });
    }
    // Several excerpts made within the half second may each start a timer. The first one to fire
    // sets the flag, and the others return at once.
    if (!m_iCloudSyncChecked)
        QTimer::singleShot(500, this, [this] { delayCheckiCloudSyncing(); });
    // Margin editing does not start by itself here.
    scheduleFocusInPopupEdit(this, focus);
}

// Does nothing unless the note editor is open and the study mode is 0, 1 or 2. Both are looked at
// when the delay has passed, so an editor closed in the meantime is not brought back.
void BookViewController::delayUpdateFocusInPopupEdit(const QString &noteid, const QString &topicid)
{
    if (noteid.isEmpty() || !ReaderHosts::pane(this)->noteEditorOpen())
        return;
    ReaderStudyBoard *board = ReaderHosts::board(this);
    if (board->studyMode() > 2)
        return;
    excPost(QStringLiteral("FocusInPopupEdit"), this,
            {{QStringLiteral("NoteClick"), true},
             {QStringLiteral("hasNoteLine"), board->cardHasNoteLine()},
             {QStringLiteral("lockDigestPos"), true},
             {QStringLiteral("nomenu"), true},
             {QStringLiteral("noteid"), noteid},
             {QStringLiteral("topicid"), topicid}});
}

void BookViewController::delayCheckiCloudSyncing()
{
    if (m_iCloudSyncChecked)
        return;
    // Set before the preferences are read, so the check is used up even when they forbid syncing;
    // a later call returns above without looking at them again.
    m_iCloudSyncChecked = true;
    if (!m_book || !excUserDefault(QStringLiteral("quillon_useicloudsync")) ||
        excUserDefault(QStringLiteral("quillon_disableautobooksync")))
        return;
    auto t = excTool();
    QlTopic *topic = t ? t->getTopicFromId(m_currTopicId) : nullptr;
    // A notebook whose syncmode is 1 keeps its documents out of this automatic upload.
    if (topic && topic->valueForKey(QStringLiteral("syncmode")).toInt() == 1)
        return;
    // The opened document goes to the cloud drive once, when it is not there yet.
    CloudDocuments &drive = CloudDocuments::instance();
    if (!drive.available())
        return;
    if (QlBook *book = t ? t->getBookFromMd5(m_book->md5) : nullptr)
        drive.syncBook(book);
}

// Makes a picture excerpt from a rectangle given by the caller, without a user selection. It
// follows the same path as highlight but opens no note menu. The return value is the focus note as
// it stands afterwards, so when no excerpt was made it is the earlier focus note or null.
QlBookNote *BookViewController::highlightWithRectPageNo(QRectF rect, int pageNo)
{
    m_pdfSelectionLst = QVariantList{QVariantMap{{kExcPageNo, pageNo}, {kExcRect, rect}}};
    // The parameters of an earlier text selection are dropped, so that refreshPdfSelectionParams
    // cannot replay them over this rectangle. updateSelState then has to run before
    // highlightInner, which takes its pages and end points from m_selState and not from the list.
    m_pdfSelectionParams.clear();
    m_pdfSelectionTexMode = false;
    updateSelState();
    excCountExcerpt(this);
    QlBookNote *before = pdfFocusNote();
    highlightInner(true);
    QlBookNote *focus = pdfFocusNote();
    // When the call runs on behalf of highlightFromSelection the caller deals with the placement,
    // so no merge with the visible card is tried.
    if (focus && focus != before && !m_inHighlightFromSelection) {
        const QString visible = ReaderHosts::board(this)->visibleFocusNoteId();
        const QString made = focus->noteid();
        if (!visible.isEmpty() && visible != made)
            QTimer::singleShot(10, this, [this, made, visible] { delayCheckMergeToFocusNote(made, visible); });
    }
    if (focus && focus != before) {
        if (!m_iCloudSyncChecked)
            QTimer::singleShot(500, this, [this] { delayCheckiCloudSyncing(); });
        scheduleFocusInPopupEdit(this, focus);
    }
    return focus;
}

// Makes the excerpt for a caller that places the note itself. While m_inHighlightFromSelection is
// set, processNewNote skips the mind map and the merge check is not scheduled. A video takes the
// request over before the flag is touched. For PDF pages the result is null if no new note was
// made.
QlBookNote *BookViewController::highlightFromSelection()
{
    if (m_videoView)
        return m_videoView->highlightFromSelection();
    m_inHighlightFromSelection = true;
    QlBookNote *note = nullptr;
    if (isEpubOpen()) {
        // Unlike the PDF branch, this one leaves the flag set on return and clears it half a
        // second later. Clearing it at once would let the page's late report be handled like an
        // excerpt made by the user.
        if (ReaderEpubPage *page = epubPage())
            note = page->highlightFromSelection();
        // The page tells of its new note a moment later, still on behalf of the caller.
        QTimer::singleShot(500, this, [this] { m_inHighlightFromSelection = false; });
        return note;
    }
    if (m_pdfViewHandle) {
        // highlight tells nothing about success, so the focus note is compared with the one from
        // before; an unchanged focus becomes null, and the caller never mistakes an old note for a
        // new one.
        QlBookNote *before = pdfFocusNote();
        highlight(nullptr);
        note = pdfFocusNote();
        if (note == before)
            note = nullptr;
    }
    m_inHighlightFromSelection = false;
    return note;
}

// Repeats the last selection in the PDF engine from its saved parameters. What the engine returns
// is not used, and m_pdfSelectionLst is not assigned here.
void BookViewController::refreshPdfSelectionParams()
{
    if (m_pdfSelectionParams.isEmpty())
        return;
    const std::unique_ptr<PdfObjCAPI> api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    if (!api)
        return;
    const QVariantMap &p = m_pdfSelectionParams;
    // A selection made by pointing at a word is stored as one position and repeated as such. Every
    // other one is stored as two ends with their pages and modes.
    if (p.contains(QStringLiteral("wordpos"))) {
        const QPointF at = p.value(QStringLiteral("wordpos")).toPointF();
        api->selectWordXY(p.value(kExcPageNo).toInt(), at.x(), at.y());
        return;
    }
    PDF_Selection s;
    setStart(s, p.value(QStringLiteral("startPage")).toInt(), p.value(QStringLiteral("startPos")).toPointF());
    setEnd(s, p.value(QStringLiteral("endPage")).toInt(), p.value(QStringLiteral("endPos")).toPointF());
    api->selectTextRectTextSelModeWholeWord(s, p.value(QStringLiteral("textMode")).toBool(),
                                            p.value(QStringLiteral("wholeWord")).toBool());
}

// The core of excerpt making: check the selection, create the note, let a page view compute its
// content, place it, then save. Everything from the insertion to the focus change lies inside one
// undo group, so one undo takes the whole excerpt back. A null selection list ends the call
// silently, while an empty one may bring a message. With place false, processNewNote is not run,
// so there is no map position, no flashcard copy and no ProcessNewExcerpt notice.
void BookViewController::highlightInner(bool place)
{
    if (!m_pdfSelectionLst)
        return;
    auto t = excTool();
    if (m_pdfSelectionLst->isEmpty()) {
        const std::unique_ptr<PdfObjCAPI> api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
        // The message appears only if the engine finds no usable text on the start page; an empty
        // selection on a page with text is simply ignored.
        if (api && !api->verifyText(m_selState.sel.startPage)) {
            const QString key = m_highlightMode == 1 ? QStringLiteral("Select Text Warning")
                                                     : QStringLiteral("SelectionEmpty");
            auto *box = new QMessageBox(QMessageBox::NoIcon, QString(), excLocalized(key),
                                        QMessageBox::NoButton, m_pagingScrollView);
            box->addButton(excLocalized(QStringLiteral("OKButton")), QMessageBox::AcceptRole);
            // The box is opened without blocking, so it outlives this call and has to delete
            // itself on closing.
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setObjectName(QStringLiteral("selectionEmptyAlert"));
            box->open();
        }
        return;
    }
    // The last exit before anything is changed: past this point the book is added to the notebook
    // and an undo group is opened.
    if (!t || !t->managedObjectContext() || !m_book)
        return;
    // The reader takes the keyboard.
    if (!ReaderHosts::board(this)->sketchModeInDoc() && m_pagingScrollView)
        m_pagingScrollView->setFocus(Qt::OtherFocusReason);
    // The earlier end first.
    PDF_Selection sel = m_selState.sel;
    // Only the page numbers are compared. A drag from page 5 back to page 3 becomes 3 to 5, each
    // end keeping its own coordinates, while two ends on one page stay in the order they were
    // made. The page loop below needs startPage to be the smaller one.
    if (sel.startPage > sel.endPage) {
        const PDF_Selection swapped{sel.endPage, sel.endX, sel.endY, sel.startPage, sel.startX, sel.startY};
        sel = swapped;
    }
    const QString md5 = m_book->md5;
    t->addBookToTopic(md5, m_currTopicId);
    // 6-7.
    const QString noteid = QlAppServices::instance().GetUUID();
    // The group opens before the note is inserted, so the insertion is part of the undo step. The
    // id is made even earlier because the group carries it.
    QlUndoManager *undo = excUndoManager();
    undo->beginUndoGroup(QStringLiteral("newNote"),
                         {{QStringLiteral("noteid"), noteid}, {QStringLiteral("topicid"), m_currTopicId}});
    auto *note = dynamic_cast<QlBookNote *>(
        t->managedObjectContext()->insertNewObject(QlBookNote::entityName()));
    if (!note) {
        // A group that has been opened must be closed on every way out, this failure included.
        undo->endUndoGroup();
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    note->setBookmd5(md5);
    note->setNoteid(noteid);
    note->setTopicid(m_currTopicId);
    note->setStartpage(sel.startPage);
    note->setEndpage(sel.endPage);
    note->setHighlight_date(now);
    note->setNote_date(now);
    // The user data is a value: it is copied out, extended and set again, which keeps whatever the
    // new note already holds there.
    QVariantMap data = note->userData().toMap();
    data.insert(kExcTexSelMode, m_pdfSelectionTexMode);
    note->setUserData(data);
    // Lists are told a little later and by id, when this call has finished and the note has its
    // content.
    QTimer::singleShot(200, this, [this, noteid] {
        excPost(QStringLiteral("ReloadDigestNotes"), this,
             {{QStringLiteral("note"), noteid}, {QStringLiteral("command"), QStringLiteral("new")}});
    });
    ReaderStudyBoard *board = ReaderHosts::board(this);
    // Outside the add-to-map mode the excerpt exists but is hidden from the mind map;
    // createMenuForNote then offers to send it there.
    note->setHidden(!board->addToMapMode());
    note->setStartpos(posString(startPoint(sel)));
    note->setEndpos(posString(endPoint(sel)));
    UserDefaults *d = excDefaults();
    // Text and picture excerpts each have their own remembered style. If none is stored, the
    // fallback style is used, so the note does not end up without one.
    const QString styleKey = m_pdfSelectionTexMode ? kExcDefaultStyle : kExcDefaultStylePic;
    const QString style = d ? d->stringForKey(styleKey) : QString();
    note->setHighlight_style(style.isEmpty() ? kExcFallbackStyle : style);
    note->setWholeWord(wholeWord());
    // The new note goes on top of the notes on the visible pages. Starting at 1, notes at levels
    // 1, 3 and 2 raise it to 2, then to 4, and leave it at 4. Notes without an id are not counted.
    int level = 1;
    PDFPageView *startView = nullptr;
    for (PDFPageScrollView *page : visiblePages()) {
        PDFPageView *v = page->imageView();
        if (!v)
            continue;
        for (QlBookNote *other : v->bookNotes()) {
            if (other && other != note && !other->noteid().isEmpty() && other->zLevel() >= level)
                level = other->zLevel() + 1;
        }
        // An excerpt across pages is added to every visible page in its range, so each of them can
        // draw its part. The view of the start page is remembered, as that one computes the
        // content.
        if (v->pageNo() >= sel.startPage && v->pageNo() <= sel.endPage) {
            QList<QlBookNote *> notes = v->bookNotes();
            notes.append(note);
            v->setBookNotes(notes);
            if (v->pageNo() == sel.startPage)
                startView = v;
        }
    }
    note->setZLevel(level);
    // The excerpt's text or picture, its selection data and its media are made now, so the
    // save below commits them with the note and the undo step holds them.
    if (startView) {
        startView->calcSelList(note);
    } else {
        // The start page is not on screen, for instance during an import, so a temporary page view
        // does the same work. The flag is set just while this view is constructed. The view lives
        // on the stack and is taken out of its parent before it goes away.
        m_offscreenPageView = true;
        PDFPageView offscreen(sel.startPage, indexFromPageNo(sel.startPage), m_pdfViewHandle,
                              getPDFScreenSize(indexFromPageNo(sel.startPage)),
                              mediaRectFromIndex(indexFromPageNo(sel.startPage)), this, false);
        m_offscreenPageView = false;
        offscreen.calcSelList(note);
        offscreen.removeFromSuperview();
    }
    if (place)
        processNewNote(note);
    // Reset to null and not to an empty list: another call without a new selection then returns
    // quietly instead of reaching the message for an empty one.
    m_pdfSelectionLst.reset();
    refreshSelection();
    // This is the signal of success: highlight, highlightWithRectPageNo and highlightFromSelection
    // all compare the focus note before and after.
    setPdfFocusNote(note);
    undo->endUndoGroup(false);
    t->setTopicDirty(m_currTopicId);
    // An import of many excerpts saves once at its end.
    if (!m_importingAnnots)
        t->savedb();
    // Runs when the note is finished and saved, and takes the id so that a note undone in the
    // meantime is simply not found.
    QTimer::singleShot(300, this, [this, noteid] { textRecognitionRequest(noteid); });
}

// Decides whether an excerpt should be sent to text recognition and posts the request. The note is
// looked up again by id, and a missing one ends the call.
void BookViewController::textRecognitionRequest(const QString &noteid)
{
    auto t = excTool();
    QlBookNote *note = t ? t->getNoteFromId(noteid) : nullptr;
    if (!note)
        return;
    ReaderStudyBoard *board = ReaderHosts::board(this);
    const bool autoMode = board->autoOCRMode();
    const bool forced = board->isValidForceOCR(note->bookmd5());
    // Automatic mode still needs a note that can be recognised or shown text first. A note that
    // asks for recognition, or a book for which it is forced, goes ahead without automatic mode.
    if (!((autoMode && (note->canOCR() || note->canTextFirst())) || note->requireOCR() || forced))
        return;
    // Automatic and forced requests are not silent. Otherwise the note's text decides: a note that
    // asked for recognition itself runs silently while its text counts as valid, and openly when
    // the text is marked invalid.
    const bool silent = (autoMode || forced) ? false : !note->invalidText();
    // The recogniser takes the note itself (an id names no note to it). A text excerpt sends
    // the picture of its selection as the source; a picture excerpt is read from its own.
    QVariantMap info{{QStringLiteral("note"), QVariant::fromValue(note)},
                     {QStringLiteral("noToggleTextFirst"), !autoMode},
                     {QStringLiteral("silent"), silent}};
    // No stored picture means a text excerpt. If its preview image cannot be made, the request
    // still goes out, only without a source picture.
    if (note->highlight_pic().isEmpty()) {
        const QVariantMap preview = PDFPageView::previewSelectionForNoteEx(note);
        const QImage image = preview.value(QStringLiteral("image")).value<QImage>();
        if (!image.isNull()) {
            info.insert(QStringLiteral("ocrSource"), image);
            info.insert(QStringLiteral("ocrSourceInfo"), preview);
        }
    }
    excPost(QStringLiteral("OCRForNote"), this, info);
}

// Lets a fresh excerpt take the place of an empty card that was in view. The new note inherits the
// card's position, title, links and comments, and the card is deleted. It runs from a timer, so
// both notes are looked up anew. The user setting, the display mode and the state of the old card
// can each stop it.
void BookViewController::delayCheckMergeToFocusNote(const QString &newNoteId, const QString &oldNoteId)
{
    if (!excUserDefault(QStringLiteral("quillon_mergetotitle")))
        return;
    ReaderStudyBoard *board = ReaderHosts::board(this);
    const int mode = board->displayMode();
    if (!(mode == 1 || (mode == 2 && ReaderHosts::pane(this)->noteMode())))
        return;
    if (newNoteId.isEmpty() || oldNoteId.isEmpty() || newNoteId == oldNoteId)
        return;
    auto t = excTool();
    QlBookNote *N = t ? t->getNoteFromId(newNoteId) : nullptr;
    QlBookNote *O = t ? t->getNoteFromId(oldNoteId) : nullptr;
    if (!N || !O || N == O)
        return;
    // A card that holds a link to another note among its comments is left alone.
    for (const QVariant &c : O->notes())
        if (c.toMap().value(QStringLiteral("type")).toString() == QLatin1String("LinkNote"))
            return;
    // Only a card without an excerpt of its own can be replaced; one with a picture, with text or
    // in draft state would lose content.
    if (!O->highlight_pic().isEmpty() || !O->highlight_text().isEmpty() || O->draft())
        return;
    QlUndoManager *undo = excUndoManager();
    undo->beginUndoGroup(QStringLiteral("AppendHighlight"),
                         {{QStringLiteral("noteid"), O->noteid()}, {QStringLiteral("topicid"), O->topicid()}});
    N->setValueForKey(QStringLiteral("mindpos"), O->valueForKey(QStringLiteral("mindpos")));
    N->setNotetitle(O->notetitle());
    // The links and the comments are moved, not copied: the new note receives them and the old one
    // is emptied, so that only one note holds them when the old one is deleted.
    N->setMindlinks(O->mindlinks());
    O->setMindlinks(QString());
    N->setNotesAndUpdateMediaList(O->notes());
    O->setNotesAndUpdateMediaList({});
    // Everything that points to the old id is turned to the new one before the deletion; the other
    // way round, those links would for a while name a note that no longer exists.
    t->replaceAllMindLinkersNewNoteIdTopicid(oldNoteId, newNoteId, O->topicid());
    t->replaceAllReferenceNewNoteId(oldNoteId, newNoteId);
    t->deleteBookNote(oldNoteId);
    undo->endUndoGroup();
    excPost(QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), m_currTopicId}});
}


// Gives a new excerpt its place among the other notes and starts the work that follows from it.
// The mind map part is skipped when highlightFromSelection is running, but the flashcard copy and
// the ProcessNewExcerpt notice are scheduled in either case.
void BookViewController::processNewNote(QlBookNote *note)
{
    auto t = excTool();
    if (!note || !t)
        return;
    QString reviewTopic;
    if (QlTopic *topic = t->getTopicFromId(m_currTopicId))
        reviewTopic = topic->options().value(QStringLiteral("reviewTopic")).toString();
    // The notebook named in the options may have been deleted since; the copy is then dropped
    // without a message.
    if (!reviewTopic.isEmpty() && !t->hasTopic(reviewTopic))
        reviewTopic.clear();
    const bool insertAfter = excUserDefault(QStringLiteral("quillon_insertafterfocus"));
    const bool noToc = excUserDefault(QStringLiteral("quillon_disableautotoc"));
    ReaderStudyBoard *board = ReaderHosts::board(this);
    // The draft mind map's current note of this notebook, else the board's focus note.
    QlBookNote *draft = draftFocusNote();
    const QString focusId = board->topicFocusNoteId();
    QlBookNote *focus = draft ? draft : focusId.isEmpty() ? nullptr : t->getNoteFromId(focusId);
    if (!m_inHighlightFromSelection) {
        if (board->addToMapMode()) {
            // True if the note should hang under the current group and not at the focus. With
            // insert-after-focus off and no focus it is true in any study mode; with a focus it is
            // true only in study modes 0 and 1.
            const bool underGroup = !insertAfter && (!focus || board->studyMode() < 2);
            if (underGroup) {
                // The board's focus is switched to the group for the moment, because the default
                // focus handed to the link update is read from the board just below. A missing
                // group gives an empty id, and the note is then linked without a default focus.
                QlBookNote *group = currentGroupNote(!noToc);
                board->setTopicFocusNoteId(group ? group->noteid() : QString());
            } else {
                initMindmapPosition(note);
            }
            // Read again on purpose: in the group case this is no longer the id fetched at the
            // top.
            const QString boardFocus = board->topicFocusNoteId();
            t->updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote(
                note->topicid(), note, draft,
                boardFocus.isEmpty() ? nullptr : t->getNoteFromId(boardFocus));
            // Puts the focus back, so that the user's current note does not change because an
            // excerpt was made. With a draft focus it is the draft's id that is set.
            if (underGroup)
                board->setTopicFocusNoteId(focus ? focus->noteid() : QString());
            if (!focus && board->studyMode() == 2 && board->displayMode() == 1)
                excPost(QStringLiteral("UpdateInsertButton"), this);
            // Besides its place in the map, the note gets its place in the order of notes, right
            // behind the card in view. This is skipped if no card is visible or the card cannot be
            // found.
            if (focus || insertAfter) {
                const QString visible = board->visibleFocusNoteId();
                if (QlBookNote *after = visible.isEmpty() ? nullptr : t->getNoteFromId(visible))
                    t->insertNewNoteAfterNote(note, after);
            }
        } else {
            t->updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote(note->topicid(), note, nullptr, nullptr);
        }
    }
    // The later steps carry only ids, as the note may be gone after half a second.
    const QString noteid = note->noteid();
    if (!reviewTopic.isEmpty())
        QTimer::singleShot(500, this, [this, noteid, reviewTopic] { scheduleFlashcardCopy(noteid, reviewTopic); });
    if (!noteid.isEmpty())
        QTimer::singleShot(500, this, [this, noteid] {
            excPost(QStringLiteral("ProcessNewExcerpt"), this, {{QStringLiteral("noteid"), noteid}});
        });
}

// Copies the excerpt into the review notebook as a flashcard. It runs after the excerpt's own undo
// group has closed, so the copy is an undo step of its own.
void BookViewController::scheduleFlashcardCopy(const QString &noteid, const QString &reviewTopic)
{
    auto t = excTool();
    QlBookNote *note = t ? t->getNoteFromId(noteid) : nullptr;
    if (!note)
        return;
    QlUndoManager *undo = excUndoManager();
    undo->beginUndoGroup(QStringLiteral("syncFlashcards"), {{QStringLiteral("topicid"), m_currTopicId}});
    t->cloneNotesToFlashcardsToTopic({note}, reviewTopic);
    t->setTopicDirty(reviewTopic);
    undo->endUndoGroup();
    // Another window reviewing that notebook shows the new card: the flashcard keeps its
    // source's id as its own link back.
    QlBookNote *card = t->getNoteByEvernoteIdTopicid(noteid, reviewTopic);
    // The hook for the other boards is optional. Without it, or without a card, there is no window
    // to refresh.
    const auto others = ReaderHosts::shared().otherBoards;
    if (!card || !others)
        return;
    for (ReaderStudyBoard *board : others(this)) {
        QWidget *host = board ? board->boardWidget() : nullptr;
        // Only boards in study mode 3 that show this very notebook are refreshed. The notices name
        // the board's widget as their object, so each is addressed to one window.
        if (!host || board->studyMode() != 3 || board->notebookPaneTopicId() != reviewTopic)
            continue;
        excPost(QStringLiteral("RefreshMap"), host, {{QStringLiteral("note"), card->noteid()}});
        excPost(QStringLiteral("RefreshNoteList"), host);
    }
}

void BookViewController::initMindmapPosition(QlBookNote *note)
{
    // The notebook pane's mind map is asked through the study board; with no map on screen
    // the note keeps its position.
    if (note)
        ReaderHosts::board(this)->initMindmapPosition(note);
}

// ---- Colours and fills ----

QString BookViewController::getHighlightStyleFromColorTypeFillType(int color, int fillType)
{
    return QlHighlightStyle::getHighlightStyleFromColorTypeFillType(color, fillType);
}

// Has two separate uses. Without refresh it only changes the default style for coming excerpts;
// with refresh it recolours the focused note and makes that style the default as well. In both,
// only the colour changes and the fill is kept.
void BookViewController::setColorTypeRefreshNoteRawColorType(int value, bool refresh, bool raw)
{
    UserDefaults *d = excDefaults();
    const QList<int> queue = QlColorQueue::read(d);
    // A raw value is the colour itself; otherwise it is a position in the queue, held within
    // bounds. With four entries, 9 becomes 3 and -1 becomes 0. This relies on a queue with at
    // least one entry, since clamp needs its upper limit not to be below the lower one.
    const int c = raw ? value : queue.value(std::clamp(value, 0, int(queue.size()) - 1));
    if (!refresh) {
        // No note exists yet, so the mode of the current selection tells which of the two defaults
        // is meant.
        const QString key = m_pdfSelectionTexMode ? kExcDefaultStyle : kExcDefaultStylePic;
        const QString stored = d ? d->stringForKey(key) : QString();
        const int fill = QlHighlightStyle::highStyleFillTypeForStyle(stored.isEmpty() ? kExcFallbackStyle : stored);
        if (d)
            d->setObjectForKey(getHighlightStyleFromColorTypeFillType(c, fill), key);
        return;
    }
    QlBookNote *note = pdfFocusNote();
    auto t = excTool();
    if (!note || !t)
        return;
    QlUndoManager *undo = excUndoManager();
    // Both the style and the date change inside one group, so a single undo restores them
    // together.
    undo->beginUndoGroup(QStringLiteral("changeNoteStyle"),
                         {{QStringLiteral("noteid"), note->noteid()}, {QStringLiteral("topicid"), note->topicid()}});
    const int fill = QlHighlightStyle::highStyleFillTypeForStyle(note->highlight_style());
    const QString style = getHighlightStyleFromColorTypeFillType(c, fill);
    note->setHighlight_style(style);
    note->setNote_date(QDateTime::currentDateTime());
    // The menus are told only if using the colour reports a change to the queue.
    if (QlColorQueue::useColor(d, c))
        excPost(QStringLiteral("UpdateColorQueueMenu"), this);
    // Here the note itself tells the kind: one without a picture is a text excerpt, whatever is
    // selected at the moment.
    if (d)
        d->setObjectForKey(style, note->highlight_pic().isEmpty() ? kExcDefaultStyle : kExcDefaultStylePic);
    undo->endUndoGroup();
    for (PDFPageScrollView *p : visiblePages())
        if (p->imageView())
            p->imageView()->refreshUserLayer();
    t->setTopicDirty(note->topicid());
    excPost(QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), note->topicid()}});
}

// The counterpart of the colour change: it keeps the note's colour and replaces its fill. It needs
// a focused note, and the new style also becomes the default for excerpts of that kind.
void BookViewController::setFillType(int fillType)
{
    QlBookNote *note = pdfFocusNote();
    auto t = excTool();
    if (!note || !t)
        return;
    UserDefaults *d = excDefaults();
    QlUndoManager *undo = excUndoManager();
    undo->beginUndoGroup(QStringLiteral("changeNoteStyle"),
                         {{QStringLiteral("noteid"), note->noteid()}, {QStringLiteral("topicid"), note->topicid()}});
    const int colour = QlHighlightStyle::highStyleColorTypeForStyle(note->highlight_style());
    // A style with no recognised colour gives a negative number, which is raised to 0, so the
    // result is still a full style.
    const QString style = getHighlightStyleFromColorTypeFillType(std::max(colour, 0), fillType);
    note->setHighlight_style(style);
    note->setNote_date(QDateTime::currentDateTime());
    if (d)
        d->setObjectForKey(style, note->highlight_pic().isEmpty() ? kExcDefaultStyle : kExcDefaultStylePic);
    undo->endUndoGroup();
    for (PDFPageScrollView *p : visiblePages())
        if (p->imageView())
            p->imageView()->refreshUserLayer();
    t->setTopicDirty(note->topicid());
    excPost(QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), note->topicid()}});
}

// Opens nothing by itself: it asks for a colour picker by notification, with the last menu's
// rectangle moved from board to window coordinates as the place to point at.
void BookViewController::goPalette()
{
    QlBookNote *note = pdfFocusNote();
    QWidget *board = boardView();
    if (!note || !board)
        return;
    QWidget *root = board->window();
    const QRectF rect(board->mapTo(root, m_lastContextMenuRect.topLeft()), m_lastContextMenuRect.size());
    excPost(QStringLiteral("ChangeNoteColor"), this,
         {{QStringLiteral("rect"), rect},
          {QStringLiteral("notes"), QVariantList{note->noteid()}},
          {QStringLiteral("view"), QVariant::fromValue<QObject *>(root)}});
}

// ---- The note context menu ----

QImage BookViewController::getColorImageSelected(const QColor &color, bool selected)
{
    // The image is made in device pixels but drawn in logical units: at a scale of 2 it has 44 by
    // 44 pixels, while the painter still works in a square of 22.
    const qreal scale = excScreenScale();
    QImage image(QSize(22, 22) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(2, 2, 18, 18));
    // The ring is 2 wide and centred on a circle from 1.5 to 20.5, so it reaches from 0.5 to 21.5
    // and stays inside the image.
    if (selected) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor::fromRgbF(1.0, 0.5, 1.0, 1.0), 2));
        p.drawEllipse(QRectF(1.5, 1.5, 19, 19));
    }
    return image;
}

// Draws a wheel of three coloured sectors and tints it with the highlight blend colour. The ring
// and the tinting disc both depend on the selected state.
QImage BookViewController::getPaletteImage(bool selected)
{
    const qreal scale = excScreenScale();
    QImage image(QSize(32, 32) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(16, 16);
    auto sector = [&](double from, double to, const QColor &colour) {
        // Counter-clockwise from `from` to `to` radians, y up as the arc call draws them.
        QPainterPath path(c);
        path.arcTo(QRectF(3, 3, 26, 26), from * 180 / M_PI, (to - from) * 180 / M_PI);
        path.closeSubpath();
        p.fillPath(path, colour);
    };
    // Three sectors of 120 degrees each: 30 to 150, 150 to 270 and 270 to 390. The last one passes
    // 360 so that its sweep stays positive.
    sector(M_PI / 6, 5 * M_PI / 6, Qt::red);
    sector(5 * M_PI / 6, 3 * M_PI / 2, Qt::green);
    sector(3 * M_PI / 2, 13 * M_PI / 6, Qt::blue);
    // The disc is 25 wide over a wheel of 26, which leaves half a unit of pure colour at the rim.
    // When selected it grows to 29 and reaches the middle line of the ring.
    const double dia = selected ? 29 : 25;
    if (selected) {
        p.setPen(QPen(QColor::fromRgbF(1.0, 0.5, 1.0, 1.0), 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    }
    // Multiplying darkens the sectors towards the blend colour instead of covering them, so this
    // has to come after they are drawn.
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    p.setPen(Qt::NoPen);
    p.setBrush(QlNoteMarkup::defaultHighlightBlendColor());
    p.drawEllipse(QRectF(16 - dia / 2, 16 - dia / 2, dia, dia));
    return image;
}

void BookViewController::updateColorQueueMenu(const Notification &n)
{
    if (m_pagingScrollView && m_pagingScrollView->window() &&
        !CheckNotify::checkNotifyObject(static_cast<const QlUIViewController *>(this), &n))
        return;
    // The menu rows are shared by all readers, so one reader is enough to refresh them.
    if (!ReaderHosts::isMainReader(this))
        return;
    UserDefaults *d = excDefaults();
    // The queue is repaired before it is read, because four swatches are filled from it. A
    // position that is still missing reads as colour 0.
    QlColorQueue::repair(d);
    const QList<int> queue = QlColorQueue::read(d);
    QList<ReaderMenuItem> &items = excSharedMenuItems();
    for (int i = 1; i <= 4; ++i) {
        const QString title = excColorTitle(i);
        const QImage swatch = getColorImageSelected(QlHighlightStyle::colorFromIndexInternal(queue.value(i - 1)), false);
        // The picture is kept in two places and both must change: the selection menu takes it from
        // the registry by title, while the rows returned by menuItems carry their own copy.
        excImageRegistry().insert(title, swatch);
        for (ReaderMenuItem &item : items)
            if (item.title == title)
                item.image = swatch;
    }
}

// The focused note, but only if the user can see it. Video and book pages answer for themselves;
// for a PDF, the note's context point must lie inside the visible part of the pages.
QlBookNote *BookViewController::visibleFocusNote()
{
    if (m_videoView)
        return m_videoView->visibleFocusNote();
    if (isEpubOpen())
        return epubPage() ? epubPage()->visibleFocusNote() : nullptr;
    QlBookNote *focus = pdfFocusNote();
    if (!m_pdfViewHandle || !focus)
        return nullptr;
    bool atStart = false;
    const QPointF p = getContextPointIsStartOrEnd(focus->userData().toMap().value(kExcSelLst).toList(), &atStart);
    // The visible area in content coordinates: the view's top left corner is converted, and the
    // view's own size is used as it is.
    const QRectF b(contentPoint(QPointF(0, 0)), QSizeF(m_pagingScrollView->size()));
    return b.contains(p) ? focus : nullptr;
}

PDFPageView *BookViewController::getPageViewByNo(int pageNo) const
{
    PDFPageScrollView *p = pageViewOfPageNo(pageNo);
    return p ? p->imageView() : nullptr;
}

// Builds the menu for one note but does not show it; the caller places it or deletes it. Which
// entries appear depends on the note's content, on whether it may be edited and on the board's
// study mode. Null is returned only for a null note.
PopupActionMenu *BookViewController::createMenuForNote(QlBookNote *note)
{
    auto t = excTool();
    if (!note)
        return nullptr;
    const bool editable = isNoteEditableInBookView(note->noteid());
    ReaderStudyBoard *board = ReaderHosts::board(this);
    // The research browser follows the note whose menu opens.
    if (browserResearching())
        goWikiUpdate(true);
    QList<PopupActionMenuItemPtr> items;
    auto image = [&](const char *name, const char *tooltip, const QString &action) {
        auto item = PopupActionMenuItem::itemWithImageTargetAction(
            excMenuPicture(QString::fromLatin1(name)), this,
            [this, action](PopupActionMenuItemView *sender) { performAction(action, sender); });
        if (tooltip)
            item->setTooltip(excLocalized(QString::fromLatin1(tooltip)));
        item->setUserInfo(action);
        items.append(item);
    };
    auto text = [&](const QString &key, const QString &action) {
        auto item = PopupActionMenuItem::itemWithTitleTargetAction(
            excLocalized(key), this, [this, action](PopupActionMenuItemView *sender) { performAction(action, sender); });
        item->setUserInfo(action);
        items.append(item);
    };
    if (editable)
        image("editcard", "NoteHighlight", QStringLiteral("noteHighlight:"));
    if (editable) {
        // No stored picture means a text excerpt, and the search for a note beneath uses the same
        // mode.
        const bool textMode = note->highlight_pic().isEmpty();
        QlBookNote *under = noteFromSelectionTextModeCurrFocus(
            note->userData().toMap().value(kExcSelLst).toList(), textMode, note);
        auto resolve = [](QlBookNote *n) -> QlBookNote * {
            if (!n)
                return nullptr;
            // Follows a reference to the note it stands for, so that two cards of the same note
            // compare as equal and a note is not offered as an emphasis of itself.
            n->switchReference();
            return n->refNote() ? n->refNote() : n;
        };
        if (under && resolve(under) != resolve(note)) {
            auto item = PopupActionMenuItem::itemWithTitleTargetAction(
                excLocalized(QStringLiteral("SetAsEmphasis")), this,
                [this](PopupActionMenuItemView *s) { performAction(QStringLiteral("setNoteAsEmphasis:"), s); });
            item->setUserInfo(QStringLiteral("setNoteAsEmphasis:"));
            items.append(item);
        }
    }
    if (editable)
        image("color", "Color", QStringLiteral("goPalette:"));
    // 4-7.
    const QList<int> queue = QlColorQueue::read(excDefaults());
    // The swatch of the note's present colour gets a ring. If the colour is not in the queue, no
    // swatch is marked.
    const int current = QlHighlightStyle::highStyleColorTypeForStyle(note->highlight_style());
    QWidget *bv = boardView();
    for (int i = 0; i < 4; ++i) {
        // Swatches need a board more than 500 wide; on a narrower one the palette entry is the way
        // to a colour.
        if (!editable || !bv || bv->width() <= 500)
            continue;
        const int c = queue.value(i);
        auto item = PopupActionMenuItem::itemWithImageTargetAction(
            getColorImageSelected(QlHighlightStyle::colorFromIndexInternal(c), current == c), this,
            [this, i](PopupActionMenuItemView *s) { performAction(QStringLiteral("highStyleColor%1:").arg(i), s); });
        // The action counts from zero and the tooltip from one: the first swatch sends
        // "highStyleColor0:" and is called "Color 1".
        item->setUserInfo(QStringLiteral("highStyleColor%1:").arg(i));
        item->setTooltip(excColorTitle(i + 1));
        items.append(item);
    }
    if (editable)
        image("tag", "Hashtag", QStringLiteral("editHashtags:"));
    // Not in stream mode (the shell has no stream mode).
    {
        // For a note in a group, the group note tells whether it is on the map. If that one cannot
        // be found, the note speaks for itself.
        QlBookNote *examined = note;
        if (!note->groupnoteid().isEmpty() && t)
            if (QlBookNote *g = t->getNoteFromId(note->groupnoteid()))
                examined = g;
        if (examined->hidden() && editable) {
            // Both titles run the same action. The study wording is used when the note is hidden
            // and its notebook has no visible note at all, otherwise the map wording.
            const bool lastVisible = note->hidden() && t && !t->hasNotesNotHidden(note->topicid());
            text(lastVisible ? QStringLiteral("SendToStudy") : QStringLiteral("SendToMap"),
                 QStringLiteral("sendHighlight:"));
        } else if (!examined->hidden() &&
                   (board->studyMode() < 2 || (board->studyMode() == 2 && board->displayMode() == 2))) {
            image("mindmap", "Go MindMap", QStringLiteral("goToMindMap:"));
        }
    }
    // Reading aloud is offered as soon as there is something to read: excerpt text, a title or
    // comment text.
    if (!note->highlight_text().isEmpty() || !note->notetitle().isEmpty() ||
        !note->valueForKey(QStringLiteral("notes_text")).toString().isEmpty())
        image("speech", "CardsToSpeech", QStringLiteral("speechHighlight:"));
    {
        // A grouped note is reviewed as its group, so the group's id is the one looked up among
        // the flashcards, which keep their source's id.
        const QString reviewId = note->groupnoteid().isEmpty() ? note->noteid() : note->groupnoteid();
        const bool inReview = t && t->hasNotesForEvernoteId(reviewId);
        if (inReview)
            image("reviewmenu", "Go Review", QStringLiteral("reviewNote:"));
        else if (editable) {
            // This entry must be the last one added when it is enabled or disabled below, since it
            // is reached as the end of the list.
            image("reviewadd", "Add to Review", QStringLiteral("addToReview:"));
            // Without the study commands the request would go nowhere: show it greyed.
            items.last()->setEnabled(board->studyCommandAvailable(QStringLiteral("addToReview:")));
        }
    }
    if (editable)
        image("trash", "DeleteHighlight", QStringLiteral("delHighlight:"));
    if ((!note->highlight_text().isEmpty() || !note->allNoteText().isEmpty()) && board->enableWiki() &&
        board->studyMode() <= 2)
        text(QStringLiteral("Research"), QStringLiteral("goWiki:"));
    // The desktop is never the phone idiom.
    if (editable)
        text(QStringLiteral("LinkNote"), QStringLiteral("linkNoteTo:"));
    auto *menu = new PopupActionMenu(items);
    menu->setAccessibleName(QStringLiteral("Note menu"));
    return menu;
}

// Shows the note menu next to the excerpt, or near the given position if there is one. Any earlier
// note menu is closed first, even if no new one follows. Several conditions then stop the call: no
// board, locked reading, a menu opened a moment ago, or an open note editor.
void BookViewController::openNoteEditContextMenuPTouchPos(QlBookNote *note, std::optional<QPointF> touch)
{
    if (!note)
        return;
    // A note whose start and end coincide covers nothing on the page, so there is no place to
    // attach a menu.
    if (note->startpage() == note->endpage() && note->startpos() == note->endpos())
        return;
    const QString noteid = note->noteid();
    if (!noteid.isEmpty())
        excPost(QStringLiteral("DonateNoteShortcut"), this,
             {{QStringLiteral("noteid"), noteid}, {QStringLiteral("openfrom"), 0}});
    closeNoteEditContextMenu();
    bool atStart = false;
    const QPointF point = getContextPointIsStartOrEndClipPTouchPos(
        note->userData().toMap().value(kExcSelLst).toList(), &atStart, true, touch);
    QWidget *board = boardView();
    if (!board)
        return;
    // 6-7: the board's edges turn the menu only where the pointer is known.
    const ReaderMenuPlacement::Placement placed =
        ReaderMenuPlacement::place(point, atStart, touch.has_value(), board->rect(),
                                   [&](QPointF p) {
                                       return excMap(m_pagingScrollView, board, widgetPoint(p));
                                   });
    // With reading locked in study mode 0 there is no menu, but the research browser still follows
    // the note.
    ReaderStudyBoard *sb = ReaderHosts::board(this);
    if (sb->lockRead() && sb->studyMode() == 0) {
        if (browserResearching())
            goWikiUpdate(true);
        return;
    }
    const quint64 arrow = placed.arrow;
    const QDateTime now = QDateTime::currentDateTime();
    // Keeps one click that arrives twice from opening two menus: a request 300 ms after the last
    // one is dropped, one after 501 ms goes through. The first call has no valid time and passes.
    if (m_lastShowPopupActionMenu.isValid() && m_lastShowPopupActionMenu.msecsTo(now) <= 500)
        return;
    PopupActionMenu *menu = createMenuForNote(note);
    if (!menu)
        return;
    menu->setArrowDirection(arrow);
    // The open note editor is where the note is worked on: no menu over it.
    if (ReaderDocumentPane *pane = ReaderHosts::pane(this); pane && pane->noteEditorOpen()) {
        // The menu was built only to be discarded, yet building it has already brought the
        // research browser up to date. The time is noted all the same, so the half-second pause
        // applies here too.
        delete menu;
        m_lastShowPopupActionMenu = now;
        return;
    }
    m_lastContextMenuRect = placed.target;
    // Taken from the board's rectangle and not from the host's, so listeners get window
    // coordinates whichever widget carries the menu.
    const QRectF winRect(board->mapTo(board->window(), m_lastContextMenuRect.topLeft()), m_lastContextMenuRect.size());
    const auto [host, target] = menuHostFor(m_lastContextMenuRect, false);
    QPointer<BookViewController> self(this);
    // The id is captured and not the note, which can be deleted from this very menu before it
    // closes.
    menu->setDimissBlock([self, noteid] {
        if (self)
            self->popupMenuDidDisappear();
        if (self && !noteid.isEmpty())
            excPost(QStringLiteral("ClosePopupMenuOnNote"), self, {{QStringLiteral("noteid"), noteid}});
    });
    excPost(QStringLiteral("PopupMenuOnNote"), this,
         {{QStringLiteral("note"), noteid},
          {QStringLiteral("winRect"),
           QStringLiteral("{{%1, %2}, {%3, %4}}").arg(winRect.x()).arg(winRect.y()).arg(winRect.width()).arg(winRect.height())},
          {QStringLiteral("arrow"), QVariant::fromValue<quint64>(arrow)}});
    menu->showInView(host, target, true);
    // Remembered so that getContextMenuOfPage and getContextMenuOfSender can find it. The entry
    // turns null by itself when the menu is deleted.
    m_contextMenuLst.append(menu);
    m_lastShowPopupActionMenu = now;
}

// Asks once whether the annotations found in the document should become notes. The import itself
// is left to whoever listens for CreateNoteFromPDF.
void BookViewController::annotationFound(const Notification &n)
{
    if (m_annotationImportPrompted
        || !CheckNotify::checkNotifyObject(static_cast<const QlUIViewController *>(this), &n))
        return;
    // The notice must name the very file this reader has open; one about another document is
    // ignored and does not use up the single question.
    if (m_pdfPath.isEmpty()
        || n.userInfo.value(QStringLiteral("docURL")).toUrl() != QUrl::fromLocalFile(m_pdfPath))
        return;
    // Set before the notebook is looked at: if it already has notes for this book, the question is
    // settled as well and does not come up on a later notice.
    m_annotationImportPrompted = true;
    auto t = excTool();
    if (!t || !m_book || t->hasNotesBookmd5(m_currTopicId, m_book->md5))
        return;
    // Not modal; the page that found them goes on preparing its links.
    auto *box = new QMessageBox(QMessageBox::NoIcon, QString(),
                                excLocalized(QStringLiteral("PDFAnnotationsPrompt")),
                                QMessageBox::NoButton, m_pagingScrollView);
    QAbstractButton *yes = box->addButton(excLocalized(QStringLiteral("YesButton")), QMessageBox::YesRole);
    box->addButton(excLocalized(QStringLiteral("NoButton")), QMessageBox::NoRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("annotationImportAlert"));
    // The button pointer is only compared and not dereferenced, and the guarded reader is tested
    // first, so an answer given late does no harm.
    QPointer<BookViewController> self(this);
    connect(box, &QMessageBox::buttonClicked, this, [self, yes](QAbstractButton *b) {
        if (self && b == yes)
            excPost(QStringLiteral("CreateNoteFromPDF"), self.data());
    });
    box->open();
}
