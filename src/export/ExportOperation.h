// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The frame every exporter runs in. Created on the main thread (the waiting display opens),
// run once as a job on the document pane's queue: the worker's context is reset, the notebook
// is looked up by id, a fresh private work folder receives the format's files, the result is
// handed to the main thread, offered in a save panel opening in Downloads, copied to the
// chosen place (what was there survives until the copy is complete) and revealed; the work
// folder is removed on a thread of its own after the hand-over or a failure. Every step
// answers success or a reason; a failed step offers nothing.

#include <platform/foundation/Result.h>

#include <QFile>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace mindmap {
class DecodedMedia;
}

class AppPrompts;
class ThreadPool;
class QlModelTool;
class QlTopic;

class ExportOperation : public std::enable_shared_from_this<ExportOperation>
{
public:
    enum class Status { Pending, Saved, Cancelled, Failed };
    // How an export ended: the saved path, or the reason it did not (a failed step names
    // itself; a cancelled save panel is not a success).
    struct Outcome
    {
        Status status = Status::Pending;
        QString path;
        QString reason;
    };

    ExportOperation(QString topicid, QVariantMap config);
    virtual ~ExportOperation();
    ExportOperation(const ExportOperation &) = delete;
    ExportOperation &operator=(const ExportOperation &) = delete;

    // Main thread: shows the waiting display. Call before queueing run().
    void started();
    // The job: on the queue's thread with that thread's model tool (or `tool` when set).
    void run();

    const QString &topicid() const { return m_topicid; }
    const QVariantMap &config() const { return m_config; }
    bool configFlag(const QString &key) const { return m_config.value(key).toBool(); }
    bool onlyFocus() const { return configFlag(QStringLiteral("onlyFocus")); }

    // What the hand-over talks to (default: the application's prompts), and a tool other than
    // the calling thread's (tests).
    void setPrompts(std::shared_ptr<AppPrompts> prompts) { m_prompts = std::move(prompts); }
    void setTool(std::shared_ptr<QlModelTool> tool) { m_tool = std::move(tool); }
    // Called on the main thread once the export has ended, whichever way.
    void setFinished(std::function<void(const Outcome &)> finished) { m_finished = std::move(finished); }

    const Outcome &outcome() const { return m_outcome; }
    // The work folder while the export runs (empty before and after).
    const QString &workFolder() const { return m_workFolder; }

    // A name safe as the stem of a file or package made from a notebook title: no path
    // separators or control characters, no leading dots, at most `maxBytes` bytes in UTF-8 (a
    // trailing "(…)" time stamp is kept whole and the title before it shortened).
    static QString safeStem(const QString &name, int maxBytes = 200);
    // Writes bytes under a temporary name and renames them onto `path` when complete.
    static Result<void> writeFileAtomically(const QString &path, const QByteArray &bytes);
    // Writes a new file of the work folder (nobody else sees it until the hand-over, so no
    // temporary name is needed); every write and the close are checked.
    static Result<void> writeFile(const QString &path, const QByteArray &bytes);
    // Writes a file of the work folder that others may write or read meanwhile: under a name
    // of its own, renamed onto `path` once complete, so `path` holds it whole or not at all (an
    // earlier file there is kept on failure). Nothing is synced to disk: the folder is thrown
    // away, so only the user's chosen target needs that (`writeFileAtomically`).
    static Result<void> writeFileWhole(const QString &path, const QByteArray &bytes);
    static Result<void> makeFolder(const QString &path);
    // Removes a folder of the export's own and all it holds, following no links; false when
    // anything stays.
    static bool removeFolder(const QString &path);
    // Hands a folder to removeFolder on a thread of its own (an export's work folder after the
    // export ends), or removes it at once when the system refuses a thread; the program's exit
    // waits for the folders still handed over.
    static void removeFolderLater(const QString &path);
    // Waits until every folder handed over so far is gone (or could not be removed).
    static void waitForWorkFolderRemovals();
    // A resource text of the exporters (":/export/<name>").
    static Result<QString> resourceText(const QString &name);
    // Entries of a zipped package (pictures) kept one after another in a single file of the
    // work folder until the archive is made, so a package of many pictures does not make and
    // remove a file for each.
    class Spool
    {
    public:
        explicit Spool(QString path);
        ~Spool();
        Spool(const Spool &) = delete;
        Spool &operator=(const Spool &) = delete;
        // Keeps `bytes` as the entry `entryName` ("/"-separated, relative).
        Result<void> add(const QString &entryName, const QByteArray &bytes);
        // Keeps an entry in memory: the few large parts made last (a document's text) go
        // straight into the archive instead of through a file written and read back.
        void keep(const QString &entryName, QByteArray bytes) { m_kept.insert(entryName, std::move(bytes)); }
        bool contains(const QString &entryName) const
        {
            return m_items.contains(entryName) || m_kept.contains(entryName);
        }
        QStringList entries() const { return m_items.keys() + m_kept.keys(); }
        // The bytes kept for an entry.
        Result<QByteArray> read(const QString &entryName);

