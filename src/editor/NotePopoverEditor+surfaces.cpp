// SPDX-License-Identifier: AGPL-3.0-or-later
// The editing surfaces of the shared comment editor: the text page in a popover (or embedded
// in the popup note editor), the drawing pad, the picture file panel and the voice recorder;
// the dimming layer laid over the window while one is shown; closing and saving; and the
// question-editing prompt after a picture was added.
#include "editor/NotePopoverEditor.h"

#include "editor/NoteEditViewController.h"
#include "editor/NoteEditorServices.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/ui/QlUIGradientView.h>
#include <db/QlModelTool.h>
#include <model/QlBookNote.h>
#include <platform/foundation/DelayedCall.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <platform/ui/FilePanelFolder.h>
#include <platform/ui/PopoverWindow.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPalette>
#include <QSaveFile>
#include <QWidget>

// Opens the editing surface for a comment of a note, saves what it holds and takes it down. An
// opening method goes through commonOpen(), which first closes and saves the open surface and then
// sets the note, view and comment index that the save methods work on. Popovers save in
// popoverControllerShouldDismissPopover() and clean up in popoverControllerDidDismissPopover();
// the drawing pad does both in dismissModalViewController(), and a chosen picture file is saved at
// once. A text page answers later, so its save carries its own copy of the note, index and target.
Q_LOGGING_CATEGORY(lcEditor, "editor")

namespace {

const QString kEntryType = QStringLiteral("type");

// A picture file larger than this is not read (no picture of a comment needs more).
constexpr qint64 kMaxPictureFileBytes = 64 * 1024 * 1024;
// Decoded pictures beyond this many pixels are refused (about 256 MB as 32-bit pixels).
constexpr qint64 kMaxPicturePixels = 64LL * 1024 * 1024;

// The prompt's date is stored under this exact string; changing it would leave a stored date
// unread.
const QString kPromptDateKey = QStringLiteral("quillon_lastquesitioneditingpromptdate");

// The editor's texts in the program's language: a key names its English text, a key not
// listed is its own English text.
QString text(const char *key)
{
    static const QHash<QString, const char *> table{
        {QStringLiteral("Close"), "Close"},
        {QStringLiteral("YesButton"), "Yes"},
        {QStringLiteral("NoButton"), "No"},
        {QStringLiteral("OKButton"), "OK"},
    };
    return QCoreApplication::translate("NotePopoverEditor",
                                       table.value(QString::fromLatin1(key), key));
}

void notify(const QString &name, QObject *object, const QVariantMap &info = {})
{
    NotificationCenter::defaultCenter()->postNotificationName(name, object, info);
}

// The text an editor starts with for a comment entry; *rich tells HTML from plain text.
QString initialText(const QVariantMap &entry, bool *rich)
{
    *rich = entry.contains(QStringLiteral("html"));
    if (*rich)
        return entry.value(QStringLiteral("html")).toString();
    for (const char *key : {"text", "q_htext"}) {
        const QVariant v = entry.value(QString::fromLatin1(key));
        // A missing "text" lets "q_htext" be tried, but a "text" that is present ends the search
        // even when it is not a string, and then gives empty text.
        if (!v.isValid())
            continue;
        QString t = v.typeId() == QMetaType::QString ? v.toString() : QString(QLatin1String(""));
        return t.replace(QStringLiteral("<br/>"), QStringLiteral("\n"));
    }
    return {};
}

// Reads a picture file with a size limit on the file and on the decoded picture.
QImage readPicture(const QString &path)
{
    QFile file(path);
    if (file.size() > kMaxPictureFileBytes || !file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size is checked before decoding, which is when the memory would be needed. The product
    // is computed in 64 bits because 50000 by 50000 is 2,500,000,000 and does not fit in a 32-bit
    // int. 8192 by 8192 is exactly the limit and passes; a picture whose size cannot be told
    // beforehand is refused.
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxPicturePixels)
        return {};
    return reader.read();
}

} // namespace

// ----- Opening -----

