// SPDX-License-Identifier: AGPL-3.0-or-later
// Bookmarks of the page being read (notes of the shared bookmarks notebook) and page anchors
// (hidden notes of the open notebook pinned to a point of a page).

#include "reader/BookViewController.h"

#include "reader/EpubReaderState.h"
#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderCoachMarks.h"
#include "reader/ReaderServices.h"

#include <app/AppDelegate.h>
#include <app/QlCoachTaskManager.h>
#include <app/QlTheme.h>
#include <app/ShellServices.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlAppServices.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <model/QlTopic.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QPainter>
#include <QPainterPath>

namespace {

// A parsed place. A text without "@@" keeps the position "0,0", so two marks on the same PDF page
// compare equal.
struct Location
{
    int page = 0;
    QString pos = QStringLiteral("0,0");
    QString md5;
};

// "page[@@pos][##md5]"; the identity defaults to the reference notebook's own document.
std::optional<Location> parseLocation(const QString &text, const QString &ownMd5)
{
    if (text.isEmpty())
        return std::nullopt;
    // "12@@30,400##ab" gives page 12, position "30,400" and identity "ab"; plain "7" gives page 7,
    // "0,0" and ownMd5. A page that is not a number becomes 0.
    Location l;
    const QStringList parts = text.split(QStringLiteral("##"));
    l.md5 = parts.size() > 1 ? parts.at(1) : ownMd5;
    const QStringList first = parts.at(0).split(QStringLiteral("@@"));
    l.page = first.at(0).toInt();
    if (first.size() > 1)
        l.pos = first.at(1);
    return l;
}

// A book's place is "text node|offset|fraction": the fraction read within its chapter, or
// nothing for a page's place.
std::optional<double> placeFraction(const QString &pos)
{
    // "x|120|0.25" gives 0.25, while a PDF position such as "30,400" has a single field and gives
    // nothing. This is how the code below tells the two kinds of place apart.
    const QStringList fields = pos.split(QLatin1Char('|'));
    if (fields.size() < 3)
        return std::nullopt;
    return fields.at(2).toDouble();
}

// Finds a mark at exactly this place, or null. Start and end must both equal the position, so a
// note that spans a stretch of text is not taken for a bookmark.
QlBookNote *findAt(QlModelTool *t, const QString &topicid, const Location &l)
{
    for (QlBookNote *n : t->getBookNotesTopicidPageNo(l.md5, topicid, l.page)) {
        if (n->endpage().toInt() == l.page && n->startpos() == l.pos && n->endpos() == l.pos
            && n->bookmd5() == l.md5 && n->topicid() == topicid)
            return n;
    }
    return nullptr;
}

// The picture of a book's bookmark in the list: a page with a ribbon, its section and percent.
QByteArray bookmarkPicture(int page, int percent, const QString &theme)
{
    QImage image(QSize(150, 200), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0, 0, 0, 40));
    // The half-pixel inset centres the one-pixel pen on whole pixels, which keeps the antialiased
    // border sharp.
    p.drawRect(QRectF(0.5, 0.5, 149, 199));
    QPainterPath ribbon;
    ribbon.moveTo(110, 0);
    ribbon.lineTo(130, 0);
    ribbon.lineTo(130, 36);
    // The ribbon's notch: its middle ends at 28, its two tips at 36.
    ribbon.lineTo(120, 28);
    ribbon.lineTo(110, 36);
    ribbon.closeSubpath();
    p.fillPath(ribbon, QlTheme::color(QlTheme::Role::Tint, theme));
    p.setPen(QColor(60, 60, 60));
    QFont font = p.font();
    font.setPixelSize(16);
    p.setFont(font);
    p.drawText(QRectF(10, 60, 130, 100), Qt::AlignCenter | Qt::TextWordWrap,
               BookViewController::tr("Section %1\n%2%").arg(page).arg(percent));
    // Painting has to be finished before the image is encoded.
    p.end();
    return Archive::imagePng(image);
}

// Callers save the database first, so that whoever listens reads the stored state.
void postRefresh(QObject *sender, const QString &topicid)
{
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("RefreshAfterDBChange"), sender, {{QStringLiteral("topicid"), topicid}});
}

} // namespace

