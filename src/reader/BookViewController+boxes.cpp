// SPDX-License-Identifier: AGPL-3.0-or-later
// Text boxes and image boxes on pages: creating them in the page's annotation note, selecting
// one under its move and resize frame, dragging, retexting and deleting it. Every write is one
// "sketchAnnotation" undo step naming the area excerpts the box touches, so their pictures are
// made again.
#include "reader/BookViewController.h"
#include "reader/QlUIBookScrollView.h"
#include "reader/ReaderBoxFrames.h"
#include "reader/ReaderPictureFiles.h"
#include "reader/ReaderServices.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/text/Rtf.h>
#include <platform/text/TextAttributes.h>

#include <QApplication>
#include <QBuffer>
#include <QFontDatabase>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Selection state lives in optional slots, one for a text box, one for an image box and one for a
// rect cut. A box slot holds the note id, the index in that note's list, a copy of the record, the
// page view and, while shown, the frame widget. A tap fills a slot from a box under it, empties
// the slot, or creates a new record. A drag moves just the frame widget; on release its rectangle
// goes back to stored coordinates and the slot's record is written into the note's list. Points
// pass through three systems: content points, page view units and stored page coordinates.
const QString kBoxUndo = QStringLiteral("sketchAnnotation");
const QString kTempTextBox = QStringLiteral("delayCloseTempTextBox");

// How much larger the widget is than its unzoomed page: a view 900 wide over a page size of 600
// gives 1.5. A null view or a page without width gives 1.0, so callers can divide by the result.
double boxPageZoom(const PDFPageView *v)
{
    return v && v->pageSize().width() > 0 ? v->width() / v->pageSize().width() : 1.0;
}

// Zero only when width and height are both zero, so a flat line still counts as having a size.
// Swapping width and height leaves it unchanged, which makes it usable for comparing a rectangle
// with its turned counterpart.
double diagonal(const QRectF &r)
{
    return std::hypot(r.width(), r.height());
}

// A widget without a parent is its own window, so both tests turn away a page view that has been
// taken out of the view tree; the last one also wants the window to be showing.
bool pageInWindow(const PDFPageView *P)
{
    return P && P->parentWidget() && P->window() != P && P->window()->isVisible();
}

