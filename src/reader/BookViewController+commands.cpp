// SPDX-License-Identifier: AGPL-3.0-or-later
// Commands on the live selection: research, the reference look-up, recognised copy, merging
// into a note, comment, title and emphasis; and the selection's copy, share and speech.
#include "reader/BookViewController.h"
#include "reader/ReaderVideo.h"
#include "reader/ReaderServices.h"
#include "reader/ReferenceLookup.h"

#include <app/ShellServices.h>
#include <app/AppDelegate.h>
#include <app/QlCoachTaskManager.h>
#include <db/QlModelTool.h>
#include <engine/facade/PdfObjCAPI.h>
#include <model/QlBookNote.h>
#include <model/QlNoteMarkup.h>
#include <model/QlTopic.h>
#include <pageview/ExcerptRanges.h>
#include <pageview/PDFPageScrollView.h>
#include <pageview/PDFPageView.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/text/AttributedString.h>
#include <platform/text/LanguageGuesser.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUuid>

namespace {

// Both keys must be present on a character for emphasisRange to place it. A character lacking
// either one keeps page -1 and an empty rectangle there.
const QString kCharRect = QStringLiteral("char_rect");
const QString kCharPage = QStringLiteral("char_page");

void cmdPost(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

// Callers hold the returned shared pointer in a local for the whole command and test it for null
// before they touch the library.
std::shared_ptr<QlModelTool> cmdTool()
{
    return QlModelTool::globalInstance();
}

// White space, line ends and punctuation: what the emphasis trims from its ends.
bool isSeparator(QChar c)
{
    // isPunct covers the Unicode punctuation classes but not symbols, so a trailing comma or
    // bracket is trimmed while "$" or "+" stays inside the emphasis.
    return c.isSpace() || c.isPunct() || c == QChar(0xFFFF);
}

// A target merged into a group note works on the group note.
QlBookNote *mainNoteOf(QlBookNote *note)
{
    if (!note)
        return nullptr;
    // A note with no group id, or whose group id is its own, already is the main note. Otherwise
    // one look-up finds the group note. Null comes back when the library does not have it, and the
    // commands then stop.
    const QString group = note->groupnoteid();
    if (group.isEmpty() || group == note->noteid())
        return note;
    auto t = cmdTool();
    return t ? t->getNoteFromId(group) : nullptr;
}

} // namespace

// ---- Text of the selection ----

QString BookViewController::selectionText()
{
    if (!m_pdfViewHandle || !m_pdfSelectionLst)
        return {};
    // The parameters are refreshed before the text is read, as the copy works from the selection
    // list. The last argument is true for an area selection, which asks for text although the user
    // marked only a region.
    refreshPdfSelectionParams();
    const auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    return api ? api->copySelToTextForceFromSelections(*m_pdfSelectionLst, !m_pdfSelectionTexMode)
               : QString();
}

// The sample serves only to guess the language; the text searched for stays the selection itself.
// A 12-character word in a single rectangle is judged by its surroundings, while 50 characters, or
// a selection of two rectangles, are judged by their own text.
QString BookViewController::languageSample(const QString &text, const QVariantList &selection)
{
    // A short selection says little about its language: the text around it is asked instead.
    if (text.size() > 49 || selection.size() != 1)
        return text;
    return surroundingText(selection.first().toMap(), text);
}

// The entry is taken by value, so widening its rectangle leaves the caller's selection untouched.
QString BookViewController::surroundingText(QVariantMap entry, const QString &fallback)
{
    if (!m_pdfViewHandle)
        return fallback;
    const QRectF r = entry.value(QStringLiteral("rect")).toRectF();
    // The rectangle grows by 300 on the left and right and by 100 above and below: one of 80 by 12
    // becomes 680 by 212.
    entry.insert(QStringLiteral("rect"), r.adjusted(-300, -100, 300, 100));
    const auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    const QString around = api ? api->copySelToTextForceFromSelections({entry}, true) : QString();
    // White space alone counts as no surroundings, so the guess falls back on the selected text
    // instead of a blank sample.
    return around.trimmed().isEmpty() ? fallback : around;
}

// ---- Research ----

void BookViewController::goWikiUpdate(bool update)
{
    // With update false a new research is opened; with update true the text of the present one is
    // replaced. The text comes from the selection, then from the focused note if that has any, and
    // both routes end in postResearch.
    validateCurrBook();
    QString text;
    bool fromSelection = false;
    // A copy is kept because recognition may answer later, when the live selection may have
    // changed; the language sample must still come from the rectangles asked about.
    const QVariantList selection = m_pdfSelectionLst.value_or(QVariantList());
    if (m_pdfSelectionLst) {
        text = selectionText();
        fromSelection = true;
    }
    // A focused note with text wins over the selection, its excerpt before the rest of its text.
    // Clearing fromSelection then makes the text its own language sample and keeps the later
    // recognition from replacing it with what the selection shows.
    if (QlBookNote *focus = pdfFocusNote()) {
        const QString excerpt = focus->highlight_text_plain();
        const QString all = focus->allNoteText();
        if (!excerpt.isEmpty() || !all.isEmpty()) {
            text = excerpt.isEmpty() ? all : excerpt;
            fromSelection = false;
        }
    }
    // The raw text is kept for the recognition below: applyRecognisedText compares its result with
    // this value and does nothing when they are equal, and autoTitle may have changed the text by
    // then.
    const QString untrimmed = text;
    text = QlNoteMarkup::autoTitle(text);
    if (!QlNoteMarkup::validText(text)) {
        // Unreadable text (a scan, broken fonts): the research takes the text recognised in the
        // selection's picture, once it comes; nothing when nothing is recognised.
        const auto &recognize = ReaderHosts::shared().recognizeText;
        // The picture stays null without a selection, without a recogniser, or when drawing fails.
        // In each case there is nothing to recognise and no research is posted.
        const QImage picture = selection.isEmpty() || !recognize ? QImage() : researchPicture(selection);
        if (picture.isNull())
            return;
        // The recogniser may answer after the reader has been destroyed, so the callback holds a
        // guarded pointer and tests it before any call.
        QPointer<BookViewController> self(this);
        recognize(picture, [self, selection, update](const QString &S) {
            const QString recognised = QlNoteMarkup::autoTitle(S);
            if (self && QlNoteMarkup::validText(recognised))
                self->postResearch(recognised, self->languageSample(recognised, selection), update);
        });
        return;
    }
    postResearch(text, fromSelection ? languageSample(text, selection) : text, update);
    // The research is already posted with the extracted text, so the user does not wait. If that
    // text is not usable by the stricter test in ocrSelectionByMethod, the recognised one follows
    // as an UpdateResearchOnWeb.
    if (m_pdfViewHandle && !untrimmed.isEmpty() && fromSelection)
        ocrSelectionByMethod(QStringLiteral("research"), untrimmed, nullptr);
}

QImage BookViewController::researchPicture(const QVariantList &selection)
{
    // An area is drawn from the list passed in, but a text selection is drawn by selectionPicture
    // from m_pdfSelectionLst. The call must therefore come while the argument still matches the
    // live selection.
    if (!m_pdfSelectionTexMode) {
        const auto api = m_pdfViewHandle ? PdfObjCAPI::initWithViewHandle(m_pdfViewHandle) : nullptr;
        return api ? PDFPageView::copyPDFImageHighlightsNewLstApiBookmd5TopicidTool(
                         selection, {}, nullptr, api.get(), currBookMd5Real(), m_currTopicId, cmdTool().get())
                   : QImage();
    }
    return selectionPicture();
}

void BookViewController::postResearch(const QString &text, const QString &sample, bool update)
{
    // The language is guessed from the sample and not from the text, because the sample may hold
    // the wider surroundings of a short selection.
    const QString lan = LanguageGuesser::guessOrPreferred(sample);
    m_lastResearchLanguageSample = sample;
    // A new research carries what is needed to place it: the board view and the rectangle of the
    // last context menu. An update sends text and language only, and is dropped when the text is
    // empty.
    if (!update) {
        QWidget *boardView = this->boardView();
        cmdPost(QStringLiteral("ResearchOnWeb"), this,
                {{QStringLiteral("text"), text},
                 {QStringLiteral("lan"), lan},
                 {QStringLiteral("view"), QVariant::fromValue<QObject *>(boardView)},
                 {QStringLiteral("rect"), m_lastContextMenuRect},
                 {QStringLiteral("browserMode"), 2}});
    } else if (!text.isEmpty()) {
        cmdPost(QStringLiteral("UpdateResearchOnWeb"), this,
                {{QStringLiteral("text"), text}, {QStringLiteral("lan"), lan}});
    }
}

void BookViewController::updateResearch()
{
    // An open EPUB is left to its own page. The return comes even when there is no page yet, so an
    // EPUB does not fall through to the PDF route below.
    if (isEpubOpen()) {
        if (ReaderEpubPage *page = epubPage())
            page->research(true);
        return;
    }
    goWikiUpdate(true);
}

// ---- Text correction by recognition ----

bool BookViewController::extractedTextUsable(const QString &text) const
{
    // Both conditions must hold. When the board reports forced recognition for this book, the
    // extracted text is refused however readable it looks, which sends the callers on to
    // recognition.
    return !ReaderHosts::board(this)->isValidForceOCR(m_currentBookMd5) && QlNoteMarkup::validText(text);
}

// A null image stands for every failure here: no document, no selection, an empty list or a failed
// drawing. Callers take it to mean that recognition cannot be asked.
QImage BookViewController::selectionPicture() const
{
    if (!m_pdfViewHandle || !m_pdfSelectionLst || m_pdfSelectionLst->isEmpty())
        return {};
    const auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    return api ? PDFPageView::previewSelectionApi(*m_pdfSelectionLst, api.get()) : QImage();
}

void BookViewController::ocrCorrect(const QString &text, const std::function<void(const QString &)> &done)
{
    // Calls done at most once, with the corrected or the extracted text. The call may happen
    // before this method returns, when no recognition is needed or the recogniser answers at once,
    // so callers must have their state ready beforehand.
    const auto &recognize = ReaderHosts::shared().recognizeText;
    // Usable text skips the drawing altogether; the null picture then takes the same way out as a
    // missing recogniser or a failed drawing.
    const QImage picture = extractedTextUsable(text) || !recognize ? QImage() : selectionPicture();
    // Usable text, or no recognition to ask: the extracted text is the text.
    if (picture.isNull()) {
        if (done)
            done(text);
        return;
    }
    // Whichever comes first, the recognised text or the 1.5 s limit, answers; once.
    auto answered = std::make_shared<bool>(false);
    // The flag is shared because the timer and the recogniser each hold a copy of the closure; a
    // flag captured by value would let both of them answer.
    QPointer<BookViewController> self(this);
    auto answer = [answered, done, self](const QString &value) {
        if (*answered || !self)
            return;
        *answered = true;
        if (done)
            done(value);
    };
    // The timer is set before the recogniser is called, so one that never answers still ends in
    // the extracted text. A result after 0.4 s is used and the timer later finds the flag set; a
    // result after 2 s is dropped.
    QTimer::singleShot(1500, this, [answer, text] { answer(text); });
    recognize(picture, [answer, text](const QString &recognised) {
        answer(!recognised.isEmpty() && recognised != text ? recognised : text);
    });
}

void BookViewController::ocrSelectionByMethod(const QString &method, const QString &text, QlBookNote *note)
{
    // The command has already used the extracted text when this is called; the recognised text
    // only corrects it afterwards. So there is no time limit as in ocrCorrect, and doing nothing
    // leaves a finished command.
    const auto &recognize = ReaderHosts::shared().recognizeText;
    if (!recognize || extractedTextUsable(text))
        return;
    const QImage picture = selectionPicture();
    if (picture.isNull())
        return;
    const QVariantList selection = m_pdfSelectionLst.value_or(QVariantList());
    // The id is captured instead of the pointer, as the note may be deleted before the answer
    // comes; applyRecognisedText looks it up again.
    const QString noteid = note ? note->noteid() : QString();
    QPointer<BookViewController> self(this);
    recognize(picture, [self, method, text, noteid, selection](const QString &S) {
        if (self)
            self->applyRecognisedText(method, text, noteid, selection, S);
    });
}

void BookViewController::applyRecognisedText(const QString &method, const QString &text,
                                             const QString &noteid, const QVariantList &selection,
                                             const QString &S)
{
    // Empty recognition must not wipe a value, and an equal one would only add an empty step to
    // undo and a needless refresh.
    if (S.isEmpty() || S == text)
        return;
    auto t = cmdTool();
    QlBookNote *note = t && !noteid.isEmpty() ? t->getNoteFromId(noteid) : nullptr;
    // Each correction first checks that the value is still the one extracted: what the user
    // changed meanwhile is never overwritten.
    if (method == QLatin1String("copy")) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (clipboard->text() == text)
            clipboard->setText(S);
    } else if (method == QLatin1String("title")) {
        // setNoteTitleNote brings its own undo group, title clean-up and refresh, so nothing more
        // is needed here.
        if (note && note->notetitle() == text)
            setNoteTitleNote(S, note);
    } else if (method == QLatin1String("comment")) {
        if (!note || !t)
            return;
        // This is a copy of the note's list. The loop changes one entry in it and the whole list
        // is then written back, which is how the change reaches the note.
        QVariantList comments = note->notes();
        for (QVariant &v : comments) {
            QVariantMap c = v.toMap();
            if (c.value(QStringLiteral("type")).toString() != QLatin1String("TextNote")
                || c.value(QStringLiteral("text")).toString() != text)
                continue;
            // Only the text is replaced in the map, so the other keys of the comment, such as its
            // author, stay as they were.
            c.insert(QStringLiteral("text"), S);
            v = c;
            t->beginUndoGroup(QStringLiteral("addNoteComment"),
                              {{QStringLiteral("noteid"), note->noteid()}, {QStringLiteral("topicid"), note->topicid()}});
            note->setNotesAndUpdateMediaList(comments);
            note->setNote_date(QDateTime::currentDateTime());
            t->endUndoGroup();
            cmdPost(QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), note->topicid()}});
            // One command added one comment, so the first match is the only one corrected, even if
            // another comment has the same text.
            break;
        }
    } else if (method == QLatin1String("research")) {
        // The recognised text goes through the same autoTitle step as the extracted one did in
        // goWikiUpdate, and an empty result leaves the posted research as it is.
        const QString Q = QlNoteMarkup::autoTitle(S);
        if (Q.isEmpty())
            return;
        const QString lan = LanguageGuesser::guessOrPreferred(languageSample(Q, selection));
        cmdPost(QStringLiteral("UpdateResearchOnWeb"), this, {{QStringLiteral("text"), Q}, {QStringLiteral("lan"), lan}});
    }
}

