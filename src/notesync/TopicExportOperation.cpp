// SPDX-License-Identifier: AGPL-3.0-or-later
#include "TopicExportOperation.h"
#include "EverNoteSyncManager.h"
#include "Evernote.h"
#include "ExportNoteWriter.h"
#include "NoteSyncLog.h"
#include "NoteSyncTexts.h"
#include "NotebookOutline.h"

#include <app/AppDelegate.h>
#include <app/AppPrompts.h>
#include <app/QlPanes.h>
#include <db/QlModelTool.h>
#include <model/QlAppServices.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookTag.h>
#include <model/QlTopic.h>
#include <platform/foundation/AppFolders.h>
#include <platform/store/Context.h>
#include <reader/BookViewController.h>

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QAbstractButton>
#include <QMessageBox>

// Exports one notebook as a single note to the note service and reports the result on the main
// thread. main() gathers tags, header, outline and documents into one ExportNoteWriter, then
// creates a note or updates the one from an earlier export. An ExportOutcome filled during that
// pass decides afterwards which reports run and whether the thread's context is saved. The
// registered factory builds the operation, and its reports and focus book are set before it is
// handed over. Callbacks are given their values by copy, so they don't depend on this object
// staying alive.
TopicExportOperation::TopicExportOperation(QString topicid, QVariantMap config,
                                           EverNoteSyncManager *manager)
    : NoteServiceOperation(QStringLiteral("export")), m_topicid(std::move(topicid)),
      m_config(std::move(config)), m_manager(manager)
{
}

TopicExportOperation::~TopicExportOperation() = default;

// Line breaks go first, then the outer blanks, then the listed characters, and the cut to 250
// comes last so it counts only what remains. Characters are dropped, not replaced: "
// Cells/Tissue?\n" becomes "CellsTissue".
QString TopicExportOperation::noteTitleFrom(const QString &notebookTitle)
{
    QString title = notebookTitle;
    title.remove(QLatin1Char('\r'));
    title.remove(QLatin1Char('\n'));
    title = title.trimmed();
    for (QChar c : {QChar('/'), QChar('\\'), QChar('?'), QChar('%'), QChar('*'), QChar('|'),
                    QChar('"'), QChar('<'), QChar('>')})
        title.remove(c);
    return title.left(250);
}

// One bad character rejects the whole name, and nothing is rewritten: "exam:2024_a" passes, while
// "to do" and "a-b" are left out of the note.
bool TopicExportOperation::tagNameAllowed(const QString &name)
{
    for (QChar c : name)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char(':')))
            return false;
    return true;
}

namespace {

// Encodes in memory through a buffer that writes into the returned array. A null image and a
// failed encoding both give an empty array, so half-written data is never returned.
QByteArray pngOf(const QImage &image)
{
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, "PNG") ? png : QByteArray();
}

// Takes either a stored QImage or encoded picture bytes. The exact type test matters because other
// variant types can also convert to QImage; those go to the byte path instead. Bytes that can't be
// decoded give a null image, which the caller treats as no picture.
QImage imageOf(const QVariant &v)
{
    if (v.canConvert<QImage>() && v.typeId() == QMetaType::QImage)
        return v.value<QImage>();
    return QImage::fromData(v.toByteArray());
}

} // namespace

namespace {

// Filled by the single pass in main() and read once that pass has ended. `error` is set only when
// the service answered with a failure; a local stop such as a cancellation sets just `why`, so its
// kind stays None and neither the refusal nor the rate-limit handling runs.
struct ExportOutcome
{
    bool sent = false;
    edam::Note note;      // as the service returned it
    ServiceError error;   // the service's answer when it failed there
    QString why;          // for the log
};

// Attachments only from inside the documents folder, at most 50 MiB, read whole.
QByteArray attachmentBytes(const QString &path)
{
    const QFileInfo info(path);
    // The size is tested before opening, so an oversized file costs no read. A refused path and an
    // unreadable file both come back as empty bytes.
    if (path.isEmpty() || !info.isFile()
        || !AppFolders::isInside(path, QlAppServices::instance().documentPath())
        || info.size() > TopicExportOperation::MaxAttachmentBytes)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The read is bounded again because the file may have grown since its size was taken; memory
    // use stays within the limit either way.
    return file.read(TopicExportOperation::MaxAttachmentBytes + 1).left(TopicExportOperation::MaxAttachmentBytes);
}

} // namespace