void boxPost(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

// Keeps the order of first appearance. Callers use it to join the excerpts touched before a change
// with those touched after it, where the same id often comes up twice.
void addUnique(QStringList &to, const QStringList &ids)
{
    for (const QString &id : ids)
        if (!to.contains(id))
            to << id;
}

// One write of a page's boxes, as one undo step naming the area excerpts it touches; the
// notebook is marked for saving after it.
void writeAsBoxStep(QlModelTool &tool, const QString &topicid, const QStringList &touched,
                    const std::function<void()> &write)
{
    // The ids go in when the group opens, so callers must have worked out `touched` before
    // calling. Without an undo manager the write still happens, just not as an undo step.
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    if (undo)
        undo->beginUndoGroup(kBoxUndo, {{QStringLiteral("topicid"), topicid},
                                        {QStringLiteral("updateNoteIds"), QVariant(touched)}});
    write();
    if (undo)
        undo->endUndoGroup();
    tool.setTopicDirty(topicid);
}

// A page note keeps its text boxes among its sketch notes, its image boxes among its highlights.
QVariantList boxListOf(QlBookNote *note, bool image)
{
    // Returns a copy of the list: changes to it reach the note when it is handed back through
    // setBoxList.
    return image ? note->highlights() : note->notes();
}

// Highlights need a separate call to bring the media list up to date, while the setter for notes
// does both at once. Going through here keeps the two kinds from being treated differently by
// accident.
void setBoxList(QlBookNote *note, bool image, const QVariantList &list)
{
    if (image) {
        note->setHighlights(list);
        note->updateMediaList();
    } else {
        note->setNotesAndUpdateMediaList(list);
    }
}

// Image boxes are drawn by the page's paint views, text boxes on its user layer.
void refreshBoxLayer(PDFPageView *P, bool image)
{
    if (image)
        P->refreshPaintViews();
    else
        P->refreshUserLayer();
}

// The area excerpts a box record lies over.
QStringList touchedBy(PDFPageView *P, bool image, const QVariantMap &record)
{
    // An image box is looked up by its rectangle alone, a text box by its whole record. A missing
    // answer for a text box is taken as no excerpts.
    if (image)
        return P->updateNotesFromRect(record.value(QStringLiteral("pdf_rect")).toRectF());
    return P->updateNotesFromStroke(record).value_or(QStringList());
}

// The touched excerpts make their pictures again; the page's annotations changed.
void postBoxesChanged(QObject *reader, const QStringList &touched)
{
    // With nothing touched the first notice is left out, but the second is still posted, because
    // the page changed either way.
    if (!touched.isEmpty())
        boxPost(QStringLiteral("UpdateAnnotationOfNotes"), reader, {{QStringLiteral("updateNoteIds"), QVariant(touched)}});
    boxPost(QStringLiteral("AnnotationsDirty"), reader);
}

// The topmost of a page view's boxes whose rectangle (under `key`) holds the page point; an
// empty map when none does.
QVariantMap boxUnder(PDFPageView *P, const QVariantList &boxes, const QString &key, QPointF at)
{
    // Goes from the end of the list, so with overlapping boxes at 0 and 2 the one at 2 is
    // returned. `at` must be in the page view's units, since each stored rectangle is converted to
    // them before the test.
    for (qsizetype i = boxes.size() - 1; i >= 0; --i) {
        const QVariantMap e = boxes.at(i).toMap();
        if (P->cvtRectToView(e.value(key).toRectF()).contains(at))
            return e;
    }
    return {};
}

// Ends the editing of a box or rect cut, its frame deleted; the page it lay on when that page
// is still in a window (it then draws the box again), else nullptr.
template <class Box>
PDFPageView *dropEdited(std::optional<Box> &slot)
{
    // The page pointer is copied out first because the reset destroys the slot it sits in. The
    // slot is empty by the time the caller refreshes the page, so the page no longer finds this
    // box under editing. The frame is deleted at once, so this must not run from inside one of the
    // frame's own signals.
    if (!slot)
        return nullptr;
    QPointer<PDFPageView> P = slot->pageView;
    if (QWidget *v = slot->editingView.data())
        delete v;
    slot.reset();
    return pageInWindow(P) ? P.data() : nullptr;
}

// What a page view reads of the box being edited: its record with the editing keys.
template <class Box>
QVariantMap editingRecordOf(const Box &box, QlBookNote *note)
{
    // The "editingView" key is present only while a frame exists, which lets a reader of the map
    // tell a box shown in its frame from one that is merely picked.
    QVariantMap out = box.record;
    out.insert(QStringLiteral("note"), QVariant::fromValue(note));
    out.insert(QStringLiteral("subIndex"), box.subIndex);
    out.insert(QStringLiteral("pageView"), QVariant::fromValue<QObject *>(box.pageView.data()));
    if (box.editingView)
        out.insert(QStringLiteral("editingView"), QVariant::fromValue<QObject *>(box.editingView.data()));
    return out;
}

// The record as stored: the editing keys left out.
QVariantMap storedForm(QVariantMap record)
{
    // These keys hold live object pointers and a list position that mean nothing once saved, so
    // they must not get into the note. Removing a key that is absent does nothing, so a record
    // already in stored form passes through unchanged.
    for (const char *key : {"note", "subIndex", "pageView", "editingView"})
        record.remove(QLatin1String(key));
    return record;
}

// The editing of a box a page view lists (its "note", "subIndex" and record).
template <class Box>
Box boxOfEntry(const QVariantMap &e, PDFPageView *P)
{
    // The new slot has no frame yet; showEditingBoxFrame adds one. An entry without a note gets an
    // empty id, for which boxNote returns nullptr, so later writes do nothing.
    auto *note = e.value(QStringLiteral("note")).value<QlBookNote *>();
    Box box;
    box.noteid = note ? note->noteid() : QString();
    box.subIndex = e.value(QStringLiteral("subIndex")).toInt();
    box.record = storedForm(e);
    box.pageView = P;
    return box;
}

// Ends the editing of a box on the next turn of the loop, after the tap's other handlers ran;
// its page draws it again.
template <class Reader, class Slot>
void dropEditedLater(Reader *reader, Slot Reader::*slot, QPointer<PDFPageView> P0, bool image)
{
    QPointer<Reader> self(reader);
    // The slot is looked at when the timer fires, not when it is set: if the box was closed or
    // deleted in between there is nothing left to do. The slot is emptied before the page is
    // refreshed, so that the page sees the box as no longer edited.
    QTimer::singleShot(0, reader, [self, slot, P0, image] {
        if (!self || !(self.data()->*slot))
            return;
        if (QWidget *v = (self.data()->*slot)->editingView.data())
            v->deleteLater();
        (self.data()->*slot).reset();
        if (P0)
            refreshBoxLayer(P0, image);
    });
}

AttributedString textOfRtf(const QByteArray &rtf)
{
    // Text that can't be read comes back empty, the same as no text at all; callers get no error
    // to tell the two apart.
    if (rtf.isEmpty())
        return {};
    Result<AttributedString> r = Rtf::read(rtf);
    return r ? r.value() : AttributedString();
}

// In the "Gray" theme coloured text is shown at full brightness; the stored text keeps its
// colours.
AttributedString recolouredForTheme(AttributedString text)
{
    // Works on its own copy of the text, so the caller's version can still be written to the note
    // with its original colours.
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app || app->currentTheme() != QLatin1String("Gray"))
        return text;
    const QString &key = TextAttribute::ForegroundColor;
    int i = 0;
    while (i < text.length()) {
        TextRange range;
        const QVariant v = text.attributeAt(key, i, &range);
        // Each round handles one run of equal colour. At least one character is passed even if the
        // reported range is empty or ends before `i`, otherwise the loop would not end.
        const int end = std::max(i + 1, int(range.location + range.length));
        if (v.canConvert<QColor>() && v.value<QColor>().isValid()) {
            QColor c = v.value<QColor>().toRgb();
            c.setAlphaF(1);
            float h = 0, s = 0, b = 0;
            c.getHsvF(&h, &s, &b);
            // Hue and saturation stay and brightness goes to full: dark red (128, 0, 0) becomes
            // (255, 0, 0), and black, having no saturation, becomes white. Qt reports a hue of -1
            // for greys, which is replaced by 0; with no saturation the hue has no effect.
            QColor bright = QColor::fromHsvF(h < 0 ? 0 : h, s, 1.0, 1.0);
            text.addAttributes({{key, bright}}, TextRange{i, end - i});
        }
        i = end;
    }
    return text;
}

} // namespace

// ---- Page geometry ----

double BookViewController::zoomCorrection(PDFPageView *page) const
{
    // The inverse of the pager's zoom times the page container's zoom: 2 and 1.5 give 1/3. The
    // frames and the drag code both take this number, so handles are hit at the size they were
    // laid out for. A zoom of zero or less gives 1.
    PDFPageScrollView *container = page ? page->superScrollView() : nullptr;
    const double z = pagingZoomScale() * (container ? container->zoomScale() : 1.0);
    return z > 0 ? 1.0 / z : 1.0;
}

namespace {

// A rectangle of the reader's view (content points) in a page view's units, and back.
QRectF contentRectToPage(const BookViewController *reader, PDFPageView *P, const QRectF &r,
                         const std::function<QPointF(QPointF)> &toPage)
{
    Q_UNUSED(reader)
    Q_UNUSED(P)
    const QPointF a = toPage(r.topLeft());
    // Two opposite corners are enough as long as pages turn in quarter steps, but a turn can swap
    // which one is left or top. Corners mapped to (100, 20) and (40, 80) would have a width of
    // -60; normalizing gives the rectangle at (40, 20), 60 by 60.
    const QPointF b = toPage(r.bottomRight());
    return QRectF(a, b).normalized();
}

} // namespace

// ---- Creating ----

QVariantMap BookViewController::textBoxAttributes()
{
    // Saved attributes win whole, without being merged with the defaults. Nothing saved, or data
    // that doesn't decode to a map, falls through to the system font in black. A font set in
    // pixels reports a negative point size, for which 14 stands in.
    if (UserDefaults *d = UserDefaults::standardUserDefaults()) {
        const QByteArray data = d->dataForKey(QStringLiteral("quillon_textbox_attributes"));
        if (!data.isEmpty())
            if (Result<QVariant> v = Archive::decodeAs(data, Archive::Type::Map); v)
                return v.value().toMap();
    }
    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const double size = system.pointSizeF() > 0 ? system.pointSizeF() : 14;
    return {{TextAttribute::FontFamily, system.family()},
            {TextAttribute::FontSize, size},
            {TextAttribute::ForegroundColor, QColor(Qt::black)}};
}

