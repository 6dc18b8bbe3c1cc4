// SPDX-License-Identifier: AGPL-3.0-or-later
#include "NoteRecognition.h"

#include "ImageRecognition.h"
#include "StudyCommands.h"

#include <app/AppDelegate.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <ocr/RecognitionText.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/text/AttributedString.h>

#include <QDateTime>

namespace noterecog {

// The key under which the parked requests are kept in the user defaults.
const QString kDelayKey = QStringLiteral("quillon_delayocrmap");

// Null when there is no application object; callers test for it.
UserDefaults *defaults()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->defaults() : nullptr;
}

// True when the note has a stored excerpt picture, the first choice of image for recognition. A
// null note counts as having none.
bool hasExcerptPicture(QlBookNote *note)
{
    return note && !note->highlight_pic().value(QStringLiteral("paint")).toString().isEmpty();
}

// Removes markup and outer white space, so that a comparison is about the words alone.
QString plainTrimmed(const QString &markup)
{
    return QlNoteMarkup::highlightTextPlain(markup).trimmed();
}

} // namespace noterecog

// One "OCRForNote" request: its outstanding recognitions and what its handlers need.
struct NoteRecognition::Pending
{
    // Kept whole, because it is sent back with "EndOCRForNote" once the last answer is in.
    QVariantMap request;
    QObject *object = nullptr;
    // Starts at 1 for the request itself. OCRForNote gives that one back at its end, so an answer
    // arriving while requests are still being sent cannot bring the count to 0 early.
    int outstanding = 1;
    // The identity is kept rather than the note's pointer: the record may be deleted while
    // recognition runs, so the handlers look it up again.
    QString noteid;
    // The user asked for better text: usable text may then be replaced, even by an answer that
    // differs slightly.
    bool correction = false;
    // Text is updated as usual, but the note is not switched to showing its text first.
    bool noToggleTextFirst = false;
    // Comes from a user setting; the note's present text then counts as good enough even when it
    // is not valid.
    bool strict = false;
    bool hasSource = false;
    QVariantMap preview; // the rendered selection of the main note, when one was made
    QVariantMap sourceInfo;
};

NoteRecognition::NoteRecognition(StudyCommands &commands, ImageRecognition &images)
    : m_commands(commands), m_images(images), m_board(&commands.board())
{
    // The board kept the parked requests of the last run.
    m_delayed = commands.board().delayOCRNoteMap();
    m_loaded = true;
}

// Writes the whole map each time. If there are no defaults or the encoding fails, the stored copy
// stays as it was and the map in memory remains in use.
void NoteRecognition::storeDelayed()
{
    if (UserDefaults *d = noterecog::defaults()) {
        const Result<QByteArray> bytes = Archive::tryEncode(m_delayed);
        if (bytes)
            d->setObjectForKey(*bytes, noterecog::kDelayKey);
    }
}

// True when the note's book is marked for forced recognition, which lets an answer replace text
// that is already valid.
bool NoteRecognition::forced(QlBookNote *note) const
{
    return m_board && note && m_board->isValidForceOCR(note->bookmd5());
}

// Collects changes made close together into one refresh. Each call cancels the waiting one and
// starts a new second: changes at 0 and 400 ms lead to a single refresh at 1400 ms.
void NoteRecognition::scheduleRefresh()
{
    QPointer<QlUIZizidozevuController> board = m_board;
    StudyCommands *commands = &m_commands;
    if (!board)
        return;
    DelayedCall::cancel(board, QStringLiteral("delayRefreshDBAfterOCR"));
    DelayedCall::perform(board, QStringLiteral("delayRefreshDBAfterOCR"), 1000, [board, commands] {
        if (!board)
            return;
        // The topic is read when the delay ends, so the refresh concerns the notebook open at that
        // moment.
        commands->post(QStringLiteral("RefreshAfterDBChange"), {{QStringLiteral("topicid"), board->currTopic()}});
    });
}

