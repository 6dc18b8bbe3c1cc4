// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteLinePopups.h"

#include <platform/foundation/Modules.h>
#include <cards/NoteCardView.h>
#include <db/QlModelTool.h>
#include <editor/NoteEditView.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/ViewAnimation.h>
#include <platform/web/NoteHtml.h>
#include <platform/web/NotePage.h>
#include <widgets/QlWidgetHost.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// Opens, fills and closes the note editor and the link popup in answer to notifications, leaving
// to the host whatever touches the window, the column or the study list. A request passes through
// popupEditNote() or popupLink(), which check the window and tidy the column, into the matching
// delay method, which takes away the standing popup before it builds the new one. The popups are
// held in QPointers, so one destroyed elsewhere reads as null. The static rule functions work on
// plain values and decide what a new editor starts with and which file a footnote reference leads
// to.
constexpr int kCloseMs = 250;
constexpr int kDefaultAnimationMs = 200;
} // namespace

// ----- LinkTextPopupView -----

LinkTextPopupView::LinkTextPopupView(const QRectF &frame, bool hasNoteLine, QWidget *parent)
    : QWidget(parent), m_hasNoteLine(hasNoteLine), m_editFrame(new QWidget(this))
{
    setGeometry(frame.toRect());
    setAccessibleName(tr("Link"));
    // A plain child widget doesn't fill its own background, so without this the palette colour
    // would not show. paintEvent() takes the arrow's colour from the same palette, which keeps
    // arrow and panel alike.
    m_editFrame->setAutoFillBackground(true);
    QPalette palette = m_editFrame->palette();
    if (QlWidgetHost *theme = QlWidgetHost::shared())
        palette.setColor(QPalette::Window, theme->defaultBookPageColor());
    m_editFrame->setPalette(palette);
    auto *layout = new QVBoxLayout(m_editFrame);
    layout->setContentsMargins(10, 10, 10, 10);
    // Qt holds back resize events while a widget is hidden, so the panel is placed here too.
    // delayPopupLink() reads the panel's geometry for its slide-in.
    layoutEditFrame();
}

void LinkTextPopupView::layoutEditFrame()
{
    // The panel fills the lower part of the popup, clear of the arrow area on the left.
    const double h = height();
    // In a popup 400 wide and 500 high the panel starts at (20, 200) and is 370 by 290, which
    // leaves 10 free on the right and at the bottom.
    m_editFrame->setGeometry(QRectF(20, h * 0.4, width() - 30, h * 0.6 - 10).toRect());
}

void LinkTextPopupView::setYOff(double y)
{
    m_yOff = y;
    update();
}

void LinkTextPopupView::resizeEvent(QResizeEvent *)
{
    layoutEditFrame();
}

void LinkTextPopupView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(255, 255, 255, 64));
    // The initial offset of -1000, also set when the link has no view in the column, lands here
    // and leaves the arrow out.
    if (m_yOff < 0 || m_yOff > height())
        return;
    // The arrow at the link's height, pointing left at its view in the column.
    QPolygonF arrow;
    // With an offset of 150 the tip is at (8, 150) and the base runs from (20, 140) to (20, 160),
    // touching the panel's left edge at x = 20.
    arrow << QPointF(8, m_yOff) << QPointF(20, m_yOff - 10) << QPointF(20, m_yOff + 10);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_editFrame->palette().color(QPalette::Window));
    p.drawPolygon(arrow);
}

void LinkTextPopupView::setPage(const QString &folder, const QString &file, const QString &fragment,
                                const QString &missing)
{
    // The contents are nothing, a label or a web page. An existing page is reused, so a second
    // call only loads the new address.
    NotePage *web = NotePage::of(m_contents.data());
    if (!web) {
        web = NotePage::create(m_editFrame);
        // The old contents are still in place at this point, so setText() can reuse a label that
        // is already there.
        if (!web) {
            setText(missing);
            return;
        }
        // Deleting the widget also takes it out of the layout and clears the QPointer; deleting a
        // null one does nothing.
        delete m_contents;
        web->view()->setAccessibleName(tr("Link target"));
        m_editFrame->layout()->addWidget(web->view());
        m_contents = web->view();
    }
    web->loadPage(folder, file, fragment);
}