// Writes the text that parseLocation() reads. A PDF gives its page number alone, so its bookmark
// belongs to the whole page; a book adds the place within the chapter. Empty means there is
// nothing to mark.
QString BookViewController::getCurrentBookMark()
{
    // A document deleted from the library while open has no identity to mark under any more;
    // one recorded anew lends its own.
    if (!validateCurrBook())
        return {};
    auto t = QlModelTool::globalInstance();
    QlTopic *marks = t ? t->getBookmarkTopic() : nullptr;
    if (!marks || !m_book)
        return {};
    QString text;
    if (isEpubOpen()) {
        text = epubPlace();
    } else if (m_pdfViewHandle) {
        text = QString::number(m_currPageNo);
    }
    if (text.isEmpty())
        return {};
    // The identity is left out when it is the bookmarks notebook's own. Readers of this text must
    // therefore pass that same notebook's identity to parseLocation(), or the mark would be looked
    // up under another document.
    if (m_book->md5 != marks->localbookmd5())
        text += QStringLiteral("##") + m_book->md5;
    return text;
}

// Gives for example "3@@x|120|0.25", or an empty string when no page is loaded or the page has no
// place yet.
QString BookViewController::epubPlace() const
{
    const ReaderEpubPage *page = isEpubOpen() ? m_epub->page.get() : nullptr;
    const QString pos = page ? page->bookmarkString() : QString();
    return pos.isEmpty() ? QString() : QStringLiteral("%1@@%2").arg(page->pageNo).arg(pos);
}

// Like getCurrentBookMark(), but for a height in content coordinates, and the identity is left out
// against the open notebook rather than the bookmarks one. Without an open notebook it is always
// written.
QString BookViewController::getCurrentBookMarkFromContentPoint(QPointF point)
{
    if (!validateCurrBook())
        return {};
    auto t = QlModelTool::globalInstance();
    QlTopic *topic = t ? t->getTopicFromId(m_currTopicId) : nullptr;
    if (isEpubOpen()) {
        // A book's anchor sits where the screen shown starts: the page answers its places
        // only as it pushes them, not for a height asked at once.
        QString text = epubPlace();
        if (!text.isEmpty() && (!topic || topic->localbookmd5() != m_book->md5))
            text += QStringLiteral("##") + m_book->md5;
        return text;
    }
    if (!m_pdfViewHandle)
        return {};
    PDFPageScrollView *page = nullptr;
    int pageNo = m_currPageNo;
    // In this layout the current page is taken as it is. In the others several pages may be in
    // view, so the page number has to come from the page that was hit, not from m_currPageNo.
    if (m_pageLayout == 1) {
        page = currPageView();
    } else {
        // The page under the middle of the reader at the pointer's height.
        const QPointF middle(contentPoint(QPointF(m_pagingScrollView->width() / 2.0, 0)).x(), point.y());
        page = currPageViewOfPoint(middle);
        if (page && page->imageView())
            pageNo = int(page->imageView()->pageNo());
    }
    if (!page || !page->imageView())
        return {};
    PDFPageView *image = page->imageView();
    QPointF inImage = image->mapFrom(m_pagingScrollView, widgetPoint(point).toPoint());
    // Anchors sit one tenth of the page's width from its left edge, whatever was clicked.
    inImage.setX(image->rect().x() + image->rect().width() / 10.0);
    // Stored in the page's own coordinates, so the anchor does not depend on the zoom. Fractions
    // are cut off: 48.9 and 120.4 become "48,120".
    const QPointF cvt = image->viewToCvt(inImage);
    QString text = QStringLiteral("%1@@%2,%3").arg(pageNo).arg(int(cvt.x())).arg(int(cvt.y()));
    if (!topic || topic->localbookmd5() != m_book->md5)
        text += QStringLiteral("##") + m_book->md5;
    return text;
}

// The bookmark that addBookmarkForCurrentPage() refuses to double and
// removeBookmarkOfCurrentPage() deletes. A PDF needs an exact match of the place; a book accepts a
// place anywhere on the screen shown.
QlBookNote *BookViewController::currentBookmark()
{
    auto t = QlModelTool::globalInstance();
    QlTopic *marks = t ? t->getBookmarkTopic() : nullptr;
    if (!marks)
        return nullptr;
    if (isEpubOpen()) {
        // A book is laid out anew at every size, and its screens start elsewhere: the screen's
        // bookmark is the one whose place lies on it, not only one made at its very start.
        const ReaderEpubPage *page = m_epub->page.get();
        if (!page || !m_book || page->bookmarkString().isEmpty())
            return nullptr;
        // The first match is returned if several marks fall on one screen, which can happen once a
        // larger screen takes in places that were apart before.
        for (QlBookNote *n : t->getBookNotesTopicidPageNo(m_book->md5, marks->topicid(), page->pageNo)) {
            if (n->endpage().toInt() == page->pageNo && n->startpos() == n->endpos()
                && page->placeOnScreen(n->startpos()))
                return n;
        }
        return nullptr;
    }
    const auto l = parseLocation(getCurrentBookMark(), marks->localbookmd5());
    return l ? findAt(t.get(), marks->topicid(), *l) : nullptr;
}

