// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The web note page: notes shown as one HTML page of ours (title, excerpt text or picture, the
// comments) on the web base. The page reports the user's taps over the web channel as events
// named as the page's "/events/" paths with the same arguments ("tapNote" [note id, comment
// index], "delNote", "reorderNote", "changeNoteStyle", …); they change the notes here, in undo
// groups, as the note card does. Notes, comment HTML and pictures reach the page as channel
// data that its script sets through the DOM; nothing the notes hold is ever put into script
// text. Comment HTML is sanitized (no scripts, no event attributes) and served only from the
// page's own folder; the profile reaches no network. Links: app links go to the shell's
// app-link handling as coming from outside (the user confirms data-changing ones), web
// addresses open in the browser pane 0.2 s later, hashtags search. No pane opens the page;
// hosts place it. Main thread.

#include "NoteCardHost.h"

#include <platform/web/NoteWebView.h>

#include <QDateTime>
#include <QTextEdit>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QTemporaryDir>
#include <QVariantList>

#include <memory>

class QlBookNote;
class QlModelTool;
class QTextEdit;

// What the page's host hears of it; every member is optional.
class DigestNeighborDelegate
{
public:
    virtual ~DigestNeighborDelegate() = default;
    // The user is about to act on a note or a link of the page.
    virtual void noteOperation() {}
    // A tap near the left or right edge of a wide page.
    virtual void prevPage() {}
    virtual void nextPage() {}
    // The question item may have moved.
    virtual void questionRectUpdate(class DigestView *) {}
};

// What the page's script hears of us: notes and settings as data it sets through the DOM.
class DigestPageChannel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void notesHanded(const QVariantList &notes);
    void innerHtml(const QString &id, const QString &html);
    void pageSettings(const QVariantMap &settings);
    void playInfo(const QVariant &info);
};

class DigestView : public NoteWebView
{
    Q_OBJECT
public:
    explicit DigestView(QWidget *parent = nullptr, bool miniMode = false);
    ~DigestView() override;

    void setHost(NoteCardHost *host) { m_host = host ? host : NoteCardHost::unavailable(); }
    void setNeighborDelegate(DigestNeighborDelegate *d) { m_neighbor = d; }
    void setModelTool(std::shared_ptr<QlModelTool> tool) { m_tool = std::move(tool); }
    std::shared_ptr<QlModelTool> modelTool() const;

    // The notes to show (the first is the page's note for single-note commands).
    void setNotes(const QList<QlBookNote *> &notes) { m_notes = notes; }
    QList<QlBookNote *> notes() const { return m_notes; }
    QList<QlBookNote *> bookNotes() const { return m_bookNotes; }
    QlBookNote *findNote(const QString &noteid) const;
    bool miniMode() const { return m_miniMode; }
    bool loading() const { return m_loading; }
    bool writing() const { return m_writing; }
    // True for 0.5 s after a link click: no navigation and no event is accepted meanwhile.
    bool navigationLocked() const { return m_lockNavigation; }
    // The folder the page and its pictures are served from (the page's own).
    QString resPath() const { return m_dir ? m_dir->path() : QString(); }

    // Builds and loads the page; the notes are handed over once it is ready.
    void refresh();
    // Hands notes to the loaded page.
    void loadBookNotes(const QList<QlBookNote *> &notes);
    // The note objects handed to the page (also for tests): {"_id", "_title", "_text", "_pic",
    // "_picsize", "_style", "_fillstyle", "_noteLinks"}.
    QVariantList noteObjects(const QList<QlBookNote *> &notes);

    // An event of the page, by name and arguments (what the page's channel calls run).
    void handleEvent(const QString &name, const QStringList &args);
    // A link the user clicked in the page.
    void handleLink(const QUrl &url);

    // Overlay editor of a note's title or excerpt text, and storing its result.
    void editNoteTitle(QlBookNote *note);
    void editNoteHighlight(QlBookNote *note);
    QTextEdit *overlayEditor() const { return m_overlayEditor; }
    void setNoteTitle(const QString &text, QlBookNote *note);
    void setNoteHighlight(const QString &text, QlBookNote *note);
    void editOver();

    // "quills-annotation%d%1x" (fill type, colour index) or "quills-annotation%1x" for a
    // negative fill type.
    static QString getHighlightStyleFromColorTypeFillType(int colorType, int fillType);
    // The note's position as text: the start page for a page list, the clip duration for a
    // video position, "page:percent" for a section position; empty for a position of one part.
    static QString pageNoString(QlBookNote *note);

    // Item rectangles the page reported after its last layout (page coordinates); null
    // rectangles until then. Item 1 the title, 2 the excerpt, 3 + k comment k (without the
    // question part).
    QRectF itemRectOfIndex(int item) const;
    // The message of the last refused change ("TitleLengthPrompt"), for tests and hosts.
    QString lastAlert() const { return m_lastAlert; }
    // The page answered "ready" and took the notes (tests wait for it).
    bool pageReady() const { return m_ready; }

    DigestPageChannel *pageChannel() const { return m_channel; }

    // Dragging the page: its start (unless notes are being handed over) posts "ExpandBookView";
    // a press on the page that moves past the drag distance starts it, the release ends it.
    void scrollViewWillBeginDragging();
    void scrollViewDidEndDragging();
    bool dragging() const { return m_dragging; }
    // The pull-to-refresh callbacks. The page shows no refresh header, so nothing starts a
    // reload: a triggered refresh does nothing and loading is only ever ended.
    void refreshHeaderDidTriggerRefresh() {}
    bool refreshHeaderIsLoading() const { return m_reloading; }
    QDateTime refreshHeaderLastUpdated() const;
    void doneLoadingTableViewData() { m_reloading = false; }

signals:
    void layoutReported();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void childEvent(QChildEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onPageCall(const QString &name, const QVariantMap &args);
    void pageReadyToTakeNotes();
    void unlockLater();
    void dismissMenus();
    void tellNeighbor();
    void setSyncDirty(QlBookNote *note);
    void refreshNoteView(QlBookNote *note);
    void deleteComment(QlBookNote *note, int displayIndex);
    void reorderComment(QlBookNote *note, int from, int to);
    void changeStyle(QlBookNote *note, int colorIndex, int fillType, const QString &undoName);
    void tapComment(QlBookNote *note, int displayIndex);
    void tapExcerpt(QlBookNote *note);
    void audioPlayCheck();
    void beginOverlay(QlBookNote *note, const QRectF &rect, bool highlightMode);
    bool reviewMode() const { return m_host->reviewMode() != 0; }
    bool editable(QlBookNote *note) const { return m_host->isNoteEditable(note); }

    NoteCardHost *m_host;
    DigestNeighborDelegate *m_neighbor = nullptr;
    std::shared_ptr<QlModelTool> m_tool;
    QList<QlBookNote *> m_notes;
    QList<QlBookNote *> m_bookNotes;
    std::unique_ptr<QTemporaryDir> m_dir;
    bool m_miniMode = false;
    bool m_loading = false;
    bool m_writing = false;
    bool m_lockNavigation = false;
    bool m_ready = false;
    bool m_reloading = false;
    bool m_dragging = false;
    bool m_pressed = false;
    QPoint m_pressPos;
    int m_subNoteIndex = -1;
    QString m_lastAlert;
    QHash<QString, QVariantMap> m_layout; // note id → {"title", "highlight", "comments"}
    QPointer<QWidget> m_overlay;
    QPointer<QTextEdit> m_overlayEditor;
    QString m_overlayNoteId;
    bool m_overlayHighlight = false;
    class QTimer *m_audioTimer = nullptr;
    DigestPageChannel *m_channel;
};
