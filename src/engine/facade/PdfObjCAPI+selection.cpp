// SPDX-License-Identifier: AGPL-3.0-or-later
// Selecting text and rectangles, and turning selections into text and images.
#include "PdfObjCAPI.h"
#include "PdfObjCAPI_p.h"

#include <engine/fitz/DisplayModel.h>
#include <engine/fitz/PdfApi.h>
#include <engine/fitz/PdfEngine.h>
#include <engine/fitz/TextSelection.h>

#include <algorithm>
#include <cmath>

namespace {

using facadekeys::kRect;
using facadekeys::kPageNo;

const QString kPath = QStringLiteral("path");
const QString kCharRect = QStringLiteral("char_rect");
const QString kCharPage = QStringLiteral("char_page");

// Carries just rectangle and page; a path in the record is not passed on.
QVariantMap selectionDict(const SelectionOnPage &r)
{
    return {{kRect, QRectF(r.rect.x, r.rect.y, r.rect.dx, r.rect.dy)}, {kPageNo, r.page}};
}

QlRect<double> qlRect(const QRectF &r)
{
    return QlRect<double>{r.x(), r.y(), r.width(), r.height()};
}

// Counts the tab and the Unicode space separators, such as the no-break space and U+3000. Carriage
// return and line feed are control characters and do not count.
bool isWhite(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Gathers plain characters into one run and gives every attributed character a run of its own,
// with its rectangle and page.
AttributedString toAttributed(const GlyphText &text)
{
    AttributedString out;
    QString plain;
    // Has to run before an attributed character, to keep the order, and once after the loop, or
    // trailing plain text would be lost. For plain "ab", attributed "C" and plain "d" this makes
    // three appends.
    auto flush = [&] {
        if (!plain.isEmpty())
            out.append(plain);
        plain.clear();
    };
    for (const GlyphChar &c : text) {
        if (!c.attributed) {
            plain.append(QChar(c.unit));
            continue;
        }
        flush();
        out.append(
            QString(QChar(c.unit)),
            {{kCharRect, QRectF(c.rect.x, c.rect.y, c.rect.dx, c.rect.dy)}, {kCharPage, c.page}});
    }
    flush();
    return out;
}

// Surrogates become spaces and full-width Latin letters ASCII, one unit for one unit.
void cleanUp(AttributedString &text)
{
    // The loop reads from this copy while text is being changed. Since one unit replaces one unit,
    // index i means the same place in both and the attribute ranges keep their positions.
    const QString s = text.string();
    for (int i = 0; i < s.size(); ++i) {
        const char16_t u = s.at(i).unicode();
        QChar repl;
        // A surrogate pair becomes two spaces. U+FF21 less 0xFEE0 is 0x41, the letter A;
        // full-width digits lie outside both ranges and stay as they are.
        if (u >= 0xD800 && u <= 0xDFFF)
            repl = QChar(u' ');
        else if ((u >= 0xFF21 && u <= 0xFF3A) || (u >= 0xFF41 && u <= 0xFF5A))
            repl = QChar(char16_t(u - 0xFEE0));
        else
            continue;
        text.replace(TextRange{i, 1}, QString(repl));
    }
}

bool isGlyphSelection(const std::vector<SelectionOnPage> &records, const TextSelection &ts)
{
    if (records.empty())
        return true;
    const std::vector<SelectionOnPage> mine = SelectionOnPage::FromTextSelect(ts);
    if (mine.size() != records.size())
        return false;
    return std::all_of(records.begin(), records.end(), [&](const SelectionOnPage &r) {
        return r.path.empty() &&
               std::any_of(mine.begin(), mine.end(), [&](const SelectionOnPage &g) {
                   return g.page == r.page && std::fabs(g.rect.x - r.rect.x) < 0.5 &&
                          std::fabs(g.rect.y - r.rect.y) < 0.5 &&
                          std::fabs(g.rect.dx - r.rect.dx) < 0.5 &&
                          std::fabs(g.rect.dy - r.rect.dy) < 0.5;
               });
    });
}

} // namespace

QVariantList PdfObjCAPI::selectTextRectTextSelModeWholeWord(const PDF_Selection &sel, bool textMode,
                                                            bool wholeWord)
{
    return selectTextRectTextSelModeWholeWordMediaRectMap(sel, textMode, wholeWord, nullptr);
}

QVariantList PdfObjCAPI::selectTextRectTextSelModeWholeWordMediaRectMap(
    const PDF_Selection &selIn, bool textMode, bool wholeWord, const QMap<int, QRectF> *mediaRects)
{
    DisplayModel *m = model();
    if (!m)
        return {};
    // Works on a copy, because the ends may be swapped below.
    PDF_Selection sel = selIn;
    if (!ownPage(sel.startPage)) {
        int startLinked = 0, endLinked = 0;
        const long view = PDF_GetLinkPdf(m_handle, sel.startPage, &startLinked);
        const long endView = view ? PDF_GetLinkPdf(m_handle, sel.endPage, &endLinked) : 0;
        // The linked document can answer only if both ends lie in the same one, since a single
        // facade handles the whole selection.
        if (view && endView == view) {
            auto other = initWithViewHandle(view);
            if (other) {
                // Gives the other document the media rectangles of this view, keyed by its own
                // page numbers. The smaller page is taken first because the drag may run
                // backwards: start 6 and end 4 still cover 4 to 6.
                QMap<int, QRectF> map;
                for (int p = std::min(startLinked, endLinked);
                     p <= std::max(startLinked, endLinked); ++p)
                    map.insert(p, mediaRectForPage(mapBack(view, p, sel.startPage)));
                PDF_Selection linked = sel;
                linked.startPage = startLinked;
                linked.endPage = endLinked;
                QVariantList out;
                for (QVariant v : other->selectTextRectTextSelModeWholeWordMediaRectMap(
                         linked, textMode, wholeWord, &map)) {
                    // The answer is numbered by the linked document, so its pages are mapped back
                    // and those without a place in this view are dropped.
                    QVariantMap d = v.toMap();
                    const int page = mapBack(view, d.value(kPageNo).toInt(), sel.startPage);
                    if (!page)
                        continue;
                    d.insert(kPageNo, page);
                    out.append(d);
                }
                return out;
            }
        }
    }
    // Glyph selection works on this document's text alone, so both ends must be own pages.
    // Rectangle mode goes on without this condition.
    if (textMode && (!ownPage(sel.startPage) || !ownPage(sel.endPage)))
        return {};
    // Puts the earlier page first; the coordinates must move together with their page. A backwards
    // drag within one page is not changed here but found by the glyph test below.
    if (sel.startPage > sel.endPage) {
        std::swap(sel.startPage, sel.endPage);
        std::swap(sel.startX, sel.endX);
        std::swap(sel.startY, sel.endY);
    }
    std::vector<SelectionOnPage> records;
    if (textMode) {
        TextSelection *ts = m->textSelection();
        // A nudge of one screen pixel across and three down, in each page's own space.
        auto nudge = [&](int page) {
            // Two screen points are converted and subtracted, which leaves the direction without
            // the page offset. The conversion also takes in how the page is turned.
            const QlPoint<double> a = m->CvtFromScreen(QlPoint<int>{0, 0}, page);
            const QlPoint<double> b = m->CvtFromScreen(QlPoint<int>{1, 3}, page);
            const double dx = b.x - a.x, dy = b.y - a.y;
            // Dividing by the smaller part makes that part 1 and removes the zoom. With dx 0.5 and
            // dy -1.5 the scale is 0.5 and the result is {1, 3}.
            const double scale = std::min(std::fabs(dx), std::fabs(dy));
            // A part of zero would mean dividing by zero, so a fixed step is used instead.
            if (scale <= 0)
                return QlPoint<double>{1, 3};
            return QlPoint<double>{dx / scale, -dy / scale};
        };
        const QlPoint<double> vS = nudge(sel.startPage), vE = nudge(sel.endPage);
        bool backwards = false;
        // Within one page the glyph order decides the direction: start at glyph 40 and end at
        // glyph 12 means backwards. Ends on different pages are already in order after the swap.
        if (sel.startPage == sel.endPage) {
            const int gs = ts->FindClosestGlyph(sel.startPage, sel.startX, sel.startY);
            const int ge = ts->FindClosestGlyph(sel.endPage, sel.endX, sel.endY);
            if (ge != gs) {
                backwards = ge < gs;
            } else {
                // Both ends are closest to the same glyph, so their indexes cannot tell the
                // direction; the vertical screen positions are compared instead.
                const QlPoint<int> s =
                    m->CvtToScreen(sel.startPage, QlPoint<double>{sel.startX, sel.startY});
                const QlPoint<int> e =
                    m->CvtToScreen(sel.endPage, QlPoint<double>{sel.endX, sel.endY});
                backwards = e.y < s.y;
            }
        }
        // Moves the two ends towards each other, so that a point just outside a line does not
        // catch its neighbour. With a nudge of {1, 3}, a start of (100, 200) becomes (101, 197)
        // and an end of (300, 180) becomes (299, 183). Backwards, the signs change places.
        const double sign = backwards ? -1 : 1;
        const QlPoint<double> s{sel.startX + sign * vS.x, sel.startY - sign * vS.y};
        const QlPoint<double> e{sel.endX - sign * vE.x, sel.endY + sign * vE.y};
        // StartAt sets the anchor that SelectUpTo extends from, so it must come first. The end is
        // passed as the position after the closest glyph: 21 for glyph 20.
        ts->StartAt(sel.startPage, ts->FindClosestGlyph(sel.startPage, s.x, s.y));
        ts->SelectUpTo(sel.endPage, ts->FindClosestGlyph(sel.endPage, e.x, e.y) + 1, wholeWord);
        records = SelectionOnPage::FromTextSelect(*ts);
    } else {
        records = SelectionOnPage::FromRectangle(m, sel, mediaRects);
    }
    QVariantList out;
    for (auto it = records.rbegin(); it != records.rend(); ++it) // back to document order
        out.append(selectionDict(*it));
    return out;
}

// Selects the word under the point and returns its rectangles. This replaces the document's
// current glyph selection, which copying text may use later.
QVariantList PdfObjCAPI::selectWordXY(int pageNo, double x, double y)
{
    DisplayModel *m = model();
    if (!m)
        return {};
    if (!ownPage(pageNo)) {
        auto linked = linkedFor(pageNo);
        if (!linked)
            return {};
        QVariantList out;
        for (const QVariant &v : linked->facade->selectWordXY(linked->page, x, y)) {
            QVariantMap d = v.toMap();
            const int page = mapBack(linked->view, d.value(kPageNo).toInt(), pageNo);
            if (!page)
                continue;
            d.insert(kPageNo, page);
            out.append(d);
        }
        return out;
    }
    TextSelection *ts = m->textSelection();
    ts->SelectWordAt(pageNo, x, y);
    std::vector<SelectionOnPage> records = SelectionOnPage::FromTextSelect(*ts);
    // Rectangles that the comparison treats as level, such as y 700.0 and 700.6, keep the order in
    // which they were extracted; an unstable sort could mix up the parts of one line.
    std::stable_sort(records.begin(), records.end(),
                     [](const SelectionOnPage &a, const SelectionOnPage &b) {
                         if (a.page != b.page)
                             return a.page < b.page;
                         if (std::fabs(a.rect.y - b.rect.y) < 1)
                             return false;
                         return a.rect.y > b.rect.y; // higher on the page first
                     });
    QVariantList out;
    for (const SelectionOnPage &r : records)
        out.append(selectionDict(r));
    return out;
}

bool PdfObjCAPI::isOverTextXY(int pageNo, double x, double y)
{
    DisplayModel *m = model();
    if (!m)
        return false;
    if (ownPage(pageNo))
        return m->textSelection()->IsOverGlyph(pageNo, x, y);
    auto linked = linkedFor(pageNo);
    return linked && linked->facade->isOverTextXY(linked->page, x, y);
}

// Resets the selection in the linked views as well, since text selected on a linked page is held
// by that document's own TextSelection.
void PdfObjCAPI::selReset()
{
    for (long view : linkedViews())
        if (auto other = initWithViewHandle(view))
            other->selReset();
    if (DisplayModel *m = model())
        m->textSelection()->Reset();
}

// Joins selection entries back into one start and end. The first entry on a reachable linked page
// decides the answer: the entries of that view are handed to its facade, and records gathered
// until then are not used.
PDF_Selection PdfObjCAPI::rectFromSelection(const QVariantList &selections)
{
    DisplayModel *m = model();
    if (!m)
        return {};
    std::vector<SelectionOnPage> records;
    for (const QVariant &v : selections) {
        const QVariantMap d = v.toMap();
        const int page = d.value(kPageNo).toInt();
        const QRectF rect = d.value(kRect).toRectF();
        if (!ownPage(page)) {
            int linkedPage = 0;
            const long view = PDF_GetLinkPdf(m_handle, page, &linkedPage);
            if (view) {
                if (auto other = initWithViewHandle(view)) {
                    QVariantList mine;
                    for (const QVariant &w : selections) {
                        QVariantMap e = w.toMap();
                        int lp = 0;
                        // Picks the entries of the same view out of the whole list and renumbers
                        // them, since the other facade knows just its own pages.
                        if (PDF_GetLinkPdf(m_handle, e.value(kPageNo).toInt(), &lp) != view)
                            continue;
                        e.insert(kPageNo, lp);
                        mine.append(e);
                    }
                    PDF_Selection out = other->rectFromSelection(mine);
                    // The ends come back in the linked document's numbering and have to be
                    // translated before they leave this facade.
                    out.startPage = mapBack(view, out.startPage, page);
                    out.endPage = mapBack(view, out.endPage, page);
                    return out;
                }
            }
        }
        records.push_back(SelectionOnPage{page, qlRect(rect), {}});
    }
    return SelectionOnPage::FromSelection(m, records);
}

QString PdfObjCAPI::copySelToText(const QVariantList &selections)
{
    return copySelToTextForceFromSelections(selections, false);
}

QString PdfObjCAPI::copySelToTextForceFromSelections(const QVariantList &selections, bool force)
{
    const auto text = copySelToAttributedTextForceFromSelections(selections, force);
    // A missing result and an empty one both end up as an empty string here; callers that need the
    // difference use the attributed variant.
    return text ? text->string() : QString();
}

// Returns the text of the given rectangles or polygons, or of the current glyph selection. nullopt
// means there is no document or it has no text content, while an empty string means nothing was
// found. An entry on a reachable linked page hands the whole job to that document, with its
// entries alone.
std::optional<AttributedString>
PdfObjCAPI::copySelToAttributedTextForceFromSelections(const QVariantList &selections, bool force)
{
    std::vector<SelectionOnPage> records;
    for (const QVariant &v : selections) {
        const QVariantMap d = v.toMap();
        const int page = d.value(kPageNo).toInt();
        if (ownPage(page)) {
            SelectionOnPage r{page, qlRect(d.value(kRect).toRectF()), {}};
            for (const QVariant &p : d.value(kPath).toList()) {
                const QPointF pt = p.toPointF();
                r.path.push_back(QlPoint<double>{pt.x(), pt.y()});
            }
            records.push_back(std::move(r));
            continue;
        }
        int linkedPage = 0;
        const long view = PDF_GetLinkPdf(m_handle, page, &linkedPage);
        auto other = view ? initWithViewHandle(view) : nullptr;
        // An entry whose page belongs to no view that can be opened is skipped, and the remaining
        // ones are still copied.
        if (!other)
            continue;
        QVariantList mine;
        for (const QVariant &w : selections) {
            QVariantMap e = w.toMap();
            int lp = 0;
            if (PDF_GetLinkPdf(m_handle, e.value(kPageNo).toInt(), &lp) != view)
                continue;
            e.insert(kPageNo, lp);
            mine.append(e);
        }
        auto answer = other->copySelToAttributedTextForceFromSelections(mine, force);
        if (!answer)
            return answer;
        // The attributes are changed in a copy, so the runs being walked stay as they were.
        AttributedString copy = *answer;
        for (const AttributeRun &run : answer->runs()) {
            if (!run.attributes.contains(kCharPage))
                continue;
            const int mapped = mapBack(view, run.attributes.value(kCharPage).toInt(), page);
            // The page attribute must be in this view's numbering. Without a counterpart it is
            // removed, so that a number of the other document is not mistaken for one of this
            // view.
            if (mapped)
                copy.addAttribute(kCharPage, mapped, run.range);
            else
                copy.removeAttribute(kCharPage, run.range);
        }
        return copy;
    }

    // Only entries on own pages are left at this point; linked ones have returned or been skipped.
    DisplayModel *m = model();
    if (!m || !m->engine()->HasTextContent())
        return std::nullopt;
    TextSelection *ts = m->textSelection();
    AttributedString result;
    // The glyph selection is used only when the caller asks for it: by passing its
    // rectangles (as selection answered them) or none at all. A leftover selection must not
    // replace the text of some other rectangle the caller copies.
    const bool useRecords = ts->resultCount == 0 || force || !isGlyphSelection(records, *ts);
    // Reads the text afresh from the records. This is the way taken when no glyphs are selected,
    // when the caller forces it, or when the records are not the glyph selection's own rectangles.
    if (useRecords) {
        std::vector<AttributedString> pieces;
        long total = 0;
        for (const SelectionOnPage &r : records) {
            GlyphText piece;
            // Fewer than three points enclose no area, so the record's rectangle is used instead
            // of its path.
            const bool ok = r.path.size() < 3 ? ts->getTextInRectRegion(r.page, {r.rect}, &piece)
                                              : ts->getTextInPolygonRegion(r.page, r.path, &piece);
            // A piece that cannot be read is left out of the average as well as of the text.
            if (!ok)
                continue;
            pieces.push_back(toAttributed(piece));
            total += pieces.back().length();
        }
        // Integer division: lengths 4 and 6 give 5, which allows separators, while 3 and 6 give 4,
        // so such short pieces are joined directly.
        const long average = pieces.empty() ? 0 : total / long(pieces.size());
        for (size_t i = 0; i < pieces.size(); ++i) {
            const QString s = result.string();
            if (!s.isEmpty()) {
                int ui = s.size();
                // Looks behind trailing blanks for the last visible character: in "End. " that is
                // the full stop. If the text is nothing but blanks, the first one is taken.
                while (ui > 0 && isWhite(s.at(ui - 1)))
                    --ui;
                const QChar u = s.at(ui == 0 ? 0 : ui - 1);
                // After a full stop, Latin or U+3002, the next piece starts on a new line;
                // otherwise it may get a space.
                if (u != u'.' && u != QChar(0x3002)) {
                    // A space is added after units below 0x100 or from 0xFF00 up, such as Latin
                    // letters. After U+4E2D, a Chinese character, none is added, as such text is
                    // written without spaces. A blank already at the end also prevents it.
                    const char16_t last = s.back().unicode();
                    if (!isWhite(s.back()) && (last < 0x100 || last >= 0xFF00) && average >= 5)
                        result.append(QStringLiteral(" "));
                } else if (i > 0 && average >= 5) {
                    result.append(QStringLiteral("\r\n"));
                }
            }
            result.append(pieces[i]);
        }
    } else {
        result = toAttributed(ts->ExtractText(u"\r\n"));
    }
    // Done last so that both ways of getting the text are covered; the length does not change, so
    // character attributes still fit.
    cleanUp(result);
    return result;
}

// Zoom 0 asks copySelToBitmapZoom to work out the zoom from the page width.
QImage PdfObjCAPI::copySelToBitmap(const QVariantMap &selection)
{
    return copySelToBitmapZoom(selection, 0);
}

QImage PdfObjCAPI::copySelToBitmapZoom(const QVariantMap &selection, double zoom)
{
    const int page = selection.value(kPageNo).toInt();
    if (!ownPage(page)) {
        auto linked = linkedFor(page);
        if (!linked)
            return QImage();
        // Just the page number is exchanged. A zoom of 0 is passed on as it is, so the linked
        // facade derives it from its own page.
        QVariantMap copy = selection;
        copy.insert(kPageNo, linked->page);
        return linked->facade->copySelToBitmapZoom(copy, zoom);
    }
    // The zoom scales the full page width to 1680: a page 840 wide gets zoom 2, and a selection
    // half as wide comes out at 840. A width of zero or less has no such factor and gives a null
    // image.
    if (zoom == 0) {
        const double width = engine()->PageMediabox(page).dx;
        if (width <= 0)
            return QImage();
        zoom = 1680.0 / width;
    }
    return render(page, zoom, qlRect(selection.value(kRect).toRectF()));
}

// Renders one annotation from a map such as getPdfAnnotsBlock delivers. Pages of linked documents
// are not forwarded and give a null image.
QImage PdfObjCAPI::copyAnnotToBitmap(const QVariantMap &annotation)
{
    const int page = annotation.value(kPageNo).toInt();
    if (!ownPage(page))
        return QImage();
    // This is a raw pointer, so the map must not be used after the annotation it came from is
    // gone. A missing entry reads as null.
    void *annot = annotation.value(QStringLiteral("annot")).value<void *>();
    if (!annot)
        return QImage();
    // Turns negative sizes round: x 100 with width -20 becomes x 80 with width 20.
    const QRectF r = annotation.value(kRect).toRectF().normalized();
    const double width = engine()->PageMediabox(page).dx;
    if (width <= 0)
        return QImage();
    // The choice of annotation is state of the engine and not a render argument. It has to be set
    // before render and cleared after it, or later renders would still refer to this annotation;
    // an early return must not come between.
    engine()->SetRenderAnnot(annot);
    QImage out = render(page, 1680.0 / width, qlRect(r));
    engine()->SetRenderAnnot(nullptr);
    return out;
}