void BookViewController::createTextBox()
{
    QWidget *v = view();
    if (!v || !m_pagingScrollView)
        return;
    // The pane's bounds in the reader's view: its visible content.
    const QRectF B = m_pagingScrollView->visibleContentRect();
    createTextBoxFromRect(middleTextBoxRect(B, frameForPageAtIndex(m_currPageIndex).width(), m_pageLayout));
}

QRectF BookViewController::middleTextBoxRect(const QRectF &B, double pageWidth, int pageLayout)
{
    // The box is a third of `w` wide and a ninth of it high, centred. With B 900 by 600 at the
    // origin and a single page it is 300 by 100 at (300, 250). In a spread 1200 wide with pages of
    // 600, `w` is 600, so the box is 200 wide and starts at x 200.
    double w = B.width();
    // A two-page spread: the middle of the left page's width.
    if (pageLayout != 0 && qFuzzyCompare(pageWidth * 2, B.width()))
        w /= 2;
    return QRectF(B.x() + w / 2 - w / 6, B.y() + B.height() / 2 - w / 18, w / 3, w / 9);
}

QRectF BookViewController::textBoxOnPage(const QRectF &box, const QRectF &page)
{
    if (!page.isValid() || !box.isValid())
        return box;
    // It keeps the corner that was clicked and gives up the width the page lacks, down to a
    // third of it; only a box begun closer to the edge than that moves back onto the page.
    const double wide = std::min(box.width(), page.width());
    // On a page from 0 to 600, a box 300 wide begun at 200 keeps its 300; begun at 500 it shrinks
    // to 100. Begun at 550 just 50 remain, below the third, so it stays 100 wide and is moved back
    // to 500 below.
    const double width = std::clamp(page.right() - box.left(), wide / 3, wide);
    QRectF r(box.topLeft(), QSizeF(width, std::min(box.height(), page.height())));
    // Width and height were cut to the page's own, so moving the box is enough to fit it. The left
    // and top edges are corrected last and would win if both sides stuck out.
    if (r.right() > page.right())
        r.moveRight(page.right());
    if (r.left() < page.left())
        r.moveLeft(page.left());
    if (r.bottom() > page.bottom())
        r.moveBottom(page.bottom());
    if (r.top() < page.top())
        r.moveTop(page.top());
    return r;
}

bool BookViewController::createTextBoxFromRectEdit(const QRectF &rect, bool edit)
{
    if (!m_pdfViewHandle)
        return false;
    // The top-left corner alone decides the page; a box reaching over a neighbouring page still
    // belongs to the one its corner is on.
    PDFPageView *P = pageViewUnder(rect.topLeft());
    auto tool = QlModelTool::globalInstance();
    if (!P || !tool)
        return false;
    int rotation = 0;
    if (const std::unique_ptr<PdfObjCAPI> api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle))
        rotation = api->getPdfRotation(int(P->pageNo()));
    // Kept on the page as it shows (turned pages have their width along the page's height).
    const QRectF onView =
        contentRectToPage(this, P, rect, [this, P](QPointF p) { return pagePointOf(P, p); });
    // The fitting is done in page view units, where width and height are as the reader sees them,
    // and only its result is turned into stored coordinates.
    const QRectF r = P->viewRectToCvt(textBoxOnPage(onView, P->cvtRectToView(P->cvtPageRect())));
    const AttributedString text =
        scaleAttributedStringFitSize(AttributedString(QString(), textBoxAttributes()), r.size());
    const QVariantMap record{{QStringLiteral("type"), QStringLiteral("SketchNote")},
                             {QStringLiteral("subType"), QStringLiteral("TextBox")},
                             {QStringLiteral("rect"), r},
                             {QStringLiteral("rtf"), Rtf::write(text)},
                             {QStringLiteral("rotation"), rotation}};
    // Has to come before the write: the undo group takes these ids when it opens.
    const QStringList changed = P->updateNotesFromStroke(record).value_or(QStringList());
    QlBookNote *note = P->activeAnnotateNote();
    if (!note)
        return false; // no page note: nothing is stored
    QVariantList list = note->notes();
    writeAsBoxStep(*tool, m_currTopicId, changed, [&] {
        list << record;
        note->setNote_date(QDateTime::currentDateTime());
        note->setNotesAndUpdateMediaList(list);
    });

    EditingTextBox box;
    box.noteid = note->noteid();
    // `list` was captured by reference, so it already contains the new record: a note that had
    // three entries now has four and the box gets index 3.
    box.subIndex = int(list.size()) - 1;
    box.record = list.constLast().toMap();
    box.pageView = P;
    // Removes the frame of the box selected before. The new slot has no frame until editTextBox or
    // moveTextBox below builds one from its record.
    replaceEditingBox(m_editingTextBox, box);
    P->refreshUserLayer();
    postBoxesChanged(this, changed);
    if (edit)
        editTextBox();
    else
        moveTextBox();
    return true;
}

bool BookViewController::createImageBoxFromRect(const QRectF &rect)
{
    const QString path = ReaderPictureFiles::choosePicture(view());
    if (path.isEmpty())
        return false; // cancelled
    // A picture that can't be read puts up a message if the reader gave a reason and otherwise
    // ends quietly. In both cases nothing is stored.
    QString why;
    const QImage image = ReaderPictureFiles::readPicture(path, &why);
    if (image.isNull()) {
        if (!why.isEmpty())
            showHud(why, 2.0);
        return false;
    }
    return createImageBoxFromRectImage(rect, image);
}