// ---- Copy, drag, share, speech ----

bool BookViewController::copySelection()
{
    // Returns true only once the clipboard has been set, which the drag command relies on. Without
    // a selection it fails silently; an empty selection list also tells the user.
    if (!m_pdfSelectionLst)
        return false;
    // The picture of an area is drawn with the notes of the record the library has now.
    validateCurrBook();
    if (m_pdfSelectionLst->isEmpty()) {
        showHud(tr("Nothing is selected."), 2.0);
        return false;
    }
    dismissReference();
    const auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    if (!api)
        return false;
    if (m_pdfSelectionTexMode) {
        refreshPdfSelectionParams();
        // The trimmed text is both set on the clipboard and handed to the recognition. The later
        // check compares the clipboard with this value, so passing the untrimmed text would make a
        // correction miss.
        const QString text = api->copySelToTextForceFromSelections(*m_pdfSelectionLst, false).trimmed();
        QGuiApplication::clipboard()->setText(text);
        ocrSelectionByMethod(QStringLiteral("copy"), text, nullptr);
        return true;
    }
    QVariantList newLst;
    const QImage image = PDFPageView::copyPDFImageHighlightsNewLstApiBookmd5TopicidTool(
        *m_pdfSelectionLst, {}, &newLst, api.get(), currBookMd5Real(), m_currTopicId, cmdTool().get());
    if (image.isNull())
        return false;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    auto *mime = new QMimeData;
    // The picture is offered in two forms: encoded PNG bytes for programs that ask for that type
    // by name, and image data that Qt can convert to other formats.
    mime->setData(QStringLiteral("image/png"), png);
    mime->setImageData(image);
    // The clipboard takes ownership of the mime object, so it must not be deleted or changed here
    // afterwards.
    QGuiApplication::clipboard()->setMimeData(mime);
    return true;
}

