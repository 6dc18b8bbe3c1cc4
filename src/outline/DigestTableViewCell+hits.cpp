// SPDX-License-Identifier: AGPL-3.0-or-later
// Where things are in a row: the label and character under a point, hot words in labels and
// pictures, search marks, the character rectangles of labels with their line pieces, and the
// word outlines drawn on labels in mask mode.
#include "DigestTableViewCell.h"

#include "DigestTableView.h"

#include <app/QlTheme.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <pageview/ExcerptRanges.h>
#include <pageview/PDFPageView.h>
#include <engine/facade/PdfObjCAPI.h>
#include <pageview/PageNoteHosts.h>
#include <platform/foundation/NotificationCenter.h>

#include <algorithm>

namespace {

// Accepts a stored TextRange or a map with location and length. A missing entry becomes an empty
// range at 0, which holds no character index.
TextRange rangeOfEntry(const QVariantMap &entry)
{
    const QVariant v = entry.value(QStringLiteral("range"));
    if (v.metaType() == QMetaType::fromType<TextRange>())
        return v.value<TextRange>();
    const QVariantMap m = v.toMap();
    return {m.value(QStringLiteral("location")).toInt(), m.value(QStringLiteral("length")).toInt()};
}

// One character per character, folded for search: lower case, accents dropped.
QString foldForSearch(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        // Only the first character of a decomposition is kept, and only if it is a letter, so é
        // becomes e and the length stays the same. occurrences relies on this: positions found in
        // the folded text are used directly on the original.
        if (c.decompositionTag() != QChar::NoDecomposition) {
            const QString d = c.decomposition();
            if (!d.isEmpty() && d.at(0).isLetter())
                c = d.at(0);
        }
        c = c.toLower();
    }
    return out;
}

// Hits are grouped by word in the order given, not sorted by position, and hits of different words
// may overlap. Hits of one word do not: searching aa in aaaa gives 0 and 2.
QList<TextRange> occurrences(const QString &text, const QStringList &words)
{
    QList<TextRange> found;
    const QString folded = foldForSearch(text);
    for (const QString &word : words) {
        const QString w = foldForSearch(word);
        // An empty word would match everywhere with a size of 0, so the search would stay at the
        // same place and not end.
        if (w.isEmpty())
            continue;
        for (qsizetype at = folded.indexOf(w); at >= 0; at = folded.indexOf(w, at + w.size()))
            found.append({int(at), int(w.size())});
    }
    return found;
}

// Punctuation inside the text stays. Callers only ask whether anything is left, to pass over
// tokens that are nothing but spaces and marks.
QString trimmedOfPunctuation(const QString &s)
{
    qsizetype a = 0;
    qsizetype b = s.size();
    while (a < b && (s.at(a).isSpace() || s.at(a).isPunct()))
        ++a;
    while (b > a && (s.at(b - 1).isSpace() || s.at(b - 1).isPunct()))
        --b;
    return s.mid(a, b - a);
}

} // namespace

// ----- Text geometry -----

QList<QRectF> DigestTableViewCell::textCoordsForLabel(RowPart *label)
{
    if (!label)
        return {};
    // The rectangles depend on where lines wrap, so the text is laid out to the current frame
    // width before they are read. Set the frame first.
    label->text.layout(label->frame.width());
    return label->text.charRects();
}

// Joins character rectangles into one piece for as long as neighbours can be linked. A word of
// eight letters with the last three wrapped to the next line gives two pieces. The last piece is
// appended even if nothing was collected, so the list has at least one entry, which may be a null
// rectangle; callers have to allow for that.
QList<QRectF> DigestTableViewCell::rectListFromRange(TextRange range, const QList<QRectF> &coords)
{
    QList<QRectF> result;
    QRectF building;
    QRectF previous;
    bool hasPrevious = false;
    for (int i = range.location; i < range.end() && i < coords.size(); ++i) {
        if (i < 0)
            continue;
        QRectF r = coords.at(i);
        if (r.isNull())
            continue;
        // A rectangle with no area but not null stands in for the one before it, so it neither
        // ends the piece nor changes its outline.
        if (r.isEmpty() && hasPrevious)
            r = previous;
        if (hasPrevious && cannotLinkRects(previous, r)) {
            result.append(building);
            building = QRectF();
            hasPrevious = false;
        }
        building = building.isNull() ? r : building.united(r);
        previous = r;
        hasPrevious = true;
    }
    result.append(building);
    return result;
}