    private:
        struct Item
        {
            qint64 offset = 0;
            qint64 size = 0;
        };
        QString m_path;
        std::unique_ptr<QFile> m_file;
        qint64 m_end = 0; // where the next entry goes
        QHash<QString, Item> m_items;
        QHash<QString, QByteArray> m_kept;
    };

    // Zips every file under `folder` and every entry of `spool` (entries relative,
    // "/"-separated) into `zipPath`, the `firstEntries` first in their order, the rest sorted.
    // The archive appears at `zipPath` only when complete.
    static Result<void> zipPackage(const QString &folder, const QString &zipPath,
                                   const QStringList &firstEntries = {}, Spool *spool = nullptr);
    // The markup of a large notebook, deflated in pieces on these threads at once.
    static ThreadPool &deflating();

    // A note picture ({"paint", "size", "strokes", "drawing"}) rendered and encoded as PNG,
    // named by the MD5 of the bytes. Empty png: nothing could be rendered.
    struct Picture
    {
        QByteArray png;
        QString name; // 32 lower-case hex digits
        QSize size;   // pixels of the PNG
    };
    Picture renderPicture(const QVariantMap &picture);
    // The composite itself, optionally with a mask layer (media hash) drawn over the base and
    // in mask mode (every ink opaque, as a card's question shows it). Null: nothing to draw.
    QImage renderPictureImage(const QVariantMap &picture, const QString &maskLayer = {},
                              bool maskMode = false);
    // The same in two steps: what the composite reads of the model is fetched here, on the
    // operation's thread, and the answer draws it on any thread (with `decoded`, reusing the
    // pictures decoded there by works drawn before it on that thread).
    using PictureWork = std::function<QImage(mindmap::DecodedMedia *decoded)>;
    PictureWork pictureWork(const QVariantMap &picture, const QString &maskLayer = {}, bool maskMode = false);
    // The media the next pictures read, fetched in one request; what the next call does not name
    // again is let go by it, so only the pictures about to be made are held.
    void fetchMediaAhead(const QStringList &hashes);

protected:
    // The format's files inside the work folder; answers the path of the finished file or
    // package (inside the work folder) or the step that failed.
    virtual Result<QString> writeFormat(QlTopic &topic, const QString &workFolder) = 0;
    // The file type of the save panel ("docx", "mmap", "oo3").
    virtual QString fileType() const = 0;
    // The proposed name in the save panel (default: the finished file's stem).
    virtual QString proposedName(const QString &resultPath) const;

    QlModelTool &tool() { return *m_activeTool; }
    // What the save panel and the export's alerts talk to (main thread).
    AppPrompts *prompts() const;

private:
    Picture makePicture(const QVariantMap &picture);
    void handOver(const QString &resultPath);
    // `tell`: the user has not yet been told of a failure.
    void finish(Outcome outcome, bool tell = true);

    QString m_topicid;
    QVariantMap m_config;
    std::shared_ptr<AppPrompts> m_prompts;
    std::shared_ptr<QlModelTool> m_tool;
    std::shared_ptr<QlModelTool> m_activeTool;
    QHash<QString, QByteArray> m_recentMedia; // by hash, the last few a picture fetched
    QHash<QString, QByteArray> m_aheadMedia;  // by hash, fetched for the next pictures
    // The last picture rendered and what it was asked as: a note's picture is asked for again
    // by the note's next part (a map topic's image, then its notes), and made once.
    QVariantMap m_lastPictureAsked;
    Picture m_lastPicture;
    std::function<void(const Outcome &)> m_finished;
    Outcome m_outcome;
    QString m_workFolder;
};

// Exporters by kind ("Word", "MindManager", "OmniOutliner", ...): each makes its operation from
// a request {"topic", "config", and per kind more keys}, on the main thread.
namespace ExportOperations {
using Maker = std::function<std::shared_ptr<ExportOperation>(const QVariantMap &request)>;
void add(const QString &kind, Maker maker);
// nullptr for a kind without an exporter.
std::shared_ptr<ExportOperation> make(const QString &kind, const QVariantMap &request);
bool has(const QString &kind);
} // namespace ExportOperations
