// SPDX-License-Identifier: AGPL-3.0-or-later
#include "DigestView.h"

#include "CardText_p.h"
#include "DigestView_p.h"
#include "NoteCardView.h"

#include <app/AppDelegate.h>
#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBookNote.h>
#include <model/QlHighlightStyle.h>
#include <model/QlMedia.h>
#include <model/QlNoteMarkup.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/media/NotePlayer.h>
#include <platform/web/NoteHtml.h>

#include <QApplication>
#include <QChildEvent>
#include <QClipboard>
#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>

#include <cmath>

namespace {

// Shows notes as a web page and turns taps on it into changes of the notes. refresh() writes the
// page to a temporary folder and loads it; the page answers "ready", gets settings and notes over
// the channel, then reports where its parts lie, which places the overlay editor and the menus.
// Edits run in an undo group, are saved and then announced. The observer here skips the page's own
// posts, so edits also refill the page themselves. Taps and links share one half-second lock.
constexpr int kTitleLimit = 250;

// The ids that go with an undo group, so that the group names its note and topic.
QVariantMap noteInfo(QlBookNote *note)
{
    return {{QStringLiteral("noteid"), note->noteid()}, {QStringLiteral("topicid"), note->topicid()}};
}

// Wrapped as a void pointer, so an observer has to read it back as void * and cast it.
QVariant notePointer(QlBookNote *note)
{
    return QVariant::fromValue(static_cast<void *>(note));
}

QRectF rectFromMap(const QVariant &v)
{
    // A part the script did not find arrives as null, which becomes an empty map and then an empty
    // rectangle; callers test for that with isNull().
    const QVariantMap m = v.toMap();
    if (m.isEmpty())
        return {};
    return QRectF(m.value(QStringLiteral("left")).toFloat(), m.value(QStringLiteral("top")).toFloat(),
                  m.value(QStringLiteral("width")).toFloat(), m.value(QStringLiteral("height")).toFloat());
}

// Reads the number at the end of a style argument, so one ending in "3" gives 3. An empty argument
// or one that ends in another character gives 0.
int lastDigit(const QString &arg)
{
    if (arg.isEmpty() || !arg.back().isDigit())
        return 0;
    return arg.back().digitValue();
}

// The overlay's editor: Return ends a title edit; a title never grows past 250 characters.
class TitleEditView final : public QTextEdit
{
public:
    // One class serves both edits: the length limit and the Return rule apply to titles, while
    // excerpt text may be of any length and hold line breaks.
    TitleEditView(DigestView *page, bool highlightMode, QWidget *parent)
        : QTextEdit(parent), m_page(page), m_highlightMode(highlightMode)
    {
        setAcceptRichText(false);
        setAccessibleName(highlightMode ? QStringLiteral("Excerpt text") : QStringLiteral("Note title"));
        connect(this, &QTextEdit::textChanged, this, [this] {
            if (m_highlightMode)
                return;
            // Remembers the last text within the limit, to have something to go back to. With 240
            // characters accepted, a paste of 20 makes 260, so the whole paste is refused and the
            // 240 return.
            const QString t = toPlainText();
            if (t.size() <= kTitleLimit) {
                m_accepted = t;
                return;
            }
            // The change that would pass the limit is refused and said so.
            const QSignalBlocker block(this);
            // Signals are blocked here, so putting the old text back does not enter this handler
            // again. setPlainText() moves the cursor to the start, hence the move to the end.
            setPlainText(m_accepted);
            moveCursor(QTextCursor::End);
            m_refused = true;
            // Queued, so the alert opens after the text change has been dealt with and not in the
            // middle of it. The page is the context object, so the call is dropped if the page is
            // destroyed first.
            if (m_page)
                QMetaObject::invokeMethod(
                    m_page, [page = m_page] { page->editOver(); }, Qt::QueuedConnection);
        });
    }
    // Reading the mark also clears it, so one refusal gives one alert and the next editOver() can
    // close the overlay.
    bool takeRefused()
    {
        const bool r = m_refused;
        m_refused = false;
        return r;
    }
    // Filling in the stored text is not an edit: with signals blocked it cannot be refused, and it
    // becomes the accepted text even when it is longer than the limit.
    void setInitial(const QString &t)
    {
        const QSignalBlocker block(this);
        setPlainText(t);
        m_accepted = t;
    }
    std::function<void()> finished;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!m_highlightMode && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            finish();
            return;
        }
        // Escape ends the edit the same way as Return does, so the text is kept and not thrown
        // away.
        if (event->key() == Qt::Key_Escape) {
            finish();
            return;
        }
        QTextEdit::keyPressEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        // Losing the focus to a popup, such as the editor's own context menu, or to another window
        // keeps the edit open. Any other loss ends it and stores the text.
        QTextEdit::focusOutEvent(event);
        if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
            finish();
    }

private:
    void finish()
    {
        // The callback is moved out and the member cleared before the call, so it runs once.
        // Closing the overlay takes the focus from the editor, which leads back here and then
        // finds nothing to call.
        if (auto f = std::move(finished)) {
            finished = nullptr;
            f();
        }
    }
    QPointer<DigestView> m_page;
    bool m_highlightMode;
    bool m_refused = false;
    QString m_accepted;
};

} // namespace