bool NotePopoverEditor::drawingPadAvailable()
{
    return NoteEditorServices::drawingPadAvailable();
}

bool NotePopoverEditor::voiceRecorderAvailable()
{
    return NoteEditorServices::voiceRecorderAvailable();
}

void NotePopoverEditor::commonOpen(QlBookNote *note, QWidget *view, int index)
{
    // Must come before the members change, because closing saves the open surface into the note
    // and index still held here. After that, an index outside the list becomes the count: with
    // three comments, -1 and 7 both become 3, one past the last.
    dismiss();
    m_note = note;
    m_view = view;
    const int count = note ? int(note->notes().size()) : 0;
    m_currentNoteLinkIndex = index < 0 || index >= count ? count : index;
}

QVariantMap NotePopoverEditor::entryAtIndex() const
{
    return validIndex() ? m_note->notes().at(m_currentNoteLinkIndex).toMap() : QVariantMap();
}

void NotePopoverEditor::noteHighlightViewTargetPopoverRectIndex(QlBookNote *note, QWidget *view,
                                                                QObject *target, QRect popoverRect,
                                                                int index)
{
    commonOpen(note, view, index);
    QString content;
    bool rich = false;
    if (validIndex()) {
        const QVariantMap entry = entryAtIndex();
        const QString type = entry.value(kEntryType).toString();
        // A comment of another type opens nothing, though the surface that was open before has
        // been closed by now. Without a valid index the page starts empty, for a new comment.
        if (type != QLatin1String("TextNote") && type != QLatin1String("HtmlNote") &&
            type != QLatin1String("LinkNote"))
            return;
        content = initialText(entry, &rich);
    }
    popoverEditNote(content, rich, popoverRect, note ? note->noteid() : QString(), target);
}

void NotePopoverEditor::paintHighlightViewTargetPopoverRectIndex(QlBookNote *note, QWidget *view,
                                                                 QObject *target, QRect popoverRect,
                                                                 int index)
{
    paintHighlightViewTargetPopoverRectIndexPaintToPdfDefaultImageHash(
        note, view, target, popoverRect, index, false, QString());
}

void NotePopoverEditor::paintHighlightViewTargetPopoverRectIndexPaintToPdf(
    QlBookNote *note, QWidget *view, QObject *target, QRect popoverRect, int index, bool paintToPdf)
{
    paintHighlightViewTargetPopoverRectIndexPaintToPdfDefaultImageHash(
        note, view, target, popoverRect, index, paintToPdf, QString());
}

void NotePopoverEditor::paintHighlightViewTargetPopoverRectIndexPaintToPdfDefaultImageHash(
    QlBookNote *note, QWidget *view, QObject *target, QRect, int index, bool paintToPdf,
    const QString &defaultImageHash)
{
    commonOpen(note, view, index);
    std::shared_ptr<QlModelTool> tool = QlModelTool::sharedInstance();
    QVariantMap picture;
    if (validIndex()) {
        const QVariantMap entry = entryAtIndex();
        const QString type = entry.value(kEntryType).toString();
        QImage image;
        // A PaintNote names its picture directly, while a LinkNote keeps the name inside its
        // "q_hpic" map. Only a PaintNote passes on its hand and PDF values.
        if (type == QLatin1String("PaintNote")) {
            image = tool->getImageFromHash(entry.value(QStringLiteral("paint")).toString());
        } else if (type == QLatin1String("LinkNote") && entry.contains(QStringLiteral("q_hpic"))) {
            image = tool->getImageFromHash(entry.value(QStringLiteral("q_hpic"))
                                               .toMap()
                                               .value(QStringLiteral("paint"))
                                               .toString());
        } else {
            return;
        }
        // The editing dictionary ends at its first missing key.
        if (!image.isNull()) {
            picture.insert(QStringLiteral("uiImage"), image);
            if (type == QLatin1String("PaintNote")) {
                for (const char *key : {"hand", "pdf_rect", "pdf_page"}) {
                    const QString k = QString::fromLatin1(key);
                    // With "hand" and "pdf_page" but no "pdf_rect", only "hand" is passed on, so a
                    // page never arrives without its rectangle.
                    if (!entry.contains(k))
                        break;
                    picture.insert(k, entry.value(k));
                }
            }
        }
    } else if (!defaultImageHash.isEmpty()) {
        // The default image serves only a new comment. An existing comment whose image cannot be
        // loaded opens the pad with an empty map instead.
        const QImage image = tool->getImageFromHash(defaultImageHash);
        if (!image.isNull())
            picture.insert(QStringLiteral("uiImage"), image);
    }
    popoverEditImage(picture, note ? note->noteid() : QString(), target, paintToPdf);
}

