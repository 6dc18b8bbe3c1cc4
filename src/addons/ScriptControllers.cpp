// SPDX-License-Identifier: AGPL-3.0-or-later
#include "ScriptControllers.h"

#include "ScriptBridge.h"
#include "ScriptExports.h"

#include <app/AppDelegate.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <app/ui/QlMenuCommands.h>
#include <app/ui/QlUIMenuController.h>
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <mindmap/MindMapCanvas.h>
#include <mindmap/MindMapNote.h>
#include <mindmap/MindMapScrollView.h>
#include <model/QlBookNote.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>
#include <reader/BookViewController.h>
#include <studytools/SpeechManager.h>
#include <widgets/QlUIPopoverController.h>

#include <QJSEngine>
#include <QJSValueIterator>

namespace addons {

namespace {

// Looked up afresh at each use and not stored, because each add-on has its own engine and a value
// made in one engine cannot be used in another. The helpers below must therefore run while the
// scope of the add-on that receives the result is bound.
QJSEngine *controllerEngine()
{
    return VessaScriptingSupport::globalContext();
}

// Hands the object's lifetime to the script engine: it is deleted once no script value refers to
// it any more. Pass only a freshly made object without a parent, since a QObject with a parent is
// left to that parent by the garbage collector.
QJSValue ownedByScript(QObject *object)
{
    QJSEngine *engine = controllerEngine();
    engine->setObjectOwnership(object, QJSEngine::JavaScriptOwnership);
    return engine->newQObject(object);
}

// Null, not undefined, is the one answer scripts get here for something that is absent, so they
// can test for a single value.
QJSValue none()
{
    return QJSValue(QJSValue::NullValue);
}

QJSValue noteValue(QlBookNote *note)
{
    return NoteExport::make(note);
}

// An empty id is answered before the model is asked, and a missing model tool gives null as well.
QJSValue noteValueById(const QString &noteid)
{
    if (noteid.isEmpty())
        return none();
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    return tool ? noteValue(tool->getNoteFromId(noteid)) : none();
}

// Only the id is taken from the script's wrapper; the note itself is fetched from the model again.
// A value that is no note wrapper, an empty id or a missing model tool gives nullptr, so callers
// have to test the result.
QlBookNote *noteOf(const QJSValue &value)
{
    auto *note = qobject_cast<NoteExport *>(value.toQObject());
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    return note && tool && !note->id().isEmpty() ? tool->getNoteFromId(note->id()) : nullptr;
}

// Empty data becomes null, so a script never receives a zero-length buffer and can test the result
// directly.
QJSValue bytesValue(const QByteArray &bytes)
{
    return bytes.isEmpty() ? none() : controllerEngine()->toScriptValue(bytes);
}

// Finds the window a script means, in three steps. Whatever cannot be resolved to a window,
// including null and undefined, falls back to the active one, so a script may leave the argument
// out. The result is still null when there is no application delegate or no active window.
UIKitBridgeAppDelegate *windowFrom(const QJSValue &value)
{
    if (auto *w = qobject_cast<WindowExport *>(VessaScriptingSupport::nativeOf(value)))
        return w->window();
    // Reached for a plain window wrapper that nativeOf did not resolve to one.
    if (auto *w = qobject_cast<WindowExport *>(value.toQObject()))
        return w->window();
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->activeDelegate() : nullptr;
}

// Null entries are skipped and the index moves only when something is stored, so the array has no
// holes: three entries with the middle one null fill indexes 0 and 1. A node that has no note is
// still stored, as null, because make answers null for it.
template <typename Nodes>
QJSValue nodeArray(mindmap::MindMapScrollView *map, const Nodes &nodes)
{
    QJSValue list = controllerEngine()->newArray();
    quint32 i = 0;
    for (const auto &node : nodes)
        if (node)
            list.setProperty(i++, MindMapNodeExport::make(map, node.get()));
    return list;
}

} // namespace

// ---- document pane and its document views ----

ReaderControllerExport::ReaderControllerExport(QlUIDetailViewController *pane, QObject *parent)
    : QObject(parent), m_pane(pane)
{
}

// Each call makes a new wrapper, so two wrappers of the same pane are different objects to a
// script and do not compare equal. The same holds for the other make functions here.
QJSValue ReaderControllerExport::make(QlUIDetailViewController *pane)
{
    return pane ? ownedByScript(new ReaderControllerExport(pane)) : none();
}

QJSValue ReaderControllerExport::currentDocumentController()
{
    return m_pane ? DocumentControllerExport::make(m_pane->fBookViewController()) : none();
}

// Null means that the pane is gone, while an empty array means that it has no document views. The
// array is a snapshot and does not follow views opened or closed later.
QJSValue ReaderControllerExport::documentControllers()
{
    if (!m_pane)
        return none();
    QJSValue list = controllerEngine()->newArray();
    quint32 i = 0;
    for (BookViewController *view : m_pane->bookViewControllers())
        list.setProperty(i++, DocumentControllerExport::make(view));
    return list;
}

DocumentControllerExport::DocumentControllerExport(BookViewController *view, QObject *parent)
    : QObject(parent), m_view(view)
{
}

QJSValue DocumentControllerExport::make(BookViewController *view)
{
    return view ? ownedByScript(new DocumentControllerExport(view)) : none();
}

BookViewController *DocumentControllerExport::view() const
{
    return m_view;
}

// The view knows its book by MD5 only, so the book is looked up in the model at each call and the
// answer follows whatever the view shows at that moment.
QJSValue DocumentControllerExport::document()
{
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    if (!m_view || !tool || m_view->currentBookMd5().isEmpty())
        return none();
    return DocumentExport::make(tool->getBookFromMd5(m_view->currentBookMd5()));
}

QJSValue DocumentControllerExport::docMd5()
{
    return m_view && !m_view->currentBookMd5().isEmpty() ? QJSValue(m_view->currentBookMd5())
                                                         : none();
}

QJSValue DocumentControllerExport::notebookId()
{
    return m_view && !m_view->currTopicId().isEmpty() ? QJSValue(m_view->currTopicId()) : none();
}

// Goes from the view's note id through the model, so it also yields null without a model tool. The
// two methods below take the note from the view directly.
QJSValue DocumentControllerExport::focusNote()
{
    return m_view ? noteValueById(m_view->focusNoteId()) : none();
}

QJSValue DocumentControllerExport::visibleFocusNote()
{
    return m_view ? noteValue(m_view->visibleFocusNote()) : none();
}

QJSValue DocumentControllerExport::lastFocusNote()
{
    return m_view ? noteValue(m_view->lastFocusNote()) : none();
}

QJSValue DocumentControllerExport::selectionText()
{
    if (!m_view)
        return none();
    const QString text = m_view->selectionText();
    return text.isEmpty() ? none() : QJSValue(text);
}

QJSValue DocumentControllerExport::imageFromSelection()
{
    return m_view ? bytesValue(m_view->imageFromSelection()) : none();
}

QJSValue DocumentControllerExport::imageFromFocusNote()
{
    return m_view ? bytesValue(m_view->imageFromFocusNote()) : none();
}

// ---- notebook pane, outline and mind map ----

NotebookControllerExport::NotebookControllerExport(NoteSearchViewController *pane, QObject *parent)
    : QObject(parent), m_pane(pane)
{
}

QJSValue NotebookControllerExport::make(NoteSearchViewController *pane)
{
    return pane ? ownedByScript(new NotebookControllerExport(pane)) : none();
}

QJSValue NotebookControllerExport::outlineView()
{
    DigestTableView *table = m_pane ? m_pane->outlineView() : nullptr;
    return table ? ownedByScript(new OutlineViewExport(table)) : none();
}

QJSValue NotebookControllerExport::mindmapView()
{
    mindmap::MindMapScrollView *map = m_pane ? m_pane->noteMindMap() : nullptr;
    return map ? ownedByScript(new MindMapViewExport(map)) : none();
}

QJSValue NotebookControllerExport::notebookId()
{
    return m_pane && !m_pane->currTopic().isEmpty() ? QJSValue(m_pane->currTopic()) : none();
}

QJSValue NotebookControllerExport::focusNote()
{
    return m_pane ? noteValue(m_pane->focusNote()) : none();
}

QJSValue NotebookControllerExport::visibleFocusNote()
{
    return m_pane ? noteValue(m_pane->visibleFocusNote()) : none();
}

MindMapViewExport::MindMapViewExport(mindmap::MindMapScrollView *map, QObject *parent)
    : QObject(parent), m_map(map)
{
}

// Null when the scroll view or its canvas is missing; an empty map gives an empty array instead.
QJSValue MindMapViewExport::mindmapNodes()
{
    if (!m_map || !m_map->mindmapView())
        return none();
    return nodeArray(m_map, m_map->mindmapView()->notes());
}

// Gives one object per selected entry, with the keys "node" and "note". Both are wrappers made for
// this call, so the list does not change with the selection.
QJSValue MindMapViewExport::selViewLst()
{
    if (!m_map || !m_map->mindmapView())
        return none();
    QJSValue list = controllerEngine()->newArray();
    quint32 i = 0;
    for (const mindmap::MapSelEntry &entry : m_map->mindmapView()->selViewLst()) {
        // Skipped before the index moves, which keeps the resulting array dense.
        if (!entry.note)
            continue;
        QJSValue item = controllerEngine()->newObject();
        item.setProperty(QStringLiteral("node"), MindMapNodeExport::make(m_map, entry.note.get()));
        item.setProperty(QStringLiteral("note"), noteValue(entry.note->note()));
        list.setProperty(i++, item);
    }
    return list;
}

MindMapNodeExport::MindMapNodeExport(mindmap::MindMapScrollView *map, const QString &noteid,
                                     QObject *parent)
    : QObject(parent), m_map(map), m_noteid(noteid)
{
}

// A node without a note cannot be wrapped: the wrapper keeps the note's id, not the node pointer,
// and that id is its only way back to the node.
QJSValue MindMapNodeExport::make(mindmap::MindMapScrollView *map, const mindmap::MindMapNote *node)
{
    if (!map || !node || !node->note())
        return none();
    return ownedByScript(new MindMapNodeExport(map, node->note()->noteid()));
}

// Resolves the id again at each call, so a wrapper a script has kept while the map was rebuilt
// finds the present node or gets nullptr. Use the pointer within the current call only, and test
// it first.
mindmap::MindMapNote *MindMapNodeExport::node() const
{
    return m_map && m_map->mindmapView() ? m_map->mindmapView()->nodeForNoteId(m_noteid) : nullptr;
}

QJSValue MindMapNodeExport::note()
{
    mindmap::MindMapNote *n = node();
    return n ? noteValue(n->note()) : none();
}

// For a node without a parent, make receives nullptr and answers null, so a script can climb until
// it meets null.
QJSValue MindMapNodeExport::parentNode()
{
    mindmap::MindMapNote *n = node();
    return n ? make(m_map, n->parentNote()) : none();
}

QJSValue MindMapNodeExport::childNodes()
{
    mindmap::MindMapNote *n = node();
    return n ? nodeArray(m_map, n->childNotes()) : none();
}

QJSValue MindMapNodeExport::summaryLinks()
{
    mindmap::MindMapNote *n = node();
    return n ? nodeArray(m_map, n->summaryLinks()) : none();
}

// The rectangle is copied into a plain object: changing it in a script does not move the node, and
// a later layout does not update it.
QJSValue MindMapNodeExport::frame()
{
    mindmap::MindMapNote *n = node();
    if (!n)
        return none();
    const QRectF r = n->frame();
    QJSValue rect = controllerEngine()->newObject();
    rect.setProperty(QStringLiteral("x"), r.x());
    rect.setProperty(QStringLiteral("y"), r.y());
    rect.setProperty(QStringLiteral("width"), r.width());
    rect.setProperty(QStringLiteral("height"), r.height());
    return rect;
}

OutlineViewExport::OutlineViewExport(DigestTableView *table, QObject *parent)
    : QObject(parent), m_table(table)
{
}

// Accepts any object with numeric "section" and "row", such as {section: 1, row: 4}. Missing,
// non-numeric or negative values give null. Fractions are cut off, so row 2.7 asks for row 2. Only
// the lower bounds are checked here.
QJSValue OutlineViewExport::noteFromIndexPath(const QJSValue &indexPath)
{
    if (!m_table || !indexPath.isObject())
        return none();
    const QJSValue section = indexPath.property(QStringLiteral("section"));
    const QJSValue row = indexPath.property(QStringLiteral("row"));
    if (!section.isNumber() || !row.isNumber() || section.toInt() < 0 || row.toInt() < 0)
        return none();
    return noteValue(m_table->noteFromIndexPath(TableIndex{section.toInt(), row.toInt()}));
}

// ---- menus ----

MenuControllerExport::MenuControllerExport(QObject *parent)
    : QObject(parent), m_rows(controllerEngine()->newArray()), m_sections(controllerEngine()->newArray())
{
}

MenuControllerExport::~MenuControllerExport()
{
    // A menu shown in a popover belongs to it; one never shown goes with its script object.
    if (m_menu && !m_menu->parent())
        delete m_menu;
}

QlUIMenuController *MenuControllerExport::menu() const
{
    return m_menu;
}

// Called on the maker object registered at the end of this file, which has no menu of its own. The
// new wrapper gets no parent, so that the script can own it, and it is the only place where a
// native menu is attached.
QJSValue MenuControllerExport::create()
{
    auto *made = new MenuControllerExport;
    made->m_menu = new QlUIMenuController;
    return ownedByScript(made);
}

// Translates the script's rows into native ones and replaces the whole table. Rows are read at
// this moment, so changing a row object afterwards has no effect on the menu until the table is
// set again.
void MenuControllerExport::setCommandTable(const QJSValue &rows)
{
    // Kept before the check below, so the script's value is stored even when there is no menu to
    // fill.
    m_rows = rows;
    if (!m_menu)
        return;
    QVariantList table;
    // Anything but an array counts as zero rows and so empties the menu. The loop below reads at
    // most the first 1000 rows.
    const int n = rows.isArray() ? rows.property(QStringLiteral("length")).toInt() : 0;
    for (int i = 0; i < n && i < 1000; ++i) {
        const QJSValue row = rows.property(quint32(i));
        // A dropped row moves the later ones up: of [a, 5, b], b becomes row 1 and not row 2.
        if (!row.isObject())
            continue;
        QVariantMap entry;
        // Copies the row's own properties under their names. "object" is left out because it is a
        // live script instance, which is replaced by a native reference further down.
        QJSValueIterator it(row);
        while (it.hasNext()) {
            it.next();
            if (it.name() != QLatin1String("object"))
                entry.insert(it.name(), it.value().toVariant());
        }
        // A row's command is a member of the add-on instance it names, run with the row's
        // param; nothing else can be reached from a script's menu.
        const QJSValue target = row.property(QStringLiteral("object"));
        const QJSValue selector = row.property(QStringLiteral("selector"));
        QObject *native = VessaScriptingSupport::nativeOf(target);
        // A directly exported native object is refused as a target here even though it is a
        // QObject; only an add-on's script instance with a native counterpart gets a command.
        if (native && selector.isString() && !target.isQObject()) {
            // The command is registered under the selector as written, but calls the script name:
            // "toggleItem:" is registered and the member "toggleItem" runs.
            const QString member = VessaScriptingSupport::scriptName(selector.toString());
            // The param is made in the engine of the add-on the row belongs to.
            const AddonScope scope = VessaScriptingSupport::chainOf(target).scope;
            // Target, member and scope are captured by value because the command runs long after
            // this method has returned, when no add-on scope need be bound.
            QlMenuCommands::registerCommand(native, selector.toString(), [target, member, scope](const QVariant &param) {
                VessaScriptingSupport::withScope(scope, [&] {
                    // The argument list is built inside withScope, so controllerEngine() gives the
                    // add-on's own engine. A row without a param passes null, so the member
                    // receives exactly one argument either way.
                    VessaScriptingSupport::callMember(
                        target, member,
                        {param.isValid() ? controllerEngine()->toScriptValue(param) : none()});
                });
            });
            entry.insert(QStringLiteral("object"), QlMenuCommands::object(native));
        } else {
            // The row stays in the table, but without a selector or an object it names no command.
            entry.remove(QStringLiteral("selector"));
        }
        table << entry;
    }
    m_menu->setCommandTable(table);
}

void MenuControllerExport::setSections(const QJSValue &sections)
{
    m_sections = sections;
    if (m_menu)
        m_menu->setSections(sections.toVariant().toList());
}

int MenuControllerExport::rowHeight() const
{
    return m_menu ? m_menu->rowHeight() : 0;
}

// Takes 1 to 999; other values are ignored and the former height stays.
void MenuControllerExport::setRowHeight(int h)
{
    if (m_menu && h > 0 && h < 1000)
        m_menu->setRowHeight(h);
}

int MenuControllerExport::secHeight() const
{
    return m_menu ? m_menu->secHeight() : 0;
}

// Unlike a row height, 0 is allowed here; the range is 0 to 999.
void MenuControllerExport::setSecHeight(int h)
{
    if (m_menu && h >= 0 && h < 1000)
        m_menu->setSecHeight(h);
}

int MenuControllerExport::fontSize() const
{
    return m_menu ? m_menu->fontSize() : 0;
}

// Takes 0 to 199 and ignores everything else.
void MenuControllerExport::setFontSize(int size)
{
    if (m_menu && size >= 0 && size < 200)
        m_menu->setFontSize(size);
}

// Does nothing until the menu's view is loaded, so a script may call it before show.
void MenuControllerExport::reloadData()
{
    if (m_menu && m_menu->isViewLoaded())
        m_menu->reloadData();
}

// Presents the menu in a new popover over the window's board. Returns false without a menu,
// without a board of the expected type, or when the menu already has a parent, so one menu is
// never put into two popovers.
bool MenuControllerExport::show(const QJSValue &window)
{
    UIKitBridgeAppDelegate *w = windowFrom(window);
    auto *board = dynamic_cast<QlUIZizidozevuController *>(w ? w->zizidozevuController() : nullptr);
    if (!m_menu || !board || m_menu->parent())
        return false;
    auto *popover = new QlUIPopoverController(m_menu, 0, board);
    // Marks the menu as shown: from here on the popover owns it, the destructor above leaves it
    // alone, and another show returns false.
    m_menu->setParent(popover);
    // The width is fixed and the height follows the content up to 600: content of 420 gives 300 by
    // 420, content of 900 gives 300 by 600.
    popover->setPopoverContentSize(QSize(300, int(qMin(m_menu->contentHeight(), 600.0))));
    QWidget *over = board->view();
    // The anchor is a single point, centred and a third of the way down: in a view of 1200 by 900
    // it lies at 600, 300.
    popover->presentPopoverFromRect(QRect(over->width() / 2, over->height() / 3, 1, 1), over,
                                    PopoverArrow::Any, true);
    return true;
}

// ---- undo and speech ----

QJSValue UndoManagerExport::sharedInstance()
{
    // Returns the object the script already holds as the global. Its ownership was set to C++ at
    // registration, so the engine does not delete it.
    return controllerEngine()->newQObject(this);
}

// Runs the script block as one undo step under the given name. A notebook that is not a string is
// passed on as an invalid QVariant, and nothing happens if the block is not callable.
void UndoManagerExport::undoGrouping(const QString &actionName, const QJSValue &notebook,
                                     const QJSValue &block)
{
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    if (!undo || !block.isCallable())
        return;
    // Read before the block runs, because call() sets "self" to the value it is given; passing the
    // present one lets the block see the same "self" as the code around it.
    const QJSValue self = controllerEngine()->globalObject().property(QStringLiteral("self"));
    // The lambda captures by reference, so it is valid only while this method is running and must
    // not be kept for later.
    undo->undoGroupingInNotebookBlock(
        actionName, notebook.isString() ? QVariant(notebook.toString()) : QVariant(),
        [&] { VessaScriptingSupport::call(block, self, {}); });
}

void UndoManagerExport::undo()
{
    if (QlUndoManager *u = QlUndoManager::sharedInstance(); u && u->canUndo())
        u->undo();
}

void UndoManagerExport::redo()
{
    if (QlUndoManager *u = QlUndoManager::sharedInstance(); u && u->canRedo())
        u->redo();
}

bool UndoManagerExport::canUndo()
{
    QlUndoManager *u = QlUndoManager::sharedInstance();
    return u && u->canUndo();
}

bool UndoManagerExport::canRedo()
{
    QlUndoManager *u = QlUndoManager::sharedInstance();
    return u && u->canRedo();
}

void UndoManagerExport::clearAll()
{
    // Forgetting the steps saves; never inside a step in progress.
    if (QlUndoManager *u = QlUndoManager::sharedInstance(); u && u->refCount() == 0)
        u->clearAll();
}

QJSValue SpeechManagerExport::sharedInstance()
{
    return controllerEngine()->newQObject(this);
}

bool SpeechManagerExport::speaking() const
{
    return SpeechManager::sharedInstance()->speaking();
}

bool SpeechManagerExport::paused() const
{
    return SpeechManager::sharedInstance()->paused();
}

QJSValue SpeechManagerExport::sceneWindow()
{
    auto *w = qobject_cast<UIKitBridgeAppDelegate *>(SpeechManager::sharedInstance()->sceneWindow());
    return w ? ownedByScript(new WindowExport(w)) : none();
}

// Null does not clear the window: windowFrom turns it into the active one. The setting stays as it
// is only when no window can be found at all.
void SpeechManagerExport::setSceneWindow(const QJSValue &window)
{
    if (UIKitBridgeAppDelegate *w = windowFrom(window))
        SpeechManager::sharedInstance()->setSceneWindow(w);
}

QString SpeechManagerExport::languageCode() const
{
    return SpeechManager::sharedInstance()->languageCode();
}

void SpeechManagerExport::setLanguageCode(const QString &code)
{
    SpeechManager::sharedInstance()->setLanguageCode(code);
}

// Entries that do not resolve to a note are dropped and the order of the rest is kept. If none
// remain, the answer is false and speech is not touched.
bool SpeechManagerExport::startSpeechNotes(const QJSValue &notes, const QJSValue &start)
{
    QList<QlBookNote *> list;
    const int n = notes.isArray() ? notes.property(QStringLiteral("length")).toInt() : 0;
    for (int i = 0; i < n; ++i)
        if (QlBookNote *note = noteOf(notes.property(quint32(i))))
            list << note;
    if (list.isEmpty())
        return false;
    QlBookNote *first = noteOf(start);
    // The start note counts only if it is in the list, compared by pointer; otherwise nullptr is
    // passed. For notes A and B, a start of C is treated like no start at all.
    return SpeechManager::sharedInstance()->startSpeechNotes(list, list.contains(first) ? first : nullptr);
}

void SpeechManagerExport::stopSpeech()
{
    SpeechManager::sharedInstance()->stopSpeech();
}

void SpeechManagerExport::pauseSpeech()
{
    SpeechManager::sharedInstance()->pauseSpeech();
}

void SpeechManagerExport::continueSpeech()
{
    SpeechManager::sharedInstance()->continueSpeech();
}

void SpeechManagerExport::prevSpeech()
{
    SpeechManager::sharedInstance()->prevSpeech();
}

void SpeechManagerExport::nextSpeech()
{
    SpeechManager::sharedInstance()->nextSpeech();
}

bool SpeechManagerExport::canPrev()
{
    return SpeechManager::sharedInstance()->canPrev();
}

bool SpeechManagerExport::canNext()
{
    return SpeechManager::sharedInstance()->canNext();
}

// The text also serves as its own language text; the method below lets a script give the two
// separately.
bool SpeechManagerExport::playText(const QString &text)
{
    return SpeechManager::sharedInstance()->playText(text, text);
}

bool SpeechManagerExport::playTextLanguageTxt(const QString &text, const QString &languageText)
{
    return SpeechManager::sharedInstance()->playText(text, languageText);
}

// Sets the globals MenuController, UndoManager and SpeechManager on one engine. The native objects
// have the engine as parent and so live exactly as long as it does. Call it once for each engine,
// since another call would replace the globals.
void addControllerSupport(QJSEngine *engine)
{
    QJSValue global = engine->globalObject();
    auto put = [&](const char *name, QObject *object) {
        // Set explicitly so that the garbage collector never deletes the object, even if a script
        // overwrites the global.
        engine->setObjectOwnership(object, QJSEngine::CppOwnership);
        global.setProperty(QLatin1String(name), engine->newQObject(object));
    };
    // MenuController.new() makes a menu; the native maker stays out of sight.
    auto *menus = new MenuControllerExport(engine);
    engine->setObjectOwnership(menus, QJSEngine::CppOwnership);
    // The function takes the native maker as m and returns an object whose only property is "new".
    // The closure keeps m reachable for later calls, while scripts see nothing but "new".
    const QJSValue maker = engine->evaluate(QStringLiteral(
        "(function (m) { return { \"new\": function () { return m.create(); } }; })"));
    global.setProperty(QStringLiteral("MenuController"), maker.call({engine->newQObject(menus)}));
    put("UndoManager", new UndoManagerExport(engine));
    put("SpeechManager", new SpeechManagerExport(engine));
}

} // namespace addons
