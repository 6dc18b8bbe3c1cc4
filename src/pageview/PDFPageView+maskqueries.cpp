// SPDX-License-Identifier: AGPL-3.0-or-later
// Masks seen from other panes: whether an excerpt (or a note linked into it) has masks,
// clearing them all, rectangles over the excerpt image where its masks or words lie, page
// rectangles of a rectangle drawn on the image, and an edited excerpt text's emphasis carried
// back to the page as mask ranges.

#include "pageview/ExcerptDrawing.h"
#include "pageview/ExcerptKeys_p.h"
#include "pageview/ExcerptRanges.h"
#include "pageview/PDFPageView.h"
#include "pageview/PageNoteHosts.h"

#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>

#include <QDateTime>
#include <QSet>

namespace K = excerptkeys;

namespace {

// The notes a note's "LinkNote" comments name that still exist.
QList<QlBookNote *> linkedNotes(QlBookNote *note)
{
    // Links whose note cannot be found are left out, so the callers get no null entries. A note
    // named twice appears twice, and their visited sets deal with that.
    QList<QlBookNote *> out;
    for (const QVariant &v : note->notes()) {
        const QVariantMap c = v.toMap();
        if (c.value(QStringLiteral("type")).toString() != QLatin1String("LinkNote"))
            continue;
        if (QlBookNote *linked = QlBookNote::getBookNoteFromIdCtx(
                c.value(QStringLiteral("noteid")).toString(), note->context()))
            out.append(linked);
    }
    return out;
}

// Masks can sit in three places, and one is enough: the mask list of the stored highlight,
// emphasised ranges in the excerpt text, and rectangles on the excerpt picture.
bool ownMasks(QlBookNote *note)
{
    if (!note->textHighlight().value(K::maskList).toList().isEmpty())
        return true;
    const auto marked = QlNoteMarkup::highlightTextRanges(note->highlight_text());
    if (marked && !marked->isEmpty())
        return true;
    return !note->highlight_pic().value(K::maskRects).toList().isEmpty();
}

// Notes reached again through a cycle of links are visited once.
bool hasMaskVisited(QlBookNote *note, QSet<QString> &visited)
{
    // Answering false for a visited note loses nothing: had it held a mask of its own, its first
    // visit would have ended the search with true.
    if (!note || visited.contains(note->noteid()))
        return false;
    visited.insert(note->noteid());
    if (ownMasks(note))
        return true;
    for (QlBookNote *linked : linkedNotes(note))
        if (hasMaskVisited(linked, visited))
            return true;
    return false;
}

// Clears the note and, through its links, the notes it leads to. The result tells whether anything
// changed anywhere along the way.
bool clearMaskVisited(QlBookNote *note, PdfObjCAPI *api, QSet<QString> &visited)
{
    if (!note || visited.contains(note->noteid()))
        return false;
    visited.insert(note->noteid());
    bool cleared = false;
    const QDateTime now = QDateTime::currentDateTime();
    if (!note->textHighlight().isEmpty()) {
        // The stored highlight is first unpacked into the selection data, the mask ranges are
        // emptied there, and the result is then packed back into the note. Without the first call
        // the ranges tested below could be out of step with what is stored.
        PDFPageView::textCoordsFromHighlights(note);
        QVariantMap data = PDFPageView::selectionData(note);
        if (!data.value(K::maskRangeList).toList().isEmpty()) {
            data.insert(K::maskRangeList, QVariantList());
            PDFPageView::setSelectionData(note, data);
            PDFPageView::textCoordsToHighlightsApi(note, api);
            note->setNote_date(now);
            cleared = true;
        }
    }
    // Marks the stored highlight holds no mask for (an excerpt text emphasised by hand) are
    // masks too: they were left in place, so the note kept the masks it was cleared of.
    if (!cleared && !note->highlight_text().isEmpty()) {
        note->setHighlight_text(note->highlight_text_plain());
        note->setNote_date(now);
        cleared = true;
    }
    QVariantMap pic = note->highlight_pic();
    // Only the mask rectangles are emptied; the picture's size and pieces stay, as later queries
    // need them to place rectangles.
    if (!pic.value(K::maskRects).toList().isEmpty()) {
        pic.insert(K::maskRects, QVariantList());
        note->setHighlight_pic(pic);
        note->setNote_date(now);
        cleared = true;
    }
    bool linkedCleared = false;
    for (QlBookNote *linked : linkedNotes(note))
        linkedCleared = clearMaskVisited(linked, api, visited) || linkedCleared;
    // A change in a linked note counts as a change here too, so it passes up the chain and each
    // note on the way refreshes its links.
    if (linkedCleared) {
        note->refreshNotelinks();
        cleared = true;
    }
    return cleared;
}

} // namespace

bool PDFPageView::hasMask(QlBookNote *note)
{
    QSet<QString> visited;
    return hasMaskVisited(note, visited);
}