bool BookViewController::selectionPasteboardCommand(const QString &action)
{
    // Returns whether the action was carried out or got under way; an action name not listed here
    // gives false.
    if (action == QLatin1String("copySelection:"))
        return copySelection();
    if (action == QLatin1String("dragDrop:")) {
        if (!m_pdfSelectionLst)
            return false;
        // The list is copied before copySelection runs, so the starting point of the drag belongs
        // to the selection the command was given for.
        const QVariantList list = *m_pdfSelectionLst;
        if (!copySelection())
            return false;
        bool atStart = false;
        const QPointF P = getContextPointIsStartOrEnd(list, &atStart);
        QWidget *window = view() ? view()->window() : nullptr;
        // The point goes from the page to the scroll view, then to the screen and back into the
        // window, as the receiver expects window coordinates. Without a window the page point is
        // passed on unchanged.
        const QPointF inWindow = window ? QPointF(window->mapFromGlobal(m_pagingScrollView->mapToGlobal(widgetPoint(P).toPoint()))) : P;
        cmdPost(QStringLiteral("CreateDraggingAtPoint"), this, {{QStringLiteral("point"), inWindow}});
        return true;
    }
    if (action == QLatin1String("shareSelection:")) {
        if (!m_pdfSelectionLst || m_pdfSelectionLst->isEmpty() || !m_pdfViewHandle)
            return false;
        if (m_pdfSelectionTexMode) {
            const QString text = selectionText();
            // True is returned even if the corrected text is still awaited. Capturing this
            // directly is enough, because ocrCorrect drops a late answer once the reader is gone.
            ocrCorrect(text, [this](const QString &corrected) {
                cmdPost(QStringLiteral("ShareNote"), this, {{QStringLiteral("items"), QVariantList{corrected}}});
            });
            return true;
        }
        const auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
        QVariantList newLst;
        const QImage image = api ? PDFPageView::copyPDFImageHighlightsNewLstApiBookmd5TopicidTool(
                                       *m_pdfSelectionLst, {}, &newLst, api.get(), currBookMd5Real(),
                                       m_currTopicId, cmdTool().get())
                                 : QImage();
        if (image.isNull())
            return false;
        cmdPost(QStringLiteral("ShareNote"), this, {{QStringLiteral("items"), QVariantList{image}}});
        return true;
    }
    return false;
}

