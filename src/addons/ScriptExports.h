// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The application's classes as add-on scripts see them. Records are held by identity and looked
// up at each use, so a deleted one answers null; controllers are held weakly. Every file path
// goes through the add-on's sandbox. Main thread only.

#include "ScriptBridge.h"

#include <QHash>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

struct sqlite3;
struct sqlite3_stmt;
class QlBook;
class QlBookNote;
class QlTopic;
#include <app/UIKitBridgeAppDelegate.h>

namespace addons {

class NoteExport final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QJSValue noteId READ noteId)
    Q_PROPERTY(QJSValue noteTitle READ noteTitle WRITE setNoteTitle)
    Q_PROPERTY(QJSValue excerptText READ excerptText WRITE setExcerptText)
    Q_PROPERTY(QJSValue notebookId READ notebookId)
    Q_PROPERTY(QJSValue docMd5 READ docMd5)
    Q_PROPERTY(QJSValue startPage READ startPage)
    Q_PROPERTY(QJSValue endPage READ endPage)
    Q_PROPERTY(QJSValue notesText READ notesText)
    Q_PROPERTY(QJSValue comments READ comments)
    Q_PROPERTY(QJSValue createDate READ createDate)
    Q_PROPERTY(QJSValue modifiedDate READ modifiedDate)
    Q_PROPERTY(QJSValue colorIndex READ colorIndex WRITE setColorIndex)
    Q_PROPERTY(QJSValue fillIndex READ fillIndex WRITE setFillIndex)
    Q_PROPERTY(QJSValue mindmapBranchClose READ mindmapBranchClose WRITE setMindmapBranchClose)
    Q_PROPERTY(QJSValue startPos READ startPos)
    Q_PROPERTY(QJSValue endPos READ endPos)
    Q_PROPERTY(QJSValue excerptPic READ excerptPic)
    Q_PROPERTY(QJSValue mediaList READ mediaList)
    Q_PROPERTY(QJSValue originNoteId READ originNoteId)
    Q_PROPERTY(QJSValue groupNoteId READ groupNoteId)
    Q_PROPERTY(QJSValue parentNote READ parentNote)
    Q_PROPERTY(QJSValue childNotes READ childNotes)
    Q_PROPERTY(QJSValue linkedNotes READ linkedNotes)
    Q_PROPERTY(QJSValue summaryLinks READ summaryLinks)
    Q_PROPERTY(QJSValue summary READ summary)
    Q_PROPERTY(QJSValue zLevel READ zLevel)
    Q_PROPERTY(QJSValue hidden READ hidden)
    Q_PROPERTY(QJSValue toc READ toc)
    Q_PROPERTY(QJSValue annotation READ annotation)
    Q_PROPERTY(QJSValue textFirst READ textFirst)
    Q_PROPERTY(QJSValue groupMode READ groupMode)
    Q_PROPERTY(QJSValue flashcard READ flashcard)
    Q_PROPERTY(QJSValue flagged READ flagged)
    Q_PROPERTY(QJSValue textHighlight READ textHighlight)
    Q_PROPERTY(QJSValue options READ options)