// Used when the existing text is good enough: it switches the note to text first and leaves the
// text alone. The flag and the date share one undo group, so a single undo reverts both.
void NoteRecognition::textFirstOnly(QlBookNote *note)
{
    std::shared_ptr<QlModelTool> tool = m_board ? m_board->modelTool() : nullptr;
    if (!tool || !note)
        return;
    tool->beginUndoGroup(QStringLiteral("changeTextFirst"), {{QStringLiteral("topicid"), m_board->currTopic()}});
    note->setTextFirst(true);
    note->setNote_date(QDateTime::currentDateTime());
    tool->setTopicDirty(note->topicid());
    tool->savedb();
    tool->endUndoGroup();
    scheduleRefresh();
}

void NoteRecognition::endOne(const std::shared_ptr<Pending> &pending)
{
    // The last release posts the end exactly once. Each recognition counted must therefore lead to
    // one call here, or the listeners wait for an end that does not come.
    if (--pending->outstanding == 0)
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("EndOCRForNote"),
                                                                  pending->object, pending->request);
}

// Parks the request if the recogniser cannot be reached, then sends the note's own picture and
// those of its linked notes, and counts what is outstanding. When there is nothing to send, the
// note may still switch to text first.
void NoteRecognition::OCRForNote(const QVariantMap &request)
{
    // The outline and the map name the note by its object id, the reader by the record.
    std::shared_ptr<QlModelTool> noteTool = m_board ? m_board->modelTool() : nullptr;
    QlBookNote *note = noteTool ? noteTool->noteFromValue(request.value(QStringLiteral("note")))
                                : request.value(QStringLiteral("note")).value<QlBookNote *>();
    auto pending = std::make_shared<Pending>();
    pending->request = request;
    pending->object = m_board;
    pending->correction = request.value(QStringLiteral("correction")).toBool();
    const QString noteid = note ? note->noteid() : QString();
    pending->noteid = noteid;
    if (!noteid.isEmpty()) {
        if (ImageRecognition::canReachRecognizer()) {
            // A request made while the recogniser can be reached takes the place of the parked
            // one, so the same note is not replayed later.
            if (m_delayed.remove(noteid) > 0)
                storeDelayed();
        } else {
            // Pictures are rendered again on replay; a parked request holds no image.
            QVariantMap parked = request;
            // The note object has no meaning in a later run; the map's key, the note's identity,
            // is enough to find it again.
            parked.remove(QStringLiteral("note"));
            // remove returns how many entries it took out, so one flag is set if either the image
            // or its description was present. clearDelayOCR reads the flag and renders the
            // selection again.
            if (parked.remove(QStringLiteral("ocrSource")) + parked.remove(QStringLiteral("ocrSourceInfo")) > 0)
                parked.insert(QStringLiteral("requireOcrSource"), true);
            // One entry for each note: a later request replaces the earlier. Parking does not end
            // the request, and the code below still runs.
            m_delayed.insert(noteid, parked);
            storeDelayed();
        }
    }
    if (!note) {
        // With no note nothing was sent, so the count goes from 1 to 0 and the end is posted at
        // once, which lets whoever waits for it finish.
        endOne(pending);
        return;
    }
    pending->noToggleTextFirst = request.value(QStringLiteral("noToggleTextFirst")).toBool();
    const bool silent = request.value(QStringLiteral("silent")).toBool();
    UserDefaults *d = noterecog::defaults();
    pending->strict = d && d->boolForKey(QStringLiteral("quillon_disableforceocroninvalidtext"));
    const QImage source = request.value(QStringLiteral("ocrSource")).value<QImage>();
    pending->hasSource = !source.isNull();
    pending->sourceInfo = request.value(QStringLiteral("ocrSourceInfo")).toMap();
    // A selection is rendered only for a correction of a note without a stored picture; otherwise
    // the picture or the supplied image is used.
    if (pending->correction && !noterecog::hasExcerptPicture(note))
        pending->preview = PDFPageView::previewSelectionForNoteEx(note);
    const QImage previewImage = pending->preview.value(QStringLiteral("image")).value<QImage>();

    bool sent = false;
    // There must be an image from at least one of the three sources, or there is nothing to
    // recognise.
    bool qualifies = noterecog::hasExcerptPicture(note) || pending->hasSource || !previewImage.isNull();
    // A note whose text is already valid, or any note in strict mode, is sent only if its book is
    // forced or this is a correction. So a plain request for a note with a picture and valid text
    // sends nothing.
    if (qualifies && (QlNoteMarkup::validText(note->highlight_text()) || pending->strict))
        qualifies = forced(note) || pending->correction;
    if (qualifies && m_board) {
        // Counted before the call, so the count is right even if the answer comes before the call
        // returns.
        ++pending->outstanding;
        sent = true;
        NoteRecognition *self = this;
        QPointer<QlUIZizidozevuController> board = m_board;
        // A rendered preview goes before the supplied image. mainNoteAnswered picks the geometry
        // in the same order, because characters must be placed with the geometry of the image that
        // was recognised.
        m_images.OCRForHash(note->highlight_pic().value(QStringLiteral("paint")).toString(), silent,
                            m_board->languageForBookMd5(note->bookmd5()), true, false,
                            previewImage.isNull() ? source : previewImage, noteid,
                            [self, board, pending](const QVariantMap &result) {
                                if (board)
                                    self->mainNoteAnswered(pending, result);
                            });
    }
    // The notes this one links, when they show a picture whose text is not usable.
    std::shared_ptr<QlModelTool> tool = m_board ? m_board->modelTool() : nullptr;
    for (const QVariant &v : note->comments()) {
        const QVariantMap c = v.toMap();
        if (c.value(QStringLiteral("type")).toString() != QLatin1String("LinkNote")
            || !c.contains(QStringLiteral("q_hpic")))
            continue;
        // Tests the copy of the linked note's text held in the comment first, which saves a
        // lookup. Strict mode skips every linked note, so linkedNoteAnswered has no strict test.
        if (QlNoteMarkup::validText(c.value(QStringLiteral("q_htext")).toString()) || pending->strict)
            continue;
        QlBookNote *linked = tool ? tool->getNoteFromId(c.value(QStringLiteral("noteid")).toString()) : nullptr;
        if (!linked)
            continue;
        QVariantMap preview;
        if (pending->correction && !noterecog::hasExcerptPicture(linked))
            preview = PDFPageView::previewSelectionForNoteEx(linked);
        const QImage linkedPreview = preview.value(QStringLiteral("image")).value<QImage>();
        bool ok = noterecog::hasExcerptPicture(linked) || !linkedPreview.isNull();
        // The linked record can have better text than the copy in the comment; if it is valid, the
        // same forced or correction rule applies as for the main note.
        if (ok && QlNoteMarkup::validText(linked->highlight_text()))
            ok = forced(linked) || pending->correction;
        if (!ok)
            continue;
        ++pending->outstanding;
        sent = true;
        NoteRecognition *self = this;
        QPointer<QlUIZizidozevuController> board = m_board;
        const QString linkedId = linked->noteid();
        // The preview itself is not kept for linked notes; this flag tells the answer's handler
        // that the image was rendered and not the stored picture.
        const bool previewed = !linkedPreview.isNull();
        m_images.OCRForHash(linked->highlight_pic().value(QStringLiteral("paint")).toString(), silent,
                            m_board->languageForBookMd5(linked->bookmd5()), true, false, linkedPreview, noteid,
                            [self, board, pending, linkedId, previewed](const QVariantMap &result) {
                                if (board)
                                    self->linkedNoteAnswered(pending, linkedId, previewed, result);
                            });
    }
    // Nothing needed recognition, so the existing text is accepted and the note switches to text
    // first if it can.
    if (!sent && note->canTextFirst() && !pending->noToggleTextFirst)
        textFirstOnly(note);
    // Gives back the request's own count. If nothing was sent this posts the end now; otherwise
    // the last answer does.
    endOne(pending);
}