// Without a model tool or its context this returns before any report, not even `started`.
// Otherwise one of `finished` or `failed` is posted, where set, after `started`.
void TopicExportOperation::main()
{
    auto tool = QlModelTool::globalInstance();
    store::Context *context = tool ? tool->managedObjectContext() : nullptr;
    if (!context)
        return;
    // Nothing left from earlier work on this thread is used; saves reach the main context.
    context->reset();
    // The direct connection runs the merge inside save(), on the saving thread, while the
    // notification is still valid. The context is not owned here, so the connection is dropped at
    // the end; left in place, a later export on this thread would merge each save twice.
    const QMetaObject::Connection merge = QObject::connect(
        context, &store::Context::didSave, context,
        [](const store::SaveNotification &saved) { mergeChangesToMain(saved); },
        Qt::DirectConnection);

    // An unknown id gives no topic: the pass below is skipped, and the export ends in the failure
    // branch with an empty title.
    QlTopic *topic = tool->getTopicFromId(m_topicid);
    const QString notebookTitle = topic ? topic->title() : QString();
    if (m_reports.started)
        performOnMain(m_reports.started);
    ExportOutcome out;
    Evernote &ev = Evernote::sharedInstance();
    // Keeps the structured error next to its text: the kind later chooses the extra reports, and
    // the text goes to the log and analytics.
    auto failed = [&out](const ServiceError &e) {
        out.error = e;
        out.why = e.description();
    };

    while (topic) { // one pass; `break` ends it
        // Tags of the notebook's document, those the service takes.
        std::vector<std::string> tagNames;
        // Empty parts are skipped, so "a||b" gives two ids. Ids with no tag behind them are passed
        // over.
        if (QlBookConfig *config = tool->getBookConfigFromMd5(topic->localbookmd5()))
            for (const QString &tagid : config->taglist().split(QLatin1Char('|'), Qt::SkipEmptyParts))
                if (QlBookTag *tag = tool->getBookTag(tagid)) {
                    const QString name = tag->cleanTagName();
                    if (tagNameAllowed(name))
                        tagNames.push_back(edam::ss(name));
                }

        // The earlier export's note, unless it is gone.
        edam::Note note;
        bool update = false;
        if (!topic->exportevernoteid().isEmpty()) {
            ServiceReply<edam::Note> earlier =
                ev.getNoteContentRecognition(topic->exportevernoteid(), true, false);
            // Only NotFound lets the export go on as a new note. A time-out or rate limit says
            // nothing about whether the note still exists, and going on would create a duplicate.
            if (!earlier && earlier.error().kind != ServiceError::Kind::NotFound) {
                failed(earlier.error());
                break;
            }
            // `!earlier` must be tested first, since the reply's arrow operator dereferences a
            // value that is absent on failure. `active` counts only when the service sent it.
            // Clearing the id is a change in the context, kept only if this export succeeds.
            if (!earlier || earlier->guid.empty() || (earlier->__isset.active && !earlier->active)) {
                topic->setExportevernoteid(QString());
            } else if (!m_config.value(QStringLiteral("alwaysCreateNew")).toBool()) {
                // The copy carries the earlier note's guid, which tells the service what to
                // update, and the fields this export doesn't set. With alwaysCreateNew, `note`
                // stays blank and the stored id is replaced only once the new note exists.
                note = earlier.value();
                update = true;
            }
        }
        // Without this key an update stays in the notebook the earlier note was in.
        if (m_config.contains(QStringLiteral("notebookGuid")))
            note.__set_notebookGuid(edam::ss(m_config.value(QStringLiteral("notebookGuid")).toString()));
        note.__set_title(edam::ss(noteTitleFrom(notebookTitle)));

        // The header: the document's picture, the link back, the mind map.
        ExportNoteWriter w;
        // Three sources in order of preference: the notebook's own document, the topic's first
        // stored thumbnail, then the first listed document that has a picture.
        QImage thumbnail;
        if (QlBook *book = tool->getBookFromMd5(topic->localbookmd5()))
            thumbnail = book->thumbnail();
        if (thumbnail.isNull() && !topic->thumbnails().isEmpty())
            thumbnail = imageOf(topic->thumbnails().first());
        if (thumbnail.isNull())
            for (const QString &md5 : topic->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
                QlBook *book = tool->getBookFromMd5(md5);
                // Assigns and tests in one step, so the loop stops at the first picture found.
                if (book && !(thumbnail = book->thumbnail()).isNull())
                    break;
            }
        // A block: the header holds a block (the link's div), which the service's markup
        // does not allow inside a span; a span there made it refuse the whole note.
        w.startElement(QStringLiteral("div"));
        w.startElement(QStringLiteral("br"));
        w.endElement();
        w.addMedia(pngOf(thumbnail), QStringLiteral("image/png"));
        w.startElement(QStringLiteral("br"));
        w.endElement();
        w.startElement(QStringLiteral("div"));
        w.writeAttribute(QStringLiteral("style"), QStringLiteral("font-size: 11px !important;"));
        w.startElement(QStringLiteral("a"));
        w.writeAttribute(QStringLiteral("href"), QStringLiteral("corvanelle3app://notebook/") + m_topicid);
        w.writeText(noteSyncText("OpenInCorvanelle"));
        w.endElement();
        w.endElement();
        const QByteArray mindmap = m_config.value(QStringLiteral("mindmapPdf")).toByteArray();
        if (!mindmap.isEmpty())
            w.addMedia(mindmap, QStringLiteral("application/pdf"), 0, 0,
                       QStringLiteral("MindMap-%1.pdf").arg(notebookTitle));
        // Closes the outer div opened before the picture; the outline starts outside the header.
        w.endElement();

        // The outline; a notebook without notes fails here, before anything is sent.
        NotebookOutline outline(*tool, w);
        const Result<void> listed = outline.listNotesWriterResourcesOnlyFocus(
            m_topicid, m_config.value(QStringLiteral("onlyFocus")).toBool(), m_focusBook);
        if (!listed) {
            out.why = listed.error().message;
            break;
        }

        // The documents, the notebook's own last.
        if (m_config.value(QStringLiteral("exportingPdf")).toBool()) {
            w.startElement(QStringLiteral("hr"));
            w.endElement();
            // The identities are collected first so the notebook's own document can be appended
            // after the listed ones.
            QStringList identities = topic->booklist().split(QLatin1Char('|'), Qt::SkipEmptyParts);
            if (!topic->localbookmd5().isEmpty())
                identities << topic->localbookmd5();
            for (const QString &md5 : identities) {
                QlBook *book = tool->getBookFromMd5(md5);
                if (!book)
                    continue;
                const QByteArray bytes =
                    attachmentBytes(QlModelTool::allPathNameForPathFile(book->pathFile()));
                // The type comes from the document's name, ignoring case: "Notes.PDF" is sent as
                // PDF, and any other suffix as EPUB.
                const bool pdf = QFileInfo(book->file()).suffix().toLower() == QLatin1String("pdf");
                w.addMedia(bytes, pdf ? QStringLiteral("application/pdf")
                                      : QStringLiteral("application/epub+zip"),
                           0, 0, book->file());
            }
        }

        const QString content = w.finish();
        // Checked after finish() and before the service is called, so broken markup never leaves
        // the program.
        if (!w.ok()) {
            out.why = QStringLiteral("the note's markup could not be written");
            break;
        }
        note.__set_content(edam::ss(content));
        note.__set_contentLength(int32_t(content.size()));
        note.__set_resources(w.resources());
        note.__set_tagNames(tagNames);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The last point where a cancellation counts; past it the request is sent. A cancelled
        // export takes the failure branch like any other stop.
        if (isCancelled()) {
            out.why = QStringLiteral("cancelled");
            break;
        }
        if (update) {
            // An update sets only the modification time, in milliseconds, so the creation time
            // copied from the earlier note survives.
            note.__set_updated(now);
            ServiceReply<edam::Note> updated = ev.updateNote(note);
            if (!updated) {
                failed(updated.error());
                break;
            }
            out.note = updated.value();
        } else {
            note.__set_created(now);
            ServiceReply<edam::Note> created = ev.createNote(note);
            if (!created) {
                failed(created.error());
                break;
            }
            out.note = created.value();
            // Storing the new guid is what lets the next export update this note instead of adding
            // another. An update needs no such step, as its id is already stored.
            topic->setExportevernoteid(edam::qs(out.note.guid));
            topic->setSyncdirty(true);
            const QString topicid = m_topicid;
            performOnMain([topicid] {
                if (auto main = QlModelTool::globalInstance())
                    main->setTopicDirty(topicid);
            });
        }
        out.sent = true;
        break;
    }

    if (out.sent) {
        const QString title = edam::qs(out.note.title);
        if (m_reports.finished)
            performOnMain([reports = m_reports, title] { reports.finished(title); });
        // Saves the new guid together with the outline's link repairs. The note has already been
        // sent by now, so a failed save is logged and doesn't turn the export into a failure.
        if (context->hasChanges() && !context->save().ok())
            qCWarning(lcNoteSync) << "the exported notebook's changes could not be saved";
    } else {
        qCInfo(lcNoteSync) << "export failed:" << out.why;
        // Only a refusal by the service shows its own message; the general `failed` report below
        // follows it as well.
        if (out.error.kind == ServiceError::Kind::User && m_reports.refused)
            performOnMain([reports = m_reports, e = out.error] { reports.refused(e.description()); });
        if (out.error.isRateLimit()) {
            const double seconds = out.error.rateLimitDuration;
            // The weak pointer is tested again on the main thread, because the manager may be
            // destroyed before the call runs there.
            QPointer<EverNoteSyncManager> manager = m_manager;
            performOnMainAndWait([manager, seconds] {
                if (manager)
                    manager->rateLimitReached(seconds);
            });
        }
        if (m_manager && m_manager->environment().analytics) {
            const QString description = out.why;
            QPointer<EverNoteSyncManager> manager = m_manager;
            performOnMain([manager, description] {
                if (manager)
                    manager->environment().analytics(QStringLiteral("EvernoteExportError"),
                                                     {{QStringLiteral("description"), description}});
            });
        }
        if (m_reports.failed)
            performOnMain([reports = m_reports, notebookTitle] { reports.failed(notebookTitle); });
        // The link repairs and any cleared earlier note stay unsaved; the next export resets.
    }
    QObject::disconnect(merge);
}