public:
    explicit NoteExport(const QString &noteid = {}, QObject *parent = nullptr)
        : QObject(parent), m_noteid(noteid) {}
    static QJSValue make(QlBookNote *note);
    QString id() const { return m_noteid; }

    QJSValue noteId();
    QJSValue noteTitle();
    void setNoteTitle(const QJSValue &title);
    QJSValue excerptText();
    void setExcerptText(const QJSValue &text);
    QJSValue notebookId();
    QJSValue docMd5();
    QJSValue startPage();
    QJSValue endPage();
    QJSValue notesText();
    QJSValue comments();
    QJSValue createDate();
    QJSValue modifiedDate();
    QJSValue colorIndex();
    void setColorIndex(const QJSValue &index);
    QJSValue fillIndex();
    void setFillIndex(const QJSValue &fill);
    QJSValue mindmapBranchClose();
    void setMindmapBranchClose(const QJSValue &close);
    QJSValue startPos();
    QJSValue endPos();
    QJSValue excerptPic();
    QJSValue mediaList();
    QJSValue originNoteId();
    QJSValue groupNoteId();
    QJSValue parentNote();
    QJSValue childNotes();
    QJSValue linkedNotes();
    QJSValue summaryLinks();
    QJSValue summary();
    QJSValue zLevel();
    QJSValue hidden();
    QJSValue toc();
    QJSValue annotation();
    QJSValue textFirst();
    QJSValue groupMode();
    QJSValue flashcard();
    QJSValue flagged();
    QJSValue textHighlight();
    QJSValue options();

    Q_INVOKABLE void paste();
    Q_INVOKABLE void clearFormat();
    // Links another note into this one.
    Q_INVOKABLE void merge(const QJSValue &note);
    Q_INVOKABLE void appendTextComment(const QString &text);
    Q_INVOKABLE void appendHtmlComment(const QString &html, const QString &text,
                                       const QJSValue &size, const QString &tag);
    Q_INVOKABLE void removeCommentByIndex(int index);
    Q_INVOKABLE QJSValue allNoteText();
    Q_INVOKABLE void appendNoteLink(const QJSValue &note);
    Q_INVOKABLE QJSValue createWithTitleNotebookDocument(const QString &title,
                                                         const QJSValue &notebook,
                                                         const QJSValue &document);

private:
    QlBookNote *note() const;
    QString m_noteid;
};

class NotebookExport final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QJSValue topicId READ topicId)
    Q_PROPERTY(QJSValue title READ title WRITE setTitle)
    Q_PROPERTY(QJSValue mainDocMd5 READ mainDocMd5)
    Q_PROPERTY(QJSValue notes READ notes)
    Q_PROPERTY(QJSValue lastVisit READ lastVisit)
    Q_PROPERTY(QJSValue historyDate READ historyDate)
    Q_PROPERTY(QJSValue syncMode READ syncMode)
    Q_PROPERTY(QJSValue categoryList READ categoryList)
    Q_PROPERTY(QJSValue hashtags READ hashtags)
    Q_PROPERTY(QJSValue docList READ docList)
    Q_PROPERTY(QJSValue options READ options)
    Q_PROPERTY(QJSValue documents READ documents)
public:
    explicit NotebookExport(const QString &topicid = {}, QObject *parent = nullptr)
        : QObject(parent), m_topicid(topicid) {}
    static QJSValue make(QlTopic *topic);
    QString id() const { return m_topicid; }
    QJSValue topicId();
    QJSValue title();
    void setTitle(const QJSValue &title);
    QJSValue mainDocMd5();
    QJSValue notes();
    QJSValue lastVisit();
    QJSValue historyDate();
    QJSValue syncMode();
    QJSValue categoryList();
    QJSValue hashtags();
    QJSValue docList();
    QJSValue options();
    QJSValue documents();

private:
    QlTopic *topic() const;
    QString m_topicid;
};

class DocumentExport final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QJSValue docMd5 READ docMd5)
    Q_PROPERTY(QJSValue docTitle READ docTitle)
    Q_PROPERTY(QJSValue pathFile READ pathFile)
    Q_PROPERTY(QJSValue pageCount READ pageCount)
    Q_PROPERTY(QJSValue currentTopicId READ currentTopicId)
    Q_PROPERTY(QJSValue lastVisit READ lastVisit)
public:
    explicit DocumentExport(const QString &md5 = {}, QObject *parent = nullptr)
        : QObject(parent), m_md5(md5) {}
    static QJSValue make(QlBook *book);
    QString id() const { return m_md5; }
    QJSValue docMd5();
    QJSValue docTitle();
    QJSValue pathFile();
    QJSValue pageCount();
    QJSValue currentTopicId();
    QJSValue lastVisit();
    // The text of a page (1 the first); null outside the document.
    Q_INVOKABLE QJSValue textContentsForPageNo(int pageNo);