void NotePopoverEditor::imageHighlightViewTargetPopoverRectIndexFromCamera(QlBookNote *note,
                                                                           QWidget *view,
                                                                           QObject *target, QRect,
                                                                           int index, bool)
{
    commonOpen(note, view, index);
    m_target = target;
    m_popoverEditNoteId = note ? note->noteid() : QString();
    // A chooser function set on the editor takes the place of the file dialog.
    const QString path =
        m_imageFileChooser
            ? m_imageFileChooser(view)
            : QFileDialog::getOpenFileName(view ? view->window() : nullptr, QString(),
                                           FilePanelFolder::start(),
                                           QStringLiteral("Pictures (*.png *.jpg)"));
    if (path.isEmpty())
        return;
    FilePanelFolder::remember(path);
    // Checked here because a chooser function need not keep to the dialog's filter. "photo.JPG"
    // passes once it is in lower case; "photo.jpeg" does not.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("jpg"))
        return;
    const QImage image = readPicture(path);
    if (image.isNull()) {
        qCInfo(lcEditor) << "picture file not read:" << path;
        return;
    }
    // No surface is opened: the picture goes to the comment straight away, and the prompt comes
    // after that.
    setCurrentNoteImage({{QStringLiteral("uiImage"), image}});
    questionEditingPrompt();
}

void NotePopoverEditor::audioHighlightViewTargetPopoverRectIndex(QlBookNote *note, QWidget *view,
                                                                 QObject *target, QRect popoverRect,
                                                                 int index)
{
    // Made before commonOpen(), so that a missing recorder leaves the open surface alone. It stays
    // in a local variable until commonOpen() has returned, because closing may still have to save
    // through the old m_recorder.
    std::unique_ptr<CommentVoiceRecorder> recorder = NoteEditorServices::makeVoiceRecorder();
    if (!recorder) {
        qCInfo(lcEditor) << "voice recorder not available";
        return;
    }
    // There is no microphone permission to ask for here: a device that does not open gets the
    // access alert, and the recorder opens anyway (its own controls show it cannot record).
    if (!recorder->canRecord())
        alert(text("Unable to access recording device, please allow microphone access "
                   "in system privacy settings"),
              {text("OKButton")});
    commonOpen(note, view, index);
    QByteArray initial;
    if (validIndex()) {
        const QVariantMap entry = entryAtIndex();
        if (entry.value(kEntryType).toString() != QLatin1String("AudioNote"))
            return;
        initial = QlModelTool::sharedInstance()->getMediaFromHash(
            entry.value(QStringLiteral("audio")).toString());
    }
    m_recorder = std::move(recorder);
    popoverEditAudio(initial, popoverRect, note ? note->noteid() : QString(), target);
}

// ----- The surfaces -----

QWidget *NotePopoverEditor::rootView() const
{
    AppDelegate *app = AppDelegate::sharedInstance();
    QWidget *win = window();
    // Falls back to the window itself when the app has no root view for it. The result is null
    // without a window, so callers have to test it.
    if (app && win)
        if (QWidget *root = app->rootView(win))
            return root;
    return win;
}