namespace noterecog {

// The characters of an answer placed on their pages.
AttributedString characterCoordinates(const QVariantMap &geometry, const QVariantMap &result,
                                      PdfObjCAPI *api)
{
    const QVariantList selLst = geometry.value(QStringLiteral("selLst")).toList();
    const QSizeF size = geometry.value(QStringLiteral("size")).toSizeF();
    const QSizeF sourceSize = result.value(QStringLiteral("sourceSize")).toSizeF();
    // The first selection decides for all. For a rotated one no engine is passed on, so the
    // rectangles are mapped without it.
    const bool rotated = !selLst.isEmpty() && selLst.first().toMap().contains(QStringLiteral("rotation"));
    AttributedString text;
    // Carried from one character to the next: one without a position takes the page of the
    // character before it. Pages 3, none, 4 become 3, 3, 4, and characters before the first placed
    // one get page 1.
    int page = 1;
    for (const QVariant &v : result.value(QStringLiteral("charList")).toList()) {
        const QVariantMap entry = v.toMap();
        const QChar ch(char16_t(entry.value(QStringLiteral("char")).toInt()));
        const QRectF rect = entry.value(QStringLiteral("rect")).toRectF();
        QVariantMap attributes;
        if (!rect.isEmpty()) {
            const QVariantList pieces = PDFPageView::getMaskRectsFromSelListSelListSizeImageSizeMaskRectApi(
                selLst, size, sourceSize, rect, rotated ? nullptr : api);
            // A rectangle can be split over several selections; the first piece alone decides the
            // character's place and page.
            if (!pieces.isEmpty()) {
                const QVariantMap first = pieces.first().toMap();
                page = first.value(QStringLiteral("pageNo")).toInt();
                attributes.insert(QStringLiteral("char_rect"), first.value(QStringLiteral("rect")));
            }
        }
        // Set for every character, placed or not, while the rectangle is present only where one
        // was found.
        attributes.insert(QStringLiteral("char_page"), page);
        text.append(QString(ch), attributes);
    }
    return text;
}

// Null when there is no board or its detail controller is of another kind; the characters are then
// placed without an engine.
std::shared_ptr<PdfObjCAPI> engineFor(QlUIZizidozevuController *board, QlBookNote *note)
{
    auto *pane = board ? qobject_cast<QlUIDetailViewController *>(board->detailController()) : nullptr;
    return pane ? pane->pdfApiFromMd5(note->bookmd5(), note->topicid(), false) : nullptr;
}

void placeCharacters(QlUIZizidozevuController *board, QlBookNote *note, const QVariantMap &geometry,
                     const QVariantMap &result, bool *textUnchanged)
{
    std::shared_ptr<PdfObjCAPI> api = engineFor(board, note);
    // A copy is changed and then stored back, so the other entries of the selection data are kept.
    QVariantMap data = PDFPageView::selectionData(note);
    data.insert(QStringLiteral("attributedText"),
                QVariant::fromValue(characterCoordinates(geometry, result, api.get())));
    data.insert(QStringLiteral("hasTextCoords"), true);
    PDFPageView::setSelectionData(note, data);
    // With text masks present the highlights are derived again from the new coordinates and the
    // mask ranges. The flag tells the caller not to set the recognised text over that result.
    if (data.contains(QStringLiteral("textMaskRects"))) {
        PDFPageView::refreshMaskRanges(note);
        PDFPageView::textCoordsToHighlightsApi(note, nullptr);
        *textUnchanged = true;
        return;
    }
    PDFPageView::textCoordsToHighlightsApi(note, nullptr);
}

} // namespace noterecog

