// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include "../app/ShellFixture.h"

#include <app/QlWindow.h>
#include <board/QlUIZizidozevuController.h>

#include <QStringList>

#include <functional>

// A document pane whose answers a test sets; it records what the board asks it to do.
class FakeDocumentPane final : public QlDocumentPane, public BoardDocumentPane
{
    Q_OBJECT
public:
    FakeDocumentPane();
    double navigationHeight() const override { return nav; }
    bool hasPdf() const override { return pdf; }
    bool isEpub() const override { return epub; }
    bool epubOpen() const override { return epub || bookOpen; }
    int highlightMode() const override { return tool; }
    void setHighlightMode(int mode) override { tool = mode; }
    int notemode() const override { return notes; }
    bool sideNotesReviewing() const override { return reviewing; }
    bool syncmode() const override { return false; }
    bool lockBookRelayout() const override { return relayoutLocked; }
    void setLockBookRelayout(bool on) override { relayoutLocked = on; }
    void raiseSideNotes(bool front) override
    {
        calls << (front ? QStringLiteral("raiseSideNotes") : QStringLiteral("lowerSideNotes"));
    }
    void setSideNoteEditorLockScrollUpdate(bool on) override { editorScrollLocked = on; }
    void setSettlingSideNotesWidth(double width) override
    {
        if (onSettling)
            onSettling(width);
    }
    bool canUndo() const override { return undoable; }
    bool canRedo() const override { return false; }
    void undo() override { calls << QStringLiteral("undo"); }
    void redo() override { calls << QStringLiteral("redo"); }
    int bookViewCount() const override { return 1; }
    QString currentBookMd5() const override { return md5; }
    QString focusNoteId() const override { return readerFocus; }
    void closeHighlightEdit() override {}
    void closeMenusOverPages() override { calls << QStringLiteral("closeMenusOverPages"); }
    bool paletteMenuShown() const override { return paletteShown; }
    void dismissPaletteMenu() override { paletteShown = false; }
    void showBar(bool) override {}
    void layoutDetailView(bool) override {}
    void saveBookViewStatus() override { calls << QStringLiteral("saveBookViewStatus"); }
    void closeBook() override { calls << QStringLiteral("closeBook"); }
    void resetForNotebook() override { calls << QStringLiteral("resetForNotebook"); }
    bool sideNoteEditorOpen() const override { return editorOpen; }
    bool sideNoteEditorHasNoteLine() const override { return editorHasNoteLine; }
    QString sideNoteEditorNoteId() const override { return editorNoteId; }
    QStringList sideNoteEditorNoteIds() const override { return editorNoteIds; }
    bool sideNoteEditorInBookView() const override { return editorInBookView; }
    void refreshSideNoteEditor() override { calls << QStringLiteral("refreshSideNoteEditor"); }
    void closeSideNoteEditor() override { calls << QStringLiteral("closeSideNoteEditor"); }
    void clearViewsFocus() override { calls << QStringLiteral("clearViewsFocus"); }
    DocumentKind documentKind() const override { return kind; }
    bool videoPlaying() const override { return playing; }
    bool noteEditable() const override { return editable; }
    BoxModes boxModes() const override { return boxes; }
    void setBoxModes(const BoxModes &modes) override { boxes = modes; }
    void leavePdfEditMode() override { pageEditing = false; }
    qint64 currTool() const override { return curr; }
    qint64 lastTool() const override { return last; }
    void setToolCodes(qint64 c, qint64 l) override
    {
        curr = c;
        last = l;
    }
    void toolAction(const QString &action, QWidget *) override { calls << action; }
    QlDropTarget *sideNotesDropTarget() const override { return column; }
    QWidget *sideNotesHandle() const override { return handle; }
    // The reading side takes the key commands in `keys` and records what it performs.
    bool canProcessKeyDown(const QString &key, int, bool *) override { return keys.contains(key); }
    bool contentsViewShown() const override { return contentsShown; }
    bool contentsPopoverShown() const override { return contentsShown; }
    int contentsMode() const override { return contents; }
    bool hasTextSelection() const override { return selection; }
    void keyDown(const QString &key, int) override { calls << QStringLiteral("key:") + key; }

    double nav = 44;
    bool pdf = false;
    bool epub = false;
    // The reader has a book open while the pane reports no kind for it (as the document pane does).
    bool bookOpen = false;
    int tool = 0;
    int notes = 0;
    bool reviewing = false;
    bool paletteShown = false;
    bool undoable = false;
    bool pageEditing = false; // editing the file's pages
    DocumentKind kind = DocumentKind::None;
    bool playing = false;
    bool editable = true; // the front view takes notes
    BoxModes boxes;
    qint64 curr = 0;
    qint64 last = 0;
    bool editorOpen = false;
    bool editorHasNoteLine = false;
    QString editorNoteId;
    QStringList editorNoteIds; // every note of the editor's card
    bool editorInBookView = false;
    bool relayoutLocked = false;
    bool editorScrollLocked = false;
    QlDropTarget *column = nullptr;
    QWidget *handle = nullptr;
    QStringList keys;
    bool contentsShown = false;
    int contents = 0;
    bool selection = false;
    QString readerFocus;
    QString md5;
    QStringList calls;
    // Told each width the side-notes column glides through, then -1 as the glide ends.
    std::function<void(double)> onSettling;
};

class QlBookNote;
class QlTopic;

// Records the user info of every notification of one name while it lives.
struct NotificationRecorder
{
    explicit NotificationRecorder(const QString &name);
    ~NotificationRecorder();
    QObject observer;
    QList<QVariantMap> infos;
    // The object of each post, in the same order.
    QList<const QObject *> objects;
};

// Takes away what installStudyBoardMakers() and a launched window left behind: the pane
// makers and the hosts that point at the window's board, document pane and reader.
void forgetStudyBoardMakers();

// A launched shell over private defaults and store, and a board made on demand (so a test can
// store defaults first) inside a window of the given size.
class BoardFixture
{
public:
    BoardFixture();
    ~BoardFixture();
    QlUIZizidozevuController &make(int width = 1200, int height = 800);
    void resize(int width, int height = 800);
    UserDefaults &defaults() { return *shell.defaults; }
    QRect frame(const char *name) const;
    bool hidden(const char *name) const;
    // A notebook record in the main context, saved when asked.
    QlTopic *addTopic(const QString &id, const QString &title, bool save);
    // A note record of a notebook in the main context (not saved); `values` are attributes.
    QlBookNote *addNote(const QString &id, const QString &topicid, const QVariantMap &values = {});

    ShellFixture shell;
    QlWindow *window = nullptr;
    QWidget *library = nullptr;
    FakeDocumentPane *pane = nullptr;
    std::unique_ptr<QlUIZizidozevuController> board;
};
