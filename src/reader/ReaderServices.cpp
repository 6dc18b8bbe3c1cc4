// SPDX-License-Identifier: AGPL-3.0-or-later
#include "reader/ReaderServices.h"
#include <platform/foundation/ProviderSlot.h>

#include "reader/BookViewController.h"

#include <app/AppDelegate.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QInputDialog>
#include <QLabel>
#include <QSlider>
#include <QDateTime>
#include <QFileInfo>

// The title for a store that does not override this: the file name without its last suffix, so
// "notes.v2.pdf" gives "notes.v2". bookPath is virtual, so the path comes from the concrete store,
// and an empty path gives an empty title.
QString ReaderStore::bookTitle(const QString &md5)
{
    const QString path = bookPath(md5);
    return path.isEmpty() ? QString() : QFileInfo(path).completeBaseName();
}

QString ReaderStore::documentsFolder()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->documentPath() : QString();
}

namespace {

// Both crop map methods below go through these keys, the second nested in the map held under the
// first. A change to either name hides the crops already stored.
const QString kUiStatus = QStringLiteral("uistatus");
const QString kCropMaps = QStringLiteral("cropmaps");

// The store as the model tool of the application keeps it; main thread.
class ModelToolStore final : public ReaderStore
{
public:
    // The tool is looked up on each call and not kept, so this class holds no state of its own.
    // Here and in the methods below that need the tool, its absence gives an empty or zero answer,
    // or no action, instead of a failure.
    QString bookPath(const QString &md5) override
    {
        auto tool = QlModelTool::globalInstance();
        return tool ? tool->getBookURLFromMd5(md5) : QString();
    }
    QString bookTitle(const QString &md5) override
    {
        auto tool = QlModelTool::globalInstance();
        return tool ? tool->getBookMd5Title(md5) : QString();
    }
    ReadingState readingState(const QString &md5) override
    {
        ReadingState s;
        QlBookConfig *cfg = config(md5);
        if (!cfg)
            return s;
        // The three page values are passed on as stored, so the caller can tell an unset one from
        // 0. The font values are converted: an unset scale arrives as 0 and an unset name as an
        // empty string, which the caller has to read as no choice made.
        s.currpage = cfg->valueForKey(QStringLiteral("currpage"));
        s.currpageoff = cfg->valueForKey(QStringLiteral("currpageoff"));
        s.currpagepercent = cfg->valueForKey(QStringLiteral("currpagepercent"));
        s.fontScale = cfg->valueForKey(QStringLiteral("fontScale")).toDouble();
        s.fontName = cfg->valueForKey(QStringLiteral("fontName")).toString();
        return s;
    }
    void setFontScale(const QString &md5, double scale) override
    {
        if (QlBookConfig *cfg = config(md5))
            cfg->setValueForKey(QStringLiteral("fontScale"), scale);
    }
    void setFontName(const QString &md5, const QString &fontName) override
    {
        if (QlBookConfig *cfg = config(md5))
            cfg->setValueForKey(QStringLiteral("fontName"), fontName);
    }
    QVariantMap topicOptions(const QString &topicid) override
    {
        auto tool = QlModelTool::globalInstance();
        QlTopic *topic = tool ? tool->getTopicFromId(topicid) : nullptr;
        return topic ? topic->options() : QVariantMap();
    }
    void beginUndoGroup(const QString &name, const QVariantMap &info) override
    {
        // Begin and end each look the manager up for themselves and nothing here records an open
        // group, so pairing the two calls is left to the caller.
        if (QlUndoManager *u = QlUndoManager::sharedInstance())
            u->beginUndoGroup(name, info);
    }
    void endUndoGroup() override
    {
        if (QlUndoManager *u = QlUndoManager::sharedInstance())
            u->endUndoGroup();
    }
    // Deletes the notes of the topic in this book on the given pages, the sketch note of each page
    // last, and returns the number of delete calls made. For a page with notes A and B and sketch
    // S, A and B go first, then S, and the page adds 3.
    int deleteNotesOfPages(const QString &topicid, const QString &md5, const QList<int> &pages) override
    {
        auto tool = QlModelTool::globalInstance();
        if (!tool)
            return 0;
        int deleted = 0;
        for (int page : pages) {
            QlBookNote *sketch = tool->mapSketchNoteForTopicIdGroupnoteidBookmd5PageCreate(
                topicid, QString(), md5, page, false);
            // Kept as an id because the note pointer is not to be used once deleting has begun. It
            // stays empty when the page has no sketch note.
            const QString sketchId = sketch ? sketch->noteid() : QString();
            QStringList ids;
            // The ids are gathered before anything is deleted, so the list of notes is not walked
            // while its notes go away. The sketch is left out here because it may be in the list
            // too, and would otherwise be deleted and counted twice.
            for (QlBookNote *n : tool->getBookNotesTopicidPageNo(md5, topicid, page)) {
                if (n->noteid() != sketchId)
                    ids << n->noteid();
            }
            for (const QString &id : ids) {
                tool->deleteBookNote(id);
                ++deleted;
            }
            if (!sketchId.isEmpty()) {
                tool->deleteBookNote(sketchId);
                ++deleted;
            }
        }
        return deleted;
    }
    void save() override
    {
        if (auto tool = QlModelTool::globalInstance())
            tool->savedb();
    }
    void setTopicOptions(const QString &topicid, const QVariantMap &options) override
    {
        auto tool = QlModelTool::globalInstance();
        QlTopic *topic = tool ? tool->getTopicFromId(topicid) : nullptr;
        if (!topic)
            return;
        // The options are set before the topic is marked dirty. An unknown topic is left alone,
        // and none is created for it.
        topic->setOptions(options);
        tool->setTopicDirty(topicid);
    }
    int bookCountOfTopic(const QString &topicid) override
    {
        auto tool = QlModelTool::globalInstance();
        if (!tool)
            return 0;
        const QVariantMap info =
            tool->getTopicInfoFromIdPropertiesToFetch(topicid, {QStringLiteral("booklist")});
        const QString list = info.value(QStringLiteral("booklist")).toString();
        // The books are held as one string joined by '|', so "a|b|c" counts 3. The empty string
        // needs its own case, because splitting it yields one empty part and would count 1.
        return list.isEmpty() ? 0 : int(list.split(QLatin1Char('|')).size());
    }
    QVariantMap uiStatus() override { return QlModelTool::getUiStatus(); }
    void setUiStatusValue(const QString &key, const QVariant &value) override
    {
        QlModelTool::setUiStatusValue(key, value);
    }
    QVariantMap settingsCropMaps() override
    {
        auto tool = QlModelTool::globalInstance();
        store::Record *setting = tool ? tool->getSetting() : nullptr;
        if (!setting)
            return {};
        // A missing value at either level turns into an empty map, so settings that never held
        // crops answer the same as settings with none.
        return setting->valueForKey(kUiStatus).toMap().value(kCropMaps).toMap();
    }
    void setSettingsCropMaps(const QVariantMap &crops) override
    {
        auto tool = QlModelTool::globalInstance();
        store::Record *setting = tool ? tool->getSetting() : nullptr;
        if (!setting)
            return;
        // toMap gives a copy, so the change reaches the record only through the setValueForKey
        // below. Starting from the stored map keeps the other entries of the UI status; the crop
        // maps themselves are replaced as a whole, not merged.
        QVariantMap status = setting->valueForKey(kUiStatus).toMap();
        status.insert(kCropMaps, crops);
        setting->setValueForKey(kUiStatus, status);
    }
    void stampVisit(const QString &md5, const QString &topicid) override
    {
        auto tool = QlModelTool::globalInstance();
        if (!tool)
            return;
        // Read once and in UTC, so book and topic do not get two slightly different times.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QlBook *book = tool->getBookFromMd5(md5);
        if (book)
            book->setLastvisit(now);
        // The topic takes the time as the book now reports it, so the two agree even if the book
        // keeps it in another precision. With no such book the topic is still stamped, with `now`.
        if (QlTopic *topic = tool->getTopicFromId(topicid))
            topic->setLastvisit(book ? book->lastvisit() : now);
    }
    NoteAnchor noteAnchor(const QString &noteid) override
    {
        NoteAnchor a;
        auto tool = QlModelTool::globalInstance();
        QlBookNote *note = tool && !noteid.isEmpty() ? tool->getNoteFromId(noteid) : nullptr;
        if (!note)
            return a;
        // Set only once the note is found. For an empty id, an unknown one or no tool, the anchor
        // goes back as constructed, so callers test this before using the other fields.
        a.valid = true;
        a.topicid = note->topicid();
        a.startpage = note->startpage();
        // The end page needs a conversion that the start page does not; an end page that is unset
        // or no number comes out as 0.
        a.endpage = note->endpage().toInt();
        a.startpos = note->startpos();
        a.endpos = note->endpos();
        return a;
    }
    int notesCountBetween(const QString &topicid, const QString &md5, int startPage,
                          int endPage) override
    {
        auto tool = QlModelTool::globalInstance();
        if (!tool || topicid.isEmpty() || md5.isEmpty())
            return 0;
        // Both percent arguments are 0, so the bounds are whole pages and no position within a
        // page can be asked for. The notes are fetched just to be counted, which makes the cost
        // grow with their number.
        return int(tool->getNotesOfTopicBookmd5StartPageStartPercentEndPageEndPercent(
                           topicid, md5, startPage, 0, endPage, 0)
                       .size());
    }
    OutlineNoteInfo outlineNote(const QString &noteid) override
    {
        OutlineNoteInfo info;
        auto tool = QlModelTool::globalInstance();
        QlBookNote *note = tool && !noteid.isEmpty() ? tool->getNoteFromId(noteid) : nullptr;
        if (!note)
            return info;
        // Tells a note with an empty title from no note at all.
        info.exists = true;
        info.title = note->firstText();
        info.topicid = note->topicid();
        info.bookmd5 = note->bookmd5();
        info.startpage = note->startpage();
        return info;
    }

private:
    // Null when there is no tool or the tool gives no config for the book, so each caller tests
    // the pointer before using it.
    static QlBookConfig *config(const QString &md5)
    {
        auto tool = QlModelTool::globalInstance();
        return tool ? tool->getBookConfigFromMd5(md5) : nullptr;
    }
};

// Returned by reference so that setShared can replace the pointer in place. It is null until a
// store is installed.
std::unique_ptr<ReaderStore> &installedStore()
{
    static std::unique_ptr<ReaderStore> store;
    return store;
}

// A fresh board: reading, one display, nothing locked. Replaced by the study board.
class BoardStandIn final : public ReaderStudyBoard
{
public:
    int studyMode() const override { return 1; }
    int displayMode() const override { return 1; }
    bool lockRead() const override { return false; }
    bool notEditable() const override { return false; }
    bool topicReadOnly() const override { return false; }
    bool presentationDisplay() const override { return false; }
    bool sketchModeInDoc() const override { return false; }
    bool loading() const override { return false; }
    void willAppear() override {}
    void layoutMapAndBooks() override {}
};

// One reader laid out over its own view. Replaced by the document pane.
class PaneStandIn final : public ReaderDocumentPane
{
public:
    QRectF frameForBookViewController(const BookViewController *) const override { return {}; }
    bool noteMode() const override { return false; }
    int bookViewControllerCount() const override { return 1; }
    bool lockBookRelayout() const override { return false; }
    bool summaryViewShown() const override { return false; }
    bool closeView(BookViewController *) override { return false; }
    void toggleBar() override {}
    void saveBookViewStatus() override {}
};

} // namespace