void LinkTextPopupView::setText(const QString &text)
{
    // The cast gives null both for empty contents and for a web view, and either is then replaced
    // by a new label.
    auto *label = qobject_cast<QLabel *>(m_contents.data());
    if (!label) {
        delete m_contents;
        label = new QLabel(m_editFrame);
        label->setWordWrap(true);
        // QLabel otherwise guesses the format, and text from a document that looks like markup
        // would be rendered instead of shown as written.
        label->setTextFormat(Qt::PlainText);
        m_editFrame->layout()->addWidget(label);
        m_contents = label;
    }
    label->setText(text);
}

// ----- Rules -----

NoteLinePopupsHost::~NoteLinePopupsHost() = default;

int NoteLinePopups::recentEditIndex(const QDateTime &lastEditDate, int lastEditIndex,
                                    const QDateTime &now)
{
    // An edit 999 ms ago still counts, one 1000 ms ago does not. An invalid date means there was
    // no edit to carry on from.
    if (!lastEditDate.isValid() || lastEditDate.msecsTo(now) >= 1000)
        return -1;
    return lastEditIndex;
}

// The first matching rule wins. What the request asks for comes first, even in review mode; review
// mode then blocks everything carried over from the previous editor or from settings. A recent
// edit beats an open drawing: index 2 with hadDrawing gives Text.
NoteLinePopups::FirstAction NoteLinePopups::firstAction(const EditorRequest &request,
                                                        bool reviewMode, int recentIndex,
                                                        bool hadDrawing, int studyMode,
                                                        bool lastCardPaint)
{
    if (request.autoAddText)
        return FirstAction::Text;
    if (request.autoPaint)
        return FirstAction::Drawing;
    if (reviewMode)
        return FirstAction::None;
    // Row 0 is the title and higher rows are text. The -1 from recentEditIndex() matches neither
    // test and falls through.
    if (recentIndex > 0)
        return FirstAction::Text;
    if (recentIndex == 0)
        return FirstAction::Title;
    // A drawing open in the replaced editor continues in any study mode, while the stored
    // last-card setting is ignored in mode 3.
    if (hadDrawing || (studyMode != 3 && lastCardPaint))
        return FirstAction::Drawing;
    return FirstAction::None;
}

NoteLinePopups::FootnoteTarget NoteLinePopups::footnoteTarget(const QString &resPath,
                                                              const QString &pageFile,
                                                              const QString &ref)
{
    // QDir takes an empty path as the current directory, so an empty folder has to be refused
    // here. A null character ends a path early in C-style file calls, so such a reference is
    // refused as well.
    if (resPath.isEmpty() || ref.contains(QChar(0)))
        return {};
    const QUrl url(ref);
    // QUrl::path() decodes percent escapes, so "note%201.xhtml#n5" gives the file name "note
    // 1.xhtml" and the fragment "n5".
    QString path = url.path();
    const QString fragment = url.fragment();
    // An address with a host but no path also enters this branch; the scheme and host test below
    // still turns it away.
    if (path.isEmpty()) {
        // "#note1": the footnote is on the page itself.
        path = pageFile;
        // resolveInFolder() is given a path relative to the folder: with resources in /b/res, the
        // page /b/res/text/ch1.xhtml becomes text/ch1.xhtml.
        if (QFileInfo(path).isAbsolute())
            path = QDir(resPath).relativeFilePath(path);
    }
    // Another scheme or a host is no file of the book.
    if (!url.scheme().isEmpty() || !url.host().isEmpty())
        return {};
    const QString file = NoteHtml::resolveInFolder(resPath, path);
    if (file.isEmpty())
        return {};
    // relativeFilePath() compares names only, so a resource folder reached through a symbolic link
    // is resolved to its real path first.
    const QString root = QFileInfo(resPath).canonicalFilePath();
    return {QDir(root).relativeFilePath(file), fragment};
}