void NotePopoverEditor::layDimmingLayer()
{
    // Removes an earlier layer first, so that two never stack and darken the window twice.
    removeDimmingLayer();
    QWidget *root = rootView();
    if (!root)
        return;
    auto *dim = new QlUIGradientView(root);
    dim->setObjectName(QStringLiteral("commentEditorDimming"));
    dim->setAttribute(Qt::WA_TransparentForMouseEvents);
    dim->setAttribute(Qt::WA_StyledBackground);
    dim->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 40%);"));
    dim->setGeometry(root->rect());
    dim->show();
    dim->raise();
    m_gradientView = dim;
}

void NotePopoverEditor::removeDimmingLayer()
{
    if (m_gradientView)
        m_gradientView->deleteLater();
    m_gradientView = nullptr;
}

void NotePopoverEditor::presentPopover(QlUIPopoverController *popover, ViewController *content,
                                       QRect rect)
{
    m_popover = popover;
    popover->setDelegate(this);
    layDimmingLayer();
    AppDelegate *app = AppDelegate::sharedInstance();
    if (app) {
        QPalette palette = content->view()->palette();
        palette.setColor(QPalette::Window, app->color(QlTheme::Role::Background));
        content->view()->setPalette(palette);
        content->view()->setAutoFillBackground(true);
    }
    if (!m_view)
        return;
    popover->presentPopoverFromRect(rect, m_view,
                                    m_linePopoverMode ? PopoverArrows(PopoverArrow::Left)
                                                      : PopoverArrow::Up | PopoverArrow::Down,
                                    true);
}

void NotePopoverEditor::popoverEditNote(const QString &content, bool rich, QRect rect,
                                        const QString &noteId, QObject *target)
{
    NoteEditViewController *page = m_textEditController;
    // An embedded page given to setTextEditController() is reused in place, without a popover or
    // dimming. m_popover stays unset then, so editing() does not report such a page.
    if (!page) {
        page = new NoteEditViewController(this);
        auto *popover = QlUIPopoverController::initWithContentViewController(page, this);
        popover->setPopoverPreferContentSize(m_linePopoverMode ? QSize(250, 50) : QSize(450, 300));
        // Marks the page as the popover's own, which lets saveTextPage() delete it after a closing
        // save. An embedded page is not marked and so survives.
        m_textPage = page;
        m_target = target;
        m_popoverEditNoteId = noteId;
        presentPopover(popover, page, rect);
    } else {
        m_target = target;
        m_popoverEditNoteId = noteId;
        // Only the view behind the page takes the background colour: the page keeps the
        // notebook's colours it was made with.
        if (AppDelegate *app = AppDelegate::sharedInstance()) {
            QWidget *v = page->view();
            QPalette palette = v->palette();
            palette.setColor(QPalette::Window, app->color(QlTheme::Role::Background));
            v->setPalette(palette);
            v->setAutoFillBackground(true);
        }
    }
    if (rich)
        page->setHtml(content);
    else
        page->setPlainText(content);
}

void NotePopoverEditor::popoverEditImage(const QVariantMap &picture, const QString &noteId,
                                         QObject *target, bool paintToPdf)
{
    std::unique_ptr<CommentDrawingPad> pad = NoteEditorServices::makeDrawingPad();
    if (!pad) {
        qCInfo(lcEditor) << "drawing pad not available";
        return;
    }
    if (m_popover)
        m_popover->dismissPopoverAnimated(false);
    m_popoverEditNoteId = noteId;
    m_pad = std::move(pad);
    m_target = target;
    layDimmingLayer();
    QlBookNote *note = QlModelTool::sharedInstance()->getNoteFromId(noteId);
    // The last argument is true when the picture carries a PDF rectangle or the caller asked for
    // painting to PDF.
    m_pad->setPaintNote(picture, note, picture.contains(QStringLiteral("pdf_rect")) || paintToPdf);
    QPointer<NotePopoverEditor> self(this);
    // The pad keeps this handler, so it holds a guarded pointer and does nothing once the editor
    // is gone.
    m_pad->setCloseHandler([self] {
        if (self)
            self->dismissModalViewController();
    });
    ViewController *controller = m_pad->controller();
    controller->setPreferredContentSize(QSize(768, 550));
    QWidget *root = rootView();
    if (!root) {
        controller->view()->show();
        return;
    }
    // A sheet over the window, modal to it, outlined as every sheet; the dimming layer laid
    // above already dims the window behind it.
    controller->view()->resize(768, 550);
    PopoverWindow::presentSheet(controller->view(), root, false);
}