void DigestTableViewCell::generateTextCoordsForLabel(RowPart *label)
{
    if (!label)
        return;
    // Cleared before the mode is tested, so calling this after mask mode ends removes the
    // outlines.
    label->wordHints = QPainterPath();
    if (!m_table || !m_table->maskMode)
        return;
    const QList<QRectF> coords = textCoordsForLabel(label);
    const QString text = label->text.string();
    for (const TextRange &token : resolveStringToRangeList(text)) {
        if (trimmedOfPunctuation(text.mid(token.location, token.length)).isEmpty())
            continue;
        for (const QRectF &piece : rectListFromRange(token, coords)) {
            if (piece.isNull())
                continue;
            // Outlines reach 1 past the letters on both sides, and the corner radius is a fifth of
            // the height, so 4 for a line of 20.
            label->wordHints.addRoundedRect(piece.adjusted(-1, 0, 1, 0), piece.height() / 5,
                                            piece.height() / 5);
        }
    }
}

// Uses the same tokens and the same punctuation test as generateTextCoordsForLabel, so the words
// that respond are those outlined there. The position must be in the same coordinates as coords. A
// tap on no word returns the list as it was, and a missing list comes back empty, so the result
// alone does not say whether a word was hit.
QList<TextRange> DigestTableViewCell::tapMaskTextCoordsMaskRangeListAtPos(
    const QString &text, const QList<QRectF> &coords, const std::optional<QList<TextRange>> &list,
    QPointF pos)
{
    for (const TextRange &token : resolveStringToRangeList(text)) {
        if (trimmedOfPunctuation(text.mid(token.location, token.length)).isEmpty())
            continue;
        for (const QRectF &piece : rectListFromRange(token, coords)) {
            if (piece.contains(pos))
                return QlNoteMarkup::rangeListXorWithRange(text, list.value_or(QList<TextRange>()), token);
        }
    }
    return list.value_or(QList<TextRange>());
}

// ----- Hit tests -----

bool DigestTableViewCell::checkTapCharIndex(QPointF rowPoint)
{
    // Reset on every call, so that a miss leaves no label from an earlier tap. checkTapHotWords
    // reads these fields right after a hit and relies on them belonging to this point.
    m_lastLabelClick = nullptr;
    m_lastLabelClickIndex = 0;
    m_lastNoteSubIndex = 0;
    if (!m_note)
        return false;
    if (m_foldedLine) {
        RowPart *label = &m_highlightLabelMin;
        if (QRectF(rowRectOf(label)).contains(rowPoint)) {
            m_lastLabelClick = label;
            // The editor opens on the part the line shows, not on an empty title.
            m_lastNoteSubIndex = foldedLineSubIndex();
            // Both a point beside the characters and a missing index end up as 0, so the stored
            // index is not negative.
            m_lastLabelClickIndex = std::max(0, checkTapCharIndexTextLabel(rowPointToPart(label, rowPoint), label));
            return true;
        }
        return false;
    }
    // The target is the label's rectangle widened by dx and dy. Pictures and hidden labels do not
    // count. Without charIndex the hit is recorded at character 0.
    auto hit = [&](RowPart *label, int subIndex, double dx, double dy, bool charIndex) {
        if (!label || label->hidden || label->kind != RowPart::Kind::Label)
            return false;
        if (!rowRectOf(label).adjusted(-dx, -dy, dx, dy).contains(rowPoint))
            return false;
        m_lastLabelClick = label;
        m_lastNoteSubIndex = subIndex;
        m_lastLabelClickIndex =
            charIndex ? std::max(0, checkTapCharIndexTextLabel(rowPointToPart(label, rowPoint), label)) : 0;
        return true;
    };
    // Widened targets can overlap, so the order settles who wins: excerpt, prompt, comments, then
    // title. The title has the largest vertical reach, 10, and would take taps meant for its
    // neighbours if it came earlier.
    if (!m_highlightViewHidden && hit(&m_highlightLabel, 2, 3, 3, true))
        return true;
    // Comments are numbered from 3, after title 1 and excerpt 2, and the prompt takes the next
    // free number. With four comments they hold 3 to 6 and the prompt 7.
    if (hit(&m_commentLabelPrompt, commentCount() + 3, 3, 3, false))
        return true;
    // Sorted so that where two widened comment labels overlap, the lower number wins.
    QList<int> keys = m_subLabelMap.keys();
    std::sort(keys.begin(), keys.end());
    if (!m_containerHidden) {
        for (int key : keys) {
            if (hit(m_subLabelMap.value(key), key, 3, 3, true))
                return true;
        }
    }
    return hit(&m_noteLabel, 1, 3, 10, true);
}