// ----- Popups -----

NoteLinePopups::NoteLinePopups(NoteLinePopupsHost *host, QObject *parent)
    : QObject(parent), m_host(host)
{
}

NoteLinePopups::~NoteLinePopups()
{
    // Pending calls capture `this`, so they are cancelled before anything is torn down. The editor
    // then goes without a page layout, because the column is going away too.
    DelayedCall::cancelAll(this);
    removeEditor(false);
    removeLinkPopup();
}

void NoteLinePopups::post(const QString &name, const QVariantMap &info)
{
    // The host's notify object travels as the sender, which gives receivers something to tell
    // windows apart by.
    NotificationCenter::defaultCenter()->postNotificationName(name, m_host->notifyObject(), info);
}

void NoteLinePopups::removeEditor(bool layOutPages)
{
    if (NoteEditView *editor = m_editor) {
        // The member is cleared before the teardown calls, so code they trigger finds no open
        // editor and a nested call does nothing. `editor` keeps the pointer for the rest of the
        // block.
        m_editor = nullptr;
        m_focusBefore.handBack(editor);
        const bool floating = !editor->hasNoteLine();
        editor->endNoteEditMode(true);
        editor->removeFromSuperview();
        // Deferred deletion lets an event handler of the editor that led here return before the
        // object goes.
        editor->deleteLater();
        // The pages under a floating editor were not laid out while it stood there.
        if (floating && layOutPages)
            m_host->tilePages();
    }
}

// Takes away both kinds of link popup at once, without the closing slide of cancelPopupLink(), so
// that a new popup can take the place.
void NoteLinePopups::removeLinkPopup()
{
    if (LinkTextPopupView *link = m_link) {
        m_link = nullptr;
        link->hide();
        link->deleteLater();
    }
    if (QWidget *link = m_epubLink) {
        m_epubLink = nullptr;
        link->hide();
        link->deleteLater();
    }
}

// Returns the slot by reference: registration assigns through it, and an empty slot means the
// column's own popup is used.
NoteLinePopups::EpubLinkPopupMaker &NoteLinePopups::epubLinkPopupMaker()
{
    static EpubLinkPopupMaker maker;
    return maker;
}

void NoteLinePopups::popupEditNote(const Notification &notification)
{
    if (!m_host->belongsToWindow(notification))
        return;
    const QVariantMap &info = notification.userInfo;
    m_host->showBars();
    // Typed inline text is saved before the editor opens, so the editor doesn't start from the
    // note's older text.
    m_host->endInlineInput();
    m_host->closeHighlightEdit();
    // The call is tied to `this`, so cancelAll() in the destructor stops it if the popups go
    // within the 200 ms.
    DelayedCall::perform(this, QStringLiteral("CloseContext"), 200,
                         [this] { m_host->closeContextMenu(); });

    EditorRequest request;
    request.topmost = info.value(QStringLiteral("topmost")).toBool();
    request.hasNoteLine = info.value(QStringLiteral("hasNoteLine")).toBool();
    request.fromNotebook = info.value(QStringLiteral("FromNotebook")).toBool();
    request.needsFlip = info.value(QStringLiteral("needsFlip")).toBool();
    request.autoAddText = info.value(QStringLiteral("autoAddText")).toBool();
    request.autoPaint = info.value(QStringLiteral("autoPaint")).toBool();

    // A floating editor needs the study list. If that is still empty after being ensured, the
    // request ends here in modes below 3, while mode 3 carries on.
    if (!request.hasNoteLine) {
        m_host->ensureNoteInfoLst();
        if (m_host->noteInfoLst().isEmpty() && m_host->studyMode() < 3)
            return;
    }
    // Panes name the note by its record, its object id or its identity, and the board, reopening
    // the editor after the panes moved, by its identity under "noteid".
    QlBookNote *note = info.value(QStringLiteral("note")).value<QlBookNote *>();
    if (auto tool = QlModelTool::sharedInstance()) {
        if (!note)
            note = tool->noteFromValue(info.value(QStringLiteral("note")));
        if (!note)
            note = tool->noteFromValue(info.value(QStringLiteral("noteid")));
    }
    QString id;
    if (note)
        id = note->groupnoteid().isEmpty() ? note->noteid() : note->groupnoteid();

    // An active search may have filtered out the note to be edited. The search is then cleared
    // before the editor is filled from the list; review modes skip this.
    if (!id.isEmpty() && !m_host->searchFilter().isEmpty() && m_host->reviewMode() == 0) {
        bool listed = false;
        for (const NoteInfo &entry : m_host->noteInfoLst())
            if (entry.note && entry.note->noteid() == id) {
                listed = true;
                break;
            }
        if (!listed)
            post(QStringLiteral("ClearSearch"));
    }
    // A request that names no known note falls back to the first one in the list, and the digest
    // view is told to focus it so that both show the same note.
    if (id.isEmpty()) {
        const NoteInfoList list = m_host->noteInfoLst();
        if (!list.isEmpty() && list.first().note) {
            id = list.first().note->noteid();
            post(QStringLiteral("FocusNoteInDigestView"),
                 {{QStringLiteral("note"), QVariant::fromValue(list.first().note)}});
        }
    }
    const bool lock = info.value(QStringLiteral("lockDigestPos")).toBool();
    // The lock is held just for the direct call below, where code it triggers can read
    // lockDigestPos(). Early returns inside that call come back here too, so the lock is released
    // after them.
    if (lock)
        m_lockDigestPos = true;
    delayPopupEditNote(id, request);
    if (lock)
        m_lockDigestPos = false;
}