// The channel object has to be registered under the name "digest", since the script looks it up by
// that name. The filter goes on the children because they receive the mouse events; children added
// later get it in childEvent().
DigestView::DigestView(QWidget *parent, bool miniMode)
    : NoteWebView(parent), m_host(NoteCardHost::unavailable()), m_miniMode(miniMode),
      m_channel(new DigestPageChannel(this))
{
    setAccessibleName(QStringLiteral("Note page"));
    page()->webChannel()->registerObject(QStringLiteral("digest"), m_channel);
    connect(this, &NoteWebView::pageCall, this, &DigestView::onPageCall);
    connect(this, &NoteWebView::linkActivated, this, &DigestView::handleLink);
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->installEventFilter(this);
    NotificationCenter::defaultCenter()->addObserver(
        this, QStringLiteral("RefreshAfterDBChange"), nullptr, [this](const Notification &n) {
            // Our own posts (from the page or anything inside it) are not news to us.
            for (QObject *o = n.object; o; o = o->parent())
                if (o == this)
                    return;
            // A post without a topic concerns everyone and reloads the page. One with a topic does
            // so if at least one shown note belongs to it.
            const QString topic = n.userInfo.value(QStringLiteral("topicid")).toString();
            bool ours = topic.isEmpty();
            for (QlBookNote *note : m_notes)
                ours = ours || (note && note->topicid() == topic);
            if (ours)
                refresh();
        });
}

DigestView::~DigestView()
{
    // Delayed calls and the observer hold a bare pointer to this object, so both are taken back
    // before it goes. The closing post names no sender, as the object is on its way out.
    DelayedCall::cancelAll(this);
    NotificationCenter::defaultCenter()->removeObserver(this);
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("ResetFirstResponderNS"), nullptr, {});
}

// The tool given to this page comes first; without one the global tool is used.
std::shared_ptr<QlModelTool> DigestView::modelTool() const
{
    return m_tool ? m_tool : QlModelTool::globalInstance();
}

// Searches the notes last handed to the page, which are the ones a page event can name. An unknown
// id gives null, so callers have to check.
QlBookNote *DigestView::findNote(const QString &noteid) const
{
    for (QlBookNote *n : m_bookNotes)
        if (n && n->noteid() == noteid)
            return n;
    return nullptr;
}

// ----- Building the page -----

void DigestView::refresh()
{
    // The page's own folder: it holds the page and the pictures it shows, nothing else.
    if (!m_dir)
        m_dir = std::make_unique<QTemporaryDir>();
    digestpage::PageLook look;
    look.width = width();
    look.page = AppDelegate::themeColor(QlTheme::Role::BookPage);
    look.text = AppDelegate::themeColor(QlTheme::Role::Text);
    const bool compact = m_miniMode;
    look.compact = compact;
    look.lineHeight = compact ? QStringLiteral("120%") : QStringLiteral("140%");
    // Three cases: mini mode has no side margin, a page at least 640 wide has 60, and a narrower
    // one 20. So 700 gives 60 and 500 gives 20.
    look.sideMargin = !compact && width() >= 640 ? 60 : (compact ? 0 : 20);
    look.padding = compact ? 0 : 20;
    const AppDelegate *app = AppDelegate::sharedInstance();
    look.commentFont = app ? app->commentFontName() : QString();
    look.styleSheet = QlHighlightStyle::cssStylePrint1(app ? app->currentTheme() : QString());
    QFile out(m_dir->filePath(QStringLiteral("index.html")));
    // If the file cannot be written, the page already loaded stays, along with its ready state and
    // layout.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    out.write(digestpage::page(look).toUtf8());
    out.close();
    // Both belong to the page being replaced. Until the new page says "ready", edits do not push
    // notes to it, and with no layout no editor can open at an outdated place.
    m_ready = false;
    m_layout.clear();
    loadPage(m_dir->path(), QStringLiteral("index.html"));
}

// Answers the page's "ready" call. The settings go out before the notes because the script reads
// them while it draws.
void DigestView::pageReadyToTakeNotes()
{
    QlBookNote *first = m_notes.value(0);
    const QColor tint = AppDelegate::themeColor(QlTheme::Role::Tint);
    const QColor back = AppDelegate::themeColor(QlTheme::Role::Background);
    // Nine tenths background and one tenth tint, per channel: a background of 1.0 with a tint of
    // 0.2 gives 0.92.
    const QColor border = QColor::fromRgbF(back.redF() * 0.9 + tint.redF() * 0.1,
                                           back.greenF() * 0.9 + tint.greenF() * 0.1,
                                           back.blueF() * 0.9 + tint.blueF() * 0.1);
    // One note that cannot be edited makes the whole page read-only, which leaves out the delete
    // marks on all its comments.
    bool readOnly = false;
    for (QlBookNote *n : m_notes)
        readOnly = readOnly || (n && !editable(n));
    emit m_channel->pageSettings(
        {{QStringLiteral("notitle"), first && editable(first) ? NoteCardView::localized("TitleEditPrompt") : QString()},
         {QStringLiteral("allReadOnly"), readOnly},
         {QStringLiteral("noteBorderColor"), border.name()}});
    // Set before the notes are handed over, and from here on edits may refill the page directly.
    m_ready = true;
    loadBookNotes(m_notes);
    if (m_neighbor)
        m_neighbor->questionRectUpdate(this);
}

void DigestView::loadBookNotes(const QList<QlBookNote *> &notes)
{
    // Marks the time the notes are being handed over; a drag that begins meanwhile does not post
    // "ExpandBookView".
    m_loading = true;
    // Stored together with the hand-over, so that findNote() knows the ids the page is about to
    // show.
    m_bookNotes = notes;
    emit m_channel->notesHanded(noteObjects(notes));
    m_loading = false;
}