// Returns false, with nothing inserted, when there is no place to mark or the page already has its
// bookmark; the checks come before the note is created for that reason.
bool BookViewController::addBookmarkForCurrentPage()
{
    auto t = QlModelTool::globalInstance();
    QlTopic *marks = t ? t->getBookmarkTopic() : nullptr;
    if (!marks)
        return false;
    const QString marksId = marks->topicid();
    const auto l = parseLocation(getCurrentBookMark(), marks->localbookmd5());
    // One a page, and one a book's screen.
    if (!l || findAt(t.get(), marksId, *l) || (isEpubOpen() && currentBookmark()))
        return false;
    auto *note = dynamic_cast<QlBookNote *>(
        t->managedObjectContext()->insertNewObject(QlBookNote::entityName()));
    if (!note)
        return false;
    const QDateTime now = QDateTime::currentDateTime();
    note->setNoteid(QlAppServices::instance().GetUUID());
    note->setTopicid(marksId);
    note->setBookmd5(l->md5);
    note->setStartpage(l->page);
    note->setEndpage(l->page);
    // Start and end are the same place. findAt(), currentBookmark() and epubBookmarkResults() all
    // recognise a bookmark by this.
    note->setStartpos(l->pos);
    note->setEndpos(l->pos);
    note->setHighlight_date(now);
    note->setNote_date(now);
    // A book's place names its reading fraction within the chapter.
    const std::optional<double> fraction = placeFraction(l->pos);
    // A PDF position has no fraction, so its text names the page instead of a section and percent.
    const QString text = fraction ? QStringLiteral("#bookmarks Section %1, pos %2%")
                                        .arg(l->page)
                                        .arg(EpubReading::percentOfFraction(*fraction))
                                  : QStringLiteral("#bookmarks Page %1").arg(l->page);
    note->setNotesAndUpdateMediaList({QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                                                  {QStringLiteral("text"), text}}});
    // Linked into the open notebook's map under the outline note the page belongs to.
    ReaderStudyBoard *board = ReaderHosts::board(this);
    QlBookNote *draft = draftFocusNote();
    QlBookNote *boardFocus = board->topicFocusNoteId().isEmpty()
                                 ? nullptr
                                 : t->getNoteFromId(board->topicFocusNoteId());
    // Asked for only when neither a draft nor the board offers a focus note, so an existing focus
    // takes precedence over the outline.
    QlBookNote *group = (!draft && !boardFocus) ? currentGroupNote(true) : nullptr;
    // The group note is the board's focus only while the links are updated; the focus is emptied
    // right after the call.
    if (group)
        board->setTopicFocusNoteId(group->noteid());
    t->updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote(m_currTopicId, note, draft,
                                                            group ? group : boardFocus);
    if (group)
        board->setTopicFocusNoteId(QString());
    t->setTopicDirty(marksId);
    t->savedb();
    postRefresh(this, marksId);
    return true;
}

// Returns false when the page has no bookmark.
bool BookViewController::removeBookmarkOfCurrentPage()
{
    QlBookNote *mark = currentBookmark();
    auto t = QlModelTool::globalInstance();
    if (!mark || !t)
        return false;
    // Read before the deletion, since the note must not be used after it, and the refresh still
    // needs the notebook's id.
    const QString marksId = mark->topicid();
    t->deleteBookNoteClearTopicHashtagsUndo(mark->noteid(), false, false);
    t->savedb();
    postRefresh(this, marksId);
    return true;
}

