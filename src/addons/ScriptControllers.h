// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The window's controllers as add-on scripts see them: the document pane and its document
// views, the notebook pane with its outline and mind map, mind-map nodes, menus, the undo
// manager and speech. Controllers are held weakly (a closed one answers null), mind-map nodes
// by their note's identity. Main thread only.

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class BookViewController;
class DigestTableView;
class NoteSearchViewController;
class QlUIDetailViewController;
class QlUIMenuController;
namespace mindmap {
class MindMapNote;
class MindMapScrollView;
} // namespace mindmap

namespace addons {

class ReaderControllerExport final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QJSValue currentDocumentController READ currentDocumentController)
    Q_PROPERTY(QJSValue documentControllers READ documentControllers)
public:
    explicit ReaderControllerExport(QlUIDetailViewController *pane, QObject *parent = nullptr);
    static QJSValue make(QlUIDetailViewController *pane);
    QJSValue currentDocumentController();
    QJSValue documentControllers();

private:
    QPointer<QlUIDetailViewController> m_pane;
};

class DocumentControllerExport final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QJSValue document READ document)
    Q_PROPERTY(QJSValue docMd5 READ docMd5)
    Q_PROPERTY(QJSValue notebookId READ notebookId)
    Q_PROPERTY(QJSValue focusNote READ focusNote)
    Q_PROPERTY(QJSValue visibleFocusNote READ visibleFocusNote)
    Q_PROPERTY(QJSValue lastFocusNote READ lastFocusNote)
    Q_PROPERTY(QJSValue selectionText READ selectionText)
public:
    explicit DocumentControllerExport(BookViewController *view, QObject *parent = nullptr);
    static QJSValue make(BookViewController *view);
    BookViewController *view() const;
    QJSValue document();
    QJSValue docMd5();
    QJSValue notebookId();
    QJSValue focusNote();
    QJSValue visibleFocusNote();
    QJSValue lastFocusNote();
    QJSValue selectionText();
    // PNG bytes as an ArrayBuffer; null without a selection or focus note.
    Q_INVOKABLE QJSValue imageFromSelection();
    Q_INVOKABLE QJSValue imageFromFocusNote();

private:
    QPointer<BookViewController> m_view;
};

class NotebookControllerExport final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QJSValue outlineView READ outlineView)
    Q_PROPERTY(QJSValue mindmapView READ mindmapView)
    Q_PROPERTY(QJSValue notebookId READ notebookId)
    Q_PROPERTY(QJSValue focusNote READ focusNote)
    Q_PROPERTY(QJSValue visibleFocusNote READ visibleFocusNote)
public:
    explicit NotebookControllerExport(NoteSearchViewController *pane, QObject *parent = nullptr);
    static QJSValue make(NoteSearchViewController *pane);
    QJSValue outlineView();
    QJSValue mindmapView();
    QJSValue notebookId();
    QJSValue focusNote();
    QJSValue visibleFocusNote();

private:
    QPointer<NoteSearchViewController> m_pane;
};

class MindMapViewExport final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QJSValue mindmapNodes READ mindmapNodes)
    Q_PROPERTY(QJSValue selViewLst READ selViewLst)
public:
    explicit MindMapViewExport(mindmap::MindMapScrollView *map, QObject *parent = nullptr);
    QJSValue mindmapNodes();
    // The selected nodes, each as {note, node}.
    QJSValue selViewLst();

private:
    QPointer<mindmap::MindMapScrollView> m_map;
};

class MindMapNodeExport final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QJSValue note READ note)
    Q_PROPERTY(QJSValue parentNode READ parentNode)
    Q_PROPERTY(QJSValue childNodes READ childNodes)
    Q_PROPERTY(QJSValue summaryLinks READ summaryLinks)
    Q_PROPERTY(QJSValue frame READ frame)
public:
    MindMapNodeExport(mindmap::MindMapScrollView *map, const QString &noteid,
                      QObject *parent = nullptr);
    static QJSValue make(mindmap::MindMapScrollView *map, const mindmap::MindMapNote *node);
    QJSValue note();
    QJSValue parentNode();
    QJSValue childNodes();
    QJSValue summaryLinks();
    // {x, y, width, height} in map coordinates.
    QJSValue frame();