// The reports share one guarded pointer to the "exporting" box: `started` fills it, and `finished`
// and `failed` dismiss the box through it. The manager is held weakly, so a report arriving after
// it is gone shows no alert.
TopicExportOperation::Reports TopicExportOperation::alertReports(EverNoteSyncManager *manager)
{
    QPointer<EverNoteSyncManager> m(manager);
    auto prompts = [m]() -> std::shared_ptr<AppPrompts> {
        return m ? m->environment().prompts : nullptr;
    };
    // The "exporting" note stays up while the export runs; it goes when the export reports.
    auto exporting = std::make_shared<QPointer<QMessageBox>>();
    // Hidden at once: the report that follows runs its own event loop, in which a deletion
    // asked for before it never comes, so the note stayed up behind it.
    auto dismiss = [exporting] {
        // Null when the box was never shown or the user has already closed it, since closing
        // deletes it.
        if (*exporting) {
            (*exporting)->hide();
            (*exporting)->deleteLater();
        }
    };
    Reports r;
    r.started = [exporting, m] {
        auto *box = new QMessageBox(QMessageBox::NoIcon, QString(), noteSyncText("NotebookExporting"),
                                    QMessageBox::Ok, m ? m->environment().window() : nullptr);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->button(QMessageBox::Ok)->setText(noteSyncText("OKButton"));
        box->setAccessibleName(noteSyncText("NotebookExporting"));
        *exporting = box;
        // open() returns at once, leaving the main thread free to receive the later reports.
        box->open();
    };
    r.finished = [dismiss, prompts](const QString &title) {
        dismiss();
        if (auto p = prompts())
            p->runAlert({QString(), noteSyncText("NotebookExported").arg(title), QString(),
                         {noteSyncText("OKButton")}});
    };
    r.failed = [dismiss, prompts](const QString &title) {
        dismiss();
        if (auto p = prompts())
            p->runAlert({QString(), noteSyncText("NotebookExportFaileded").arg(title), QString(),
                         {noteSyncText("OKButton")}});
    };
    r.refused = [prompts](const QString &message) {
        if (auto p = prompts())
            p->runAlert({QString(), message, QString(), {noteSyncText("OKButton")}});
    };
    return r;
}