bool BookViewController::createImageBoxFromRectImage(const QRectF &rect, const QImage &image)
{
    if (!m_pdfViewHandle || image.isNull() || image.width() <= 0 || image.height() <= 0)
        return false;
    // The picture's proportions decide the height.
    const QRectF given(rect.topLeft(), QSizeF(rect.width(), rect.width() * image.height() / image.width()));
    PDFPageView *P = pageViewUnder(given.topLeft());
    auto tool = QlModelTool::globalInstance();
    if (!P || !tool)
        return false;
    const QRectF r = P->viewRectToCvt(
        contentRectToPage(this, P, given, [this, P](QPointF p) { return pagePointOf(P, p); }));
    const QStringList changed = P->updateNotesFromRect(r);
    QlBookNote *note = P->activeAnnotateNote();
    if (!note)
        return false;
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    // The key is made from the encoded PNG bytes. Records carry this key under "paint" in place of
    // the picture, so several boxes with the same bytes share one stored medium.
    const QString hash = QlDocIdentity::dataMD5(png);
    QVariantList list = note->highlights();
    writeAsBoxStep(*tool, m_currTopicId, changed, [&] {
        // The picture goes in before the record that names it, within the same undo group. Bytes
        // already in the store are not written again.
        if (!tool->hasMedia(hash))
            tool->setMediaForHash(png, hash);
        list << QVariantMap{{QStringLiteral("pdf_page"), int(P->pageNo())},
                            {QStringLiteral("pdf_rect"), r},
                            {QStringLiteral("paint"), hash},
                            {QStringLiteral("size"), QSizeF(image.size())}};
        note->setNote_date(QDateTime::currentDateTime());
        note->setHighlights(list);
        note->updateMediaList();
    });

    EditingTextBox box;
    box.noteid = note->noteid();
    box.subIndex = int(list.size()) - 1;
    box.record = list.constLast().toMap();
    box.pageView = P;
    replaceEditingBox(m_editingImageBox, box);
    P->refreshPaintViews();
    postBoxesChanged(this, changed);
    moveImageBox();
    return true;
}

void BookViewController::replaceEditingBox(std::optional<EditingTextBox> &slot, EditingTextBox box)
{
    // The old frame goes at once, unless the new box brings the same one along. Nothing is redrawn
    // here; callers refresh the page after the slot has changed.
    if (slot && slot->editingView && slot->editingView != box.editingView)
        delete slot->editingView.data();
    slot = std::move(box);
}

QlBookNote *BookViewController::boxNote(const EditingTextBox &box) const
{
    // The slot keeps an id and the note is looked up on every use, so no pointer to a note has to
    // stay valid between events. Callers must be ready for nullptr.
    auto tool = QlModelTool::globalInstance();
    return tool && !box.noteid.isEmpty() ? tool->getNoteFromId(box.noteid) : nullptr;
}

// ---- Closing ----

void BookViewController::closeTextBox()
{
    // The page's text editor over the box ends first, the ordinary way, so what was typed
    // reaches the box while its frame is still there; left open it would type into a box
    // nothing selects any more.
    if (m_editingTextBox)
        if (PDFPageView *P = m_editingTextBox->pageView.data(); P && P->isEditingTextBox())
            P->resignTextBox();
    // If the editor handed over empty text, setTextForTextBox has already deleted the box and
    // emptied the slot. dropEdited then returns nullptr and there is nothing to refresh.
    if (PDFPageView *P = dropEdited(m_editingTextBox))
        P->refreshUserLayer();
}

void BookViewController::closeImageBox()
{
    if (PDFPageView *P = dropEdited(m_editingImageBox))
        P->refreshPaintViews();
}

void BookViewController::closeRectCut()
{
    if (PDFPageView *P = dropEdited(m_editingRectCut)) {
        // The floating strokes are ended before the user layer is refreshed, so the layer is
        // redrawn with the float already over.
        P->stopFloatAnnotation();
        P->refreshUserLayer();
    }
}

QPointF BookViewController::getFarestPointToRect(QPointF point, const QRectF &r)
{
    // Measures the distance to all four corners and keeps the largest. From (0, 0) to a 20 by 20
    // rectangle at (10, 10) the answer is (30, 30). On a tie the earlier corner stays, so a point
    // at the centre gives the top left. A rectangle without any size has just its one point to
    // return.
    if (r.width() == 0 && r.height() == 0)
        return r.topLeft();
    const QPointF corners[4] = {{r.x(), r.y()},
                                {r.x() + r.width(), r.y()},
                                {r.x(), r.y() + r.height()},
                                {r.x() + r.width(), r.y() + r.height()}};
    QPointF best = corners[0];
    float far = 0;
    for (int i = 0; i < 4; ++i) {
        const float dx = float(corners[i].x() - point.x());
        const float dy = float(corners[i].y() - point.y());
        const float d = std::sqrt(dx * dx + dy * dy);
        if (i == 0 || d > far) {
            far = d;
            best = corners[i];
        }
    }
    return best;
}

// ---- Frames ----

QString BookViewController::showEditingBoxFrame(EditingTextBox &box, bool image)
{
    // Returns an empty string when the frame is up, else a word for why not; in that case the slot
    // and a frame it already had are left as they were. The new frame is a child of the page view,
    // so Qt destroys it together with the page.
    PDFPageView *P = box.pageView.data();
    if (!pageInWindow(P))
        return QStringLiteral("notInWindow");
    const QRectF stored = box.record.value(image ? QStringLiteral("pdf_rect") : QStringLiteral("rect")).toRectF();
    if (diagonal(stored) == 0)
        return QStringLiteral("empty");
    const QRectF inView = P->cvtRectToView(stored);
    ResizeFrameView *V = nullptr;
    if (image) {
        auto *iv = new ResizeImageBoxView(P);
        const QString hash = box.record.value(QStringLiteral("paint")).toString();
        // The page view is asked for the picture first and the media store second. If neither has
        // it, the frame is still built, so the box can be moved or deleted.
        QImage picture = P->highlightImageFromHash(hash);
        if (picture.isNull())
            if (auto tool = QlModelTool::globalInstance())
                picture = tool->getImageFromHash(hash);
        iv->setImage(picture);
        V = iv;
        connect(V, &ResizeFrameView::deleteRequested, this, [this] { deleteImageBox(); });
    } else {
        auto *tv = new ResizeTextBoxView(P);
        // The scale from stored size to shown size. Diagonals are compared because a turned page
        // may swap width and height: a stored diagonal of 500 shown as 750 gives 1.5 whichever way
        // the page lies.
        const double k = diagonal(stored) > 0 ? diagonal(inView) / diagonal(stored) : 1.0;
        tv->setText(recolouredForTheme(textOfRtf(box.record.value(QStringLiteral("rtf")).toByteArray())), k);
        V = tv;
        connect(V, &ResizeFrameView::deleteRequested, this, [this] { deleteTextBox(); });
    }
    V->setViewZoom(boxPageZoom(P));
    V->setScale(zoomCorrection(P));
    V->setBoxFrame(inView);
    if (box.editingView && box.editingView != V)
        delete box.editingView.data();
    // Must be set before the refresh below: the page reads the editing record, and the frame
    // appears in it from here on.
    box.editingView = V;
    V->show();
    V->raise();
    if (image)
        P->refreshPaintViews();
    else
        P->refreshUserLayer();
    return {};
}

