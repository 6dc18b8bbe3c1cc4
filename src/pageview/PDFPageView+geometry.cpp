// SPDX-License-Identifier: AGPL-3.0-or-later
// An excerpt's selection entries, per-character geometry and cloze masks: computed from the
// engine into the note's transient selection data, and written to and read from the stored
// text highlight that other devices read too.

#include "pageview/ExcerptKeys_p.h"
#include "pageview/ExcerptRanges.h"
#include "pageview/PDFPageView.h"
#include "pageview/PageNoteHosts.h"

#include <db/QlModelTool.h>
#include <engine/facade/PdfObjCAPI.h>
#include <ink/VectorRenderer.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlJsonCompat.h>

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace K = excerptkeys;

namespace {

// Gives the shortest digits that read back as the same double, so a coordinate written here and
// parsed again by finiteNumber keeps its value.
QString doubleText(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// A number of a position text; nullopt for anything that is not a finite number.
std::optional<double> finiteNumber(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// The type is tested before the numbers because toRectF turns any unrelated value into a null
// rectangle, which would pass the finiteness test as 0, 0, 0, 0.
bool isRectValue(const QVariant &v)
{
    if (v.metaType() != QMetaType::fromType<QRectF>() &&
        v.metaType() != QMetaType::fromType<QRect>())
        return false;
    const QRectF r = v.toRectF();
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

// Selection entries as stored by another device: dictionaries with a page number and a finite
// rectangle; anything else is left out.
QVariantList checkedEntries(const QVariant &list)
{
    QVariantList out;
    for (const QVariant &v : list.toList()) {
        const QVariantMap e = v.toMap();
        // An entry without a rectangle passes; one whose rectangle is present but of another type
        // or not finite is dropped. A value that is not a dictionary becomes an empty map and is
        // dropped too.
        if (e.isEmpty() || !e.contains(K::pageNo) ||
            (e.contains(K::rect) && !isRectValue(e.value(K::rect))))
            continue;
        out.append(e);
    }
    return out;
}

bool isHex32(const QString &s)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-fA-F]{32}$"));
    return pattern.match(s).hasMatch();
}

std::shared_ptr<QlModelTool> toolFor(QlBookNote *note)
{
    return QlModelTool::sharedInstanceWith(note->context());
}

// The text coordinates last written or read under their media hash (lower case), on this
// thread: an excerpt being made writes its coordinates, reads them straight back and writes
// them again unchanged, and a hash names the same coordinates wherever it is stored.
struct CoordsMemo
{
    QString hash;
    QVariantList coords;
};

CoordsMemo &coordsMemo()
{
    // One entry per thread, so no lock is needed. The returned reference stays valid as long as
    // the thread runs, and assigning to it replaces the remembered pair.
    thread_local CoordsMemo memo;
    return memo;
}

// The attributed text of an excerpt with each character's stored page rectangle.
AttributedString attributedFromCoords(const QString &text, const QVariantList &coords)
{
    AttributedString out;
    const int n = int(text.size());
    // Coordinates belong to characters by index. With 5 characters and 3 coordinates the first
    // three are paired and the last two are appended as plain text; surplus coordinates are
    // ignored.
    const int withCoords = int(std::min<qsizetype>(n, coords.size()));
    for (int i = 0; i < withCoords; ++i) {
        const QVariantMap c = coords.at(i).toMap();
        const QVariant r = c.value(K::rect);
        bool pageOk = false;
        const int p = c.value(K::page).toInt(&pageOk);
        // Both parts are needed: a missing page would otherwise read as page 0 and put the
        // character on the wrong page.
        if (isRectValue(r) && pageOk)
            out.append(QString(text.at(i)), {{K::charRect, r.toRectF()}, {K::charPage, p}});
        else
            out.append(QString(text.at(i)));
    }
    if (withCoords < n)
        out.append(text.mid(withCoords));
    return out;
}

// Valid mask ranges of a text of the given length (not-found locations and ranges reaching
// past the text are left out), sorted by location.
QList<TextRange> validRanges(const QList<TextRange> &ranges, int length)
{
    QList<TextRange> out;
    for (const TextRange &r : ranges) {
        // The sum is made in 64 bits so that a huge stored location cannot overflow. In a text of
        // 10 characters, location 7 with length 3 ends at 10 and stays, while location 8 with
        // length 3 ends at 11 and is dropped.
        if (r.location >= 0 && r.length >= 0 && qint64(r.location) + r.length <= length)
            out.append(r);
    }
    std::stable_sort(out.begin(), out.end(), [](const TextRange &a, const TextRange &b) {
        return a.location < b.location;
    });
    return out;
}

} // namespace

// Hands out a copy of the note's user data, empty for a null note. A change to the copy has no
// effect until it is given back through setSelectionData.
QVariantMap PDFPageView::selectionData(QlBookNote *note)
{
    return note ? note->userData().toMap() : QVariantMap();
}

// True as soon as any valid value was set, even an empty map, so it does not tell that there are
// entries or text.
bool PDFPageView::hasSelectionData(QlBookNote *note)
{
    return note && note->userData().isValid();
}

void PDFPageView::setSelectionData(QlBookNote *note, const QVariantMap &data)
{
    if (note)
        note->setUserData(data);
}

// A missing key gives an empty text, the same as a stored empty one; callers that must tell the
// two apart test for the key first.
AttributedString PDFPageView::attributedTextOf(const QVariantMap &selectionData)
{
    return selectionData.value(K::attributedText).value<AttributedString>();
}

// Probes the four corners of a 4 by 4 square around the point, so a point up to 2 units beside a
// character still counts as over text. Without an engine the answer is no.
bool PDFPageView::isOverTextPageNoXY(PdfObjCAPI *api, int pageNo, double x, double y)
{
    if (!api)
        return false;
    return api->isOverTextXY(pageNo, x + 2, y + 2) || api->isOverTextXY(pageNo, x + 2, y - 2) ||
           api->isOverTextXY(pageNo, x - 2, y + 2) || api->isOverTextXY(pageNo, x - 2, y - 2);
}

void PDFPageView::calcUserDataOfNoteApiRequireTextCoords(QlBookNote *note, PdfObjCAPI *api,
                                                         bool requireTextCoords)
{
    calcUserDataOfNoteApiRequireTextCoordsStartPosCheck(note, api, requireTextCoords, false);
}

// Parses the start position "x,y" with optional blocks "page,count,x,y,...", decides between text
// and area selection, takes the entries from the stored highlight or the engine, and saves them in
// the note's user data. Character coordinates come last because they build on those entries.
// Malformed start or end coordinates end the method before any user data is changed.
void PDFPageView::calcUserDataOfNoteApiRequireTextCoordsStartPosCheck(QlBookNote *note,
                                                                      PdfObjCAPI *api,
                                                                      bool requireTextCoords,
                                                                      bool startPosCheck)
{
    if (!note)
        return;
    const QString startpos = note->startpos();
    const QString endpos = note->endpos();
    // Equal ends on the same page select nothing, so earlier selection data stays as it was.
    if (note->startpage().toLongLong() == note->endpage().toLongLong() && startpos == endpos)
        return;
    const QStringList parts = startpos.split(QLatin1Char(','));
    if (parts.size() < 2)
        return;
    const auto sx = finiteNumber(parts.at(0));
    const auto sy = finiteNumber(parts.at(1));
    if (!sx || !sy)
        return;
    const float x0 = float(*sx);
    const float y0 = float(*sy);

    QMap<int, QVariantList> paths;
    QString rewritten = doubleText(x0) + QLatin1Char(',') + doubleText(y0);
    bool fixed = false;
    // Example: "10,20,3,2,1,1,5,5" has 8 parts. At index 2 it reads page 3 and count 2, which the
    // limit (8 - 2 - 2) / 2 = 2 allows, then the points (1,1) and (5,5), and ends at index 8. A
    // count of 9 there would be cut down to 2.
    if (parts.size() > 4) {
        const bool simplify = startPosCheck && parts.size() > 1000;
        qsizetype g = 2;
        while (parts.size() - g >= 3) {
            const int p = parts.at(g).toInt();
            // A count is bounded by the numbers that follow it.
            const qsizetype n =
                std::clamp<qsizetype>(parts.at(g + 1).toLongLong(), 0, (parts.size() - g - 2) / 2);
            g += 2;
            // The first block of a page wins; a later block for the same page is stepped over by
            // its two numbers per point.
            if (paths.contains(p)) {
                g += 2 * n;
                continue;
            }
            QVector<QPointF> points;
            points.reserve(n);
            for (qsizetype i = 0; i < n && g + 1 < parts.size(); ++i) {
                const auto x = finiteNumber(parts.at(g));
                const auto y = finiteNumber(parts.at(g + 1));
                g += 2;
                if (!x || !y)
                    break;
                points.append(QPointF(*x, *y));
            }
            // The count is written after simplifying, since it must match the number of points
            // that follow it when the text is parsed again. The simplified points also become the
            // path kept in the user data.
            if (simplify) {
                points = VectorRenderer().simplify(points, 1.0f, true);
                rewritten += QLatin1Char(',') + QString::number(p) + QLatin1Char(',') +
                             QString::number(points.size());
                for (const QPointF &pt : points)
                    rewritten += QLatin1Char(',') + doubleText(pt.x()) + QLatin1Char(',') +
                                 doubleText(pt.y());
            }
            QVariantList list;
            list.reserve(points.size());
            for (const QPointF &pt : points)
                list.append(pt);
            paths.insert(p, list);
        }
        // Replaces the note's own start position, which happens just when the caller asked for the
        // check and the text had more than 1000 parts. The flag ends up in the user data as
        // startPosFix.
        if (simplify) {
            note->setStartpos(rewritten);
            note->setNote_date(QDateTime::currentDateTime());
            fixed = true;
        }
    }

    const QStringList endParts = endpos.split(QLatin1Char(','));
    if (endParts.size() < 2)
        return;
    const auto ex = finiteNumber(endParts.at(0));
    const auto ey = finiteNumber(endParts.at(1));
    if (!ex || !ey)
        return;
    const float x1 = float(*ex);
    const float y1 = float(*ey);
    const int sp = note->startpage().toInt();
    const int ep = note->endpage().toInt();

    QVariantMap data = selectionData(note);
    const QVariantMap stored = note->textHighlight();
    const bool storedSel = stored.contains(K::textSelData) || stored.contains(K::textSelLst);
    bool textMode = false;
    // The first rule that applies decides. A mode already in the user data wins, so a repeated
    // call does not flip it. Then text without picture or path means text, a picture means area,
    // and stored entries mean text. Failing all of these, both ends must lie over text on the
    // page, which is never so without an engine.
    if (data.contains(K::texSelMode))
        textMode = data.value(K::texSelMode).toBool();
    else if (!note->highlight_text().isNull() && note->highlight_pic().isEmpty() && paths.isEmpty())
        textMode = true;
    else if (!note->highlight_pic().isEmpty())
        textMode = false;
    else if (storedSel)
        textMode = true;
    else
        textMode = isOverTextPageNoXY(api, sp, x0, y0) && isOverTextPageNoXY(api, ep, x1, y1);

    QVariantList entries;
    // Stored entries need no engine and are preferred to a new selection. The zipped form is taken
    // when both forms are present. With neither stored entries nor an engine the list stays empty.
    if (textMode && storedSel) {
        entries = checkedEntries(
            stored.contains(K::textSelData)
                ? QlJsonCompat::unzippedArray(stored.value(K::textSelData).toByteArray())
                : stored.value(K::textSelLst));
    } else if (api) {
        entries = api->selectTextRectTextSelModeWholeWord(
            PDF_Selection{sp, double(x0), double(y0), ep, double(x1), double(y1)}, textMode,
            note->wholeWord());
    }
    if (!paths.isEmpty()) {
        // toMap returns a copy, so the extended entry has to be assigned back to the list element.
        // Entries on pages without a path are left alone.
        for (QVariant &v : entries) {
            QVariantMap e = v.toMap();
            const int p = e.value(K::pageNo).toInt();
            if (paths.contains(p)) {
                e.insert(K::path, paths.value(p));
                v = e;
            }
        }
    }
    data.insert(K::selLst, entries);
    data.insert(K::texSelMode, textMode);
    if (fixed)
        data.insert(K::startPosFix, true);
    // Must be saved before the coordinates are handled: textCoordsFromHighlights reads the user
    // data again and adds to it, and would otherwise miss the new entries and mode.
    setSelectionData(note, data);

    if (!stored.isEmpty()) {
        textCoordsFromHighlights(note);
    } else if (requireTextCoords && api) {
        const auto text = api->copySelToAttributedTextForceFromSelections(entries, !textMode);
        data = selectionData(note);
        if (text && !text->isEmpty())
            data.insert(K::attributedText, QVariant::fromValue(*text));
        // Set even when the engine returned no text. It records that the attempt was made, and
        // loadTextHighlightRects checks it so as not to ask again.
        data.insert(K::hasTextCoords, true);
        setSelectionData(note, data);
    }
}

void PDFPageView::textCoordsFromHighlights(QlBookNote *note)
{
    textCoordsFromHighlightsRequireTextCoords(note, true);
}

// Turns the stored highlight into attributed text and mask ranges in the user data. Coordinates
// stored inline are always read. Those stored by hash are looked up if load is true; otherwise the
// text is set without rectangles and hasTextCoords is not touched.
void PDFPageView::textCoordsFromHighlightsRequireTextCoords(QlBookNote *note, bool load)
{
    if (!note)
        return;
    const QVariantMap stored = note->textHighlight();
    if (stored.isEmpty())
        return;
    QVariantMap data = selectionData(note);
    QVariantList coords;
    if (stored.contains(K::coordsHash)) {
        const QString hash = stored.value(K::coordsHash).toString();
        if (load) {
            // The hash names a media record; anything but 32 hexadecimal digits names none.
            if (isHex32(hash)) {
                const QString key = hash.toLower();
                CoordsMemo &memo = coordsMemo();
                // Reading back what this thread has just written needs no media lookup. An empty
                // result is not remembered, so a record that arrives later can still be found.
                if (memo.hash == key) {
                    coords = memo.coords;
                } else if (auto tool = toolFor(note)) {
                    coords = tool->loadCoordsFromHash(key);
                    if (!coords.isEmpty())
                        memo = {key, coords};
                }
            }
            data.insert(K::hasTextCoords, true);
        }
    } else {
        coords = stored.value(K::textCoords).toList();
        data.insert(K::hasTextCoords, true);
    }
    const QString text = stored.value(K::highlightText).toString();
    data.insert(K::attributedText, QVariant::fromValue(attributedFromCoords(text, coords)));

    QList<TextRange> masks;
    for (const QVariant &v : stored.value(K::maskList).toList()) {
        const auto r = textRangeFromString(v.toString());
        // Unreadable masks and masks reaching past the stored text are skipped one by one; the
        // rest are kept.
        if (r && r->end() <= text.size())
            masks.append(*r);
    }
    // The map may still hold masks from an earlier read, so the key is removed when the stored
    // highlight has none.
    if (masks.isEmpty())
        data.remove(K::maskRangeList);
    else
        data.insert(K::maskRangeList, variantFromRangeList(masks));
    setSelectionData(note, data);
}

// Writes the user data back to the note: the stored highlight, the plain text with masks marked,
// the matching comment in the group's container note, and missing picture rotations. Nothing is
// written without attributed text. The stored map is built anew, so keys not set here do not
// survive. The engine may be null, which leaves out the rotations alone.
void PDFPageView::textCoordsToHighlightsApi(QlBookNote *note, PdfObjCAPI *api)
{
    if (!note)
        return;
    const QVariantMap data = selectionData(note);
    if (!data.contains(K::attributedText))
        return;
    const AttributedString text = attributedTextOf(data);
    QVariantMap stored;
    const QVariantList entries = data.value(K::selLst).toList();
    if (data.value(K::texSelMode).toBool() && !entries.isEmpty()) {
        // Five entries are stored as a plain list, six or more as zipped data. The reader looks
        // for either key.
        if (entries.size() < 6)
            stored.insert(K::textSelLst, entries);
        else
            stored.insert(K::textSelData, QlJsonCompat::zippedData(entries));
    }
    QVariantList coords;
    coords.reserve(text.length());
    for (const AttributeRun &run : text.runs()) {
        const QVariant r = run.attributes.value(K::charRect);
        const QVariant p = run.attributes.value(K::charPage);
        const bool has = r.isValid() && p.isValid() && !r.toRectF().isEmpty();
        // A character without a usable rectangle still gets an empty map. Leaving it out would
        // shift the coordinates of all characters after it, because the reader pairs them by
        // index.
        const QVariantMap c =
            has ? QVariantMap{{K::page, p}, {K::rect, r.toRectF()}} : QVariantMap();
        for (int i = 0; i < run.range.length; ++i)
            coords.append(c);
    }
    stored.insert(K::highlightText, text.string());
    // Up to 7 coordinates are stored inline; from 8 on they go into a media record and the
    // highlight keeps just the hash. The note's flag tells which form is in use and must change
    // together with it.
    if (coords.size() < 8) {
        stored.insert(K::textCoords, coords);
        note->setHasHighlightHash(false);
    } else {
        CoordsMemo &memo = coordsMemo();
        const auto tool = toolFor(note);
        QString hash;
        // Unchanged coordinates keep their hash without being serialized again. The memo serves
        // all notes of the thread, so the record is still looked for through this note's own tool.
        if (!memo.hash.isEmpty() && memo.coords == coords) {
            hash = memo.hash;
            if (tool && !tool->hasMedia(hash))
                tool->setMediaForHash(QlJsonCompat::jsonData(coords).value_or(QByteArray()), hash);
        } else {
            const QByteArray json = QlJsonCompat::jsonData(coords).value_or(QByteArray());
            hash = QlDocIdentity::dataMD5(json);
            if (tool && !tool->hasMedia(hash))
                tool->setMediaForHash(json, hash);
            // Coordinates that could not be serialized are not remembered.
            if (!json.isEmpty())
                memo = {hash, coords};
        }
        stored.insert(K::coordsHash, hash);
        note->setHasHighlightHash(true);
    }
    // A range that cannot be stored is left out; the other masks stay.
    const QList<TextRange> masks =
        validRanges(rangeListFromVariant(data.value(K::maskRangeList)), text.length());
    if (!masks.isEmpty()) {
        QVariantList list;
        for (const TextRange &r : masks)
            list.append(stringFromTextRange(r));
        stored.insert(K::maskList, list);
    }
    note->setTextHighlight(stored);

    // A derived copy: the stored highlight text above keeps its line breaks and characters, so
    // coordinates and masks still match it by index.
    QString plain = text.string();
    // Works from the last mask to the first, so inserted asterisks do not move the locations still
    // to come. "abcdef" with masks at 1 and 4, each of length 1, becomes "abcd**e**f" and then
    // "a**b**cd**e**f".
    for (auto it = masks.crbegin(); it != masks.crend(); ++it) {
        if (it->end() > plain.size())
            continue;
        plain.replace(it->location, it->length,
                      QStringLiteral("**") + plain.mid(it->location, it->length) +
                          QStringLiteral("**"));
    }
    static const QRegularExpression crlfRun(QStringLiteral("\\r\\n(\\r\\n)+"));
    static const QRegularExpression lfRun(QStringLiteral("\\n(\\n)+"));
    // Line breaks are reduced after the masks are marked, because mask locations count the
    // unreduced text. The CRLF pass comes first and can leave a line feed beside another, which
    // the second pass joins: "a\r\n\r\n\nb" becomes "a\n\nb", then "a\nb". A single CRLF is left
    // as it is.
    plain.replace(crlfRun, QStringLiteral("\n"));
    plain.replace(lfRun, QStringLiteral("\n"));
    plain.replace(QChar(0xFFFF), QLatin1Char(' '));

    // The container note repeats this excerpt's text in its comments. Those carrying this note's
    // id are brought into line, and the container is given a new date just when one was found.
    if (const QString group = note->groupnoteid(); !group.isEmpty()) {
        QlBookNote *container = QlBookNote::getBookNoteFromIdCtx(group, note->context());
        if (container && container != note) {
            QVariantList comments = container->notes();
            bool changed = false;
            for (QVariant &v : comments) {
                QVariantMap c = v.toMap();
                if (c.contains(QStringLiteral("q_htext")) &&
                    c.value(QStringLiteral("noteid")).toString() == note->noteid()) {
                    c.insert(QStringLiteral("q_htext"), plain);
                    v = c;
                    changed = true;
                }
            }
            if (changed) {
                container->setNotesAndUpdateMediaList(comments);
                container->setNote_date(QDateTime::currentDateTime());
            }
        }
    }
    note->setHighlight_text(plain);

    QVariantMap pic = note->highlight_pic();
    if (!pic.isEmpty() && api) {
        QVariantList picEntries = pic.value(K::selLst).toList();
        bool changed = false;
        for (QVariant &v : picEntries) {
            QVariantMap e = v.toMap();
            // A rotation already stored is kept. Filling in the missing ones lets
            // rangesOfHotWordsFromNoteWindow place words on the picture without asking for the
            // page's rotation.
            if (e.contains(K::rotation))
                continue;
            int angle = api->getPdfRotation(e.value(K::pageNo).toInt());
            if (angle == 360)
                angle = 0;
            e.insert(K::rotation, angle);
            v = e;
            changed = true;
        }
        if (changed) {
            pic.insert(K::selLst, picEntries);
            note->setHighlight_pic(pic);
        }
    }
}

// Remembers where the masks lie on the page, one rectangle per masked character, so that
// refreshMaskRanges can find them again when the text positions have changed. The stored highlight
// is read first, so its masks replace unsaved ones in the user data.
void PDFPageView::saveTextHighlightRects(QlBookNote *note)
{
    textCoordsFromHighlights(note);
    QVariantMap data = selectionData(note);
    if (!data.contains(K::attributedText))
        return;
    const AttributedString text = attributedTextOf(data);
    QVariantList rects;
    for (const TextRange &r : rangeListFromVariant(data.value(K::maskRangeList))) {
        for (int i = r.location; i < r.end() && i < text.length(); ++i) {
            const QVariantMap a = text.attributesAt(i);
            const QRectF cr = a.value(K::charRect).toRectF();
            // A masked character without page or rectangle leaves no trace here and cannot be
            // found again later.
            if (a.contains(K::charPage) && a.contains(K::charRect) && !cr.isEmpty())
                rects.append(QVariantMap{{K::page, a.value(K::charPage)}, {K::rect, cr}});
        }
    }
    data.insert(K::textMaskRects, rects);
    setSelectionData(note, data);
}

// Rebuilds the mask ranges by finding, for each saved rectangle, the character that now covers it.
// The saved rectangles come from saveTextHighlightRects, which therefore has to run beforehand:
// without them the mask list is replaced by an empty one.
void PDFPageView::refreshMaskRanges(QlBookNote *note)
{
    QVariantMap data = selectionData(note);
    const QVariantList saved = data.value(K::textMaskRects).toList();
    const AttributedString text = attributedTextOf(data);
    QList<TextRange> found;
    if (!saved.isEmpty() && !text.isEmpty()) {
        struct Char
        {
            bool has = false;
            int page = 0;
            QRectF rect;
        };
        QVector<Char> chars(text.length());
        for (const AttributeRun &run : text.runs()) {
            if (!run.attributes.contains(K::charPage) || !run.attributes.contains(K::charRect))
                continue;
            const Char c{true, run.attributes.value(K::charPage).toInt(),
                         run.attributes.value(K::charRect).toRectF()};
            for (int i = run.range.location; i < run.range.end(); ++i)
                chars[i] = c;
        }
        // Each search begins behind the previous match, so two saved rectangles cannot claim the
        // same character. A rectangle that finds nothing leaves the starting point where it was.
        int start = 0;
        for (const QVariant &v : saved) {
            const QVariantMap m = v.toMap();
            const int p = m.value(K::page).toInt();
            const QRectF r = m.value(K::rect).toRectF();
            int best = -1;
            double bestArea = 0;
            for (int i = start; i < chars.size(); ++i) {
                if (!chars[i].has || chars[i].page != p)
                    continue;
                const QRectF cut = chars[i].rect.intersected(r);
                // The overlap must exceed half the saved width and half the saved height. For a
                // saved rectangle of 10 by 12, an overlap of 6 by 12 matches and one of 5 by 12
                // does not.
                const bool matches =
                    !cut.isEmpty() && cut.width() > r.width() / 2 && cut.height() > r.height() / 2;
                if (matches) {
                    const double area = cut.width() * cut.height();
                    if (best < 0 || area > bestArea) {
                        best = i;
                        bestArea = area;
                    }
                } else if (best >= 0) {
                    // The best character is chosen within the first group of matching neighbours.
                    // Characters without a rectangle or on another page are passed over and do not
                    // end the group.
                    break;
                }
            }
            if (best >= 0) {
                found.append(TextRange{best, 1});
                start = best + 1;
            }
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const TextRange &a, const TextRange &b) {
        return a.location < b.location;
    });
    QList<TextRange> masks;
    for (const TextRange &r : found)
        masks = QlNoteMarkup::rangeListXorWithRange(text.string(), masks, r);
    data.insert(K::maskRangeList, variantFromRangeList(masks));
    setSelectionData(note, data);
}

// Order matters: the text and its coordinates are brought in first, from the stored highlight or
// else from the engine, then the masks are located in that text, and finally both are written back
// to the note. The shared pointer keeps the engine alive while the calls use the bare one.
void PDFPageView::loadTextHighlightRects(QlBookNote *note)
{
    if (!note)
        return;
    const QString topicid = note->topicid();
    const std::shared_ptr<PdfObjCAPI> api = PageNoteHosts::pdfApi(note->bookmd5(), topicid);
    if (!note->textHighlight().isEmpty())
        textCoordsFromHighlights(note);
    else if (!selectionData(note).value(K::hasTextCoords).toBool() && api)
        calcUserDataOfNoteApiRequireTextCoords(note, api.get(), true);
    refreshMaskRanges(note);
    textCoordsToHighlightsApi(note, api.get());
}