// Runs at once when called. The order matters: find the note, read the old editor's state, remove
// the old popups, then create, place, fill and start the new editor.
void NoteLinePopups::delayPopupEditNote(const QString &noteid, const EditorRequest &request)
{
    if (m_host->webDownloadShownUndocked())
        post(QStringLiteral("StopWebDownload"));
    m_popupKey = noteid;
    // A note shown in the column is taken from its view, any other from the database. Without a
    // view there is also nothing for the arrow to point at.
    QWidget *view = m_host->noteViewForKey(noteid);
    QlBookNote *note = view ? m_host->noteOfView(view) : nullptr;
    if (!note)
        if (auto tool = QlModelTool::sharedInstance())
            note = tool->getNoteFromId(noteid);
    // Returns before anything is removed, so an unknown id leaves an open editor standing.
    if (!note)
        return;

    // These three values describe the editor about to be removed and must be read first. They let
    // typing or drawing continue in the next editor and suppress the opening animation when one
    // editor replaces another.
    const bool hadEditor = m_editor;
    bool hadDrawing = false;
    int recentIndex = -1;
    if (m_editor) {
        hadDrawing = m_editor->paintController();
        if (NoteCardView *card = m_editor->noteEditor())
            recentIndex = recentEditIndex(card->lastEditDate(), card->lastEditIndex(),
                                          QDateTime::currentDateTime());
    }
    removeEditor();
    removeLinkPopup();

    NoteEditView *editor = m_host->makeEditor(m_host->editorFrame(request.hasNoteLine),
                                              request.hasNoteLine, request.needsFlip);
    if (!editor)
        return;
    m_editor = editor;
    // Notes where the keyboard focus was before the editor takes it; handBack() returns it on
    // closing.
    m_focusBefore.remember(editor);
    editor->setFromNotebook(request.fromNotebook);
    if (QlWidgetHost *theme = QlWidgetHost::shared())
        if (QWidget *frame = editor->editFrameView()) {
            QPalette palette = frame->palette();
            palette.setColor(QPalette::Window, m_host->reviewMode()
                                                   ? theme->defaultBookPageColor()
                                                   : theme->defaultNotebookColor());
            frame->setPalette(palette);
        }
    m_host->placeEditor(editor, request.topmost, request.hasNoteLine);
    // The arrow height in the editor's own coordinates, now that it has its place.
    editor->setYOff(view ? m_host->arrowYOff(view, editor) : -1000);
    if (!request.topmost && !hadEditor) {
        if (request.hasNoteLine) {
            ViewAnimation::setAlpha(editor, 0.0);
            ViewAnimation::animateAlpha(editor, 1.0, kDefaultAnimationMs);
        } else if (QWidget *frame = editor->editFrameView()) {
            const QRect target = frame->geometry();
            // The target is read before the move. A panel meant for y = 300 with height 200 starts
            // at y = 500 and slides up.
            frame->move(target.x(), target.y() + target.height());
            ViewAnimation::animateGeometry(frame, target, kDefaultAnimationMs);
        }
    }

    // The editor's list: the study list when it holds the note (organising and exercise
    // modes), otherwise the note alone.
    const int mode = m_host->studyMode();
    NoteInfoList list;
    bool useStudyList = false;
    if (mode == 2 || mode == 3) {
        m_host->ensureNoteInfoLst();
        for (const NoteInfo &entry : m_host->noteInfoLst())
            if (entry.note && entry.note->noteid() == note->noteid()) {
                useStudyList = true;
                break;
            }
        // Mode 3 uses the study list even when the note isn't in it; mode 2 uses it only when the
        // loop found the note.
        useStudyList = useStudyList || mode == 3;
    }
    if (useStudyList) {
        list = m_host->noteInfoLst();
    } else {
        // The column's own list is emptied as well, so it doesn't keep a study list that the
        // editor isn't showing.
        m_host->clearNoteInfoLst();
        list = {NoteInfo{note}};
    }
    // The cards must exist before the editor can scroll to one or start a title or text in it.
    editor->refreshNoteList(list);
    // The editor opens on the note it was asked for, not on the study list's first entry
    // (which would have the user type into another note's card).
    if (m_host->visibleFocusNoteId() == note->noteid() || list.size() > 1)
        editor->scrollToNote(note->noteid());

    switch (firstAction(request, m_host->reviewMode() != 0, recentIndex, hadDrawing, mode,
                        UserDefaults::standardUserDefaults()->boolForKey(
                            QStringLiteral("quillon_lastcardpaint")))) {
    case FirstAction::Text:
        editor->addText();
        break;
    case FirstAction::Title:
        editor->addTitle();
        break;
    case FirstAction::Drawing:
        m_host->startDrawing(editor);
        break;
    case FirstAction::None:
        break;
    }
    m_host->hideWidthButtons(true);
    post(QStringLiteral("RefreshStatusView"));
    // Posted last, when m_editor is set and the first action has started, so a receiver asking for
    // noteEditView() gets the finished editor.
    post(QStringLiteral("NoteEditPopup"));
}

