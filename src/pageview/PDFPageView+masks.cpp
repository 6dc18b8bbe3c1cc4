// SPDX-License-Identifier: AGPL-3.0-or-later
// Taps on the cloze masks of the focused note: the tapped mask becomes the page's tap object
// (covered masks are revealed one by one), a word is masked or unmasked at once in word-select
// mode, and otherwise the removal of the mask and a web look-up of its word are offered.

#include "pageview/ExcerptKeys_p.h"
#include "pageview/ExcerptRanges.h"
#include "pageview/PDFPageView.h"
#include "pageview/PageNoteHosts.h"
#include "pageview/PageViewHosts.h"

#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/text/LanguageGuesser.h>
#include <widgets/ButtonLooks.h>
#include <widgets/PopupActionMenu.h>
#include <widgets/PopupActionMenuItem.h>

#include <QDateTime>
#include <QPainter>

namespace K = excerptkeys;

namespace {

// An empty range also gives true, because the loop never runs, so the tap search passes over it as
// well. The caller must have checked the range against the text, since at() does not clip. For
// example, a range holding ", " gives true and one holding "a," gives false.
bool onlySeparators(const QString &text, TextRange r)
{
    for (int i = r.location; i < r.end(); ++i) {
        const QChar c = text.at(i);
        if (!c.isSpace() && !c.isPunct())
            return false;
    }
    return true;
}

// SourceIn keeps the alpha of the image and replaces its colour, so an icon of any colour comes
// out as a flat shape in the given one. The conversion makes sure there is an alpha channel to
// keep.
QImage tinted(const QImage &image, const QColor &colour)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), colour);
    return out;
}

} // namespace

bool PDFPageView::clozeOnBook() const
{
    StudyBoardHost *board = PageViewHosts::board(this);
    return board && board->emphasisAsClozeOnBook();
}

// The point is in unzoomed page view coordinates. Nothing is shown when both flags are false or
// the view has no window. The delete action reads m_deleteMaskDic only when it runs, so the tap
// has to fill that before the menu opens.
void PDFPageView::showMaskMenu(QPointF pageViewPoint, bool withResearch, bool withDelete)
{
    QList<PopupActionMenuItemPtr> items;
    if (withResearch) {
        auto research =
            PopupActionMenuItem::itemWithTitleBlock(tr("Research"), [this] { researchMask(); });
        items.append(research);
    }
    if (withDelete) {
        auto remove = PopupActionMenuItem::itemWithImageBlock(
            tinted(ButtonLooks::imageNamed(QStringLiteral("trash")),
                   QlNoteMarkup::defaultHighlightBlendColor()),
            [this] { deleteMask(); });
        remove->setTooltip(tr("Delete Mask"));
        items.append(remove);
    }
    QWidget *host = window();
    if (items.isEmpty() || !host)
        return;
    // Zoom comes first, then the move into window coordinates: at zoom 2 the point (100, 50)
    // becomes (200, 100) in this widget before mapTo.
    const QPointF q = mapTo(host, (pageViewPoint * zoomFactor()).toPoint());
    auto *menu = new PopupActionMenu(items);
    // The menu is created without an owner here, so closing it is what frees it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->showInView(host, QRectF(q.x() - 5, q.y() - 5, 10, 10), true);
}