void BookViewController::shareNote(const Notification &n)
{
    // No share service on the desktop: the items go on the clipboard, and the HUD says so.
    const QVariantList items = n.userInfo.value(QStringLiteral("items")).toList();
    if (items.isEmpty())
        return;
    auto *mime = new QMimeData;
    QStringList texts;
    for (const QVariant &item : items) {
        if (item.canConvert<QImage>() && item.typeId() == QMetaType::QImage) {
            const QImage image = item.value<QImage>();
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            // Setting the same type again replaces the earlier data, so of several images the last
            // one stays. Texts are collected instead and joined by line ends: "a" and "b" become
            // two lines.
            mime->setData(QStringLiteral("image/png"), png);
            mime->setImageData(image);
        } else {
            texts << item.toString();
        }
    }
    if (!texts.isEmpty())
        mime->setText(texts.join(QLatin1Char('\n')));
    QGuiApplication::clipboard()->setMimeData(mime);
    showHud(tr("Copied to the clipboard for sharing."), 2.0);
}

// An empty dictionary means there is nothing to take. A text selection yields only its text, while
// an area yields its picture together with the text found beneath it.
QVariantMap BookViewController::selectionDataDictionary()
{
    // A video's selection is a span of its timeline: it carries the frame where it starts.
    if (m_videoView) {
        if (m_videoView->isSelectionEmpty())
            return {};
        const QImage frame = m_videoView->selectionFrameImage();
        if (frame.isNull())
            return {};
        return {{QStringLiteral("selectionImage"), frame}};
    }
    if (!m_pdfSelectionLst || m_pdfSelectionLst->isEmpty() || !m_pdfViewHandle)
        return {};
    refreshPdfSelectionParams();
    const auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    if (!api)
        return {};
    if (m_pdfSelectionTexMode)
        return {{QStringLiteral("selectionText"), api->copySelToTextForceFromSelections(*m_pdfSelectionLst, false)}};
    QVariantList newLst;
    const QImage image = PDFPageView::copyPDFImageHighlightsNewLstApiBookmd5TopicidTool(
        *m_pdfSelectionLst, {}, &newLst, api.get(), currBookMd5Real(), m_currTopicId, cmdTool().get());
    // The dictionary ends at the first missing value.
    if (image.isNull())
        return {};
    return {{QStringLiteral("selectionImage"), image},
            {QStringLiteral("selectionText"), api->copySelToTextForceFromSelections(*m_pdfSelectionLst, true)}};
}

bool BookViewController::isSelectionEmpty() const
{
    // The kind of open document decides which selection is asked: the video's first, then the
    // EPUB's, and the PDF list only when neither is open.
    if (m_videoView)
        return m_videoView->isSelectionEmpty();
    if (isEpubOpen())
        return epubSelectedText().isEmpty();
    return !m_pdfSelectionLst || m_pdfSelectionLst->isEmpty();
}

// ---- Reference look-up ----

bool BookViewController::goDictionary(QObject *)
{
    // Only a text selection can be looked up; an area or an empty selection returns false before
    // any recognition is started.
    if (!m_pdfSelectionLst || m_pdfSelectionLst->isEmpty() || !m_pdfSelectionTexMode)
        return false;
    const QString text = selectionText();
    const QVariantList selection = *m_pdfSelectionLst;
    // The recognised text may come after this returns: the answer reaches no caller's frame,
    // and shows only while the selection asked about is still the reader's.
    auto shown = std::make_shared<std::optional<bool>>();
    QPointer<BookViewController> self(this);
    ocrCorrect(text, [self, selection, shown](const QString &corrected) {
        // The member is optional, so a selection that was cleared differs from the saved list just
        // as a changed one does, and both suppress the answer.
        if (!self || self->m_pdfSelectionLst != selection) {
            *shown = false;
            return;
        }
        bool atStart = false;
        // The popover needs a rectangle, so one of 20 by 20 is centred on the selection's end
        // point: (100, 50) gives a corner at (90, 40).
        const QPointF P = self->getContextPointIsStartOrEnd(selection, &atStart);
        *shown = self->presentReferenceAtRect(corrected, QRectF(P.x() - 10, P.y() - 10, 20, 20));
    });
    // Still waiting for the recognition: the look-up is under way.
    return shown->value_or(true);
}