private:
    QlBook *book() const;
    QString m_md5;
};

class DatabaseExport final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QJSValue sharedInstance();
    Q_INVOKABLE QJSValue getNoteById(const QString &noteid);
    Q_INVOKABLE QJSValue getNotebookById(const QString &topicid);
    Q_INVOKABLE QJSValue getDocumentById(const QString &md5);
    Q_INVOKABLE bool savedb();
    Q_INVOKABLE QJSValue allNotebooks();
    Q_INVOKABLE QJSValue allDocuments();
    Q_INVOKABLE void deleteBookNote(const QString &noteid);
    // The ids deleted with the note's subtree.
    Q_INVOKABLE QJSValue deleteBookNoteTree(const QString &noteid);
    // Picture or recording bytes (an ArrayBuffer) of a hash; null when there are none.
    Q_INVOKABLE QJSValue getMediaByHash(const QString &hash);
    Q_INVOKABLE QJSValue getFlashcardByNoteId(const QString &noteid, const QString &topicid);
    Q_INVOKABLE QJSValue getFlashcardsByNoteId(const QString &noteid);
    Q_INVOKABLE bool hasFlashcardByNoteId(const QString &noteid);
    // Copies of the notes in the notebook; the new ids.
    Q_INVOKABLE QJSValue cloneNotesToTopic(const QJSValue &notes, const QString &topicid);
    Q_INVOKABLE QJSValue cloneNotesToFlashcardsToTopic(const QJSValue &notes, const QString &topicid);
    // A notebook's copy kept under a key, and back; the ids written.
    Q_INVOKABLE QJSValue saveHistoryArchiveKey(const QString &topicid, const QString &key);
    Q_INVOKABLE QJSValue loadHistoryArchiveKey(const QString &topicid, const QString &key);
    Q_INVOKABLE QJSValue transDictionaryToJSCompatible(const QJSValue &dictionary);
    Q_INVOKABLE QJSValue transArrayToJSCompatible(const QJSValue &array);
    Q_INVOKABLE void setNotebookSyncDirty(const QString &topicid);
    // Only into the add-on's own folders or a file the user picked.
    Q_INVOKABLE bool exportNotebookStorePath(const QString &topicid, const QString &path);
    Q_INVOKABLE QJSValue importNotebookFromStorePathMerge(const QString &path, bool merge);
};

class StudyControllerExport final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QJSValue notebookId READ notebookId)
    Q_PROPERTY(int studyMode READ studyMode)
    Q_PROPERTY(bool narrowMode READ narrowMode)
    Q_PROPERTY(int docMapSplitMode READ docMapSplitMode WRITE setDocMapSplitMode)
    Q_PROPERTY(bool rightMapMode READ rightMapMode WRITE setRightMapMode)
    Q_PROPERTY(QJSValue notebookController READ notebookController)
    Q_PROPERTY(QJSValue readerController READ readerController)
public:
    explicit StudyControllerExport(UIKitBridgeAppDelegate *window, QObject *parent = nullptr);
    UIKitBridgeAppDelegate *window() const { return m_window; }
    QJSValue notebookId();
    int studyMode();
    bool narrowMode();
    int docMapSplitMode();
    // 0 the document alone, 1 both, 2 the notebook alone; other values are ignored.
    void setDocMapSplitMode(int mode);
    bool rightMapMode();
    void setRightMapMode(bool on);
    QJSValue notebookController();
    QJSValue readerController();
    Q_INVOKABLE void refreshAddonCommands();
    Q_INVOKABLE void focusNoteInMindMapById(const QString &noteid);
    Q_INVOKABLE void focusNoteInDocumentById(const QString &noteid);

private:
    QPointer<UIKitBridgeAppDelegate> m_window;
};

// The window an add-on instance serves, as scripts hold it.
class WindowExport final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isMain READ isMain)
public:
    explicit WindowExport(UIKitBridgeAppDelegate *window, QObject *parent = nullptr);
    UIKitBridgeAppDelegate *window() const { return m_window; }
    bool isMain() const;