void BookViewController::moveTextBox()
{
    if (m_editingTextBox)
        showEditingBoxFrame(*m_editingTextBox, false);
}

void BookViewController::moveImageBox()
{
    if (m_editingImageBox)
        showEditingBoxFrame(*m_editingImageBox, true);
}

void BookViewController::editTextBox()
{
    // The text editor is opened only once a frame exists. On a page outside a window, or for a box
    // without size, moveTextBox builds none and a slot without a frame stays without an editor.
    moveTextBox();
    if (m_editingTextBox && m_editingTextBox->editingView && m_editingTextBox->pageView)
        m_editingTextBox->pageView->beginEditTextBox();
}

ResizeFrameView *BookViewController::editingTextBoxFrame() const
{
    return m_editingTextBox ? qobject_cast<ResizeFrameView *>(m_editingTextBox->editingView.data()) : nullptr;
}

ResizeFrameView *BookViewController::editingImageBoxFrame() const
{
    return m_editingImageBox ? qobject_cast<ResizeFrameView *>(m_editingImageBox->editingView.data()) : nullptr;
}

ResizeRectCutView *BookViewController::editingRectCutFrame() const
{
    return m_editingRectCut ? qobject_cast<ResizeRectCutView *>(m_editingRectCut->editingView.data()) : nullptr;
}

// ---- What the page views read ----

QVariantMap BookViewController::editingTextBoxRecord() const
{
    // The record is put together afresh on each call, with the note looked up by id, so the "note"
    // entry can be a null pointer. With nothing selected the map is empty.
    return m_editingTextBox ? editingRecordOf(*m_editingTextBox, boxNote(*m_editingTextBox)) : QVariantMap();
}

QVariantMap BookViewController::editingImageBoxRecord() const
{
    return m_editingImageBox ? editingRecordOf(*m_editingImageBox, boxNote(*m_editingImageBox)) : QVariantMap();
}

QVariantMap BookViewController::editingTextBox() const
{
    return editingTextBoxRecord();
}

QWidget *BookViewController::editingTextBoxView() const
{
    return m_editingTextBox ? m_editingTextBox->editingView.data() : nullptr;
}

QWidget *BookViewController::editingTextBoxArea() const
{
    // Gives the bordered part of the frame, leaving out the surroundings the whole widget
    // includes. A view that is not such a frame is returned as it is, and nullptr stays nullptr.
    auto *frame = qobject_cast<ResizeFrameView *>(editingTextBoxView());
    return frame ? frame->borderV() : editingTextBoxView();
}

bool BookViewController::fitEditingTextBox(const QSizeF &size)
{
    auto *frame = qobject_cast<ResizeTextBoxView *>(editingTextBoxView());
    if (!frame || size.isEmpty())
        return false;
    // The frame keeps the box in its page view's units and reaches past it for its handles.
    const double zoom = frame->viewZoom() > 0 ? frame->viewZoom() : 1;
    const QRectF box = frame->boxFrame();
    // `size` is in widget pixels and the frame in page view units: 300 by 60 at a zoom of 1.5 sets
    // the box to 200 by 40, its top-left corner fixed. Just the frame changes here; the record
    // takes the new rectangle over in setTextForTextBox or at the end of a drag.
    frame->setBoxFrame(QRectF(box.topLeft(), size / zoom));
    return true;
}

QVariantMap BookViewController::editingImageBox() const
{
    if (!m_editingImageBox)
        return {};
    // "editing" is false for a box that is picked but has no frame on the page.
    return {{QStringLiteral("subIndex"), m_editingImageBox->subIndex},
            {QStringLiteral("noteid"), m_editingImageBox->noteid},
            {QStringLiteral("editing"), !m_editingImageBox->editingView.isNull()}};
}

QVariantMap BookViewController::editingRectCut() const
{
    if (!m_editingRectCut)
        return {};
    return {{QStringLiteral("pageView"), QVariant::fromValue<QObject *>(m_editingRectCut->pageView.data())},
            {QStringLiteral("rect"), m_editingRectCut->rect},
            {QStringLiteral("strokes"), m_editingRectCut->strokes}};
}

// ---- Writing ----

void BookViewController::writeEditedBox(bool image, const QStringList &ids)
{
    // Puts the slot's record into the note at the slot's index. Callers change the slot first and
    // pass the excerpts under both the old and the new rectangle, since the old one can't be
    // recovered here.
    std::optional<EditingTextBox> &slot = image ? m_editingImageBox : m_editingTextBox;
    if (!slot)
        return;
    QlBookNote *note = boxNote(*slot);
    auto tool = QlModelTool::globalInstance();
    if (!note || !tool)
        return;
    QVariantList list = boxListOf(note, image);
    if (slot->subIndex < 0 || slot->subIndex >= list.size())
        return; // the box is gone from its note
    writeAsBoxStep(*tool, m_currTopicId, ids, [&] {
        list[slot->subIndex] = storedForm(slot->record);
        setBoxList(note, image, list);
        note->setNote_date(QDateTime::currentDateTime());
    });
    if (PDFPageView *P = slot->pageView.data())
        refreshBoxLayer(P, image);
    postBoxesChanged(this, ids);
}