namespace notesync {

// Must run before an "export" operation is requested by name. The factory reads "topicid" and
// "config" from the arguments; a missing config gives an empty map, so the whole notebook is
// exported without documents and an earlier note is updated.
void registerExportOperation()
{
    EverNoteSyncManager::registerOperation(
        QStringLiteral("export"), [](const QVariantMap &args, EverNoteSyncManager *manager) {
            auto op = std::make_shared<TopicExportOperation>(
                args.value(QStringLiteral("topicid")).toString(),
                args.value(QStringLiteral("config")).toMap(), manager);
            op->setReports(TopicExportOperation::alertReports(manager));
            // In reading or note-taking mode only the open document's excerpts go.
            AppDelegate *app = AppDelegate::sharedInstance();
            QlStudyBoard *board = app ? app->zizidozevuController() : nullptr;
            QlDocumentPane *pane = app ? app->readerViewController() : nullptr;
            // Each step may find nothing, and then no focus book is set and the notes aren't
            // limited to one document.
            if (board && pane && (board->studyMode() == 0 || board->studyMode() == 1))
                if (auto *reader = qobject_cast<BookViewController *>(pane->currentBookViewController()))
                    if (auto tool = QlModelTool::globalInstance())
                        if (QlBook *book = tool->getBookFromMd5(reader->currentBookMd5()))
                            op->setFocusBook(book->md5real());
            return op;
        });
}

} // namespace notesync