void NoteLinePopups::cancelEditNote(const Notification *notification)
{
    if (notification && !m_host->belongsToWindow(*notification))
        return;
    // In mode 3 a cancel request changes nothing; the editor stays until another popup replaces it
    // or this object is destroyed.
    if (m_host->studyMode() == 3)
        return;
    // Both flags are read before m_editor is cleared, because the steps at the end depend on them.
    const bool hadEditor = m_editor;
    const bool floating = m_editor && !m_editor->hasNoteLine();
    m_host->restoreNotelineView();
    if (NoteEditView *editor = m_editor) {
        // The editor counts as closed from here on, although its widget stays visible for the 250
        // ms of the animation. A request arriving meanwhile builds a new editor and doesn't touch
        // this one.
        m_editor = nullptr;
        editor->endNoteEditMode(true);
        m_focusBefore.handBack(editor);
        const bool noteLine = editor->hasNoteLine();
        // The widget may be destroyed together with its parent while the animation runs; the guard
        // then reads null and the removal is skipped.
        QPointer<NoteEditView> guard = editor;
        auto finish = [this, guard] {
            if (guard) {
                guard->removeFromSuperview();
                guard->deleteLater();
            }
            // Whether the board is hidden is checked when the 200 ms are over, not when the call
            // is scheduled.
            DelayedCall::perform(this, QStringLiteral("RefreshCanvasResponder"), 200, [this] {
                if (!m_host->studyBoardHidden())
                    post(QStringLiteral("RefreshCanvasResponder"));
            });
        };
        if (noteLine) {
            ViewAnimation::animateAlpha(editor, 0.0, kCloseMs, finish);
        } else if (QWidget *frame = editor->editFrameView()) {
            ViewAnimation::animateGeometry(frame, frame->geometry().translated(0, frame->height()),
                                           kCloseMs, finish);
        } else {
            finish();
        }
    }
    m_popupKey.clear();
    m_host->hideWidthButtons(false);
    if (hadEditor)
        post(QStringLiteral("RefreshStatusView"));
    // Sent even when no editor was open, so receivers can't take it as proof that one has just
    // closed.
    post(QStringLiteral("NoteEditCancelled"));
    if (floating)
        m_host->tilePages();
}

