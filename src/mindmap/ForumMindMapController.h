// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The mini mind-map window: a second, smaller map with a few round buttons over it. The study
// board floats two of them over its workspace (the floating map and the draft map of the idea
// box); the notes search pane and the note editor embed one each. The creator sets the window's
// container controller, its kind flags, `note` and `topic`, adds the view and calls
// viewWillAppear(); the window never presents itself and never changes its kind.
//
// Kinds (from the flags): draft map (draftMode), floating note map (titleBar with a note),
// floating excerpt map (titleBar with a topic and onlyHidden), search map (fromSearch) and
// note-card map (no title bar). The root window moves title-bar windows by their title label
// ("titleLabel") and resizes them by their bottom-right corner; saveFrame() keeps the frame
// per kind.
//
// Notes and notebooks are kept by id: records belong to their context and may go away.
// Main thread only.

#include "MiniMapController.h"

#include <app/QlPanes.h>

#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class QLabel;
class QPushButton;
class QlBookNote;
class QlTopic;
class QlUIPopoverController;
struct Notification;

namespace mindmap {
class MindMapScrollView;
// Registers the note card's map page: the note editor shows this window for a card's map.
void installCardMiniMap();
}

class ForumMindMapController final : public QlUIViewController, public mindmap::MiniMapController
{
    Q_OBJECT
public:
    // Which holder keeps the window; close() and goFocus() answer to it.
    enum class Slot { None, BoardFloat, BoardDraft, Search, NoteCard };

    explicit ForumMindMapController(QObject *parent = nullptr);
    ~ForumMindMapController() override;

    // The window's view, made (loadView, viewDidLoad) on first use.
    QWidget *loadedView();

    // --- Kind (set by the creator before the first viewWillAppear) ---
    bool draftMode() const override { return m_draftMode; }
    void setDraftMode(bool on) { m_draftMode = on; }
    bool titleBar = false;
    bool showCloseAndCopy = false;
    bool disableCopy = false;
    bool fromSearch = false;
    bool noParentDraft = false;
    bool onlyHidden = false;
    bool showAllTopic() const override { return m_showAllTopic; }
    void setShowAllTopic(bool on) { m_showAllTopic = on; }
    QString onlyLinksOfCurrNoteId;
    Slot slot = Slot::None;

    QString noteId() const { return m_noteId; }
    void setNote(QlBookNote *note);
    void setNoteId(const QString &noteid) { m_noteId = noteid; }
    QString topicId() const { return m_topicId; }
    void setTopicId(const QString &topicid) { m_topicId = topicid; }
    QlBookNote *note() const;
    QlTopic *topic() const;
    QStringList noteHistory() const { return m_noteHistory; }
    void setTitleText(const QString &text);

    mindmap::MindMapScrollView *mindmapView() const override { return m_map; }
    QWidget *containerView() const { return m_container; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *ncopyButton() const { return m_ncopy; }
    QPushButton *historyButton() const { return m_history; }
    QPushButton *mindmapButton() const { return m_mindmapBtn; }
    QPushButton *focusButton() const { return m_focus; }
    QPushButton *ideaButton() const { return m_idea; }
    QLabel *resizeView() const { return m_resize; }
    // The picture name the drag-mode button shows.
    QString ncopyImageName() const { return m_ncopyImage; }

    // --- Appearance and layout ---
    void viewWillAppear(bool animated = false);
    void viewWillLayoutSubviews();
    void viewWillDisappear(bool animated = false);

    // --- Navigation ---
    void goBack();
    void goFocus();
    void goMindMap();
    void close();
    void openIdea();
    void reloadForumMindMap(const Notification &n);
    void reloadDigestNotes(const Notification &n);
    void refreshAfterDBChange(const Notification &n);

    // --- Drag modes (0 LINK 1, 1 LINK 2, 2 COPY, 3 CUT, 4 Reference) ---
    qint64 draggingCopy() const { return m_draggingCopy; }
    // Stores the mode and the default of the window's kind; the button is not redrawn.
    void setDraggingCopy(qint64 mode);
    // The "Switch Drag Mode" menu rows: {"title", "checked", "image"} in order.
    QList<QVariantMap> dragModeMenuItems() const;
    void dragMode();
    void chooseDragMode(qint64 mode);
    void dismissModePopover();
    static QString dragModeDefaultsKey(bool draft);

    // --- Position and frame ---
    QString scrollPosKey() const;
    void saveScrollPos();
    void loadScrollPos();
    void saveFrame();
    // The user default a window kind keeps its frame under; empty for none.
    QString frameDefaultsKey() const;
    static QString frameDefaultsKey(bool draft, bool hasNote, bool hasTopic);
    // A remembered frame string, used only when a 150 x 150 square at its origin lies inside
    // the board's bounds; anything malformed gives nullopt.
    static std::optional<QRectF> rememberedFrame(const QVariant &stored, const QRectF &board);
    // Default frames: the square of side min(500 (320 on a phone), width, height) centred, and
    // the excerpt strip.
    static QRectF defaultSquare(const QRectF &board, bool phone);
    static QRectF defaultExcerptFrame(const QRectF &board);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadView();
    void viewDidLoad();
    QPushButton *makeButton(const QString &image, const QString &accessible, int fontSize);
    QWidget *makeBack();
    void recentre();
    void applyButtonImages();
    void updateIdeaTitle();
    QString noteFirstTextOrGroup(QlBookNote *n) const;
    void setPair(QPushButton *b, QWidget *back, const QRectF &r, bool hidden);
    void setPairHidden(QPushButton *b, bool hidden);
    QWidget *boardHostView() const;

    mindmap::MindMapScrollView *m_map = nullptr;
    QWidget *m_container = nullptr;
    QLabel *m_titleLabel = nullptr;
    QPushButton *m_close = nullptr, *m_ncopy = nullptr, *m_history = nullptr,
                *m_mindmapBtn = nullptr, *m_focus = nullptr, *m_idea = nullptr;
    QWidget *m_closeBack = nullptr, *m_ncopyBack = nullptr, *m_historyBack = nullptr,
            *m_mindmapBack = nullptr, *m_focusBack = nullptr;
    QLabel *m_resize = nullptr;
    QLabel *m_tooltip = nullptr;
    QLabel *m_floatBtn = nullptr;
    QString m_ncopyImage = QStringLiteral("link");
    QString m_mindmapImage = QStringLiteral("mindmap");
    bool m_draftMode = false;
    bool m_showAllTopic = false;
    QString m_noteId;
    QString m_topicId;
    QStringList m_noteHistory;
    qint64 m_draggingCopy = 4;
    QPointer<QObject> m_popover; // the drag mode menu while it shows
};