// Lists this book's bookmarks in reading order, one record each. It is empty for a PDF, or when
// there is no bookmarks notebook.
QVariantList BookViewController::epubBookmarkResults() const
{
    auto t = QlModelTool::globalInstance();
    QlTopic *marks = t ? t->getBookmarkTopic() : nullptr;
    if (!marks || !isEpubOpen() || !m_book)
        return {};
    struct Mark
    {
        int page;
        double fraction;
    };
    QList<Mark> found;
    for (QlBookNote *n : t->getTopicNotesInBooks(marks->topicid(), {m_book->md5})) {
        // Marks without a fraction cannot be placed in a chapter, and notes whose start and end
        // differ are not bookmarks; both are skipped.
        const std::optional<double> fraction = placeFraction(n->startpos());
        if (!fraction || n->startpos() != n->endpos())
            continue;
        // Clamped because the fraction comes from stored text; the percent and the screen computed
        // from it below rely on 0 to 1.
        found << Mark{n->startpage().toInt(), std::clamp(*fraction, 0.0, 1.0)};
    }
    // By section, then by place: section 2 at 0.1, section 2 at 0.7, section 3 at 0.0.
    std::sort(found.begin(), found.end(), [](const Mark &a, const Mark &b) {
        return a.page != b.page ? a.page < b.page : a.fraction < b.fraction;
    });
    // A book's screens have no picture of their own in the list: each shows a page marked with
    // its section and place, drawn once for its section, percent and theme.
    const AppDelegate *app = AppDelegate::sharedInstance();
    const QString theme = app ? app->currentTheme() : QString();
    // The cache key holds only section and percent, while the ribbon's colour depends on the
    // theme. A change of theme must therefore empty the cache, or old colours would be shown.
    if (m_epub->picturesTheme != theme) {
        m_epub->bookmarkPictures.clear();
        m_epub->picturesTheme = theme;
    }
    // Two marks in section 3 that round to the same percent share one key and one picture.
    auto picture = [&](int page, int percent) {
        const QString key = QStringLiteral("%1|%2").arg(page).arg(percent);
        auto it = m_epub->bookmarkPictures.constFind(key);
        if (it == m_epub->bookmarkPictures.constEnd())
            it = m_epub->bookmarkPictures.insert(key, bookmarkPicture(page, percent, theme));
        return it.value();
    };
    // Each leads to its chapter and place; with the book counted, its badge is the slider's
    // value there, the book's screen.
    const QList<ReaderEpubBook::Range> ranges = m_epub->book->pageRangeOK() ? epubRanges() : QList<ReaderEpubBook::Range>{};
    QVariantList out;
    for (const Mark &m : std::as_const(found)) {
        const int percent = EpubReading::percentOfFraction(m.fraction);
        QVariantMap record{{QStringLiteral("md5"), m_book->md5},
                           {QStringLiteral("page"), m.page},
                           {QStringLiteral("_percent"), m.fraction},
                           {QStringLiteral("text"), tr("Section %1, pos %2%").arg(m.page).arg(percent)},
                           {QStringLiteral("image"), picture(m.page, percent)}};
        const int chapter = m_epub->book->chapterOfPageNo(m.page);
        // With the book not yet counted the ranges are empty. The mark is still listed then, only
        // without its "bookpage" value.
        if (chapter >= 0 && chapter < ranges.size()) {
            // With a length of 3, the second screen starts at 1/3, written 0.333333. That gives
            // 0.999999, which would be cut to screen 0; adding 0.01 makes it 1.
            const ReaderEpubBook::Range &r = ranges.at(chapter);
            // Its screen as going there finds it: a place written with six decimals can fall
            // a hair short of its screen's start.
            record.insert(QStringLiteral("bookpage"),
                          EpubReading::valueOfPlace(ranges, chapter, int(m.fraction * r.length + 0.01)));
        }
        out << record;
    }
    return out;
}