// Runs when the main note's picture has been recognised. Much may have changed since the request,
// so the note is fetched again and the conditions for replacing its text are tested a second time.
void NoteRecognition::mainNoteAnswered(const std::shared_ptr<Pending> &pending, const QVariantMap &result)
{
    // Comes before the early returns, so an empty answer or a deleted note also counts as
    // finished. When this is the last answer, the end is posted before the text below is written.
    endOne(pending);
    std::shared_ptr<QlModelTool> tool = m_board ? m_board->modelTool() : nullptr;
    QlBookNote *note = tool ? tool->getNoteFromId(pending->noteid) : nullptr;
    const QString string = result.value(QStringLiteral("string")).toString();
    const bool previewed = !pending->preview.value(QStringLiteral("image")).value<QImage>().isNull();
    if (!note || string.isEmpty() || !(noterecog::hasExcerptPicture(note) || pending->hasSource || previewed))
        return;
    const QString old = note->highlight_text();
    const bool valid = QlNoteMarkup::validText(old);
    // The same rule as when sending: the text may have become valid while the recognition was
    // running, for instance by typing.
    if ((valid || pending->strict) && !(forced(note) || pending->correction))
        return;
    const float score = float(RecognitionText::fuzzyScore(QlNoteMarkup::highlightTextPlain(old), string));
    const bool differ = pending->correction && noterecog::plainTrimmed(old) != string.trimmed();
    // Old text stays when it is at least 0.9 alike and already acceptable. At 0.95 a plain request
    // keeps valid text, while a correction that differs in one letter replaces it.
    const bool keep = score >= 0.9f && !old.isEmpty() && !differ && (valid || pending->strict);
    const QString topic = m_board->currTopic();
    if (keep) {
        if (!pending->noToggleTextFirst)
            textFirstOnly(note);
        return;
    }
    // Everything up to endUndoGroup is one undo step, including the change to the group's
    // comments.
    tool->beginUndoGroup(QStringLiteral("changeTextFirst"), {{QStringLiteral("topicid"), topic}});
    const QDateTime now = QDateTime::currentDateTime();
    // The group note holds a copy of this note's text in its link comment, which would show the
    // old words if it were not updated too.
    if (!note->groupnoteid().isEmpty()) {
        if (QlBookNote *group = tool->getNoteFromId(note->groupnoteid())) {
            QVariantList comments = group->comments();
            // Iterates by reference over a local copy of the list; the changed entries reach the
            // group only through the setter after the loop.
            for (QVariant &v : comments) {
                QVariantMap c = v.toMap();
                if (c.value(QStringLiteral("noteid")).toString() == note->noteid()
                    && c.value(QStringLiteral("type")).toString() == QLatin1String("LinkNote")) {
                    c.insert(QStringLiteral("q_htext"), string);
                    v = c;
                }
            }
            group->setNotesAndUpdateMediaList(comments);
            group->setNote_date(now);
        }
    }
    bool textUnchanged = false;
    if (result.contains(QStringLiteral("charList"))) {
        // The order is the rendered preview, then the description sent with the supplied image,
        // then the note's stored picture.
        QVariantMap geometry = previewed ? pending->preview : pending->sourceInfo;
        if (geometry.isEmpty())
            geometry = note->highlight_pic();
        // Without selections there is no page to map to, so the characters are not placed but the
        // text below is still replaced.
        if (!geometry.value(QStringLiteral("selLst")).toList().isEmpty())
            noterecog::placeCharacters(m_board, note, geometry, result, &textUnchanged);
    }
    // The old text is passed along with the new, so its markup can be taken into account when the
    // new text is written.
    if (!textUnchanged)
        note->setHighlight_text_title(QlNoteMarkup::makerangesFrom(string, old));
    if (!pending->noToggleTextFirst)
        note->setTextFirst(true);
    note->setNote_date(now);
    tool->setTopicDirty(note->topicid());
    tool->savedb();
    tool->endUndoGroup();
    scheduleRefresh();
}