// A caller without an engine may pass null, and one is then obtained for the note's book. The
// local shared pointer keeps it alive until the whole walk is done.
bool PDFPageView::clearMaskApi(QlBookNote *note, PdfObjCAPI *api)
{
    std::shared_ptr<PdfObjCAPI> own;
    if (!api && note) {
        own = PageNoteHosts::pdfApi(note->bookmd5(), note->topicid());
        api = own.get();
    }
    QSet<QString> visited;
    return clearMaskVisited(note, api, visited);
}

// Gives rectangles over the excerpt picture, in one of two modes: with words set, one or more for
// each word of the text; otherwise those of the text masks and the picture masks. Entries are
// gathered in page or picture terms first and placed on the picture afterwards.
QVariantList PDFPageView::getTextHighlightRectsTextCoords(QlBookNote *note, bool words)
{
    QVariantList out;
    if (!note)
        return out;
    std::shared_ptr<PdfObjCAPI> api;
    // The engine is obtained at its first use and then kept, so a call that needs none does not
    // open the document, and the rotation lookup below can reuse it.
    auto engine = [&] {
        if (!api)
            api = PageNoteHosts::pdfApi(note->bookmd5(), note->topicid());
        return api.get();
    };
    const QVariantMap stored = note->textHighlight();
    if (!stored.isEmpty()) {
        if (words || !stored.value(K::maskList).toList().isEmpty()) {
            textCoordsFromHighlights(note);
        } else {
            // With no mask stored, ranges left in the selection data from earlier are removed, or
            // they would be drawn as masks.
            QVariantMap data = selectionData(note);
            data.remove(K::maskRangeList);
            setSelectionData(note, data);
        }
    } else if (words && !selectionData(note).value(K::hasTextCoords).toBool() && engine()) {
        // Words need text coordinates; a note that has neither a stored highlight nor computed
        // coordinates gets them from the engine here.
        calcUserDataOfNoteApiRequireTextCoords(note, engine(), true);
    }

    QVariantList entries;
    const QVariantMap data = selectionData(note);
    if (data.contains(K::attributedText)) {
        const AttributedString T = attributedTextOf(data);
        const QString chars = T.string();
        const QList<TextRange> ranges = words ? resolveStringToRangeList(chars)
                                              : rangeListFromVariant(data.value(K::maskRangeList));
        for (const TextRange &r : ranges) {
            // A range that does not fit the text is passed over, which also keeps the character
            // loop below within the string.
            if (r.location < 0 || r.end() > T.length())
                continue;
            bool word = false;
            // A range of nothing but spaces and punctuation gets no rectangle.
            for (int i = r.location; i < r.end() && !word; ++i)
                word = !chars.at(i).isSpace() && !chars.at(i).isPunct();
            if (!word)
                continue;
            // A range that wraps gives one entry for each line, each with its own page number.
            for (const ExcerptLine &l : excerptTextLines(T, r))
                entries.append(QVariantMap{
                    {K::rect, l.rect}, {K::pageNo, l.pageNo}, {QStringLiteral("isText"), true}});
        }
    }
    const QVariantMap pic = note->highlight_pic();
    if (!words)
        entries += pic.value(K::maskRects).toList();

    const QSizeF size = pic.value(K::size).toSizeF();
    const double W = size.width(), H = size.height();
    // Without a picture size nothing can be placed, so the result is empty even if entries were
    // found.
    if (W <= 0 || H <= 0)
        return out;
    const bool video = note->startpos().startsWith(QLatin1String("DA3DAVIV"));
    std::shared_ptr<PdfObjCAPI> openApi;
    const QVariantList pieces = pic.value(K::selLst).toList();
    for (const QVariant &v : entries) {
        const QVariantMap e = v.toMap();
        const QRectF er = e.value(K::rect).toRectF();
        QRectF rect;
        if (video) {
            // For a video the rectangle becomes a fraction of the picture: x 50 and width 20 on a
            // picture 200 wide give 0.25 and 0.1. No page piece or rotation is involved.
            rect = QRectF(er.x() / W, er.y() / H, er.width() / W, er.height() / H);
        } else {
            QVariantMap s;
            for (const QVariant &p : pieces) {
                // The first piece on the entry's page supplies the placement; an entry whose page
                // has no piece is dropped.
                if (p.toMap().value(K::pageNo).toInt() == e.value(K::pageNo).toInt()) {
                    s = p.toMap();
                    break;
                }
            }
            if (s.isEmpty())
                continue;
            int angle = s.value(K::rotation).toInt();
            if (!s.contains(K::rotation)) {
                // Only a reader that already holds the document is asked: drawing masks over a
                // row or a card must not open the whole document again for a page's rotation.
                if (!api && !openApi)
                    openApi = PageNoteHosts::pdfApi(note->bookmd5(), note->topicid(), false);
                PdfObjCAPI *held = api ? api.get() : openApi.get();
                // With no reader holding the document, the page is taken as unrotated.
                angle = held ? held->getPdfRotation(s.value(K::pageNo).toInt()) : 0;
            }
            const auto placed = rectOnExcerptImage(er, s, size, angle);
            if (!placed)
                continue;
            rect = *placed;
        }
        QVariantMap h{{K::rect, rect},
                      {QStringLiteral("isText"), e.value(QStringLiteral("isText")).toBool()},
                      {QStringLiteral("flags"), e.value(QStringLiteral("flags")).toLongLong()}};
        // Copied only when present, so a receiver can still tell an entry without a group from one
        // with an empty group.
        if (e.contains(QStringLiteral("group")))
            h.insert(QStringLiteral("group"), e.value(QStringLiteral("group")));
        out.append(h);
    }
    return out;
}