// Creates a page anchor at the given content point. The content may be a text, an image or an
// empty QVariant. Returns null when there is no open notebook, no place under the point, or the
// note cannot be created.
QlBookNote *BookViewController::addBookmarkFromContentPointInitContent(QPointF point,
                                                                       const QVariant &content)
{
    auto t = QlModelTool::globalInstance();
    QlTopic *topic = t ? t->getTopicFromId(m_currTopicId) : nullptr;
    if (!topic)
        return nullptr;
    const auto l = parseLocation(getCurrentBookMarkFromContentPoint(point), topic->localbookmd5());
    if (!l)
        return nullptr;
    // The id is made before the note because the undo group, opened first so that it covers the
    // insertion, already names it.
    const QString noteid = QlAppServices::instance().GetUUID();
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    if (undo)
        undo->beginUndoGroup(QStringLiteral("addBookmark"),
                             {{QStringLiteral("noteid"), noteid}, {QStringLiteral("topicid"), m_currTopicId}});
    auto *note = dynamic_cast<QlBookNote *>(
        t->managedObjectContext()->insertNewObject(QlBookNote::entityName()));
    if (!note) {
        // The group opened above has to be closed on this way out too, or later changes would fall
        // into it.
        if (undo)
            undo->endUndoGroup();
        return nullptr;
    }
    const QDateTime now = QDateTime::currentDateTime();
    note->setNoteid(noteid);
    note->setTopicid(m_currTopicId);
    note->setBookmd5(l->md5);
    note->setStartpage(l->page);
    note->setEndpage(l->page);
    note->setStartpos(l->pos);
    note->setEndpos(l->pos);
    note->setHidden(true);
    UserDefaults *d = UserDefaults::standardUserDefaults();
    const QString style = d ? d->stringForKey(QStringLiteral("default_highlightStyle")) : QString();
    note->setHighlight_style(style.isEmpty() ? QStringLiteral("quills-annotation0") : style);
    note->setHighlight_date(now);
    note->setNote_date(now);
    // An empty QVariant, as addPageNoteNearTopOfCurrentPage() passes, matches neither branch and
    // leaves the note without title or content.
    if (content.typeId() == QMetaType::QString) {
        const QString text = content.toString();
        const QString title = QlNoteMarkup::makeTitle(text);
        // Text a title cannot hold whole (longer than a title, or of several lines) is kept
        // as a comment.
        const bool severalLines = text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
        // The text becomes the title only if makeTitle() did not shorten it, it has one line and
        // it is not a web link. Everything else is kept whole as a comment.
        if (title.size() < text.size() || severalLines || text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
            || text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            note->setNotesAndUpdateMediaList({QVariantMap{{QStringLiteral("type"), QStringLiteral("TextNote")},
                                                          {QStringLiteral("text"), text}}});
        else
            note->setNotetitle(title);
    } else if (content.canConvert<QImage>() && !content.value<QImage>().isNull()) {
        const QImage image = content.value<QImage>();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // The picture is stored under the MD5 of its PNG bytes, and the note holds only this key.
        // Adding the same bytes again finds them present and stores nothing new.
        const QString hash =
            QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Md5).toHex());
        if (!t->hasMedia(hash))
            t->setMediaForHash(png, hash);
        note->setNotesAndUpdateMediaList({QVariantMap{{QStringLiteral("type"), QStringLiteral("PaintNote")},
                                                      {QStringLiteral("paint"), hash},
                                                      {QStringLiteral("size"), QSizeF(image.size())}}});
    }
    // Unlike a bookmark, an anchor does not fall back on the outline's group note: with no draft
    // and no board focus, both arguments are null.
    ReaderStudyBoard *board = ReaderHosts::board(this);
    QlBookNote *boardFocus = board->topicFocusNoteId().isEmpty()
                                 ? nullptr
                                 : t->getNoteFromId(board->topicFocusNoteId());
    t->updateTopicMindlinksNewNoteFocusNoteDefaultFocusNote(m_currTopicId, note, draftFocusNote(),
                                                            boardFocus);
    t->setTopicDirty(m_currTopicId);
    // Closed only after the links are updated, so that undoing takes back the note and its links
    // together.
    if (undo)
        undo->endUndoGroup();
    t->savedb();
    if (!m_iCloudSyncChecked)
        DelayedCall::perform(this, QStringLiteral("delayCheckiCloudSyncing"), 500,
                             [this] { delayCheckiCloudSyncing(); });
    setFocusNote(noteid, false);
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    const int count = coach->taskCorvanelleCount() + 1;
    coach->setTaskCorvanelleCount(count);
    // Reports once in 16 notes, with the number of full sixteens: the 32nd note sends 2.
    if (count % 16 == 0) {
        if (const AppDelegate *app = AppDelegate::sharedInstance())
            app->analytics().event(QStringLiteral("PageNote0x10"), {{QStringLiteral("count"), count / 16}});
    }
    postRefresh(this, m_currTopicId);
    return note;
}