// Turns notes into the maps the script reads by key. Null notes are left out, which does no harm
// because the page refers to notes by id and not by position.
QVariantList DigestView::noteObjects(const QList<QlBookNote *> &notes)
{
    QVariantList out;
    auto tool = modelTool();
    const QColor maskStroke = AppDelegate::themeColor(QlTheme::Role::MaskStroke);
    const QColor maskFill = AppDelegate::themeColor(QlTheme::Role::MaskFill);
    for (QlBookNote *note : notes) {
        if (!note)
            continue;
        QVariantMap o;
        o.insert(QStringLiteral("_id"), note->noteid());
        o.insert(QStringLiteral("_title"), note->notetitle());
        const QVariantMap pic = note->highlight_pic(note->textFirst());
        // Left empty when the excerpt has no picture; the script then shows the text in its place.
        QString picFile;
        if (!pic.isEmpty() && m_dir) {
            // The picture is written into the page's own folder and referred to by file name, so
            // the folder must live as long as the page shows it.
            picFile = QlMedia::pngFileNameFromHash(pic.value(QStringLiteral("paint")).toString(),
                                                   pic.value(QStringLiteral("size")).toSizeF(), m_dir->path(),
                                                   PDFPageView::getTextHighlightRects(note), maskStroke,
                                                   maskFill, pic.value(QStringLiteral("strokes")), tool.get());
            const QSizeF size = pic.value(QStringLiteral("size")).toSizeF();
            o.insert(QStringLiteral("_picsize"),
                     QVariantMap{{QStringLiteral("_width"), int(size.width())},
                                 {QStringLiteral("_height"), int(size.height())}});
        }
        o.insert(QStringLiteral("_pic"), picFile);
        QString text = note->highlight_text().isEmpty() ? QString() : note->highlight_text_html();
        // A note placed at one point (no excerpt span) shows where it is instead.
        if (!note->startpos().isEmpty() && note->startpage() == note->endpage() &&
            note->startpos() == note->endpos()) {
            // The place is split at "|". With fewer than three parts the page number alone is
            // shown; otherwise the third part is a fraction, so page 3 with 0.5 reads "Section 3,
            // pos 50%".
            const QStringList parts = note->startpos().split(QLatin1Char('|'));
            text = parts.size() < 3
                       ? QStringLiteral("Page %1").arg(note->startpage().toInt())
                       : QStringLiteral("Section %1, pos %2%")
                             .arg(note->startpage().toInt())
                             .arg(int(parts.at(2).toDouble() * 100));
        }
        text.replace(QStringLiteral("&#65535;"), QStringLiteral(" "));
        // Carriage returns go before line feeds are replaced, so "a\r\nb" gets a single break.
        text.remove(QLatin1Char('\r'));
        text.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
        // The script sets this as element content, so it is sanitized after the last replacement
        // and not before.
        o.insert(QStringLiteral("_text"), NoteHtml::sanitize(text));
        const QString style = note->highlight_style();
        if (!style.isEmpty()) {
            // The colour is written in hexadecimal, so type 10 gives "quills-annotationa". The
            // fill class is shifted by one, so a fill type of -1 gives "quills-fill0".
            o.insert(QStringLiteral("_style"),
                     QStringLiteral("quills-annotation%1").arg(QlHighlightStyle::highStyleColorTypeForStyle(style), 0, 16));
            o.insert(QStringLiteral("_fillstyle"),
                     QStringLiteral("quills-fill%1").arg(QlHighlightStyle::highStyleFillTypeForStyle(style) + 1));
        }
        // The comments as the page shows them (without the question part).
        QVariantList links;
        for (const QVariant &v : note->notesRemovingComplexQuestion()) {
            const QVariantMap stored = v.toMap();
            const QVariantMap c = note->transLinkNote(stored, note->textFirst());
            const QString type = c.value(QStringLiteral("type")).toString();
            // An item is added for every comment, even of a type not handled below. The script
            // sends back the position in this list, and deleting, reordering and tapping use it as
            // an index into notesRemovingComplexQuestion(), so leaving one out would make them hit
            // the wrong comment.
            QVariantMap item{{QStringLiteral("_type"), type}};
            if (type == QLatin1String("TextNote")) {
                item.insert(QStringLiteral("_text"), cardtext::commentText(c));
            } else if (type == QLatin1String("HtmlNote")) {
                const QString html = c.value(QStringLiteral("html")).toString();
                // Without HTML the plain text is used, escaped because the script sets this value
                // as element content: "a<b" must show as typed.
                item.insert(QStringLiteral("_html"),
                            html.isEmpty() ? cardtext::commentText(c).toHtmlEscaped() : NoteHtml::sanitize(html));
                // Taken from the HTML as stored, before sanitizing. The script makes it the
                // element's id, by which the innerHtml signal finds the element whose content it
                // replaces.
                item.insert(QStringLiteral("_hash"),
                            QString::fromLatin1(QCryptographicHash::hash(html.toUtf8(), QCryptographicHash::Md5).toHex()));
            } else if (type == QLatin1String("PaintNote") && m_dir) {
                item.insert(QStringLiteral("_pic"),
                            QlMedia::pngFileNameFromHash(c.value(QStringLiteral("paint")).toString(),
                                                         c.value(QStringLiteral("size")).toSizeF(), m_dir->path(), {},
                                                         maskStroke, maskFill, c.value(QStringLiteral("strokes")),
                                                         tool.get()));
            } else if (type == QLatin1String("AudioNote")) {
                // No label goes with it, so the page shows the bare play mark until playInfo
                // brings a progress text.
                item.insert(QStringLiteral("_audio"), c.value(QStringLiteral("audio")).toString());
            } else if (type == QLatin1String("LinkNote")) {
                // A linked note is shown through its own excerpt, as picture, text or both; markup
                // is taken out because the script sets it as plain text.
                item.insert(QStringLiteral("_linkid"), c.value(QStringLiteral("noteid")).toString());
                item.insert(QStringLiteral("_text"),
                            QlNoteMarkup::highlightTextPlain(c.value(QStringLiteral("q_htext")).toString()));
                const QVariantMap qpic = c.value(QStringLiteral("q_hpic")).toMap();
                if (!qpic.isEmpty() && m_dir)
                    item.insert(QStringLiteral("_pic"),
                                QlMedia::pngFileNameFromHash(qpic.value(QStringLiteral("paint")).toString(),
                                                             qpic.value(QStringLiteral("size")).toSizeF(),
                                                             m_dir->path(), {}, maskStroke, maskFill,
                                                             qpic.value(QStringLiteral("strokes")), tool.get()));
            }
            links.append(item);
        }
        o.insert(QStringLiteral("_noteLinks"), links);
        out.append(o);
    }
    return out;
}