// The answer concerns a note that the main note links: the recognised text goes to the linked
// note, while the text-first switch is set on the main note that shows it.
void NoteRecognition::linkedNoteAnswered(const std::shared_ptr<Pending> &pending, const QString &linkedId,
                                         bool previewed, const QVariantMap &result)
{
    endOne(pending);
    std::shared_ptr<QlModelTool> tool = m_board ? m_board->modelTool() : nullptr;
    QlBookNote *note = tool ? tool->getNoteFromId(pending->noteid) : nullptr;
    QlBookNote *linked = tool ? tool->getNoteFromId(linkedId) : nullptr;
    const QString string = result.value(QStringLiteral("string")).toString();
    // Both notes must still exist, and the linked one must still have an image that the answer can
    // belong to.
    if (!note || !linked || string.isEmpty() || !(noterecog::hasExcerptPicture(linked) || previewed))
        return;
    const QString old = linked->highlight_text();
    const bool valid = QlNoteMarkup::validText(old);
    const float score = float(RecognitionText::fuzzyScore(QlNoteMarkup::highlightTextPlain(old), string));
    const bool differ = pending->correction && noterecog::plainTrimmed(old) != string.trimmed();
    // Similar, valid text is kept, except in a correction whose wording differs; the main note
    // alone is then switched to text first.
    if (score >= 0.9f && valid && !old.isEmpty() && !differ) {
        if (!pending->noToggleTextFirst)
            textFirstOnly(note);
        return;
    }
    tool->beginUndoGroup(QStringLiteral("changeTextFirst"), {{QStringLiteral("topicid"), m_board->currTopic()}});
    bool textUnchanged = false;
    // Characters are placed only if the linked note's stored picture was the image recognised.
    // With a rendered preview or a supplied source, highlight_pic would be the wrong geometry, so
    // the text is set without positions.
    if (result.contains(QStringLiteral("charList")) && noterecog::hasExcerptPicture(linked) && !previewed
        && pending->sourceInfo.isEmpty())
        noterecog::placeCharacters(m_board, linked, linked->highlight_pic(), result, &textUnchanged);
    if (!textUnchanged)
        linked->setHighlight_text_title(QlNoteMarkup::makerangesFrom(string, old));
    if (!pending->noToggleTextFirst)
        note->setTextFirst(true);
    const QDateTime now = QDateTime::currentDateTime();
    linked->setNote_date(now);
    // Must follow the change to the linked note: the main note's link comments carry copies of the
    // linked text, and an earlier refresh would pick up the old words.
    note->refreshNotelinks();
    tool->setTopicDirty(note->topicid());
    tool->savedb();
    tool->endUndoGroup();
    scheduleRefresh();
}