void NoteLinePopups::popupLink(const Notification &notification)
{
    if (!m_host->belongsToWindow(notification))
        return;
    m_host->closeHighlightEdit();
    DelayedCall::perform(this, QStringLiteral("CloseContext"), 200,
                         [this] { m_host->closeContextMenu(); });
    // Posted before the key is looked up, so the column can switch its mode before its views are
    // searched.
    post(QStringLiteral("SwitchNoteLine"), {{QStringLiteral("notemode"), 1}});
    delayPopupLink(notification.userInfo.value(QStringLiteral("linkKey")).toString());
}

// Tries the registered chapter popup first when the link leads to a file of the open EPUB book. If
// there is no maker, no parent, no valid target or no popup from the maker, it goes on to the
// column's own panel.
void NoteLinePopups::delayPopupLink(const QString &key)
{
    post(QStringLiteral("StopWebDownload"));
    m_popupKey = key;
    QWidget *view = m_host->noteViewForKey(key);
    // Counts only the column's own panel, so a panel that follows a chapter popup still slides in.
    const bool hadLink = m_link;
    removeEditor();
    removeLinkPopup();

    // A link into the open EPUB book shows its chapter as the reader does, over the board.
    const QVariantMap epubLink = m_host->linkForKey(key);
    QString epubFile;
    QString epubRes;
    QRectF epubFrame;
    double notelineWidth = 0;
    BookViewController *reader = nullptr;
    // Popups of links into EPUB chapters come with the web views.
    if (!epubLinkPopupMaker() && m_host->epubPage(&epubFile, &epubRes))
        WebViewsModule::ensureLoaded();
    // Loading the web module may have registered the maker, so the slot is read again. The same
    // host call fills the frame, column width and reader passed to the maker below.
    QWidget *epubParent = epubLinkPopupMaker() ? m_host->epubLinkPopupParent(&epubFrame, &notelineWidth, &reader) : nullptr;
    if (epubParent && m_host->epubPage(&epubFile, &epubRes)) {
        const FootnoteTarget target =
            footnoteTarget(epubRes, epubFile, epubLink.value(QStringLiteral("ref")).toString());
        if (target.isValid()) {
            // fromLocalFile() escapes characters such as "#" in a file name, and the fragment is
            // set separately, so the two can't be confused.
            QUrl url = QUrl::fromLocalFile(QDir::cleanPath(epubRes + QLatin1Char('/') + target.relativePath));
            if (!target.fragment.isEmpty())
                url.setFragment(target.fragment);
            if (QWidget *popup = epubLinkPopupMaker()(epubParent, epubFrame, m_host->paneSwitchOpen(),
                                                      notelineWidth, reader, url)) {
                // Stored before the popup is shown and the status refresh posted, so
                // epubLinkPopup() already reports it. The return below keeps the column's own
                // panel from opening as well.
                m_epubLink = popup;
                popup->show();
                popup->raise();
                popup->setFocus();
                m_host->hideWidthButtons(true);
                post(QStringLiteral("RefreshStatusView"));
                return;
            }
        }
    }

    // The popup starts without a parent; placeLinkPopup() puts it into the window before the arrow
    // height is worked out in its coordinates.
    auto *popup = new LinkTextPopupView(m_host->linkPopupFrame(), m_host->paneSwitchOpen());
    m_link = popup;
    m_host->placeLinkPopup(popup);
    popup->setYOff(view ? m_host->arrowYOff(view, popup) : -1000);
    if (!hadLink) {
        QWidget *frame = popup->editFrameView();
        const QRect target = frame->geometry();
        frame->move(target.x(), target.y() + target.height());
        ViewAnimation::animateGeometry(frame, target, kDefaultAnimationMs);
    }

    const QVariantMap link = m_host->linkForKey(key);
    // The footnote's own text, where no page of the book can show it.
    QString text = link.value(QStringLiteral("contents")).toString();
    // Falls back from the footnote's contents to the link's text and then to the raw reference: a
    // record with only the text "12" shows "12".
    if (text.isEmpty())
        text = link.value(QStringLiteral("text")).toString();
    if (text.isEmpty())
        text = link.value(QStringLiteral("ref")).toString();
    QString pageFile;
    QString resPath;
    // In an EPUB book a valid target loads as a page, with the text as a substitute if no web page
    // can be made. An invalid one gets the fixed message. Outside an EPUB page the text itself is
    // shown.
    if (m_host->epubPage(&pageFile, &resPath)) {
        const FootnoteTarget target =
            footnoteTarget(resPath, pageFile, link.value(QStringLiteral("ref")).toString());
        if (target.isValid())
            popup->setPage(resPath, target.relativePath, target.fragment, text);
        else
            popup->setText(tr("The footnote's target is not part of this book."));
    } else {
        popup->setText(text);
    }
    m_host->hideWidthButtons(true);
    post(QStringLiteral("RefreshStatusView"));
}