// An installed store wins over the model tool, and the choice is made afresh on every call.
ReaderStore &ReaderStore::shared()
{
    static ModelToolStore modelTool;
    std::unique_ptr<ReaderStore> &installed = installedStore();
    return installed ? *installed : modelTool;
}

// Takes ownership and destroys the store installed before, so a reference got earlier from
// shared() must not be kept across this call. Passing null goes back to the model tool store.
void ReaderStore::setShared(std::unique_ptr<ReaderStore> store)
{
    installedStore() = std::move(store);
}

ReaderHosts &ReaderHosts::shared()
{
    static ReaderHosts hosts;
    return hosts;
}

// Each of these lambdas answers true while its member is unset. The test runs when the lambda is
// called, not where it is listed, so a provider assigned later is seen. Name and member have to be
// changed together, as nothing here ties the string to the field.
PROVIDER_SLOT("ReaderHosts.studyBoard", [] { return !ReaderHosts::shared().studyBoard; });
PROVIDER_SLOT("ReaderHosts.documentPane", [] { return !ReaderHosts::shared().documentPane; });
PROVIDER_SLOT("ReaderHosts.mainReader", [] { return !ReaderHosts::shared().mainReader; });
PROVIDER_SLOT("ReaderHosts.copyNote", [] { return !ReaderHosts::shared().copyNote; });
PROVIDER_SLOT("ReaderHosts.pasteNote", [] { return !ReaderHosts::shared().pasteNote; });
PROVIDER_SLOT("ReaderHosts.recordAudio", [] { return !ReaderHosts::shared().recordAudio; });
PROVIDER_SLOT("ReaderHosts.recognizeText", [] { return !ReaderHosts::shared().recognizeText; });
PROVIDER_SLOT("ReaderHosts.bindDrawing", [] { return !ReaderHosts::shared().bindDrawing; });
PROVIDER_SLOT("ReaderHosts.browserPageAddress", [] { return !ReaderHosts::shared().browserPageAddress; });
PROVIDER_SLOT("ReaderHosts.researchBrowserView", [] { return !ReaderHosts::shared().researchBrowserView; });

// Never returns null, so callers can use the board without a test. The default board serves in two
// cases: no provider is set, or the provider has no board for this reader. It is one static object
// shared by all such readers, and callers must not delete it.
ReaderStudyBoard *ReaderHosts::board(const QObject *reader)
{
    static BoardStandIn standIn;
    ReaderHosts &h = shared();
    ReaderStudyBoard *b = h.studyBoard ? h.studyBoard(reader) : nullptr;
    return b ? b : &standIn;
}

// Works as board() does: the registered pane when there is one for this reader, otherwise one
// shared static pane, and never null.
ReaderDocumentPane *ReaderHosts::pane(const QObject *reader)
{
    static PaneStandIn standIn;
    ReaderHosts &h = shared();
    ReaderDocumentPane *p = h.documentPane ? h.documentPane(reader) : nullptr;
    return p ? p : &standIn;
}

bool ReaderHosts::isMainReader(const BookViewController *reader)
{
    ReaderHosts &h = shared();
    // Without a registered pane every reader is its window's only one.
    return !h.mainReader || h.mainReader(reader) == reader;
}