QObject *NotePopoverEditor::paintPopover() const
{
    return m_pad ? m_pad->controller() : nullptr;
}

void NotePopoverEditor::popoverEditAudio(const QByteArray &audio, QRect rect, const QString &noteId,
                                         QObject *target)
{
    if (m_popover)
        m_popover->dismissPopoverAnimated(false);
    ViewController *controller = m_recorder->controller();
    auto *popover = QlUIPopoverController::initWithContentViewController(controller, this);
    popover->setPopoverPreferContentSize(QSize(300, 84));
    m_popoverEditNoteId = noteId;
    m_target = target;
    // Reset for each recorder; if it stayed set, saveRecording() would skip the new recording.
    m_recordingSaved = false;
    if (!audio.isEmpty()) {
        QSaveFile out(m_recorder->recordFilePath());
        // The stored sound is put into the recorder's own file and loaded only when the write was
        // complete. QSaveFile leaves an earlier file untouched when a step fails.
        if (out.open(QIODevice::WriteOnly) && out.write(audio) == audio.size() && out.commit())
            m_recorder->reloadFile();
    }
    presentPopover(popover, controller, rect);
    if (audio.isEmpty()) {
        // Only a comment without sound starts recording by itself, after a delay. The recorder may
        // have been closed by then, so it is tested again.
        DelayedCall::perform(this, QStringLiteral("record"), 200, [this] {
            if (m_recorder)
                m_recorder->record();
        });
    }
}

// ----- Saving and closing -----

void NotePopoverEditor::saveRecording()
{
    if (!m_recorder || m_recordingSaved || !m_recorder->hasNewRecord())
        return;
    const QString path = m_recorder->recordFilePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    // An unreadable or empty file returns before the flag is set, so a later call can still save.
    if (bytes.isEmpty())
        return;
    // One recording is saved once, however many ways the recorder closes.
    m_recordingSaved = true;
    // A file counts as compressed unless its suffix is wav in upper or lower case: "take.WAV"
    // gives false, "take.m4a" true.
    setCurrentNoteAudio(
        {{QStringLiteral("audio"), bytes},
         {QStringLiteral("compressed"),
          QFileInfo(path).suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) != 0}});
}

void NotePopoverEditor::audioFileRecorded(const Notification &notification)
{
    if (!m_popover || !m_recorder || notification.object != m_recorder->controller() ||
        m_popover->contentViewController() != m_recorder->controller())
        return;
    saveRecording();
    // Closing goes through saveRecording() again, where m_recordingSaved stops a second save.
    dismiss();
}