// ----- Page calls -----

void DigestView::onPageCall(const QString &name, const QVariantMap &args)
{
    // "ready" and "layout" come from the script itself and are handled before the lock in
    // handleEvent() is looked at. If the lock could swallow them, a page loaded just after a tap
    // would stay empty.
    if (name == QLatin1String("ready")) {
        pageReadyToTakeNotes();
        return;
    }
    if (name == QLatin1String("layout")) {
        // A report covers the whole page, so the old one is dropped and not merged; notes no
        // longer shown disappear with it.
        m_layout.clear();
        for (const QVariant &v : args.value(QStringLiteral("items")).toList()) {
            const QVariantMap item = v.toMap();
            m_layout.insert(item.value(QStringLiteral("id")).toString(), item);
        }
        emit layoutReported();
        return;
    }
    handleEvent(name, args.value(QStringLiteral("args")).toStringList());
}

void DigestView::unlockLater()
{
    // While this is set, handleLink() and handleEvent() return at once, so the second click of a
    // double click does not repeat a deletion or open a link twice.
    m_lockNavigation = true;
    DelayedCall::perform(this, QStringLiteral("delayUnlockNavigation"), 500,
                         [this] { m_lockNavigation = false; });
}

void DigestView::dismissMenus()
{
    // The menus opened by tapComment() are children of this page, which is how they are found
    // here.
    for (QMenu *menu : findChildren<QMenu *>())
        menu->close();
}

void DigestView::tellNeighbor()
{
    if (m_neighbor)
        m_neighbor->noteOperation();
}

void DigestView::handleLink(const QUrl &url)
{
    // A link click: nothing more is taken for half a second.
    if (m_lockNavigation)
        return;
    unlockLater();
    auto *center = NotificationCenter::defaultCenter();
    // This branch does not return: a web address with a fragment starts a search for "#" plus the
    // fragment and is opened as well.
    if (!url.fragment().isEmpty()) {
        tellNeighbor();
        if (m_host->isNoteEditable(nullptr))
            center->postNotificationName(
                QStringLiteral("UpdateSearch"), this,
                {{QStringLiteral("text"), QLatin1Char('#') + url.fragment(QUrl::FullyDecoded)}});
    }
    const QString address = url.toString();
    // The lower-case copy serves to compare the scheme; the address passed on keeps its case,
    // since paths can depend on it.
    const QString lower = address.toLower();
    // Notes written by older versions link with "corvanelleapp://"; the shell reads both.
    if (lower.startsWith(QLatin1String("corvanelle3app://"))
        || lower.startsWith(QLatin1String("corvanelleapp://"))) {
        tellNeighbor();
        // In review mode an app link does nothing beyond telling the neighbour. Otherwise open
        // note editing is cancelled before the link is carried out.
        if (!reviewMode()) {
            center->postNotificationName(QStringLiteral("CancelEditNote"), this, {});
            // Note HTML is not the user's own doing: the shell asks before a link that changes data.
            center->postNotificationName(QStringLiteral("appCallFromUrl"), this,
                                         {{QStringLiteral("url"), url}, {QStringLiteral("external"), true}});
        }
        return;
    }
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"))) {
        tellNeighbor();
        // Opened 200 ms later. The address is part of the call's name, so calls for different
        // addresses do not share one, and it is captured by value because the URL is gone by then.
        DelayedCall::perform(this, QStringLiteral("delayOpenUrl ") + address, 200, [this, address] {
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("WebDownload"), this, {{QStringLiteral("url"), address}});
        });
    }
}

void DigestView::handleEvent(const QString &name, const QStringList &args)
{
    if (m_lockNavigation)
        return;
    unlockLater();
    auto *center = NotificationCenter::defaultCenter();
    // The first argument is a note id for the note events, but the x of the tap for "bodyTap". The
    // note can be null, so the branches that use it check it first.
    QlBookNote *note = findNote(args.value(0));
    if (name == QLatin1String("bodyTap")) {
        dismissMenus();
        if (width() >= 640 && !m_miniMode && m_neighbor) {
            // The script sends a page coordinate, so the scroll offset is taken off. At a width of
            // 800, an x of 40 turns back, 760 turns forward and anything from 54 to 746 does
            // neither.
            const int x = int(args.value(0).toDouble() - page()->scrollPosition().x());
            if (x < 54)
                m_neighbor->prevPage();
            else if (x > width() - 54)
                m_neighbor->nextPage();
        }
    } else if (name == QLatin1String("playStopAudio")) {
        dismissMenus();
        tellNeighbor();
        if (!note)
            return;
        // The callback holds its own share of the tool, so the tool stays alive while the player
        // may still ask for media.
        auto tool = modelTool();
        NotePlayer::sharedInstance().playStopAudio(args.value(1), note->noteid(),
                                                   [tool](const QString &hash) { return tool->getMediaFromHash(hash); });
        // The old timer goes before the new one is made, so one timer at most follows the player.
        // The direct check below updates the page at once instead of half a second later.
        delete m_audioTimer;
        m_audioTimer = new QTimer(this);
        m_audioTimer->setInterval(500);
        connect(m_audioTimer, &QTimer::timeout, this, &DigestView::audioPlayCheck);
        m_audioTimer->start();
        audioPlayCheck();
    } else if (name == QLatin1String("switchBook")) {
        center->postNotificationName(QStringLiteral("ToggleBookView"), this, {});
    } else if (name == QLatin1String("tapNoteMap")) {
        dismissMenus();
        if (QlBookNote *first = m_notes.value(0))
            center->postNotificationName(QStringLiteral("FocusNoteInDigestView"), this,
                                         {{QStringLiteral("note"), QVariant::fromValue(first)}});
    } else if (name == QLatin1String("delNote")) {
        dismissMenus();
        tellNeighbor();
        if (note)
            deleteComment(note, args.value(1).toInt());
    } else if (name == QLatin1String("reorderNote")) {
        dismissMenus();
        tellNeighbor();
        if (note)
            reorderComment(note, args.value(1).toInt(), args.value(2).toInt());
    } else if (name == QLatin1String("tapNote")) {
        dismissMenus();
        tellNeighbor();
        if (note)
            tapComment(note, args.value(1).toInt());
    } else if (name == QLatin1String("changeNoteStyle")) {
        // Changes the colour and keeps the fill; the branch below does the reverse.
        dismissMenus();
        tellNeighbor();
        if (note)
            changeStyle(note, lastDigit(args.value(1)),
                        QlHighlightStyle::highStyleFillTypeForStyle(note->highlight_style()),
                        QStringLiteral("changeNoteStyle"));
    } else if (name == QLatin1String("changeFillStyle")) {
        // Fill numbers from the page are one higher than the fill type, as in noteObjects(): 3
        // means type 2, and 0 becomes -1, a style without a fill digit.
        dismissMenus();
        tellNeighbor();
        if (note)
            changeStyle(note, QlHighlightStyle::highStyleColorTypeForStyle(note->highlight_style()),
                        lastDigit(args.value(1)) - 1, QStringLiteral("changeFillStyle"));
    } else if (name == QLatin1String("tapNoteTitle")) {
        dismissMenus();
        tellNeighbor();
        if (note && editable(note))
            editNoteTitle(note);
    } else if (name == QLatin1String("tapNoteHighlight")) {
        dismissMenus();
        tellNeighbor();
        if (note)
            tapExcerpt(note);
    }
}