bool BookViewController::presentReferenceAtRect(const QString &text, const QRectF &rect)
{
    // Blank text closes a popover left from an earlier look-up, so that an old answer does not
    // stand beside a new selection.
    if (text.trimmed().isEmpty()) {
        dismissReference();
        return false;
    }
    // A look-up supplied by the host replaces the popover altogether; its result is returned as it
    // is and the rectangle is not used.
    if (const auto &lookUp = ReaderHosts::shared().lookUpWord)
        return lookUp(this, text);
    // The popover is created at the first look-up and kept. The connection is made in the same
    // branch, so repeated look-ups do not add further handlers that would each open the page.
    if (!m_reference) {
        m_reference = new ReferencePopover(this);
        connect(m_reference, &ReferencePopover::openPage, this, [this](const QString &address) {
            if (isWebLinkAddress(address))
                cmdPost(QStringLiteral("WebDownload"), this, {{QStringLiteral("url"), address}});
            else
                showHud(tr("The dictionary page address in the settings is not a web address."), 2.0);
        });
    }
    // The rectangle is in the reader's view; the popover is anchored in the scroll view.
    const QRect anchor = QRectF(widgetPoint(rect.topLeft()), rect.size()).toRect();
    // Only the corner is converted to scroll view coordinates; the size is taken over unchanged.
    m_reference->present(text, anchor, m_pagingScrollView);
    return true;
}

void BookViewController::dismissReference()
{
    if (m_reference)
        m_reference->dismiss();
}

ReferencePopover *BookViewController::referencePopover() const
{
    return m_reference.data();
}

// ---- Recognised copy ----

void BookViewController::copyOCR()
{
    const auto &recognize = ReaderHosts::shared().recognizeText;
    if (!recognize) {
        showHud(tr("Text recognition is not available."), 2.0);
        return;
    }
    if (!m_pdfViewHandle || !m_pdfSelectionLst || m_pdfSelectionLst->isEmpty())
        return;
    validateCurrBook();
    const auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    if (!api)
        return;
    // The picture is drawn through the area route even for a text selection, unlike
    // selectionPicture, so the recogniser gets the region as copySelection would copy it.
    const QImage picture = PDFPageView::copyPDFImageHighlightsNewLstApiBookmd5TopicidTool(
        *m_pdfSelectionLst, {}, nullptr, api.get(), currBookMd5Real(), m_currTopicId, cmdTool().get());
    if (picture.isNull())
        return;
    QPointer<BookViewController> self(this);
    recognize(picture, [self](const QString &S) {
        if (self)
            self->offerRecognisedText(S);
    });
}

void BookViewController::offerRecognisedText(const QString &S)
{
    // A picture without words reads as nothing: copying that would empty the clipboard and
    // report a copy.
    if (S.trimmed().isEmpty()) {
        showHud(tr("No text was found in the picture."), 2.0);
        return;
    }
    QlBookNote *last = lastFocusNote();
    // The last focused note is preferred if it has an id; otherwise the note is looked for under
    // the selection. With neither, the text can only be copied.
    QlBookNote *note = last && !last->noteid().isEmpty() ? last : noteFromSelection();
    const QString noteid = note ? note->noteid() : QString();
    // A document the library lost while open takes no titles or comments: the text is copied.
    if (!note || !isNoteEditableInBookView(noteid) || !validateCurrBook()) {
        copyRecognisedText(S);
        return;
    }
    // The text can also become the note's title or a comment of it; the note is looked up again
    // when the answer comes, as the dialog leaves the user time to delete it.
    QPointer<BookViewController> self(this);
    // The number is the position in the button list below: 0 copies, 1 sets the title, 2 adds a
    // comment. Reordering the list means changing these tests too. Any other number, or a note
    // that is gone, falls back to copying.
    auto chosen = [self, S, noteid](int button) {
        if (!self)
            return;
        auto t = cmdTool();
        QlBookNote *target = t && !noteid.isEmpty() ? t->getNoteFromId(noteid) : nullptr;
        if (button == 1 && target)
            self->setTitleHighlight(S);
        else if (button == 2 && target)
            self->setCommentHighlight(S);
        else
            self->copyRecognisedText(S);
    };
    const QString title = tr("OCR");
    const QStringList buttons{tr("Copy"), tr("Set as title"), tr("Add as comment")};
    // A host that supplies its own question gets the same texts and the same callback, and no
    // message box is built.
    if (const auto &ask = ReaderHosts::shared().askChoice) {
        ask(this, title, S, buttons, chosen);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::NoIcon, title, S, QMessageBox::NoButton, view());
    box->setAttribute(Qt::WA_DeleteOnClose);
    QList<QAbstractButton *> added;
    // Copy is the only button with the reject role, so Qt makes it the one that Escape triggers.
    added << box->addButton(buttons.at(0), QMessageBox::RejectRole);
    added << box->addButton(buttons.at(1), QMessageBox::AcceptRole);
    added << box->addButton(buttons.at(2), QMessageBox::AcceptRole);
    connect(box, &QMessageBox::finished, this, [box, added, chosen](int) {
        // indexOf gives -1 when no listed button was clicked; raising it to 0 makes that case
        // count as Copy.
        chosen(std::max<int>(0, int(added.indexOf(box->clickedButton()))));
    });
    // open returns at once, so the handler runs after this method has ended and holds all it needs
    // by value.
    box->open();
}