void NotePopoverEditor::saveTextPage(NoteEditViewController *page, bool closing)
{
    // The page answers later; the save goes to the comment the page was opened for, even when
    // the popover has closed or another comment has been opened meanwhile.
    struct Opened
    {
        QlBookNote *note;
        int index;
        QPointer<QWidget> view;
        QPointer<QObject> target;
        QString noteId;
    };
    const Opened opened{m_note, m_currentNoteLinkIndex, m_view, m_target, m_popoverEditNoteId};
    QPointer<NotePopoverEditor> self(this);
    QPointer<NoteEditViewController> guard(page);
    // Worked out now, since popoverControllerDidDismissPopover() may have cleared m_textPage by
    // the time the page answers.
    const bool ownPage = page == m_textPage;
    page->fetchState(
        [self, opened, guard, closing, ownPage](const NoteEditViewController::State &s) {
            if (!self)
                return;
            // A null htmlPlainText means plain text, while an empty one that is not null still
            // counts as rich. For a rich page editText is passed on as the HTML and htmlPlainText
            // as the words; for a plain page editText is the words.
            const bool rich = !s.htmlPlainText.isNull();
            // setCurrentNoteTextHtmlSize() works on the editor's members, so they are pointed at
            // the saved comment for the call and put back afterwards. Both steps must cover the
            // same five members, or the surface now open would go on with the old comment's state.
            const Opened now{self->m_note, self->m_currentNoteLinkIndex, self->m_view,
                             self->m_target, self->m_popoverEditNoteId};
            self->m_note = opened.note;
            self->m_currentNoteLinkIndex = opened.index;
            self->m_view = opened.view;
            self->m_target = opened.target;
            self->m_popoverEditNoteId = opened.noteId;
            self->setCurrentNoteTextHtmlSize(rich ? s.htmlPlainText : s.editText,
                                             rich ? s.editText : QString(),
                                             rich ? s.htmlSize : QSizeF());
            // Read before the members are restored, because the save may move the index. If the
            // page was opened at index 3 and comment 1 of the same note has been opened since, the
            // index goes back to 1 and this value is dropped.
            const int savedIndex = self->m_currentNoteLinkIndex;
            self->m_note = now.note;
            self->m_view = now.view;
            self->m_target = now.target;
            self->m_popoverEditNoteId = now.noteId;
            // Nothing was opened since: a comment just added keeps its index for the next save.
            self->m_currentNoteLinkIndex =
                now.note == opened.note && now.index == opened.index ? savedIndex : now.index;
            notify(QStringLiteral("StopWaitHUD"), opened.view);
            if (closing && ownPage && guard)
                guard->deleteLater();
        });
}

bool NotePopoverEditor::popoverControllerShouldDismissPopover(QlUIPopoverController *popover)
{
    // A popover other than the current one, such as the suggestion list, closes without a save.
    if (!popover || popover != m_popover)
        return true;
    QWidget *win = window();
    notify(QStringLiteral("WaitHUD"), m_view,
           {{QStringLiteral("view"), QVariant::fromValue<QObject *>(win)}});
    ViewController *content = popover->contentViewController();
    // A recording is saved before this method returns, so the wait can end here. A text page ends
    // it in its own callback.
    if (m_recorder && content == m_recorder->controller()) {
        m_recorder->resignActive();
        saveRecording();
        notify(QStringLiteral("StopWaitHUD"), m_view);
    } else if (auto *page = qobject_cast<NoteEditViewController *>(content)) {
        saveTextPage(page, true); // posts "StopWaitHUD" when saved
    } else {
        notify(QStringLiteral("StopWaitHUD"), m_view);
    }
    return true;
}

void NotePopoverEditor::popoverControllerDidDismissPopover(QlUIPopoverController *popover)
{
    if (popover && popover == m_popoverSuggestion) {
        m_popoverSuggestion = nullptr;
        return;
    }
    if (popover != m_popover)
        return;
    if (m_popover) {
        // The popover may be the caller of this method, so it is deleted later rather than here,
        // through a guarded pointer in case it has gone by then.
        QPointer<QlUIPopoverController> closed = m_popover;
        DelayedCall::perform(this, QStringLiteral("releasePopover"), 200, [closed] {
            if (closed)
                closed->deleteLater();
        });
    }
    // The recorder goes with its popover; a text page stays until its save has been answered.
    if (m_recorder && m_popover && m_popover->contentViewController() == m_recorder->controller()) {
        m_recorder->controller()->view()->hide();
        m_recorder.reset();
    }
    // Comes after the recorder test, which still needs the popover's content. editOver() then runs
    // with m_popover already empty but with m_target and m_view still set.
    m_popover = nullptr;
    m_textPage = nullptr;
    m_popoverEditNoteId.clear();
    if (NotePopoverEditorDelegate *d = delegate())
        d->editOver();
    m_target = nullptr;
    m_view = nullptr;
    removeDimmingLayer();
    notify(QStringLiteral("ShowBar"), nullptr, {{QStringLiteral("show"), true}});
}

