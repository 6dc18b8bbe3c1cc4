// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// One study board's tool commands of this library: its pens and brushes, media playback and
// stroke timelines, the picture viewer, the drag modes, the view toggles and the selection
// bar's menus. The board's command dispatch hands it the commands and notification handlers
// it answers for (canPerform); the pen palette's and the "Sync..." notifications it hears
// itself, because they are judged by their object. Main thread only.

#include "DragModes.h"
#include "MediaPlayback.h"
#include "NotePictureViewer.h"
#include "PenBrushLists.h"
#include "VideoStrokeTimeline.h"
#include "ViewToggles.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QlUIZizidozevuController;
struct Notification;

class BoardToolCommands final : public QObject,
                                private pentools::PenToolHost,
                                private playback::PlaybackHost,
                                private pictures::PictureViewerHost,
                                private dragmodes::DragModeHost,
                                private viewtoggles::ViewToggleHost
{
    Q_OBJECT
public:
    explicit BoardToolCommands(QlUIZizidozevuController *board);
    ~BoardToolCommands() override;

    // Every command and handler name this object answers for.
    static const QStringList &commandNames();
    // The tool commands of the study board of `window`; nullptr while it has none.
    static BoardToolCommands *ofWindow(const QObject *window);
    bool canPerform(const QString &command) const;
    void perform(const QString &command, QObject *sender);
    void performWithInfo(const QString &handler, const QVariantMap &info);

    playback::MediaPlayback &media() { return m_media; }
    videostrokes::StrokeTimelines &strokeTimelines() { return *m_strokes; }
    pictures::NotePictureViewer &pictureViewer() { return *m_pictures; }
    dragmodes::DragModeCommands &dragModes() { return m_drag; }
    viewtoggles::ViewToggleCommands &viewToggles() { return m_toggles; }
    pentools::PenBrushCommands &pens() { return m_pens; }

    // The selection bar's two menus (the notebook pane's selection; anchored at the button).
    void copyOrReview(QWidget *sender);
    void exportSelect(QWidget *sender);
    // "ReviewNote" {"note" or "noteid"}: the flashcard made from the note, asking which deck
    // when there are several.
    void reviewNote(const QVariantMap &info);
    // "AddToReview" {"note" or "noteid", "alert"}: the document pane's deck chooser for the note.
    void addToReview(const QVariantMap &info);
    // The board's video buttons follow the main reader's player.
    void playStateChanged();

private:
    void observe();
    void showMenu(const QVariantList &rows, QWidget *anchor);
    void registerPaneCommands();
    bool ownNotification(const Notification &n) const;
    // The note id a pane's notification names ("noteid", or "note" as record or store id).
    QString noteIdOf(const QVariantMap &info) const;

    // Pens.
    QVariantList infoList(pentools::Kind kind) const override;
    qint64 toolIndex(pentools::Kind kind) const override;
    void setToolIndex(pentools::Kind kind, qint64 index) override;
    bool buttonSelected(pentools::Kind kind) const override;
    void insertEntry(pentools::Kind kind, int at, const QVariantMap &entry) override;
    void removeEntry(pentools::Kind kind, int at) override;
    void replaceEntry(pentools::Kind kind, int at, const QVariantMap &entry) override;
    bool inkMode() const override;
    bool documentPenTools(const QObject *controller) const override;
    void closePalette() override;
    void openPalette(pentools::Kind kind, int at) override;
    void layout() override;
    void updateFocus() override;
    void refreshColors(pentools::Kind kind) override;
    void drawWith(pentools::Kind kind) override;
    // Playback.
    playback::PaneState paneState(QlBookNote *note) const override;
    void playInPane(playback::ClipPane pane, const QString &noteid) override;
    QList<ClipVideoPlayer *> readerPlayers() const override;
    QList<ClipVideoPlayer *> panePlayers() const override;
    std::shared_ptr<QlModelTool> modelTool() const override;
    // Pictures.
    QString currTopic() const override;
    QWidget *rootView() const override;
    void postOpenNote(const QVariantMap &info) override;
    // Drag modes.
    bool textImageMode() const override;
    void takeTextImageMode(bool on) override;
    void switchBoxTool() override;
    void showTextImageButton(bool image) override;
    bool dragAndDropMode() const override;
    void takeDragAndDropMode(bool on) override;
    qint64 ownDraggingCopy() const override;
    void takeOwnDraggingCopy(qint64 mode) override;
    bool draftShowing() const override;
    qint64 draftDraggingCopy() const override;
    void setDraftDraggingCopy(qint64 mode) override;
    void refreshNotebookDragButton() override;
    bool appStarted() const override;
    void post(const QString &name, const QVariantMap &info) override;
    bool ownWindow(const Notification &notification) const override;
    StripTabBar *tabBar() const override;
    QVariantList tabInfos() const override;
    QImage thumbnailOf(const QString &bookmd5) const override;
    void setCurrentTopicOfBook(const QString &bookmd5) override;
    // View toggles.
    viewtoggles::TwoPageReader *reader() const override;
    void showViews(int count) override;
    void dismissPopover() override;
    bool runKeyCommand(const QString &command) override;
    bool lockToolBar() const override;
    void setLockToolBar(bool on) override;
    bool autoCancelEraser() const override;
    void setAutoCancelEraser(bool on) override;
    void postRefreshAfterDBChange(const QVariantMap &info) override;

    QPointer<QlUIZizidozevuController> m_board;
    pentools::PenBrushCommands m_pens;
    playback::MediaPlayback m_media;
    std::unique_ptr<videostrokes::StrokeTimelines> m_strokes;
    std::unique_ptr<pictures::NotePictureViewer> m_pictures;
    dragmodes::DragModeCommands m_drag;
    viewtoggles::ViewToggleCommands m_toggles;
    std::unique_ptr<viewtoggles::TwoPageReader> m_reader;
};