// A document alone is not enough: the anchor is a note of the open notebook, so that notebook must
// exist as well.
bool BookViewController::canAddPageNote() const
{
    auto t = QlModelTool::globalInstance();
    return (isPdf() || isEpubOpen()) && t && t->getTopicFromId(m_currTopicId);
}

// Puts the anchor 50 pixels below the page's top, but never less than 50 below the reader's own. A
// page top at 120 gives 170; one scrolled up to -300 gives 50, which is still in view.
QlBookNote *BookViewController::addPageNoteNearTopOfCurrentPage()
{
    double y = 50;
    PDFPageScrollView *page = currPageView();
    if (page && page->imageView()) {
        const QPoint top = page->imageView()->mapTo(m_pagingScrollView, QPoint(0, 0));
        y = std::max(50.0, top.y() + 50.0);
    }
    return addBookmarkFromContentPointInitContent(contentPoint(QPointF(0, y)), QVariant());
}

QString BookViewController::processPlainText(const QString &html)
{
    return QlBookNote::processPlainText(html);
}

// No value removes the filter, while an empty list is still a filter. The two must stay distinct
// in m_filteredNoteList too, where a reset value differs from a list without notes.
void BookViewController::setFiltedUserIdLst(const std::optional<QStringList> &userIds)
{
    m_filtedUserIdLst = userIds;
    if (!userIds) {
        m_filteredNoteList.reset();
        return;
    }
    // The notes linked by those users' comments in the notebook, in order, repeats kept.
    QStringList linked;
    if (const std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance()) {
        store::FetchRequest request(QStringLiteral("BookComment"));
        request.setPredicateFormat(QStringLiteral("topicid = %@ and (userid in %@)"),
                                   {m_currTopicId, QVariant(QVariantList(userIds->begin(), userIds->end()))});
        // Only the links are needed, so plain rows with this one column are fetched.
        request.setPropertiesToFetch({QStringLiteral("notelinks")});
        // One comment can link several notes: "a|b" adds both, and empty parts are dropped.
        for (const QVariantMap &row : tool->fetchRows(request))
            linked << row.value(QStringLiteral("notelinks")).toString().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    }
    m_filteredNoteList = linked;
    scheduleRefreshHighlights(100);
    noteLineRefreshSoon(0.2);
}

// ---- Tip sheets ----

namespace {

// Shows a sheet once the user is idle and no export runs; otherwise asks again in a second.
void whenQuiet(BookViewController *reader, const QString &name, ReaderCoachMarks::Sheet sheet)
{
    // Each retry runs this check again, so the wait lasts until the user has been idle for two
    // seconds and syncmode() is off.
    if (ReaderCoachMarks::idleSeconds() < 2 || reader->syncmode()) {
        // The reader may be destroyed during the wait; the QPointer is null then and the retry
        // does nothing.
        QPointer<BookViewController> self(reader);
        DelayedCall::perform(reader, name, 1000, [self, name, sheet] {
            if (self)
                whenQuiet(self, name, sheet);
        });
        return;
    }
    ReaderCoachMarks::show(sheet, reader->view() ? reader->view()->window() : nullptr);
}

} // namespace

// Waits for a quiet moment; the variant ending in 0 below shows the same sheet at once.
void BookViewController::showPDFHighlightCoachMark()
{
    whenQuiet(this, QStringLiteral("showPDFHighlightCoachMark"), ReaderCoachMarks::Sheet::Pdf);
}

// Skips the idle and export checks. The window is null when there is no view.
void BookViewController::showPDFHighlightCoachMark0()
{
    ReaderCoachMarks::show(ReaderCoachMarks::Sheet::Pdf, view() ? view()->window() : nullptr);
}

// Has a delayed-call name of its own, distinct from that of the PDF sheet.
void BookViewController::showEPUBHighlightCoachMark()
{
    whenQuiet(this, QStringLiteral("showEPUBHighlightCoachMark"), ReaderCoachMarks::Sheet::Epub);
}

// The immediate form for books, without the wait of whenQuiet().
void BookViewController::showEPUBHighlightCoachMark0()
{
    ReaderCoachMarks::show(ReaderCoachMarks::Sheet::Epub, view() ? view()->window() : nullptr);
}

// This sheet comes only in the waiting form here.
void BookViewController::showEvernoteCoachMark()
{
    whenQuiet(this, QStringLiteral("showEvernoteCoachMark"), ReaderCoachMarks::Sheet::NoteService);
}
