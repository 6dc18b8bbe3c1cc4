// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <platform/foundation/Result.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QlBookNote;
class QlModelTool;

// What a window shows, as an activity: the main window keeps it under the setting
// "quillon_mainsaveuseractivity" to reopen at the next start, a scene window in its "cvscene"
// file. Linux has no hand-over between devices by the system; a notebook activity may still
// carry a hand-over channel to the sending device (the local-network sharing layer's).
struct QlUserActivity
{
    static QString notebookViewType() { return QStringLiteral("Ambrel.Tamsel.NotebookView"); }
    static QString homeLibraryType() { return QStringLiteral("Ambrel.Tamsel.HomeLibrary"); }

    QString type;
    QString title;
    QStringList keywords;
    QVariantMap userInfo;

    // The dictionary {"type", "title", "keywords", "info"} (absent parts left out), and the
    // activity it describes (missing parts empty).
    QVariantMap dictionary() const;
    static QlUserActivity fromDictionary(const QVariantMap &dictionary);
    // The archived dictionary.
    QByteArray archive() const;
    // Refuses bytes that are no archived dictionary or have no string "type".
    static Result<QlUserActivity> fromArchive(const QByteArray &bytes);
    // The activity of a window that shows no notebook.
    static QlUserActivity homeLibrary() { return {homeLibraryType(), {}, {}, {}}; }
};

// What continuing an activity asks of the window (its study board, document view, library and
// root controller). Implemented by the window's interface delegate.
class ActivityWindow
{
public:
    virtual ~ActivityWindow();

    virtual void activateWindow() = 0;
    // Activities of other types go to the library; its answer is returned.
    virtual bool libraryContinueUserActivity(const QlUserActivity &activity) = 0;
    // The notification object of the window (its root controller).
    virtual QObject *rootController() = 0;

    // Study board.
    virtual void restoreFromBackupInfo(const QVariantMap &info) = 0;
    virtual void setScrollPosOfTopic(const QString &topicid, const QVariantMap &scrollPos) = 0;
    virtual QString studyBoardTopicId() = 0; // the notebook its notebook pane shows
    virtual void loadScrollPos() = 0;
    virtual double studyBoardWidth() = 0;
    virtual int displayMode() = 0;
    virtual void setBookSplitMode(int mode) = 0;
    virtual int contextIndex() = 0;
    virtual void setContextIndex(int index) = 0;
    virtual bool studyBoardVisible() = 0;
    virtual void goRoot() = 0;

    // Document pane and the current document view.
    // `mark`: the words the screen read was read by in an EPUB (empty: none), which bring back
    // the same words in another layout where the page's share would not.
    virtual void setHandoffBookLocation(const QString &bookmd5, int page, double percent,
                                        const QString &mark) = 0;
    virtual QString currentDocumentMd5() = 0; // empty when no document is open
    virtual QString currentDocumentTopicId() = 0;
    virtual bool currentDocumentIsEpub() = 0;
    virtual void openEpubPage(int page, double percent) = 0;
    virtual void setPageAtIndex(int index) = 0;
    virtual void delayFocusNote(const QString &noteid) = 0;

    // Hands a notebook request to the local-network sharing layer, which asks the user and
    // fetches from the device at `address`.
    virtual void processShareNotebook(const QString &messageBody, const QString &address) = 0;
};

// The way back to the device an activity came from. The sharing layer implements it; reading
// answers the device's first bytes (its address, up to a NUL) or fails.
class HandoffChannel
{
public:
    virtual ~HandoffChannel();
    using Completion = std::function<void(bool ok, const QByteArray &bytes)>;
    // Calls the completion once, on any thread.
    virtual void readAddress(Completion completion) = 0;
};

// Continues activities in one window: reopens the notebook, document, page and note an activity
// names, and asks the sending device for what this one lacks.
class ActivityContinuation final
{
public:
    explicit ActivityContinuation(ActivityWindow &window);

    // true when a notebook activity with a "topicid" was taken over; for other types the
    // library's answer.
    bool continueUserActivity(const QlUserActivity &activity, HandoffChannel *channel = nullptr);
    // {"messageBody", "userInfo", "ipAddress"}; main thread.
    void processHandOffNotebooks(const QVariantMap &request);

    // The hand-over request for an activity ({"messageBody", "userInfo", "ipAddress"}), or
    // nothing when this device lacks nothing or the notebook is shared. Looks records up in the
    // calling thread's context. `noteHash` gives a note's content hash as the sender computed it.
    static std::optional<QVariantMap> handOffRequest(
        QlModelTool &tool, const QlUserActivity &activity, const QString &address,
        const std::function<QVariant(QlBookNote *)> &noteHash);
    // The sending device's address: the text before the first NUL of at most 512 bytes.
    static QString addressFromBytes(const QByteArray &bytes);

    // A note's content hash as compared with the sender's (by default its sync digest without
    // dates, which both devices compute alike).
    void setNoteHash(std::function<QVariant(QlBookNote *)> hash) { m_noteHash = std::move(hash); }

private:
    void focusNote(const QVariantMap &info);

    ActivityWindow &m_window;
    std::function<QVariant(QlBookNote *)> m_noteHash;
    std::shared_ptr<int> m_token; // hand-over replies arriving after this object died are dropped
};