private:
    QPointer<UIKitBridgeAppDelegate> m_window;
};

// The sender of a notification an observer received, held weakly.
class SenderExport final : public QObject
{
    Q_OBJECT
public:
    explicit SenderExport(QObject *sender, QObject *parent = nullptr)
        : QObject(parent), m_sender(sender) {}
    QObject *sender() const { return m_sender; }

private:
    QPointer<QObject> m_sender;
};

// The completion a comment editor of an add-on calls with its result; it saves once, as the
// add-on that registered the editor.
class EditorCompletion final : public QObject
{
    Q_OBJECT
public:
    EditorCompletion(std::function<void(const QVariantMap &)> completion, const AddonScope &scope);
    // A script function calling complete().
    QJSValue function();
    Q_INVOKABLE void complete(const QJSValue &result);

private:
    std::function<void(const QVariantMap &)> m_completion;
    AddonScope m_scope;
};

class ApplicationExport final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentTheme READ currentTheme)
    Q_PROPERTY(QString dbPath READ dbPath)
    Q_PROPERTY(QString documentPath READ documentPath)
    Q_PROPERTY(QString cachePath READ cachePath)
    Q_PROPERTY(QString tempPath READ tempPath)
    Q_PROPERTY(int osType READ osType)
    Q_PROPERTY(QJSValue focusWindow READ focusWindow)
    // The theme's colours as "#AARRGGBB".
    Q_PROPERTY(QString defaultTintColorForDarkBackground READ tintForDarkBackground)
    Q_PROPERTY(QString defaultTintColorForSelected READ tintForSelected)
    Q_PROPERTY(QString defaultTintColor READ tint)
    Q_PROPERTY(QString defaultBookPageColor READ bookPage)
    Q_PROPERTY(QString defaultNotebookColor READ notebook)
    Q_PROPERTY(QString defaultTextColor READ textColor)
    Q_PROPERTY(QString defaultDisableColor READ disable)
    Q_PROPERTY(QString defaultHighlightBlendColor READ highlightBlend)
public:
    using QObject::QObject;
    QString tintForDarkBackground() const;
    QString tintForSelected() const;
    QString tint() const;
    QString bookPage() const;
    QString notebook() const;
    QString textColor() const;
    QString disable() const;
    QString highlightBlend() const;
    Q_INVOKABLE QJSValue sharedInstance();
    QString currentTheme() const;
    QString dbPath() const;
    QString documentPath() const;
    // The running add-on's own folders.
    QString cachePath() const;
    QString tempPath() const;
    int osType() const { return 3; }
    QJSValue focusWindow();

    Q_INVOKABLE void refreshAfterDBChanged(const QString &topicid);
    // http and https go to the desktop's browser, app links are handled as links from outside
    // the application (asking before they change anything); any other address is refused.
    Q_INVOKABLE bool openURL(const QString &url);
    Q_INVOKABLE void alert(const QString &message);
    Q_INVOKABLE void showHUD(const QString &message, const QJSValue &view, double seconds);
    // A waiting display over the window of the view (a window, a study controller or a view
    // of the add-on) until stopWaitHUDOnView.
    Q_INVOKABLE void waitHUDOnView(const QJSValue &text, const QJSValue &view);
    Q_INVOKABLE void stopWaitHUDOnView(const QJSValue &view);
    // The status {disabled, checked, ...} of one of the application's commands, and running
    // it, as the menu and the keyboard would in that window.
    Q_INVOKABLE QJSValue queryCommandWithKeyFlagsInWindow(const QString &command, int flags,
                                                          const QJSValue &window);
    Q_INVOKABLE void processCommandWithKeyFlagsInWindow(const QString &command, int flags,
                                                        const QJSValue &window);
    // Whether a notification an observer received was sent from within the window.
    Q_INVOKABLE bool checkNotifySenderInWindow(const QJSValue &notification,
                                               const QJSValue &window);
    // A comment editor of the add-on for rich comments tagged `tag`: htmlEditor(html, text,
    // folder, completion) edits (completion({dirty, html, text, size})), htmlRender(html,
    // text, folder) answers the HTML to show. Only the add-on that registered a tag may
    // replace or remove it.
    Q_INVOKABLE bool regsiterHtmlCommentEditor(const QJSValue &description,
                                               const QJSValue &htmlEditor,
                                               const QJSValue &htmlRender, const QString &tag);
    Q_INVOKABLE void unregsiterHtmlCommentEditor(const QString &tag);
    // Removes the comment editors an add-on registered (it was switched off or removed).
    static void releaseCommentEditors(const QString &addonId);
    Q_INVOKABLE QJSValue studyController(const QJSValue &window);
    // Lets the user pick files; the block gets the chosen path (or null), which the add-on may
    // then read and write for the length of the block.
    Q_INVOKABLE void openFileWithUTIs(const QJSValue &types, const QJSValue &controller,
                                      const QJSValue &block);
    // Lets the user save a file of the add-on's folders where they choose.
    Q_INVOKABLE void saveFileWithUti(const QString &path, const QString &uti);
};