// ----- Changing notes -----

void DigestView::setSyncDirty(QlBookNote *note)
{
    // Stamped in UTC, and the topic is marked as changed along with the note.
    note->setNote_date(QDateTime::currentDateTimeUtc());
    modelTool()->setTopicDirty(note->topicid());
}

void DigestView::refreshNoteView(QlBookNote *note)
{
    setSyncDirty(note);
    // Saved before the posts, so observers that read the database find the new state. The sender
    // is this page, so its own observer ignores the second post and callers refill the page
    // themselves.
    modelTool()->savedb();
    auto *center = NotificationCenter::defaultCenter();
    center->postNotificationName(QStringLiteral("ReloadDigestNotes"), this,
                                 {{QStringLiteral("note"), notePointer(note)}, {QStringLiteral("command"), QStringLiteral("modify")}});
    center->postNotificationName(QStringLiteral("RefreshAfterDBChange"), this,
                                 {{QStringLiteral("topicid"), note->topicid()}});
}

void DigestView::deleteComment(QlBookNote *note, int displayIndex)
{
    QVariantList list = note->notesRemovingComplexQuestion();
    // The index comes from the page, which may have been drawn before the list last changed, so it
    // is checked against the present list.
    if (displayIndex < 0 || displayIndex >= list.size())
        return;
    QlUndoManager::sharedInstance()->beginUndoGroup(QStringLiteral("delSubNote"), noteInfo(note));
    list.removeAt(displayIndex);
    // The list was read without the question part, so that part has to be handed back here for the
    // note to keep it.
    note->setNotesWithComplexQuestion(list, note->complexQuestion());
    note->setNote_date(QDateTime::currentDateTimeUtc());
    // The deleted comment may have held a hashtag, so the topic's are cleared. Reordering takes no
    // text away and leaves them.
    modelTool()->clearHashtagsOfTopic(note->topicid());
    QlUndoManager::sharedInstance()->endUndoGroup();
    refreshNoteView(note);
    // A page still loading is skipped; it gets the current notes when it says "ready".
    if (m_ready)
        loadBookNotes(m_bookNotes);
}

void DigestView::reorderComment(QlBookNote *note, int from, int to)
{
    QVariantList list = note->notesRemovingComplexQuestion();
    // Both places have to exist, and a move onto itself makes no undo step.
    if (from < 0 || from >= list.size() || to < 0 || to >= list.size() || from == to)
        return;
    QlUndoManager::sharedInstance()->beginUndoGroup(QStringLiteral("reorderSubNote"), noteInfo(note));
    // The target is the place in the finished list: moving 0 to 2 in a, b, c gives b, c, a.
    list.move(from, to);
    note->setNotesWithComplexQuestion(list, note->complexQuestion());
    note->setNote_date(QDateTime::currentDateTimeUtc());
    QlUndoManager::sharedInstance()->endUndoGroup();
    refreshNoteView(note);
    if (m_ready)
        loadBookNotes(m_bookNotes);
}

void DigestView::changeStyle(QlBookNote *note, int colorIndex, int fillType, const QString &undoName)
{
    QlUndoManager::sharedInstance()->beginUndoGroup(undoName, noteInfo(note));
    const QString style = getHighlightStyleFromColorTypeFillType(colorIndex, fillType);
    note->setHighlight_style(style);
    note->setNote_date(QDateTime::currentDateTimeUtc());
    QlUndoManager::sharedInstance()->endUndoGroup();
    // The chosen style is also kept as the default highlight style in the user's settings.
    UserDefaults::standardUserDefaults()->setObjectForKey(style, QStringLiteral("default_highlightStyle"));
    refreshNoteView(note);
    if (m_ready)
        loadBookNotes(m_bookNotes);
}