QVariantList PDFPageView::getTextCoordsRects(QlBookNote *note)
{
    QVariantList out;
    for (const QVariant &v : getTextHighlightRectsTextCoords(note, true))
        out.append(v.toMap().value(K::rect));
    return out;
}

// Goes the other way, from a rectangle drawn on the picture to page rectangles. A rectangle that
// crosses several pieces gives one result for each, cut to that piece.
QVariantList PDFPageView::getMaskRectsFromSelListSelListSizeImageSizeMaskRectApi(
    const QVariantList &entries, QSizeF selListSize, QSizeF imageSize, const QRectF &maskRect,
    PdfObjCAPI *api)
{
    QVariantList out;
    if (imageSize.width() <= 0 || imageSize.height() <= 0)
        return out;
    // Brings the drawn rectangle to the scale of the pieces: with a list size 400 wide and a
    // picture 200 wide, x 30 becomes 60.
    const double sx = selListSize.width() / imageSize.width();
    const double sy = selListSize.height() / imageSize.height();
    const QRectF scaled(maskRect.x() * sx, maskRect.y() * sy, maskRect.width() * sx,
                        maskRect.height() * sy);
    for (const QVariant &v : entries) {
        const QVariantMap e = v.toMap();
        const int page = e.value(K::pageNo).toInt();
        // The rotation stored with the piece comes first, then the engine's, then zero.
        int angle = e.contains(K::rotation) ? e.value(K::rotation).toInt()
                                            : (api ? api->getPdfRotation(page) : 0);
        if (angle == 360)
            angle = 0;
        const QRectF img = e.value(K::imgRect).toRectF();
        const QRectF I = img.intersected(scaled);
        if (I.isEmpty())
            continue;
        // The cut part and the whole piece are turned back by the same angle, so their proportions
        // can be compared along the page's own axes.
        const QRectF i = untransPdfRectRotationFakeAngleFromScreen(I, angle, true);
        const QRectF m = untransPdfRectRotationFakeAngleFromScreen(img, angle, true);
        const QRectF r = e.value(K::rect).toRectF();
        if (m.width() <= 0 || m.height() <= 0)
            continue;
        // A linear mapping: if the cut part starts at 25 and is 50 wide in a piece from 0 to 100,
        // and the page rectangle starts at 200 and is 40 wide, the result starts at 210 and is 20
        // wide.
        const QRectF pageRect((i.x() - m.x()) / m.width() * r.width() + r.x(),
                              (i.y() - m.y()) / m.height() * r.height() + r.y(),
                              i.width() / m.width() * r.width(),
                              i.height() / m.height() * r.height());
        out.append(QVariantMap{{K::rect, pageRect}, {K::pageNo, page}});
    }
    return out;
}

// Turns the emphasis of an edited text into mask ranges, but only while its plain text still
// matches the excerpt. False means that the masks were left as they were.
bool PDFPageView::updateTextCoordsOfNoteFromHighlightText(QlBookNote *note, const QString &text)
{
    if (!note)
        return false;
    // Text without emphasis gives an empty list, which further down replaces the old masks and so
    // removes them.
    const QList<TextRange> ranges =
        QlNoteMarkup::highlightTextRanges(text).value_or(QList<TextRange>());
    const QString plain = QlNoteMarkup::highlightTextPlain(text.trimmed());
    const std::shared_ptr<PdfObjCAPI> api = PageNoteHosts::pdfApi(note->bookmd5(), note->topicid());
    if (!api)
        return false;
    if (!selectionData(note).value(K::hasTextCoords).toBool())
        calcUserDataOfNoteApiRequireTextCoords(note, api.get(), true);
    QVariantMap data = selectionData(note);
    const QString excerpt = attributedTextOf(data).string();
    const qsizetype loc = excerpt.indexOf(plain);
    // An empty string is found at position 0 of any text, so it has to be refused separately.
    if (plain.isEmpty() || loc < 0)
        return false;
    // Finding the text somewhere inside the excerpt is not enough: apart from outer spaces the two
    // must be equal, or the ranges would mark other words.
    if (excerpt.trimmed() != plain.trimmed())
        return false;
    QList<TextRange> masks;
    for (const TextRange &r : ranges)
        masks.append(TextRange{r.location + int(loc), r.length});
    data.insert(K::maskRangeList, variantFromRangeList(masks));
    // Stored before the next call, which receives no ranges of its own, only the note and the
    // engine.
    setSelectionData(note, data);
    textCoordsToHighlightsApi(note, api.get());
    return true;
}