class SQLiteResultSetExport;

// A SQLite connection on a file of the add-on's folders. ATTACH and extensions are refused,
// so a statement cannot reach another file either.
class SQLiteDatabaseExport final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString databasePath READ databasePath)
    Q_PROPERTY(QString lastErrorMessage READ lastErrorMessage)
    Q_PROPERTY(int lastErrorCode READ lastErrorCode)
    Q_PROPERTY(int changes READ changes)
    Q_PROPERTY(bool inTransaction READ inTransaction)
public:
    explicit SQLiteDatabaseExport(const QString &path = {}, QObject *parent = nullptr);
    ~SQLiteDatabaseExport() override;
    Q_INVOKABLE QJSValue databaseWithPath(const QString &path);
    Q_INVOKABLE bool open();
    Q_INVOKABLE bool close();
    Q_INVOKABLE bool goodConnection();
    Q_INVOKABLE bool executeUpdate(const QString &sql, const QJSValue &arguments);
    Q_INVOKABLE bool executeStatements(const QString &sql);
    Q_INVOKABLE QJSValue executeQuery(const QString &sql, const QJSValue &arguments);
    Q_INVOKABLE bool beginTransaction();
    Q_INVOKABLE bool beginDeferredTransaction();
    Q_INVOKABLE bool commit();
    Q_INVOKABLE bool rollback();
    QString databasePath() const { return m_path; }
    QString lastErrorMessage() const;
    int lastErrorCode() const;
    int changes() const;
    bool inTransaction() const;

private:
    sqlite3_stmt *prepare(const QString &sql, const QJSValue &arguments);
    QString m_path;
    sqlite3 *m_db = nullptr;
};

class SQLiteResultSetExport final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int columnCount READ columnCount)
public:
    explicit SQLiteResultSetExport(sqlite3_stmt *statement, QObject *parent = nullptr);
    ~SQLiteResultSetExport() override;
    Q_INVOKABLE bool next();
    Q_INVOKABLE void close();
    int columnCount() const;
    Q_INVOKABLE QJSValue objectForColumn(const QJSValue &column);
    Q_INVOKABLE QJSValue stringForColumn(const QJSValue &column);
    Q_INVOKABLE double doubleForColumn(const QJSValue &column);
    Q_INVOKABLE double intForColumn(const QJSValue &column);
    Q_INVOKABLE bool columnIsNull(const QJSValue &column);
    Q_INVOKABLE QJSValue resultDictionary();

private:
    int indexOf(const QJSValue &column) const;
    sqlite3_stmt *m_statement = nullptr;
};

class ZipArchiveExport final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE bool unzipFileAtPathToDestination(const QString &archive, const QString &folder);
    Q_INVOKABLE bool createZipFileAtPathWithContentsOfDirectory(const QString &archive,
                                                                 const QString &folder);
};

} // namespace addons