void DigestView::tapComment(QlBookNote *note, int displayIndex)
{
    const QVariantList list = note->notesRemovingComplexQuestion();
    if (displayIndex < 0 || displayIndex >= list.size())
        return;
    // Two counts are in use here. The display index leaves out the question part and matches the
    // page; the inner index is the one handed to the host and to the posts. Mixing them up would
    // open another comment.
    m_subNoteIndex = int(note->innerIndexFromDisplayIndex(displayIndex));
    const QVariantMap c = list.at(displayIndex).toMap();
    const QString type = c.value(QStringLiteral("type")).toString();
    auto *center = NotificationCenter::defaultCenter();
    const bool canEdit = editable(note);
    // Checked before the text case, so HTML with media opens in the rich view whether or not the
    // note can be edited.
    if (type == QLatin1String("HtmlNote") && c.contains(QStringLiteral("medialst"))) {
        center->postNotificationName(QStringLiteral("OpenRichView"), this,
                                     {{QStringLiteral("html"), c.value(QStringLiteral("html"))},
                                      {QStringLiteral("respath"), resPath()},
                                      {QStringLiteral("medialst"), c.value(QStringLiteral("medialst"))}});
        return;
    }
    if (type == QLatin1String("TextNote") || type == QLatin1String("HtmlNote")) {
        // Text comments are edited in the popup note editor, which the host opens (or not).
        if (canEdit)
            m_host->startNoteEditMode(note, m_subNoteIndex);
        return;
    }
    const QString noteid = note->noteid();
    const int index = m_subNoteIndex;
    // Captures the note's id and not its pointer, since the menu may run it long after the tap.
    auto view = [this, noteid, index] {
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("ViewNotePicture"), this,
            {{QStringLiteral("noteid"), noteid}, {QStringLiteral("commentindex"), index}});
    };
    auto viewLink = [this, c] {
        auto *nc = NotificationCenter::defaultCenter();
        // Leaves the current state before the link opens: review mode switches the book view,
        // otherwise note editing is cancelled.
        nc->postNotificationName(reviewMode() ? QStringLiteral("ToggleBookView") : QStringLiteral("CancelEditNote"),
                                 this, {});
        nc->postNotificationName(QStringLiteral("openLinkWithNote"), this,
                                 {{QStringLiteral("noteid"), c.value(QStringLiteral("noteid"))}});
    };
    if (type == QLatin1String("PaintNote")) {
        // Without the right to edit there would be little to choose from, so the picture is shown
        // at once and no menu appears.
        if (!canEdit) {
            view();
            return;
        }
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setAccessibleName(QStringLiteral("Picture comment"));
        QlBookNote *target = note;
        menu->addAction(NoteCardView::localized("Edit"), this, [this, target, index] {
            m_host->editPictureComment(target, index, this);
        });
        menu->addAction(NoteCardView::localized("View"), this, view);
        const QString hash = c.value(QStringLiteral("paint")).toString();
        menu->addAction(NoteCardView::localized("CopyHighlight"), this, [this, hash] {
            // The image is fetched when the entry is chosen. If there is none, the clipboard keeps
            // what it had.
            const QImage image = modelTool()->getImageFromHash(hash);
            if (!image.isNull())
                QGuiApplication::clipboard()->setImage(image);
        });
        // Comments start at item 3, after the title (1) and the excerpt (2), so display index 0 is
        // item 3.
        menu->popup(mapToGlobal(itemRectOfIndex(displayIndex + 3).center().toPoint()));
        return;
    }
    if (type == QLatin1String("LinkNote")) {
        if (!canEdit) {
            viewLink();
            return;
        }
        auto *menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setAccessibleName(QStringLiteral("Linked note"));
        QlBookNote *target = note;
        menu->addAction(NoteCardView::localized("Edit"), this, [this, target, index] {
            m_host->startNoteEditMode(target, index);
        });
        menu->addAction(NoteCardView::localized("View"), this, viewLink);
        menu->popup(mapToGlobal(itemRectOfIndex(displayIndex + 3).center().toPoint()));
    }
}

void DigestView::tapExcerpt(QlBookNote *note)
{
    auto *center = NotificationCenter::defaultCenter();
    const QVariantMap pic = note->highlight_pic(note->textFirst());
    // A picture comes before text: it is viewed and never edited from here, and in review mode the
    // tap switches the book view instead.
    if (!pic.isEmpty()) {
        if (reviewMode()) {
            center->postNotificationName(QStringLiteral("ToggleBookView"), this, {});
            return;
        }
        const QString hash = pic.value(QStringLiteral("paint")).toString();
        // Room is left around the picture: a window of 1000 by 800 limits it to 940 by 690.
        const int w = window() ? window()->width() - 60 : -60;
        const int h = window() ? window()->height() - 110 : -110;
        // The markup names the picture by its hash, and the media list repeats that hash with its
        // type so that the two can be matched.
        center->postNotificationName(
            QStringLiteral("OpenRichView"), this,
            {{QStringLiteral("html"),
              QStringLiteral("<en-media type=\"image/png\" hash=\"%1\" style=\"max-width: %2px; max-height: "
                             "%3px;overflow: scroll; -webkit-overflow-scrolling:touch;\" />")
                  .arg(hash)
                  .arg(w)
                  .arg(h)},
             {QStringLiteral("respath"), resPath()},
             {QStringLiteral("medialst"),
              QVariantList{QVariantMap{{QStringLiteral("hash"), hash}, {QStringLiteral("type"), QStringLiteral("image/png")}}}}});
        return;
    }
    // Text is edited if the note allows it and there is some; a tap that cannot edit still
    // switches the book view in review mode.
    if (editable(note) && !note->highlight_text().isEmpty())
        editNoteHighlight(note);
    else if (reviewMode())
        center->postNotificationName(QStringLiteral("ToggleBookView"), this, {});
}

void DigestView::audioPlayCheck()
{
    NotePlayer &player = NotePlayer::sharedInstance();
    QVariantMap state;
    // Nothing is playing, so the polling ends. If an audio is still current, one last state goes
    // out without "_currentPlay", which gives its link the play mark and its progress; with none,
    // an empty value clears the playing marks.
    if (player.currentPlay().isEmpty()) {
        delete m_audioTimer;
        m_audioTimer = nullptr;
        if (player.currentAudio().isEmpty()) {
            emit m_channel->playInfo(QVariant());
            return;
        }
    } else {
        state.insert(QStringLiteral("_currentPlay"), player.currentPlay());
    }
    const qint64 t = qint64(player.currentTime());
    // Minutes and seconds with two digits each: 125 seconds give "02:05". Minutes are taken modulo
    // 60.
    state.insert(QStringLiteral("_progress"),
                 QStringLiteral("%1:%2").arg((t / 60) % 60, 2, 10, QLatin1Char('0')).arg(t % 60, 2, 10, QLatin1Char('0')));
    state.insert(QStringLiteral("_currentAudio"), player.currentAudio());
    emit m_channel->playInfo(state);
}