// Returns true when a mask, or in word-select mode a word, took the tap. Image masks are tried
// before text masks, so where both lie under the point the image mask wins.
bool PDFPageView::tapMaskAtPosWordSelect(QlBookNote *note, QPointF pos, bool wordSelect)
{
    if (!note)
        return false;
    PageNotesReader *notesReader = PageNoteHosts::readerFor(this);
    const bool cloze = clozeOnBook();
    const bool coords = m_reader && m_reader->requireDisplayTextCoords();
    const bool editable = notesReader && notesReader->isNoteEditableInBookView(nullptr);
    // Mask rectangles and text lines are tested in page coordinates, hence P, while the menu still
    // gets the untouched view point.
    const QPointF P = viewToCvt(pos);

    // Image masks.
    const QVariantList rects = note->highlight_pic().value(K::maskRects).toList();
    for (int j = 0; j < rects.size(); ++j) {
        const QVariantMap e = rects.at(j).toMap();
        if (e.value(K::pageNo).toInt() != m_pageNo || !e.value(K::rect).toRectF().contains(P))
            continue;
        // A second tap on the same mask clears the tap object, which covers it again.
        // m_deleteMaskDic is filled in both cases.
        setTapObject(tapObject() == rects.at(j) ? QVariant() : rects.at(j));
        // The list to keep is worked out now and written as it stands by deleteMask. It starts
        // from the whole list, so masks on other pages stay in it.
        QVariantList without = rects;
        without.removeAt(j);
        m_deleteMaskDic = {{QStringLiteral("note"), QVariant::fromValue(note)},
                           {QStringLiteral("maskRects"), without}};
        if (cloze)
            refreshUserLayer();
        if (cloze && !coords)
            return true;
        if (editable)
            showMaskMenu(pos, false, true);
        return true;
    }

    // Text masks.
    if (!selectionData(note).value(K::hasTextCoords).toBool()) {
        const auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
        calcUserDataOfNoteApiRequireTextCoords(note, api.get(), true);
    }
    // Read only after the text coordinates were asked for, so that whatever that call put into the
    // note is included.
    const QVariantMap data = selectionData(note);
    const QList<TextRange> masks = rangeListFromVariant(data.value(K::maskRangeList));
    const AttributedString text = attributedTextOf(data);
    const QString chars = text.string();
    // In word-select mode the candidates come from the text itself, so a word without a mask can
    // be hit too. Otherwise only existing masks are searched.
    const QList<TextRange> searched = wordSelect ? resolveStringToRangeList(chars) : masks;
    for (const TextRange &r : searched) {
        // The bounds tests must stay in front: onlySeparators indexes the text with the range.
        if (r.location < 0 || r.end() > text.length() || onlySeparators(chars, r))
            continue;
        bool hit = false;
        // A range that wraps covers several line rectangles, and a hit on one of them is enough.
        for (const QRectF &line : excerptLineRects(text, r, int(m_pageNo)))
            hit = hit || line.contains(P);
        if (!hit)
            continue;
        // With masks {0,3} and {5,2}, a tap on {5,2} leaves {0,3}. In word-select mode a tap on an
        // unmasked word adds its range instead.
        const QList<TextRange> toggled = QlNoteMarkup::rangeListXorWithRange(chars, masks, r);
        if (wordSelect) {
            QVariantMap changed = data;
            changed.insert(K::maskRangeList, variantFromRangeList(toggled));
            const QString topicid = notesReader ? notesReader->currTopicId() : note->topicid();
            QlUndoManager *undo = QlUndoManager::sharedInstance();
            // The mask list, the highlights and the date change inside one undo group, so that
            // they are undone together.
            undo->beginUndoGroup(
                QStringLiteral("HighlightMask"),
                {{QStringLiteral("topicid"), topicid}, {QStringLiteral("noteid"), note->noteid()}});
            setSelectionData(note, changed);
            const auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
            // Must follow setSelectionData: the call gets only the note and the engine, so the new
            // mask list has to be in the note by then.
            textCoordsToHighlightsApi(note, api.get());
            note->setNote_date(QDateTime::currentDateTime());
            if (auto tool = QlModelTool::sharedInstance())
                tool->setTopicDirty(topicid);
            undo->endUndoGroup();
            refreshUserLayer();
            return true;
        }
        // Stored as a TextRange, which is how researchMaskUpdate tells a tapped text mask from an
        // image mask, whose tap object is its list entry.
        const QVariant tapped = QVariant::fromValue(r);
        setTapObject(tapObject() == tapped ? QVariant() : tapped);
        m_deleteMaskDic = {{QStringLiteral("note"), QVariant::fromValue(note)},
                           {QStringLiteral("maskRanges"), variantFromRangeList(toggled)}};
        if (cloze)
            refreshUserLayer();
        if (cloze && !coords)
            return true;
        // In browser mode 2 the word goes straight to the look-up, which also empties
        // m_deleteMaskDic, so no removal is pending afterwards. Outside that, a study mode above 2
        // shows nothing, yet the tap still counts as taken.
        if (PageNoteHosts::browserModeFor(this) == 2)
            researchMaskUpdate(true);
        else if (PageNoteHosts::studyModeFor(this) <= 2)
            showMaskMenu(pos, true, editable);
        return true;
    }
    return false;
}