int DigestTableViewCell::checkTapCharIndexTextLabel(QPointF labelPoint, RowPart *label)
{
    if (!label)
        return -1;
    label->text.layout(label->frame.width());
    return label->text.charIndexAt(labelPoint);
}

// Gives 0 when the row is not folded or has no note, and 1, the title, when the note names no
// positive part.
int DigestTableViewCell::foldedLineSubIndex() const
{
    if (!m_foldedLine || !m_note)
        return 0;
    const qint64 shown = m_note->autoQuestionIndex().toLongLong();
    return shown > 0 ? int(shown) : 1;
}

// Turns a sub index from checkTapCharIndex back into its label. A folded row has none of the
// numbered labels in use, so it gives null, as does a comment shown by something other than a
// label. Title, excerpt and prompt are returned even when hidden.
RowPart *DigestTableViewCell::labelOfSubIndex(int subIndex)
{
    if (m_foldedLine)
        return nullptr;
    if (subIndex == 2)
        return &m_highlightLabel;
    if (subIndex == 1)
        return &m_noteLabel;
    if (subIndex == commentCount() + 3)
        return &m_commentLabelPrompt;
    RowPart *part = m_subLabelMap.value(subIndex);
    return part && part->kind == RowPart::Kind::Label ? part : nullptr;
}

// A null string means no hot word, so test with isNull rather than isEmpty. hotWord is written
// only on a hit and otherwise keeps the caller's value.
QString DigestTableViewCell::checkTapHotWords(QPointF rowPoint, int *hotWord)
{
    if (m_foldedLine || !m_note)
        return {};
    auto inRanges = [&](const QVariantList &entries, int index, const RowPart *label) -> QString {
        for (const QVariant &v : entries) {
            const QVariantMap e = v.toMap();
            const TextRange r = rangeOfEntry(e);
            // The end is not included: location 5 with length 3 covers characters 5, 6 and 7.
            if (index >= r.location && index < r.end()) {
                if (hotWord)
                    *hotWord = e.value(QStringLiteral("hotWord")).toInt();
                return label->text.string().mid(r.location, r.length);
            }
        }
        return {};
    };
    auto inRects = [&](const QVariantList &entries, const RowPart *part, QPointF local) -> QString {
        const QSizeF size = part->frame.size();
        for (const QVariant &v : entries) {
            const QVariantMap e = v.toMap();
            for (const QVariant &rv : e.value(QStringLiteral("rectList")).toList()) {
                const QRectF u = rv.toRectF();
                // Stored rectangles are fractions of the picture, so they hold at any shown size.
                // On a part of 200 by 100, (0.5, 0.25, 0.25, 0.1) becomes x 100, y 25, 50 wide and
                // 10 high.
                const QRectF r(u.x() * size.width(), u.y() * size.height(), u.width() * size.width(),
                               u.height() * size.height());
                if (r.contains(local)) {
                    if (hotWord)
                        *hotWord = e.value(QStringLiteral("hotWord")).toInt();
                    return e.value(QStringLiteral("string")).toString();
                }
            }
        }
        return {};
    };
    // Hitting a label ends the search even if it has no hot word at that place, so pictures are
    // tried only for points outside the labels.
    if (checkTapCharIndex(rowPoint)) {
        const int n = commentCount();
        if (m_lastNoteSubIndex == 2)
            return inRanges(m_rangesOfHotWords, m_lastLabelClickIndex, m_lastLabelClick);
        if (m_lastNoteSubIndex >= 3 && m_lastNoteSubIndex < n + 3 && m_lastLabelClick->hotWordLabel)
            return inRanges(m_lastLabelClick->hotWords, m_lastLabelClickIndex, m_lastLabelClick);
        return {};
    }
    // The excerpt uses one list for both its forms: its text reads the range of an entry, its
    // picture the rectList.
    if (!m_highlightImg.hidden && !m_highlightViewHidden && !m_rangesOfHotWords.isEmpty() &&
        rowRectOf(&m_highlightImg).contains(rowPoint)) {
        const QString s = inRects(m_rangesOfHotWords, &m_highlightImg, rowPointToPart(&m_highlightImg, rowPoint));
        if (!s.isNull())
            return s;
    }
    if (m_containerHidden)
        return {};
    const QVariantList comments = m_note->notes();
    const bool textFirst = m_note->textFirst();
    for (const auto &part : m_comments) {
        // A comment's part carries 1024 plus its position as tag, so 1026 is the third comment.
        // The bounds are tested because the note's list may be shorter than the parts built
        // earlier.
        const int i = part->tag - 1024;
        if (part->tag < 1024 || i >= comments.size())
            continue;
        const QVariantMap c = m_note->transLinkNote(comments.at(i).toMap(), textFirst);
        const QString id = c.value(QStringLiteral("noteid")).toString();
        if (c.value(QStringLiteral("type")).toString() != QLatin1String("LinkNote") ||
            !m_hotWordsMap.contains(id))
            continue;
        const QPointF local = rowPointToPart(part.get(), rowPoint);
        if (!part->bounds().contains(local))
            continue;
        const QString s = inRects(m_hotWordsMap.value(id), part.get(), local);
        if (!s.isNull())
            return s;
    }
    return {};
}