void BookViewController::copyRecognisedText(const QString &S)
{
    QGuiApplication::clipboard()->setText(S);
    QRectF frame;
    // The HUD is placed by a frame in window coordinates; without a view the frame stays empty.
    if (QWidget *v = view())
        frame = QRectF(v->mapTo(v->window(), QPoint(0, 0)), QSizeF(v->size()));
    cmdPost(QStringLiteral("ShowHUD"), this,
            {{QStringLiteral("message"), tr("Recognised text copied")},
             {QStringLiteral("detail"), S},
             {QStringLiteral("duration"), 2.0},
             {QStringLiteral("frame"), frame}});
}

// ---- Target note ----

namespace {
// An empty id gives null without asking the library, so a pane with no note open simply yields no
// target.
QlBookNote *cmdNoteOfId(const QString &noteid)
{
    auto t = cmdTool();
    return t && !noteid.isEmpty() ? t->getNoteFromId(noteid) : nullptr;
}
} // namespace

QlBookNote *BookViewController::sideEditorNote() const
{
    ReaderDocumentPane *pane = ReaderHosts::pane(this);
    return pane ? cmdNoteOfId(pane->sideNoteEditorFirstNoteId()) : nullptr;
}

QlBookNote *BookViewController::inlineEditedNote() const
{
    ReaderDocumentPane *pane = ReaderHosts::pane(this);
    return pane ? cmdNoteOfId(pane->sideNoteEditingNoteId()) : nullptr;
}

// The target is chosen in a fixed order: the side editor's note, then the note edited inline if
// the caller allows it, then the last focused note, then the one under the selection. Comment and
// title pass true for inline editing, merging does not.
QlBookNote *BookViewController::commandTargetNote(bool inlineEdit)
{
    // What the user has open beside the page is what the selection goes to.
    QlBookNote *target = sideEditorNote();
    if (!target && inlineEdit)
        target = inlineEditedNote();
    if (!target) {
        QlBookNote *last = lastFocusNote();
        if (last && !last->noteid().isEmpty())
            target = last;
        else
            target = noteFromSelection();
    }
    // The group is resolved last, for whichever note was chosen: if note B belongs to the group of
    // note A, the command works on A.
    return mainNoteOf(target);
}

// ---- Merge, comment, title ----

namespace {
// A merged excerpt counts as a PDF highlight for the first-use tasks, as a new one does.
void cmdCountPdfExcerpt(QObject *reader)
{
    QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
    const int count = coach->taskPDFHighlightCount() + 1;
    coach->setTaskPDFHighlightCount(count);
    // Every sixteenth excerpt reports the number of full sixteens, so 16 sends 1 and 32 sends 2.
    // The settings guide is announced at the same moments, even without an application delegate to
    // take the event.
    if (count % 16 == 0) {
        if (const AppDelegate *app = AppDelegate::sharedInstance())
            app->analytics().event(QStringLiteral("PDFHighlight0x10"), {{QStringLiteral("count"), count / 16}});
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("ShowExcerptSettingGuide"), reader);
    }
}
} // namespace

void BookViewController::mergeIntoNote()
{
    // The target is settled before the highlight is made, as highlighting is expected to move the
    // focus to the new excerpt and commandTargetNote looks at the last focused note.
    QlBookNote *target = commandTargetNote();
    auto t = cmdTool();
    if (!target || !t || !m_pdfSelectionLst)
        return;
    cmdCountPdfExcerpt(this);
    // The group is opened before the highlight is created and closed after the link, so the new
    // excerpt and its merge form one undo step.
    t->beginUndoGroup(QStringLiteral("groupMultiNotes"), {{QStringLiteral("topicid"), target->topicid()}});
    refreshPdfSelectionParams();
    highlightInner(false);
    QlBookNote *excerpt = pdfFocusNote();
    // Without a new focused note, or when the focus is the target itself, there is nothing to
    // link; a note must not be linked to itself. The group is still closed below.
    if (excerpt && excerpt != target) {
        excerpt->setHighlight_style(target->highlight_style());
        target->addNoteLink(excerpt);
        t->setTopicDirty(target->topicid());
        t->savedb();
    }
    t->endUndoGroup();
    refreshUserLayers();
}

void BookViewController::setCommentHighlight(const std::optional<QString> &argument)
{
    // An argument is text that was already recognised, as from offerRecognisedText. Without one
    // the selection's text is used, and only then is a correction asked for at the end.
    const QString text = argument.value_or(selectionText());
    QlBookNote *target = commandTargetNote(true);
    auto t = cmdTool();
    if (!target || !t)
        return;
    refreshPdfSelectionParams();
    QVariantMap comment{{QStringLiteral("text"), text}, {QStringLiteral("type"), QStringLiteral("TextNote")}};
    const QString author = authorOfEdit(target->author());
    if (!author.isEmpty())
        comment.insert(QStringLiteral("author"), author);
    QlTopic *topic = t->getTopicFromId(m_currTopicId);
    // The id comes from the topic's record if the library has it; otherwise the reader's current
    // id is used, so the undo group and the refresh still name a topic.
    const QString topicid = topic ? topic->topicid() : m_currTopicId;
    t->beginUndoGroup(QStringLiteral("addNoteComment"),
                      {{QStringLiteral("noteid"), target->noteid()}, {QStringLiteral("topicid"), topicid}});
    QVariantList comments = target->notes();
    comments.append(comment);
    target->setNotesAndUpdateMediaList(comments);
    target->setNote_date(QDateTime::currentDateTime());
    t->setTopicDirty(topicid);
    t->endUndoGroup();
    // This comes after the undo group is closed, because the correction opens one of its own. The
    // exact text stored is passed on, as the correction finds the comment by comparing it.
    if (m_pdfViewHandle && !text.isEmpty() && !argument)
        ocrSelectionByMethod(QStringLiteral("comment"), text, target);
    cmdPost(QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), topicid}});
}