// ----- Title and excerpt editing -----

QRectF DigestView::itemRectOfIndex(int item) const
{
    // Answers for the first note alone, from the page's last report. Item 0 and below, or a page
    // without notes, gives an empty rectangle.
    QlBookNote *first = m_notes.value(0);
    if (item <= 0 || !first)
        return {};
    const QVariantMap entry = m_layout.value(first->noteid());
    QRectF r;
    if (item == 1)
        r = rectFromMap(entry.value(QStringLiteral("title")));
    else if (item == 2)
        r = rectFromMap(entry.value(QStringLiteral("highlight")));
    else
        r = rectFromMap(entry.value(QStringLiteral("comments")).toList().value(item - 3));
    // Also reached for a comment past the end of the list, whose missing value becomes an empty
    // rectangle. Tested before the shift, so callers get a plain empty rectangle.
    if (r.isNull())
        return {};
    // The report is in page coordinates; taking off the scroll offset gives the place in the view.
    return r.translated(-page()->scrollPosition());
}

void DigestView::editNoteTitle(QlBookNote *note)
{
    const QVariantMap entry = m_layout.value(note->noteid());
    const QRectF r = rectFromMap(entry.value(QStringLiteral("title"))).translated(-page()->scrollPosition());
    // Without a reported layout there is no place for the editor, so no edit begins. The shift
    // above does not disturb the test, which looks at width and height.
    if (r.isNull())
        return;
    beginOverlay(note, r, false);
}

void DigestView::editNoteHighlight(QlBookNote *note)
{
    const QVariantMap entry = m_layout.value(note->noteid());
    QRectF r = rectFromMap(entry.value(QStringLiteral("highlight"))).translated(-page()->scrollPosition());
    if (r.isNull())
        return;
    // An excerpt scrolled partly out of view gets an editor that starts at the upper edge. The
    // bottom stays where it is: a top of -50 with a height of 200 becomes 0 with 150.
    if (r.top() < 0)
        r.setTop(0);
    beginOverlay(note, r, true);
}

void DigestView::beginOverlay(QlBookNote *note, const QRectF &rect, bool highlightMode)
{
    // At most one overlay exists; the editor is its child and goes with it.
    delete m_overlay;
    auto *overlay = new QWidget(this);
    overlay->setGeometry(QRect(QPoint(0, 0), size()));
    overlay->setAutoFillBackground(true);
    QPalette pal = overlay->palette();
    pal.setColor(QPalette::Window, QColor::fromRgbF(0.8, 0.8, 0.8, 0.2));
    overlay->setPalette(pal);
    auto *editor = new TitleEditView(this, highlightMode, overlay);
    // Ten pixels more above and below than the text it covers, to leave room for the frame.
    editor->setGeometry(rect.adjusted(0, -10, 0, 10).toRect());
    editor->setStyleSheet(QStringLiteral("QTextEdit{background:white;color:black;border:1px solid #e6e6e6;border-radius:10px;}"));
    QFont f = editor->font();
    if (highlightMode) {
        f.setFamily(QStringLiteral("Georgia"));
        f.setPointSizeF(20);
    } else {
        f.setBold(true);
        f.setPointSizeF(m_miniMode ? 20 : 22);
    }
    editor->setFont(f);
    // Filled in before the callback is set, so nothing can be stored while the editor is being
    // prepared.
    editor->setInitial(highlightMode ? note->highlight_text() : note->notetitle());
    m_overlay = overlay;
    m_overlayEditor = editor;
    m_overlayNoteId = note->noteid();
    m_overlayHighlight = highlightMode;
    m_writing = true;
    const QString noteid = note->noteid();
    // Holds the note's id and looks the note up again at the end, because the notes may have been
    // replaced during the edit. If it is gone the text is dropped, but the overlay still closes.
    editor->finished = [this, editor, noteid, highlightMode] {
        QlBookNote *target = findNote(noteid);
        const QString text = editor->toPlainText();
        if (target) {
            if (highlightMode)
                setNoteHighlight(text, target);
            else
                setNoteTitle(text, target);
        }
        editOver();
    };
    overlay->show();
    // Comes last, as the editor has to hold the focus for leaving it to end the edit.
    editor->setFocus();
}