// Replays the parked requests one after the other. A call that cannot proceed returns with the map
// intact, so it can be repeated freely.
void NoteRecognition::clearDelayOCR()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!m_board || !app || !app->appStarted())
        return; // the start-up hands over once it has finished
    // Replays wait for the recogniser to be idle and the network to be up; both call again.
    while (!m_delayed.isEmpty() && ImageRecognition::canReachRecognizer() && !m_images.inOCRService()
           && m_images.ocringCount() == 0) {
        // The map is sorted by key, so requests are replayed in the order of their note
        // identities, not in the order they were parked.
        const QString noteid = m_delayed.firstKey();
        std::shared_ptr<QlModelTool> tool = m_board->modelTool();
        QlBookNote *note = tool ? tool->getNoteFromId(noteid) : nullptr;
        if (!note) {
            // The note was deleted while its request was parked. The entry has to go, or the loop
            // would meet the same first key again.
            m_delayed.remove(noteid);
            storeDelayed();
            continue;
        }
        QVariantMap request = m_delayed.value(noteid).toMap();
        request.insert(QStringLiteral("note"), QVariant::fromValue(note));
        // take removes the flag as it reads it, so the replayed request has the same keys as an
        // ordinary one. If no preview can be rendered, it goes out without a source image.
        if (request.take(QStringLiteral("requireOcrSource")).toBool()) {
            const QVariantMap preview = PDFPageView::previewSelectionForNoteEx(note);
            if (!preview.isEmpty()) {
                request.insert(QStringLiteral("ocrSource"), preview.value(QStringLiteral("image")));
                request.insert(QStringLiteral("ocrSourceInfo"), preview);
            }
        }
        m_commands.post(QStringLiteral("OCRForNote"), request);
        // Something went to the recogniser: its answer (idle again) brings the next one.
        if (m_images.ocringCount() > 0 || m_images.inOCRService())
            return;
        // Nothing went to the recogniser, so no answer will call back. Dropping the entry here is
        // what makes the loop advance; it does no harm if the entry is already gone.
        m_delayed.remove(noteid);
        storeDelayed();
    }
}