void BookViewController::setTitleHighlight(const std::optional<QString> &argument)
{
    const QString text = argument.value_or(selectionText());
    QlBookNote *target = commandTargetNote(true);
    if (!target)
        return;
    refreshPdfSelectionParams();
    setNoteTitleNote(text, target);
    // The title is read back from the note instead of passing the selected text: setNoteTitleNote
    // may have altered it, and the later check compares with what the note holds.
    if (m_pdfViewHandle && !target->notetitle().isEmpty() && !argument)
        ocrSelectionByMethod(QStringLiteral("title"), target->notetitle(), target);
}

void BookViewController::setNoteTitleNote(const QString &text, QlBookNote *note)
{
    auto t = cmdTool();
    if (!note || !t)
        return;
    // An unchanged title returns here, before anything is counted, dated, put into an undo group
    // or announced.
    const QString old = note->notetitle();
    if (old == text || (old.isEmpty() && text.isEmpty()))
        return;
    if (old.isEmpty()) {
        // A first title counts for guidance.
        QlCoachTaskManager *coach = QlCoachTaskManager::sharedInstance();
        const int count = coach->taskNoteTitleCount() + 1;
        coach->setTaskNoteTitleCount(count);
        if (count % 16 == 0) {
            if (const AppDelegate *app = AppDelegate::sharedInstance())
                app->analytics().event(QStringLiteral("AddNoteTitle0x10"), {{QStringLiteral("count"), count / 16}});
        }
    }
    const QString title = QlNoteMarkup::makeTitle(text);
    t->beginUndoGroup(QStringLiteral("changeTitle"),
                      {{QStringLiteral("noteid"), note->noteid()}, {QStringLiteral("topicid"), note->topicid()}});
    // A title that makeTitle reduces to nothing is cleared with a null value, so the note ends up
    // without a title instead of with an empty string.
    if (title.isEmpty())
        note->setValueForKey(QStringLiteral("notetitle"), QVariant());
    else
        note->setNotetitle(title);
    note->setNote_date(QDateTime::currentDateTime());
    t->endUndoGroup();
    cmdPost(QStringLiteral("RefreshAfterDBChange"), this, {{QStringLiteral("topicid"), note->topicid()}});
}

// ---- Emphasis ----

std::optional<TextRange> BookViewController::emphasisRange(const AttributedString &text,
                                                           const QVariantList &selection)
{
    // Finds the first and last character that the selection covers and returns all between them as
    // one range. Several rectangles therefore give a single range: hits at 3 and 7 cover 3 to 7,
    // even if 5 was missed. The starting values mark that nothing has been hit yet.
    int lowest = std::numeric_limits<int>::max();
    int highest = 0;
    const int n = text.length();
    QList<QRectF> rects(n);
    QList<int> pages(n, -1);
    for (int i = 0; i < n; ++i) {
        const QVariantMap a = text.attributesAt(i);
        if (a.contains(kCharPage) && a.contains(kCharRect)) {
            pages[i] = a.value(kCharPage).toInt();
            rects[i] = a.value(kCharRect).toRectF();
        }
    }
    for (const QVariant &v : selection) {
        const QVariantMap entry = v.toMap();
        const int page = entry.value(QStringLiteral("pageNo")).toInt();
        const QRectF S = entry.value(QStringLiteral("rect")).toRectF();
        for (int i = 0; i < n; ++i) {
            if (pages[i] != page)
                continue;
            // If this box spans 0 to 10 and the next begins at 8, it is cut to 0 to 8. The cut
            // needs the next box to start further right, so an overlapping box at the start of a
            // new line leaves this one whole.
            QRectF R = rects[i];
            // Neighbouring glyph boxes overlap: each is cut where the next one begins.
            if (i + 1 < n && pages[i + 1] == page && rects[i + 1].intersects(R)
                && rects[i + 1].left() > R.left())
                R.setRight(rects[i + 1].left());
            const QRectF X = R.intersected(S);
            const double area = R.width() * R.height();
            if (X.isEmpty() || area <= 0)
                continue;
            // More than 30 percent of the box must be covered. In a box of 10 by 20 a strip 4 wide
            // counts with 0.4, while one 2 wide gives 0.2 and does not, so brushing a neighbouring
            // letter leaves it out.
            if (X.width() * X.height() / area > 0.3) {
                lowest = std::min(lowest, i);
                highest = std::max(highest, i);
            }
        }
    }
    if (lowest == std::numeric_limits<int>::max())
        return std::nullopt;
    const QString &s = text.string();
    // If 4 to 9 were hit, with a space at 4 and a comma at 9, the ends move to 5 and 8 and the
    // result starts at 5 with length 4. The bounds are tested first, so a run of separators cannot
    // lead outside the hits.
    while (lowest <= highest && isSeparator(s.at(lowest)))
        ++lowest;
    while (highest >= lowest && isSeparator(s.at(highest)))
        --highest;
    if (lowest > highest)
        return std::nullopt;
    return TextRange{lowest, highest - lowest + 1};
}