bool BookViewController::setTextForTextBox(const AttributedString &text)
{
    // Empty text means the box is deleted, and that counts as handled even when no box is
    // selected.
    if (text.length() == 0) {
        deleteTextBox();
        return true;
    }
    if (!m_pdfViewHandle || !m_editingTextBox)
        return false;
    PDFPageView *P = m_editingTextBox->pageView.data();
    QStringList ids;
    // Asked with the old record here and again with the new one below. A box that moved from
    // excerpt A to excerpt B names both, so A loses its image of the box and B gains it.
    if (P)
        addUnique(ids, P->updateNotesFromStroke(m_editingTextBox->record).value_or(QStringList()));
    QVariantMap entry = m_editingTextBox->record;
    // Without a frame on screen the stored rectangle is kept.
    auto *frame = qobject_cast<ResizeTextBoxView *>(m_editingTextBox->editingView.data());
    if (frame && P)
        entry.insert(QStringLiteral("rect"), P->viewRectToCvt(frame->boxFrame()));
    entry.insert(QStringLiteral("rtf"), Rtf::write(text));
    // The frame gets the colours of the theme, while the RTF above was made from the text as
    // given. The text scale is passed back unchanged, so the text keeps its size on screen.
    if (frame)
        frame->setText(recolouredForTheme(text), frame->textScale());
    // writeEditedBox stores what is in the slot, so the slot has to be updated before that call.
    m_editingTextBox->record = entry;
    if (P)
        addUnique(ids, P->updateNotesFromStroke(entry).value_or(QStringList()));
    writeEditedBox(false, ids);
    return true;
}

void BookViewController::deleteTextBox()
{
    deleteEditedBox(false);
}

void BookViewController::deleteImageBox()
{
    deleteEditedBox(true);
}

void BookViewController::deleteEditedBox(bool image)
{
    std::optional<EditingTextBox> &slot = image ? m_editingImageBox : m_editingTextBox;
    if (!slot)
        return;
    PDFPageView *P = slot->pageView.data();
    // A page view that exists but isn't in a window stops the deletion and keeps the selection.
    // One that is already gone doesn't: the record is still removed, just without excerpts to
    // name.
    if (P && !pageInWindow(P))
        return;
    QlBookNote *note = boxNote(*slot);
    auto tool = QlModelTool::globalInstance();
    const QStringList ids = P ? touchedBy(P, image, slot->record) : QStringList();
    if (note && tool) {
        QVariantList list = boxListOf(note, image);
        // An index outside the list skips the write, but the selection is closed below all the
        // same.
        if (slot->subIndex >= 0 && slot->subIndex < list.size())
            writeAsBoxStep(*tool, m_currTopicId, ids, [&] {
                // Later entries move down by one, so an index taken before this no longer fits.
                // The slot's own index goes with the reset below.
                list.removeAt(slot->subIndex);
                setBoxList(note, image, list);
                note->setNote_date(QDateTime::currentDateTime());
            });
    }
    // Deleted later, not now: the frame's deleteRequested signal leads here, so the frame may
    // still be running its own code.
    if (QWidget *v = slot->editingView.data())
        v->deleteLater();
    slot.reset();
    if (P)
        refreshBoxLayer(P, image);
    postBoxesChanged(this, ids);
}

// ---- Taps with the box tools ----

namespace {

void postActiveIfNeeded(BookViewController *reader)
{
    // Posts unless this reader is already the one registered for its window. Without an app object
    // or a window that can't be told, so it posts then too.
    AppDelegate *app = AppDelegate::sharedInstance();
    QWidget *window = reader->view() ? reader->view()->window() : nullptr;
    if (app && window && app->bookViewController(window) == reader)
        return;
    reader->postActiveReader();
}

} // namespace

void BookViewController::handleTapTextBox(GestureRecognizer *g)
{
    if (g && m_pagingScrollView)
        tapTextBoxAtContentPoint(contentPoint(gestureLocation(g, m_pagingScrollView)));
}

void BookViewController::handleTapImageBox(GestureRecognizer *g)
{
    if (g && m_pagingScrollView)
        tapImageBoxAtContentPoint(contentPoint(gestureLocation(g, m_pagingScrollView)));
}

// The order of the tests decides what a tap means: the frame's delete handle, the inside of its
// border, another box under the point, then empty paper. On empty paper a tap first ends a
// selection, and only a tap with nothing selected creates a box.
void BookViewController::tapTextBoxAtContentPoint(QPointF point)
{
    postActiveIfNeeded(this);
    QPointer<PDFPageView> P0 = m_editingTextBox ? m_editingTextBox->pageView : QPointer<PDFPageView>();
    auto *V = m_editingTextBox ? qobject_cast<ResizeFrameView *>(m_editingTextBox->editingView.data()) : nullptr;
    if (V && P0) {
        // The frame's delete and border rectangles are compared relative to the box's top-left
        // corner, so that corner is subtracted. The delete handle is tested first and wins where
        // the two overlap.
        const QPointF local = pagePointOf(P0, point) - V->boxFrame().topLeft();
        if (V->deleteRect().contains(local)) {
            deleteTextBox();
            return;
        }
        if (V->borderRect().contains(local)) {
            if (!P0->isEditingTextBox())
                P0->beginEditTextBox();
            return;
        }
    }
    if (PDFPageView *P = pageViewUnder(point)) {
        const QVariantMap e = boxUnder(P, P->textBoxList(), QStringLiteral("rect"), pagePointOf(P, point));
        if (!e.isEmpty()) {
            replaceEditingBox(m_editingTextBox, boxOfEntry<EditingTextBox>(e, P));
            P->refreshUserLayer();
            // A close still pending from popupMenuDidDisappear was meant for an earlier selection
            // and must not drop the box just picked.
            DelayedCall::cancel(this, kTempTextBox);
            moveTextBox();
            return;
        }
    }
    if (m_editingTextBox) {
        dropEditedLater(this, &BookViewController::m_editingTextBox, P0, false);
        return;
    }
    const double w = view() ? view()->width() : 0;
    // Starts 10 points up and left of the tap, so the tap falls inside the new box. In a view 900
    // wide a tap at (200, 150) asks for 300 by 100 at (190, 140).
    createTextBoxFromRect(QRectF(point - QPointF(10, 10), QSizeF(w / 3, w / 9)));
}