// Closes either kind of link popup in any study mode, unlike cancelEditNote(). A chapter popup
// disappears at once, while the column's panel slides down first.
void NoteLinePopups::cancelPopupLink(const Notification *notification)
{
    if (notification && !m_host->belongsToWindow(*notification))
        return;
    m_host->restoreNotelineView();
    const bool hadLink = m_link || m_epubLink;
    if (QWidget *epub = m_epubLink) {
        m_epubLink = nullptr;
        epub->hide();
        epub->deleteLater();
    }
    if (LinkTextPopupView *link = m_link) {
        m_link = nullptr;
        // The animation's end uses only this guard and not `this`, so it still works if the popup
        // or its owner is gone by then.
        QPointer<LinkTextPopupView> guard = link;
        QWidget *frame = link->editFrameView();
        ViewAnimation::animateGeometry(frame, frame->geometry().translated(0, frame->height()),
                                       kCloseMs, [guard] {
                                           if (guard)
                                               guard->deleteLater();
                                       });
    }
    m_popupKey.clear();
    m_host->hideWidthButtons(false);
    if (hadLink)
        post(QStringLiteral("RefreshStatusView"));
}

void NoteLinePopups::noteEditCommand(const Notification &notification)
{
    if (!m_host->belongsToWindow(notification))
        return;
    const QString command = notification.userInfo.value(QStringLiteral("command")).toString();
    const bool now = notification.userInfo.value(QStringLiteral("nodelay")).toBool();
    // Without "nodelay" the command waits 500 ms, which gives an editor requested at about the
    // same time a chance to open. It acts on the editor open when the wait ends.
    DelayedCall::perform(this, QStringLiteral("delayProcessCommand"), now ? 0 : 500,
                         [this, command] { delayProcessCommand(command); });
}

void NoteLinePopups::delayProcessCommand(const QString &command)
{
    NoteEditView *editor = m_editor;
    // A command that finds no open editor is dropped, not kept for the next one. Unknown command
    // names fall through the chain without effect.
    if (!editor)
        return;
    if (command == QLatin1String("EditAddTitle"))
        editor->addTitle();
    else if (command == QLatin1String("EditAddText"))
        editor->addText();
    else if (command == QLatin1String("EditAddPicture"))
        editor->addImage(nullptr);
    else if (command == QLatin1String("EditAddVoice"))
        editor->addAudio(nullptr);
    else if (command == QLatin1String("EditAddEvernote"))
        editor->addEvernote(nullptr);
}