bool BookViewController::tapMaskAtRange(QlBookNote *note, TextRange range)
{
    auto t = cmdTool();
    if (!note || !t)
        return false;
    QVariantMap data = PDFPageView::selectionData(note);
    // Character positions are worked out only when the note has none yet. The data is a copy, so
    // it has to be read again afterwards to contain them.
    if (!data.value(QStringLiteral("hasTextCoords")).toBool()) {
        const auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
        PDFPageView::calcUserDataOfNoteApiRequireTextCoords(note, api.get(), true);
        data = PDFPageView::selectionData(note);
    }
    const AttributedString text = PDFPageView::attributedTextOf(data);
    // The range is combined with the existing masks by exclusive or: masking the same range twice
    // removes it again, and a partial overlap unmasks the shared part.
    const QList<TextRange> masks = QlNoteMarkup::rangeListXorWithRange(
        text.string(), rangeListFromVariant(data.value(QStringLiteral("maskRangeList"))), range);
    data.insert(QStringLiteral("maskRangeList"), variantFromRangeList(masks));
    // The new ranges must be stored in the note before textCoordsToHighlightsApi runs below, since
    // that call is given only the note.
    PDFPageView::setSelectionData(note, data);
    t->beginUndoGroup(QStringLiteral("HighlightMask"),
                      {{QStringLiteral("topicid"), m_currTopicId}, {QStringLiteral("noteid"), note->noteid()}});
    const auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    PDFPageView::textCoordsToHighlightsApi(note, api.get());
    note->setNote_date(QDateTime::currentDateTime());
    t->setTopicDirty(m_currTopicId);
    t->endUndoGroup();
    refreshUserLayers();
    return true;
}

bool BookViewController::maskNoteWithSelection(QlBookNote *note, const QVariantList &selection,
                                              bool textMode)
{
    // Text is masked by characters and an area by rectangles on the note's picture. False means
    // that nothing was masked, and setEmphasisHighlight then leaves the selection alone.
    auto t = cmdTool();
    if (!note || !t)
        return false;
    if (textMode) {
        QVariantMap data = PDFPageView::selectionData(note);
        if (!data.value(QStringLiteral("hasTextCoords")).toBool()) {
            const auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
            PDFPageView::calcUserDataOfNoteApiRequireTextCoords(note, api.get(), true);
            data = PDFPageView::selectionData(note);
        }
        const auto range = emphasisRange(PDFPageView::attributedTextOf(data), selection);
        // The selection touched no character of this note, or only separators, so there is no
        // range to mask.
        if (!range)
            return false;
        tapMaskAtRange(note, *range);
    } else {
        QVariantMap pic = note->highlight_pic();
        if (pic.isEmpty())
            return false;
        QVariantList rects = pic.value(QStringLiteral("maskRects")).toList();
        // Appending a list to a list adds its entries one by one, so maskRects stays flat. Unlike
        // the text masks these only accumulate: the same area marked twice is stored twice.
        rects.append(selection);
        pic.insert(QStringLiteral("maskRects"), rects);
        t->beginUndoGroup(QStringLiteral("HighlightMask"),
                          {{QStringLiteral("topicid"), m_currTopicId}, {QStringLiteral("noteid"), note->noteid()}});
        note->setHighlight_pic(pic);
        note->setNote_date(QDateTime::currentDateTime());
        t->endUndoGroup();
        t->setTopicDirty(m_currTopicId);
        refreshUserLayers();
    }
    return true;
}

void BookViewController::setEmphasisHighlight()
{
    QlBookNote *note = noteFromSelection();
    if (!note || !m_pdfSelectionLst)
        return;
    // The list is copied because the steps after the masking change the reader's selection state.
    const QVariantList selection = *m_pdfSelectionLst;
    // Selection and focus are touched only after a mask was made; on failure the user keeps the
    // selection and can adjust it.
    if (!maskNoteWithSelection(note, selection, m_pdfSelectionTexMode))
        return;
    setPDFSelectionTexSelMode(nullptr, true);
    setPdfFocusNote(note);
    scheduleRefreshDBForMask();
}

// ---- Pictures ----

QByteArray BookViewController::imageFromSelectionList(const QVariantList &list, bool textMode,
                                                      const QString &md5)
{
    if (!m_pdfViewHandle || list.isEmpty())
        return {};
    const auto api = PdfObjCAPI::initWithViewHandle(m_pdfViewHandle);
    if (!api)
        return {};
    QImage image;
    // The mode chooses the drawing: a preview of the marked text, or the area together with the
    // notes on it. The list must have been made in the mode that is passed.
    if (textMode) {
        image = PDFPageView::previewSelectionApi(list, api.get());
    } else {
        QVariantList newLst;
        image = PDFPageView::copyPDFImageHighlightsNewLstApiBookmd5TopicidTool(
            list, {}, &newLst, api.get(), md5, m_currTopicId, cmdTool().get());
    }
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The bytes are JPEG at quality 50, smaller but lossy, unlike the PNG put on the clipboard. An
    // empty array means that no picture could be made.
    image.save(&buffer, "JPEG", 50);
    return bytes;
}

QByteArray BookViewController::imageFromSelection()
{
    return imageFromSelectionList(m_pdfSelectionLst.value_or(QVariantList()), m_pdfSelectionTexMode,
                                  currBookMd5Real());
}

QByteArray BookViewController::imageFromFocusNote()
{
    QlBookNote *focus = pdfFocusNote();
    // The note's saved selection list is used, not the live one; without a focused note the list
    // is empty and so is the result.
    const QVariantList list = focus ? PDFPageView::selectionData(focus).value(QStringLiteral("selLst")).toList()
                                    : QVariantList();
    return imageFromSelectionList(list, m_pdfSelectionTexMode, m_currentBookMd5);
}

// Gives 36 characters in upper case with hyphens and no braces; Qt's own default would be lower
// case within braces.
QString BookViewController::GetUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}