void BookViewController::tapImageBoxAtContentPoint(QPointF point)
{
    postActiveIfNeeded(this);
    QPointer<PDFPageView> P0 = m_editingImageBox ? m_editingImageBox->pageView : QPointer<PDFPageView>();
    auto *V = m_editingImageBox ? qobject_cast<ResizeFrameView *>(m_editingImageBox->editingView.data()) : nullptr;
    if (V && P0) {
        const QPointF local = pagePointOf(P0, point) - V->boxFrame().topLeft();
        if (V->deleteRect().contains(local)) {
            deleteImageBox();
            return;
        }
        // A tap inside the frame just keeps the selection, as there is no text to edit. Without
        // this return it would go on and pick the same box again.
        if (V->borderRect().contains(local))
            return;
    }
    if (PDFPageView *P = pageViewUnder(point)) {
        const QVariantMap e = boxUnder(P, P->imageBoxList(), QStringLiteral("pdf_rect"), pagePointOf(P, point));
        if (!e.isEmpty()) {
            replaceEditingBox(m_editingImageBox, boxOfEntry<EditingTextBox>(e, P));
            P->refreshPaintViews();
            moveImageBox();
            return;
        }
    }
    if (m_editingImageBox) {
        dropEditedLater(this, &BookViewController::m_editingImageBox, P0, true);
        return;
    }
    const double w = view() ? view()->width() : 0;
    // Asks for a picture first, so a cancelled choice leaves the page as it was. The height given
    // here is replaced by one that follows from the picture's proportions.
    createImageBoxFromRect(QRectF(point - QPointF(10, 10), QSizeF(w / 3, w / 9)));
}

// ---- Dragging frames ----

namespace {

// One start record shared by all readers and all kinds of box. Each accepted boxDragBegan
// overwrites it, and boxDragChanged works on a copy.
BoxDrag::Start &dragStart()
{
    static BoxDrag::Start s;
    return s;
}

// Where a pan's first pointer went down, in `target`'s coordinates.
QPointF panStartIn(const PanGestureRecognizer *pan, QWidget *target)
{
    QWidget *own = pan->view();
    if (!own || !target || own == target)
        return pan->startPoint();
    // Goes by way of the window because the two widgets need not be parent and child. Both must be
    // in the same window, as mapTo and mapFrom require a common ancestor.
    return target->mapFrom(own->window(), own->mapTo(own->window(), pan->startPoint()));
}

} // namespace

bool BookViewController::boxDragBegan(int kind, QPointF point)
{
    // Cleared before anything can fail, so a drag that doesn't start leaves 0 behind and the later
    // move and release events are ignored. `kind` is 0 for the text box, 1 for the image box and 2
    // for the rect cut.
    m_startDragMode = 0;
    PDFPageView *P = nullptr;
    ResizeFrameView *V = nullptr;
    QRectF stored;
    if (kind == 0 && m_editingTextBox) {
        P = m_editingTextBox->pageView;
        V = editingTextBoxFrame();
        stored = m_editingTextBox->record.value(QStringLiteral("rect")).toRectF();
    } else if (kind == 1 && m_editingImageBox) {
        P = m_editingImageBox->pageView;
        V = editingImageBoxFrame();
        stored = m_editingImageBox->record.value(QStringLiteral("pdf_rect")).toRectF();
    } else if (kind == 2 && m_editingRectCut) {
        P = m_editingRectCut->pageView;
        V = editingRectCutFrame();
        stored = m_editingRectCut->rect;
    }
    if (!P || !V)
        return false;
    postActiveIfNeeded(this);
    const double s = zoomCorrection(P);
    const QRectF R = P->cvtRectToView(stored);
    const BoxDrag::Start st = BoxDrag::begin(R, pagePointOf(P, point), s);
    dragStart() = st;
    m_startDragMode = st.mode;
    m_startDragMoveOffset = st.moveOffset;
    m_startDragSizeOffset = st.sizeOffset;
    // The start rectangle is kept in page view units for the drag and, in the next line, as
    // stored. For a rect cut the frame of the floating strokes is kept as well, so they can
    // follow.
    m_startDragRect = R;
    m_boxDragStartPageRect = stored;
    m_startDragViewFrame = kind == 2 ? P->floatAnnotationFrame() : QRectF();
    return st.mode != BoxDrag::None;
}

void BookViewController::boxDragChanged(int kind, QPointF point)
{
    PDFPageView *P = nullptr;
    ResizeFrameView *V = nullptr;
    BoxDrag::Kind k;
    if (kind == 0 && m_editingTextBox) {
        P = m_editingTextBox->pageView;
        V = editingTextBoxFrame();
        k = BoxDrag::textBoxKind();
    } else if (kind == 1 && m_editingImageBox) {
        P = m_editingImageBox->pageView;
        auto *iv = qobject_cast<ResizeImageBoxView *>(editingImageBoxFrame());
        V = iv;
        k = BoxDrag::imageBoxKind(iv ? QSizeF(iv->image().size()) : QSizeF());
    } else if (kind == 2 && m_editingRectCut) {
        P = m_editingRectCut->pageView;
        V = editingRectCutFrame();
        k = BoxDrag::rectCutKind();
    }
    if (!P || !V || m_startDragMode == 0)
        return;
    // The grab point stays 30 units inside the part of the page its container shows.
    QWidget *super = P->parentWidget();
    const double z = boxPageZoom(P);
    // The container's rectangle in page view units. With a zoom of 2 and the page at (-100, -200)
    // in a container of 800 by 600 it is 400 by 300 at (50, 100); after the inset below the grab
    // point may range from 80 to 420 across and 130 to 370 down.
    QRectF area = super ? QRectF(QPointF(P->mapFrom(super, QPoint(0, 0))) / z, QSizeF(super->size()) / z)
                        : P->bounds();
    area.adjust(30, 30, -30, -30);
    const QPointF q = BoxDrag::clamp(pagePointOf(P, point), area);
    BoxDrag::Start st = dragStart();
    st.mode = BoxDrag::Mode(m_startDragMode);
    // Given the rectangle from the start of the drag together with the current pointer, so
    // rounding in one move isn't carried into the next. No result means the frame stays where it
    // is.
    const std::optional<QRectF> f = BoxDrag::dragTo(st, m_startDragRect, V->boxFrame(), q, zoomCorrection(P), k);
    if (!f)
        return;
    V->setBoxFrame(*f);
    // The selected strokes travel with their frame (they are written back on release).
    if (kind == 2)
        if (const std::optional<QRectF> F = BoxDrag::followFrame(m_startDragViewFrame, m_startDragRect, *f))
            P->setFloatAnnotationFrame(*F);
}