void NotePopoverEditor::saveTextNote(const Notification &notification)
{
    const QVariantMap &info = notification.userInfo;
    setCurrentNoteTextHtmlSize(info.value(QStringLiteral("text")).toString(),
                               info.value(QStringLiteral("html")).toString(),
                               info.value(QStringLiteral("size")).toSizeF());
    closeSuggestions(false);
    // m_popover is emptied before the dismissal. A delegate call for this popover then no longer
    // matches it, so the text saved above is not saved a second time.
    QlUIPopoverController::dismissAndRelease(std::exchange(m_popover, nullptr), false);
    if (NotePopoverEditorDelegate *d = delegate())
        d->editOver();
    m_target = nullptr;
    m_view = nullptr;
    removeDimmingLayer();
    notify(QStringLiteral("ShowBar"), nullptr, {{QStringLiteral("show"), true}});
}

void NotePopoverEditor::dismissModalViewController()
{
    if (!m_pad)
        return;
    QVariantMap picture;
    // The picture is saved only when the pad reports one, and this has to happen before the
    // clean-up below clears m_target and m_view.
    if (m_pad->fetchPaintNote(&picture)) {
        picture.insert(QStringLiteral("hand"), true);
        setCurrentNoteImage(picture);
    }
    // Null equals m_popover while no popover is open, so the clean-up shared with the popovers
    // runs.
    popoverControllerDidDismissPopover(nullptr);
    // Taking the pad out of the member makes a repeated call return at the top. The pad itself is
    // destroyed when this method ends.
    std::unique_ptr<CommentDrawingPad> pad = std::move(m_pad);
    if (QWidget *v = pad->controller()->view())
        v->hide();
}

void NotePopoverEditor::dismiss()
{
    if (m_pad)
        dismissModalViewController();
    if (m_popover) {
        QlUIPopoverController *current = m_popover;
        // The save and the clean-up are called by hand here, one on each side of the dismissal.
        // The delegate is removed before the dismissal so that neither runs a second time.
        popoverControllerShouldDismissPopover(current);
        current->setDelegate(nullptr);
        current->dismissPopoverAnimated(false);
        popoverControllerDidDismissPopover(m_popover);
    }
    closeSuggestions(false);
    removeDimmingLayer();
}

bool NotePopoverEditor::editing() const
{
    return m_popover || m_pad;
}

NoteEditViewController *NotePopoverEditor::textEditController() const
{
    return m_textEditController;
}

// Given a page, popoverEditNote() loads comments into it; with null it goes back to making a page
// in a popover.
void NotePopoverEditor::setTextEditController(NoteEditViewController *controller)
{
    m_textEditController = controller;
}

// ----- Alerts and the question-editing prompt -----

int NotePopoverEditor::alert(const QString &message, const QStringList &buttons)
{
    AlertRequest request;
    request.message = message;
    request.buttons = buttons;
    return AppPrompts::runAlertWith(m_prompts.get(), request);
}

void NotePopoverEditor::questionEditingPrompt()
{
    PopupEditorQuestions &questions = NoteEditorServices::popupEditorQuestions();
    QWidget *win = window();
    if (!questions.available() || !questions.flashcardDeck(win) || questions.questionEditing(win) ||
        questions.reviewing(win))
        return;
    UserDefaults *defaults = UserDefaults::standardUserDefaults();
    const QDateTime last = defaults->objectForKey(kPromptDateKey).toDateTime();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // 86400 seconds are one day. After a No at 10:00 the prompt stays away up to 10:00 the next
    // day; without a valid stored date it is shown. A stored date later than now gives a negative
    // difference, which also keeps it away.
    if (last.isValid() && last.secsTo(now) <= 86400)
        return;
    const int answer = alert(text("Do you want to enter question editing view to select "
                                  "the newly added media into the front of the card?"),
                             {text("YesButton"), text("NoButton")});
    // 0 stands for the first button, Yes. Only another answer stores the date, so after a Yes the
    // next added picture can bring the prompt up again.
    if (answer == 0)
        questions.questionSetting(win);
    else
        defaults->setObjectForKey(now, kPromptDateKey);
}