void DigestTableViewCell::processHotStringHotWordWinPos(const QString &string, int hotWord, QPointF winPos)
{
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("OpenHotword"), this,
        {{QStringLiteral("string"), string.isNull() ? QString() : string},
         {QStringLiteral("hotWord"), hotWord},
         {QStringLiteral("pos"), winPos}});
}

// True means a hot word was found and announced, not that something opened for it.
bool DigestTableViewCell::openHotWordAt(QPointF rowPoint)
{
    int kind = 0;
    const QString hot = checkTapHotWords(rowPoint, &kind);
    if (hot.isNull())
        return false;
    // The notification carries window coordinates, so the point is converted from the row and
    // rounded to whole units first.
    processHotStringHotWordWinPos(hot, kind, mapTo(window(), rowPoint.toPoint()));
    return true;
}

// ----- Search marks -----

void DigestTableViewCell::searchWords(const QStringList &words)
{
    // With no words nothing is touched, so an empty list does not remove marks set earlier.
    if (words.isEmpty() || !m_note)
        return;
    const double fold = m_table ? m_table->foldScale() : 1.5;
    // At any other fold scale only the single folded line is searched. A row without a table
    // counts as 1.5 and is searched in full.
    if (fold != 1.5) {
        if (!m_highlightLabelMin.hidden)
            searchWordsInLabel(words, &m_highlightLabelMin);
        update();
        return;
    }
    if (!m_highlightLabel.hidden)
        searchWordsInLabel(words, &m_highlightLabel);
    if (!m_highlightImg.hidden)
        searchWordsInImageView(words, &m_highlightImg, m_note);
    if (!m_noteLabel.hidden)
        searchWordsInLabel(words, &m_noteLabel);
    for (RowPart *label : m_subLabelMap)
        searchWordsInLabel(words, label);
    const QVariantList comments = m_note->notes();
    const std::shared_ptr<QlModelTool> t = tool();
    for (const auto &part : m_comments) {
        const int i = part->tag - 1024;
        // Labels were handled through the map above; only pictures are left, and of these only the
        // ones that come from a link.
        if (part->tag < 1024 || i >= comments.size() || part->kind != RowPart::Kind::Picture)
            continue;
        const QVariantMap c = m_note->transLinkNote(comments.at(i).toMap(), m_note->textFirst());
        if (c.value(QStringLiteral("type")).toString() != QLatin1String("LinkNote"))
            continue;
        // The picture shows the linked note's excerpt, so the words are looked up in that note and
        // not in the row's own. If it cannot be found, the picture stays unmarked.
        if (QlBookNote *linked = t ? t->getNoteFromId(c.value(QStringLiteral("noteid")).toString()) : nullptr)
            searchWordsInImageView(words, part.get(), linked);
    }
    update();
}

void DigestTableViewCell::searchWordsInLabel(const QStringList &words, RowPart *label)
{
    if (!label || label->kind != RowPart::Kind::Label)
        return;
    const QList<TextRange> found = occurrences(label->text.string(), words);
    if (found.isEmpty())
        return;
    // Laid out with its marks when drawn or hit.
    label->text.markRanges(found, QColor(Qt::yellow));
}