void BookViewController::boxDragEnded(int kind, bool ended)
{
    // The mode is taken out and cleared first, so every way out of here leaves no drag running. A
    // mode of 0 means the pan never took hold of the frame, and then nothing is written.
    const int mode = m_startDragMode;
    m_startDragMode = 0;
    if (kind == 2) {
        if (!ended) {
            // A cancelled drag closes the rect cut altogether, whereas a cancelled box drag below
            // keeps its selection.
            closeRectCut();
            return;
        }
        if (mode == 0 || !m_editingRectCut)
            return;
        PDFPageView *P = m_editingRectCut->pageView;
        ResizeFrameView *V = editingRectCutFrame();
        if (!P || !V)
            return;
        commitRectCutMove(P->viewRectToCvt(V->boxFrame()));
        return;
    }
    if (!ended || mode == 0)
        return; // a cancelled drag stores nothing
    const bool image = kind == 1;
    std::optional<EditingTextBox> &slot = image ? m_editingImageBox : m_editingTextBox;
    if (!slot)
        return;
    PDFPageView *P = slot->pageView;
    ResizeFrameView *V = qobject_cast<ResizeFrameView *>(slot->editingView.data());
    if (!P || !V)
        return;
    QStringList ids;
    const QString key = image ? QStringLiteral("pdf_rect") : QStringLiteral("rect");
    auto touched = [&](const QVariantMap &record) { addUnique(ids, touchedBy(P, image, record)); };
    // Called before and after the new rectangle is put in the record, which collects the excerpts
    // the box leaves as well as those it arrives at.
    touched(slot->record);
    slot->record.insert(key, P->viewRectToCvt(V->boxFrame()));
    if (!image && mode == BoxDrag::Resize)
        slot->record.insert(QStringLiteral("rtf"),
                            Rtf::write(textOfRtf(slot->record.value(QStringLiteral("rtf")).toByteArray())));
    touched(slot->record);
    writeEditedBox(image, ids);
}

bool BookViewController::onEditedFrame(QPointF content) const
{
    auto holds = [&](PDFPageView *page, const ResizeFrameView *frame) {
        if (!page || !frame)
            return false;
        const QPointF at = pagePointOf(page, content);
        const QRectF box = frame->boxFrame();
        // The handle square is tested on its own because it can lie partly outside the box. It is
        // sized with the frame's scale, so a press on the visible handle counts at any zoom.
        return box.contains(at) || BoxDrag::handleSquare(box, frame->scale()).contains(at);
    };
    return (m_editingTextBox && holds(m_editingTextBox->pageView, editingTextBoxFrame()))
           || (m_editingImageBox && holds(m_editingImageBox->pageView, editingImageBoxFrame()))
           || (m_editingRectCut && holds(m_editingRectCut->pageView, editingRectCutFrame()));
}

void BookViewController::handleBoxPan(int kind, GestureRecognizer *g)
{
    if (!g || !m_pagingScrollView)
        return;
    using State = GestureRecognizer::State;
    const QPointF L = contentPoint(gestureLocation(g, m_pagingScrollView));
    switch (g->state()) {
    case State::Began: {
        // The grab is taken where the pointer went down, not where the pan was recognised some
        // points later: otherwise the frame lags the pointer by that distance for the whole drag.
        QPointF start = L;
        if (auto *pan = qobject_cast<PanGestureRecognizer *>(g))
            start = contentPoint(panStartIn(pan, m_pagingScrollView));
        boxDragBegan(kind, start);
        break;
    }
    case State::Changed:
        boxDragChanged(kind, L);
        break;
    case State::Ended:
        boxDragEnded(kind, true);
        break;
    case State::Failed:
        // A failed pan must leave a rect cut alone, as boxDragEnded would close it. For the two
        // boxes the same call does no more than clear the drag mode.
        if (kind == 2)
            break;
        [[fallthrough]];
    case State::Cancelled:
        boxDragEnded(kind, false);
        break;
    default:
        break;
    }
}

// ---- A text box picked without its frame ----

void BookViewController::popupMenuDidDisappear()
{
    // Cancelling first leaves a single close pending: a second menu going away starts the wait
    // over.
    DelayedCall::cancel(this, kTempTextBox);
    DelayedCall::perform(this, kTempTextBox, 200, [this] { delayCloseTempTextBox(); });
}

void BookViewController::delayCloseTempTextBox()
{
    // A box that got its frame during the wait is being edited properly and stays selected. Just a
    // slot still without a frame is dropped, with a hint on how to edit the box.
    if (!m_editingTextBox || m_editingTextBox->editingView)
        return;
    QPointer<PDFPageView> P = m_editingTextBox->pageView;
    m_editingTextBox.reset();
    QWidget *v = view();
    const QRectF frame = v ? QRectF(QPointF(v->mapTo(v->window(), QPoint(0, 0))), QSizeF(v->size())) : QRectF();
    boxPost(QStringLiteral("ShowHUD"), this,
            {{QStringLiteral("message"), tr("Tap a text box with the text-box tool to edit it.")},
             {QStringLiteral("frame"), frame},
             {QStringLiteral("duration"), 2.5},
             {QStringLiteral("prompt_timeout0"), 20},
             {QStringLiteral("prompt_timeout1"), 3600},
             {QStringLiteral("prompt_name"), QStringLiteral("TextBoxPrompt")}});
    // Follows the reset, so the page no longer finds the box under editing when it redraws.
    if (P)
        P->refreshUserLayer();
}

// ---- Notes host of the page views ----

bool BookViewController::isNoteEditableInBookView(QlBookNote *note) const
{
    // A null note is passed on as an empty id, leaving the answer to the overload that takes ids.
    return isNoteEditableInBookView(note ? note->noteid() : QString());
}

PageNotesReader *BookViewController::pageNotesReaderFor(const QWidget *w)
{
    // Starts at the widget itself and climbs, so a text editor nested inside a page finds its
    // page. The nearest page view decides: if its reader is not a BookViewController the result is
    // nullptr and the search goes no further.
    for (const QWidget *at = w; at; at = at->parentWidget())
        if (auto *page = qobject_cast<const PDFPageView *>(at))
            return dynamic_cast<BookViewController *>(page->reader());
    return nullptr;
}

void BookViewController::installPageNotesHost()
{
    // The function captures nothing and finds the reader from the widget it is given. It therefore
    // serves several open readers and doesn't depend on any one of them staying alive.
    PageNoteHosts::shared().reader = [](const QWidget *w) { return pageNotesReaderFor(w); };
}