void DigestView::editOver()
{
    // Reached in two ways: queued after a refused change, and at the end of an edit. The mark
    // tells them apart. The cast relies on beginOverlay() being where the editor is set.
    if (auto *editor = static_cast<TitleEditView *>(m_overlayEditor.data()); editor && editor->takeRefused()) {
        // A title change past the limit was refused: say so and keep editing.
        m_lastAlert = NoteCardView::localized("TitleLengthPrompt");
        auto *box = new QMessageBox(QMessageBox::NoIcon, QString(), m_lastAlert, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once, so the overlay and its editor stay as they are behind the
        // message.
        box->open();
        return;
    }
    m_writing = false;
    if (m_overlay) {
        // Hidden now but deleted later, because this can run inside an event handler of the editor
        // that lies in the overlay.
        m_overlay->hide();
        m_overlay->deleteLater();
    }
    m_overlay = nullptr;
    m_overlayEditor = nullptr;
}

void DigestView::setNoteTitle(const QString &text, QlBookNote *note)
{
    const QString old = note->notetitle();
    // Leaving the editor without a change must not make an undo step, a new date or a reload.
    if (text == old || (old.isEmpty() && text.isEmpty()))
        return;
    // Counted while the old title is still at hand; changing an existing title does not count.
    if (old.isEmpty())
        cardtext::countFirstTitle();
    QlUndoManager::sharedInstance()->beginUndoGroup(QStringLiteral("changeTitle"), noteInfo(note));
    // The stored title is what makeTitle() makes of the text. If that is empty, the note gets a
    // null string, that is, no title.
    const QString title = QlNoteMarkup::makeTitle(text);
    note->setNotetitle(title.isEmpty() ? QString() : title);
    // Remembers that a title was given to a note that had no comments yet.
    if (!title.isEmpty() && note->notes().isEmpty())
        UserDefaults::standardUserDefaults()->setBoolForKey(true, QStringLiteral("quillon_lasttitlefirst"));
    note->setNote_date(QDateTime::currentDateTimeUtc());
    QlUndoManager::sharedInstance()->endUndoGroup();
    // The reload only starts here; the notes are handed over once the page says "ready", with the
    // new title already set.
    refresh();
    refreshNoteView(note);
}

void DigestView::setNoteHighlight(const QString &text, QlBookNote *note)
{
    const QString old = note->highlight_text();
    // As with titles, an unchanged text ends here without an undo step.
    if (text == old || (old.isEmpty() && text.isEmpty()))
        return;
    QlUndoManager::sharedInstance()->beginUndoGroup(QStringLiteral("changeTitle"), noteInfo(note));
    // Clearing the excerpt text keeps it: an excerpt is never emptied from here.
    if (!text.isEmpty())
        note->setHighlight_text(text);
    // Runs for an empty text too: the date is stamped and the page reloaded, which shows the kept
    // excerpt again.
    note->setNote_date(QDateTime::currentDateTimeUtc());
    QlUndoManager::sharedInstance()->endUndoGroup();
    refresh();
    refreshNoteView(note);
}

void DigestView::resizeEvent(QResizeEvent *event)
{
    NoteWebView::resizeEvent(event);
    // The overlay follows the new size so that it goes on covering the page; the editor inside
    // keeps its place.
    if (m_overlay)
        m_overlay->setGeometry(QRect(QPoint(0, 0), size()));
}

// ----- Dragging and pull-to-refresh -----

void DigestView::childEvent(QChildEvent *event)
{
    NoteWebView::childEvent(event);
    // The engine's render widget, which takes the pointer, comes and goes with the page.
    if (event->added() && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
}

// Watches the mouse without taking anything: events go on to the base class, so clicks and
// scrolling in the page still work.
bool DigestView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton) {
            m_pressed = true;
            m_pressPos = e->position().toPoint();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        // Starts once per press, when the pointer has gone far enough. At a drag distance of 10, a
        // move by 4 and 7 counts as 11 and starts it, so a click with a slight tremble does not.
        if (m_pressed && !m_dragging && (e->buttons() & Qt::LeftButton) &&
            (e->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance())
            scrollViewWillBeginDragging();
        break;
    }
    case QEvent::MouseButtonRelease:
        // The press is forgotten on release even if no drag came of it, so later moves start
        // nothing.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_pressed = false;
            if (m_dragging)
                scrollViewDidEndDragging();
        }
        break;
    default:
        break;
    }
    return NoteWebView::eventFilter(watched, event);
}

void DigestView::scrollViewWillBeginDragging()
{
    m_dragging = true;
    // Posted so that a drag expands the book view, but not while notes are being handed to the
    // page.
    if (!m_loading)
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ExpandBookView"), this);
}

void DigestView::scrollViewDidEndDragging()
{
    // With a neighbour the refresh headers would hear of it; the page has none to tell.
    m_dragging = false;
}

QDateTime DigestView::refreshHeaderLastUpdated() const
{
    return QDateTime::currentDateTime();
}

// ----- Helpers -----

QString DigestView::getHighlightStyleFromColorTypeFillType(int colorType, int fillType)
{
    // The fill digit stands before the colour, which is one hexadecimal digit: fill 2 with colour
    // 10 gives "quills-annotation2a", and a negative fill gives "quills-annotationa". The mask
    // keeps the colour to 0 to 15, so it cannot take up a second digit.
    if (fillType >= 0)
        return QStringLiteral("quills-annotation%1%2").arg(fillType).arg(colorType & 0xf, 0, 16);
    return QStringLiteral("quills-annotation%1").arg(colorType & 0xf, 0, 16);
}

QString DigestView::pageNoString(QlBookNote *note)
{
    const QString start = note->startpos();
    // Matches two or more numbers joined by commas, such as "12.5,30"; a single number does not
    // match. Being static, it is compiled once.
    static const QRegularExpression numbers(QStringLiteral("^[.0-9]+(,[.0-9]+)+$"));
    if (numbers.match(start).hasMatch() && note->startpage().isValid())
        return QString::number(note->startpage().toInt());
    const QStringList parts = start.split(QLatin1Char('|'));
    // A start that is neither a list of numbers nor three parts has no place to show and gives an
    // empty string.
    if (parts.size() < 3)
        return {};
    if (parts.at(0) == QLatin1String("DA3DAVIV")) {
        // The second and third parts multiply to seconds: 7350 times 0.5 is 3675, shown as "1h 1m
        // 15s". Parts that are zero are left out, so 3600 gives "1h", while zero seconds in all
        // still gives "0s".
        const qint64 seconds = qint64(parts.at(1).toDouble() * parts.at(2).toDouble());
        const qint64 h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
        QStringList out;
        if (h)
            out << QStringLiteral("%1h").arg(h);
        if (m)
            out << QStringLiteral("%1m").arg(m);
        if (s || out.isEmpty())
            out << QStringLiteral("%1s").arg(s);
        return out.join(QLatin1Char(' '));
    }
    // Page and hundredths of the way through it, cut off and padded to two digits: page 4 at
    // 0.0625 gives "4:06".
    return QStringLiteral("%1:%2").arg(note->startpage().toInt()).arg(int(parts.at(2).toDouble() * 100), 2, 10, QLatin1Char('0'));
}