private:
    mindmap::MindMapNote *node() const;
    QPointer<mindmap::MindMapScrollView> m_map;
    QString m_noteid;
};

class OutlineViewExport final : public QObject
{
    Q_OBJECT
public:
    explicit OutlineViewExport(DigestTableView *table, QObject *parent = nullptr);
    // indexPath: {section, row}.
    Q_INVOKABLE QJSValue noteFromIndexPath(const QJSValue &indexPath);

private:
    QPointer<DigestTableView> m_table;
};

// A menu of command rows. A row's "object" is an add-on instance and its "selector" names the
// instance's member that runs with the row's "param" when the row is chosen.
class MenuControllerExport final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QJSValue commandTable READ commandTable WRITE setCommandTable)
    Q_PROPERTY(QJSValue sections READ sections WRITE setSections)
    Q_PROPERTY(int rowHeight READ rowHeight WRITE setRowHeight)
    Q_PROPERTY(int secHeight READ secHeight WRITE setSecHeight)
    Q_PROPERTY(int fontSize READ fontSize WRITE setFontSize)
    Q_PROPERTY(QJSValue menuTableView READ menuTableView)
public:
    explicit MenuControllerExport(QObject *parent = nullptr);
    ~MenuControllerExport() override;
    QlUIMenuController *menu() const;
    // MenuController.new()
    Q_INVOKABLE QJSValue create();
    QJSValue commandTable() const { return m_rows; }
    void setCommandTable(const QJSValue &rows);
    QJSValue sections() const { return m_sections; }
    void setSections(const QJSValue &sections);
    int rowHeight() const;
    void setRowHeight(int h);
    int secHeight() const;
    void setSecHeight(int h);
    int fontSize() const;
    void setFontSize(int size);
    // The table itself is the menu's own; scripts reload it through `reloadData`.
    QJSValue menuTableView() { return QJSValue(QJSValue::NullValue); }
    Q_INVOKABLE void reloadData();
    // Shows the menu in a popover over the window's study board; false without a window.
    Q_INVOKABLE bool show(const QJSValue &window);

private:
    QPointer<QlUIMenuController> m_menu;
    QJSValue m_rows;
    QJSValue m_sections;
};

class UndoManagerExport final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QJSValue sharedInstance();
    // Runs the block as one undo step named actionName for the notebook; saves at the end.
    Q_INVOKABLE void undoGrouping(const QString &actionName, const QJSValue &notebook,
                                  const QJSValue &block);
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    Q_INVOKABLE bool canUndo();
    Q_INVOKABLE bool canRedo();
    Q_INVOKABLE void clearAll();
};

class SpeechManagerExport final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool speaking READ speaking)
    Q_PROPERTY(bool paused READ paused)
    Q_PROPERTY(QJSValue sceneWindow READ sceneWindow WRITE setSceneWindow)
    Q_PROPERTY(QString languageCode READ languageCode WRITE setLanguageCode)
public:
    using QObject::QObject;
    Q_INVOKABLE QJSValue sharedInstance();
    bool speaking() const;
    bool paused() const;
    QJSValue sceneWindow();
    void setSceneWindow(const QJSValue &window);
    QString languageCode() const;
    void setLanguageCode(const QString &code);
    // notes: an array of notes; start: the note to begin with (null: the first).
    Q_INVOKABLE bool startSpeechNotes(const QJSValue &notes, const QJSValue &start);
    Q_INVOKABLE void stopSpeech();
    Q_INVOKABLE void pauseSpeech();
    Q_INVOKABLE void continueSpeech();
    Q_INVOKABLE void prevSpeech();
    Q_INVOKABLE void nextSpeech();
    Q_INVOKABLE bool canPrev();
    Q_INVOKABLE bool canNext();
    Q_INVOKABLE bool playText(const QString &text);
    Q_INVOKABLE bool playTextLanguageTxt(const QString &text, const QString &languageText);
};

// Adds MenuController, UndoManager and SpeechManager to the engine.
void addControllerSupport(class QJSEngine *engine);

} // namespace addons