// Finds the words in the note's selected text, then carries each character rectangle from the page
// to the selection, to that selection's place in the picture, and to the view. Any missing size or
// text ends it early with the view unchanged.
void DigestTableViewCell::searchWordsInImageView(const QStringList &words, RowPart *view, QlBookNote *note)
{
    if (!view || !note)
        return;
    QVariantMap data = PDFPageView::selectionData(note);
    // The document is needed only for words whose places were never worked out.
    if (!data.value(QStringLiteral("hasTextCoords")).toBool()) {
        // Without a document the search goes on with what is already stored. After the calculation
        // the data is read again, because the map above is a copy from before it.
        if (const std::shared_ptr<PdfObjCAPI> api = PageNoteHosts::pdfApi(note->bookmd5(), note->topicid())) {
            PDFPageView::calcUserDataOfNoteApiRequireTextCoords(note, api.get(), true);
            data = PDFPageView::selectionData(note);
        }
    }
    const AttributedString text = PDFPageView::attributedTextOf(data);
    const QVariantMap picture = note->highlight_pic();
    const QSizeF size = picture.value(QStringLiteral("size")).toSizeF();
    const QVariantList selections = picture.value(QStringLiteral("selLst")).toList();
    if (text.isEmpty() || size.width() <= 0 || size.height() <= 0)
        return;
    struct Mark
    {
        QRectF rect;
        int page = 0;
    };
    QList<Mark> marks;
    for (const TextRange &r : occurrences(text.string(), words)) {
        Mark building;
        QRectF previous;
        for (int i = r.location; i < r.end(); ++i) {
            const QVariantMap a = text.attributesAt(i);
            // Characters without a place on a page are passed over without ending the mark.
            if (!a.contains(QStringLiteral("char_rect")) || !a.contains(QStringLiteral("char_page")))
                continue;
            QRectF rect = a.value(QStringLiteral("char_rect")).toRectF();
            const int page = a.value(QStringLiteral("char_page")).toInt();
            if (rect.isEmpty())
                rect = previous;
            // Works like rectListFromRange, but a change of page also ends a mark, since each mark
            // is placed through the selection of a single page.
            if (!building.rect.isNull() && (cannotLinkRects(previous, rect) || page != building.page)) {
                marks.append(building);
                building = Mark();
            }
            building.rect = building.rect.isNull() ? rect : building.rect.united(rect);
            building.page = page;
            previous = rect;
        }
        // Page 0 is the starting value and means nothing was collected, so pages must be numbered
        // from 1 for their marks to be kept.
        if (building.page != 0)
            marks.append(building);
    }
    QPainterPath path;
    const QSizeF bounds = view->frame.size();
    for (const Mark &mark : marks) {
        QVariantMap s;
        for (const QVariant &v : selections) {
            // The first selection on the page is used, even if the page has several. Marks on
            // pages without a selection are dropped below.
            if (v.toMap().value(QStringLiteral("pageNo")).toInt() == mark.page) {
                s = v.toMap();
                break;
            }
        }
        if (s.isEmpty())
            continue;
        // A rotation stored with the selection takes precedence over that of the page. 360 is
        // turned into 0 so both mean upright.
        int angle = s.contains(QStringLiteral("rotation"))
                        ? s.value(QStringLiteral("rotation")).toInt()
                        : PageNoteHosts::pageRotation(note->bookmd5(), note->topicid(), mark.page);
        if (angle == 360)
            angle = 0;
        // Mark and selection are turned by the same angle, so their positions can be compared in
        // one set of axes.
        const QRectF m = PDFPageView::transPdfRectRotationFakeAngle(mark.rect, angle);
        const QRectF r = PDFPageView::transPdfRectRotationFakeAngle(s.value(QStringLiteral("rect")).toRectF(), angle);
        const QRectF i = s.value(QStringLiteral("imgRect")).toRectF();
        if (r.width() <= 0 || r.height() <= 0)
            continue;
        // With r = (100, 200, 200, 100), m = (150, 220, 50, 10) and the selection filling a
        // picture of 400 by 200, x is 50 / 200 = 0.25. The result is a fraction of the picture,
        // which is then multiplied by the size of the view.
        const double x = (m.x() - r.x()) / r.width() * i.width() / size.width();
        // Page coordinates grow upward and the picture's downward, so the distance is taken from
        // the bottom of imgRect, and the mark's height is subtracted to reach its top edge. In the
        // same example this is (200 - 40 - 20) / 200 = 0.7.
        const double y = (i.y() + i.height() - i.height() * (m.y() - r.y()) / r.height() -
                          i.height() * m.height() / r.height()) /
                         size.height();
        const double w = m.width() / r.width() * i.width() / size.width();
        const double h = m.height() / r.height() * i.height() / size.height();
        const QRectF placed(x * bounds.width(), y * bounds.height(), w * bounds.width(), h * bounds.height());
        path.addRoundedRect(placed, placed.height() / 5, placed.height() / 5);
    }
    // New marks replace the old path as a whole. If none could be placed, the view keeps what it
    // had.
    if (!path.isEmpty())
        view->searchMarks = path;
}