// With update false a new look-up is posted together with its board view; with update true only
// the word and language are sent. Either needs a pending text mask and a TextRange as tap object,
// so after a second tap that cleared the tap object nothing is posted.
void PDFPageView::researchMaskUpdate(bool update)
{
    const QVariant tap = tapObject();
    const bool hasRange = tap.metaType() == QMetaType::fromType<TextRange>();
    if (m_deleteMaskDic.contains(QStringLiteral("maskRanges")) && hasRange) {
        QlBookNote *note = m_deleteMaskDic.value(QStringLiteral("note")).value<QlBookNote *>();
        const QVariantMap data = selectionData(note);
        const QString text = data.contains(K::attributedText) ? attributedTextOf(data).string()
                             : note                           ? note->highlight_text_plain()
                                                              : QString();
        // A range that no longer fits the text gives an empty word. An update is then dropped,
        // whereas a new look-up is still posted with the empty word.
        const TextRange r = tap.value<TextRange>();
        const QString word =
            r.location >= 0 && r.end() <= text.size() ? text.mid(r.location, r.length) : QString();
        // The excerpt's own language, not a document's: the look-up reads the masked word.
        const QString lan = LanguageGuesser::guessOrPreferred(text).left(2);
        auto *center = NotificationCenter::defaultCenter();
        if (!update) {
            QWidget *boardView = PageNoteHosts::shared().studyBoardView
                                     ? PageNoteHosts::shared().studyBoardView(this)
                                     : nullptr;
            center->postNotificationName(
                QStringLiteral("ResearchOnWeb"), this,
                {{QStringLiteral("text"), word},
                 {QStringLiteral("lan"), lan},
                 {QStringLiteral("view"), QVariant::fromValue<QObject *>(boardView)},
                 {QStringLiteral("rect"), QRectF()},
                 {QStringLiteral("browserMode"), 2}});
        } else if (!word.isEmpty()) {
            center->postNotificationName(
                QStringLiteral("UpdateResearchOnWeb"), this,
                {{QStringLiteral("text"), word}, {QStringLiteral("lan"), lan}});
        }
    }
    // Emptied even when nothing was posted, so a later deleteMask returns at once.
    m_deleteMaskDic.clear();
}

void PDFPageView::deleteMask()
{
    if (m_deleteMaskDic.isEmpty())
        return;
    QlBookNote *note = m_deleteMaskDic.value(QStringLiteral("note")).value<QlBookNote *>();
    if (!note) {
        m_deleteMaskDic.clear();
        return;
    }
    PageNotesReader *notesReader = PageNoteHosts::readerFor(this);
    // The reader's current topic goes before the note's own, which serves only when there is no
    // notes reader.
    const QString topicid = notesReader ? notesReader->currTopicId() : note->topicid();
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    undo->beginUndoGroup(
        QStringLiteral("HighlightMask"),
        {{QStringLiteral("topicid"), topicid}, {QStringLiteral("noteid"), note->noteid()}});
    // The key left by the tap decides the kind: maskRects means an image mask, otherwise the text
    // ranges are written back and the highlights brought up to date from them.
    if (m_deleteMaskDic.contains(QStringLiteral("maskRects"))) {
        QVariantMap pic = note->highlight_pic();
        pic.insert(K::maskRects, m_deleteMaskDic.value(QStringLiteral("maskRects")).toList());
        note->setHighlight_pic(pic);
    } else {
        QVariantMap data = selectionData(note);
        data.insert(K::maskRangeList, m_deleteMaskDic.value(QStringLiteral("maskRanges")).toList());
        setSelectionData(note, data);
        const auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
        textCoordsToHighlightsApi(note, api.get());
    }
    note->setNote_date(QDateTime::currentDateTime());
    undo->endUndoGroup();
    // The prepared list is used once. Applying it again later could overwrite masks changed in
    // between.
    m_deleteMaskDic.clear();
    if (auto tool = QlModelTool::sharedInstance())
        tool->setTopicDirty(topicid);
    refreshUserLayer();
    if (notesReader)
        notesReader->delayRefreshDBForMask();
}
