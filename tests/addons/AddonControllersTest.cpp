// SPDX-License-Identifier: AGPL-3.0-or-later
// The window's controllers, menus, undo, speech, commands, waits and comment editors as add-on
// scripts reach them: every case is a script of a loaded add-on calling the export.
#include "AddonKit.h"

#include "../board/DocumentPaneFixture.h"
#include "../rootwindow/RootFixture.h"

#include <addons/AddonManagerLoader.h>
#include <addons/JSExtension.h>
#include <addons/ScriptBridge.h>
#include <addons/ScriptControllers.h>
#include <addons/ScriptExports.h>
#include <app/AddonLoader.h>
#include <app/AppDelegate.h>
#include <app/QlWindow.h>
#include <app/ReviewReminders.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <app/ui/QlUIMenuController.h>
#include <board/QlUIZizidozevuController.h>
#include <db/QlModelTool.h>
#include <editor/AddonComments.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <rootwindow/QlUIRootViewController.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJSEngine>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace addons;

namespace {

void spinFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QJSValue scriptGlobal(const QString &name)
{
    return VessaScriptingSupport::globalContext()->globalObject().property(name);
}

// A note of the notebook, saved.
QlBookNote *addNote(const QString &topicid, const QString &noteid, const QString &title)
{
    store::Context *context = QlModelTool::globalInstance()->managedObjectContext();
    auto *note = dynamic_cast<QlBookNote *>(context->insertNewObject(QlBookNote::entityName()));
    note->setNoteid(noteid);
    note->setTopicid(topicid);
    note->setNotetitle(title);
    note->setValueForKey(QStringLiteral("zindex"), 0);
    EXPECT_TRUE(context->save().ok());
    return note;
}

// Add-ons in the add-on folder of a launched root window, loaded by the real loader.
class AddonCalls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        key = addonkit::makeKey(keys.path(), QStringLiteral("trusted"));
        f.shell.app->defaults()->setObjectForKey(QStringList{key.publicPem},
                                                 QStringLiteral("quillon_addon_trustedkeys"));
        installAddons();
        loader = dynamic_cast<ScriptAddonLoader *>(&AddonLoader::instance());
        ASSERT_NE(loader, nullptr);
        QDir().mkpath(AddonLoader::addonFolder());
    }
    void TearDown() override
    {
        AddonLoader::setInstance(nullptr);
        QDir(AddonLoader::addonFolder()).removeRecursively();
    }
    QString addAddon(const QString &id, const QByteArray &mainJs)
    {
        const QString folder = AddonLoader::addonFolder() + QLatin1Char('/') + id;
        addonkit::writeFiles(folder, {{QStringLiteral("main.js"), mainJs},
                                      {QStringLiteral("cvaddon.json"),
                                       addonkit::manifest(id, QStringLiteral("1.0"))}});
        addonkit::sign(folder, key, id, QStringLiteral("1.0"));
        return folder;
    }
    JSExtension *load(const QString &id, const QByteArray &mainJs)
    {
        addAddon(id, mainJs);
        loader->loadExtensions(f.scene());
        for (JSExtension *e : loader->instancesOf(f.scene()))
            if (e->addonId() == id)
                return e;
        ADD_FAILURE() << "not loaded: " << id.toStdString();
        return nullptr;
    }

    RootFixture f;
    QTemporaryDir keys;
    addonkit::Key key;
    ScriptAddonLoader *loader = nullptr;
};

TEST_F(AddonCalls, TheStudyControllerAnswersItsModesAndPanes)
{
    addNote(QStringLiteral("T"), QStringLiteral("N"), QStringLiteral("first"));
    store::Context *context = QlModelTool::globalInstance()->managedObjectContext();
    auto *topic = dynamic_cast<QlTopic *>(context->insertNewObject(QlTopic::entityName()));
    topic->setTopicid(QStringLiteral("T"));
    topic->setTitle(QStringLiteral("Notebook"));
    ASSERT_TRUE(context->save().ok());
    JSExtension *e = load(QStringLiteral("modes"), R"JS(
Vessa.newAddon = function () {
  return Vessa.defineClass("Modes : JSExtension", {
    look: function () {
      var study = Application.sharedInstance().studyController(self.window);
      var before = study.docMapSplitMode;
      study.docMapSplitMode = 7;          // not a mode: ignored
      var ignored = study.docMapSplitMode;
      study.docMapSplitMode = 2;
      var nb = study.notebookController;
      return { mode: study.studyMode, narrow: typeof study.narrowMode, before: before,
               ignored: ignored, after: study.docMapSplitMode,
               notebookId: nb === null ? "no pane" : nb.notebookId,
               readerViews: study.readerController === null ? null
                          : Array.isArray(study.readerController.documentControllers) };
    }
  });
};
)JS");
    ASSERT_NE(e, nullptr);
    f.board()->loadTopic(QStringLiteral("T"), QString());
    spinFor(200);
    const QJSValue r = e->callback(QStringLiteral("look"));
    EXPECT_EQ(r.property(QStringLiteral("mode")).toInt(), f.board()->studyMode());
    EXPECT_EQ(r.property(QStringLiteral("narrow")).toString(), QStringLiteral("boolean"));
    EXPECT_EQ(r.property(QStringLiteral("ignored")).toInt(),
              r.property(QStringLiteral("before")).toInt());
    EXPECT_EQ(r.property(QStringLiteral("after")).toInt(), 2);
    EXPECT_EQ(f.board()->bookSplitMode(), 2);
    EXPECT_EQ(r.property(QStringLiteral("notebookId")).toString(), QStringLiteral("T"));
    EXPECT_TRUE(r.property(QStringLiteral("readerViews")).toBool());
}

TEST_F(AddonCalls, CommandsWaitsAndSendersReachTheWindowTheScriptNames)
{
    JSExtension *e = load(QStringLiteral("cmds"), R"JS(
var seen = { keys: 0, inWindow: null, inOther: null };
Vessa.newAddon = function () {
  return Vessa.defineClass("Cmds : JSExtension", {
    queryShortcutKeyWithKeyFlags: function (key, flags) {
      return key === "k" && flags === 0x100000 ? { disabled: false, checked: true } : null;
    },
    processShortcutKeyWithKeyFlags: function () { seen.keys += 1; },
    ask: function (other) {
      var app = Application.sharedInstance();
      var known = app.queryCommandWithKeyFlagsInWindow("k", 0x100000, self.window);
      var unknown = app.queryCommandWithKeyFlagsInWindow("j", 0x100000, self.window);
      app.processCommandWithKeyFlagsInWindow("k", 0x100000, self.window);
      app.processCommandWithKeyFlagsInWindow("j", 0x100000, self.window);
      app.waitHUDOnView("Working", self.window);
      app.stopWaitHUDOnView(self.window);
      NotificationCenter.defaultCenter().addObserverSelectorName(self, "heard:", "AddonTestPing");
      return { known: known, unknown: unknown };
    },
    heard: function (n) {
      var app = Application.sharedInstance();
      seen.inWindow = app.checkNotifySenderInWindow(n, self.window);
      seen.inOther = app.checkNotifySenderInWindow(n, other);
    }
  });
};
)JS");
    ASSERT_NE(e, nullptr);
    UIKitBridgeAppDelegate *second = f.shell.app->openNewWindow();
    ASSERT_NE(second, nullptr);
    QStringList waits;
    QObject watcher;
    for (const char *name : {"WaitHUD", "StopWaitHUD"})
        NotificationCenter::defaultCenter()->addObserver(
            &watcher, QLatin1String(name), nullptr, [&waits](const Notification &n) {
                waits << n.name + QLatin1Char(':') + n.userInfo.value(QStringLiteral("text")).toString();
            });
    VessaScriptingSupport::globalContext()->globalObject().setProperty(
        QStringLiteral("other"), VessaScriptingSupport::globalContext()->newQObject(new WindowExport(second)));
    const QJSValue r = e->callback(QStringLiteral("ask"));
    EXPECT_EQ(waits, (QStringList{QStringLiteral("WaitHUD:Working"), QStringLiteral("StopWaitHUD:")}));
    EXPECT_FALSE(r.property(QStringLiteral("known")).property(QStringLiteral("disabled")).toBool());
    EXPECT_TRUE(r.property(QStringLiteral("known")).property(QStringLiteral("checked")).toBool());
    EXPECT_TRUE(r.property(QStringLiteral("unknown")).property(QStringLiteral("disabled")).toBool());
    EXPECT_EQ(scriptGlobal(QStringLiteral("seen")).property(QStringLiteral("keys")).toInt(), 0)
        << "commands run after the script call";
    spinFor(100);
    EXPECT_EQ(scriptGlobal(QStringLiteral("seen")).property(QStringLiteral("keys")).toInt(), 1);

    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("AddonTestPing"), f.root());
    const QJSValue seen = scriptGlobal(QStringLiteral("seen"));
    EXPECT_TRUE(seen.property(QStringLiteral("inWindow")).toBool());
    EXPECT_FALSE(seen.property(QStringLiteral("inOther")).toBool());
}

TEST_F(AddonCalls, AMenuRowRunsTheAddonMemberItNamesWithItsParam)
{
    JSExtension *e = load(QStringLiteral("menus"), R"JS(
var picked = [];
Vessa.newAddon = function () {
  return Vessa.defineClass("Menus : JSExtension", {
    build: function () {
      var menu = MenuController.new();
      menu.commandTable = [
        { title: "One", object: self, selector: "pick:", param: { n: 1 } },
        { title: "Two", object: self, selector: "pick:", param: { n: 2 } },
        { title: "Elsewhere", object: Database.sharedInstance(), selector: "savedb" }
      ];
      menu.rowHeight = 35;
      menu.rowHeight = -4;               // not a height: kept
      return menu;
    },
    pick: function (param) { picked.push(param.n + ":" + (self === this)); }
  });
};
)JS");
    ASSERT_NE(e, nullptr);
    const QJSValue menuValue = e->callback(QStringLiteral("build"));
    auto *exported = qobject_cast<MenuControllerExport *>(menuValue.toQObject());
    ASSERT_NE(exported, nullptr);
    QlUIMenuController *menu = exported->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->rowHeight(), 35);
    ASSERT_EQ(menu->commandTable().size(), 3);
    menu->didSelectRow(0, 1);
    menu->didSelectRow(0, 0);
    menu->didSelectRow(0, 2); // another object's selector reaches nothing
    EXPECT_EQ(scriptGlobal(QStringLiteral("picked")).toVariant().toStringList(),
              (QStringList{QStringLiteral("2:true"), QStringLiteral("1:true")}));
    EXPECT_FALSE(menu->commandTable().at(2).toMap().contains(QStringLiteral("selector")));
}

TEST_F(AddonCalls, AnUndoGroupOfAScriptIsOneStepAndSpeechAnswersPlainly)
{
    addNote(QStringLiteral("T"), QStringLiteral("N"), QStringLiteral("before"));
    JSExtension *e = load(QStringLiteral("undoer"), R"JS(
Vessa.newAddon = function () {
  return Vessa.defineClass("Undoer : JSExtension", {
    rename: function () {
      var undo = UndoManager.sharedInstance();
      undo.undoGrouping("Rename", "T", function () {
        var note = Database.sharedInstance().getNoteById("N");
        note.noteTitle = "after";
        note.appendTextComment("added");
      });
      return undo.canUndo();
    },
    back: function () { UndoManager.sharedInstance().undo(); return UndoManager.sharedInstance().canRedo(); },
    speech: function () {
      var s = SpeechManager.sharedInstance();
      s.languageCode = "de";
      return { none: s.startSpeechNotes([], null), notNotes: s.startSpeechNotes([1, "x"], null),
               speaking: s.speaking, canPrev: s.canPrev(), lang: s.languageCode };
    }
  });
};
)JS");
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->callback(QStringLiteral("rename")).toBool());
    std::shared_ptr<QlModelTool> tool = QlModelTool::globalInstance();
    QlBookNote *note = tool->getNoteFromId(QStringLiteral("N"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->notetitle(), QStringLiteral("after"));
    EXPECT_FALSE(tool->managedObjectContext()->hasChanges()) << "the group saves";
    EXPECT_TRUE(e->callback(QStringLiteral("back")).toBool());
    note = tool->getNoteFromId(QStringLiteral("N"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->notetitle(), QStringLiteral("before"));
    EXPECT_FALSE(note->allNoteText().contains(QLatin1String("added")));

    const QJSValue s = e->callback(QStringLiteral("speech"));
    EXPECT_FALSE(s.property(QStringLiteral("none")).toBool());
    EXPECT_FALSE(s.property(QStringLiteral("notNotes")).toBool());
    EXPECT_FALSE(s.property(QStringLiteral("speaking")).toBool());
    EXPECT_FALSE(s.property(QStringLiteral("canPrev")).toBool());
    EXPECT_EQ(s.property(QStringLiteral("lang")).toString(), QStringLiteral("de"));
}

const QByteArray kEditor = R"JS(
var edits = { calls: 0, wroteInFolder: null, wroteOutside: null };
Vessa.newAddon = function () {
  return Vessa.defineClass("Sketcher : JSExtension", {
    sceneWillConnect: function () {
      edits.registered = Application.sharedInstance().regsiterHtmlCommentEditor(
        { title: "Sketch" },
        function (html, text, folder, completion) {
          edits.calls += 1;
          var fm = FileManager.defaultManager();
          edits.wroteInFolder = fm.createFileAtPathContentsAttributes(folder + "/pic.txt", "p", null);
          edits.wroteOutside = fm.createFileAtPathContentsAttributes(folder + "/../stray.txt", "p", null);
          completion({ dirty: true, html: "<p>drawn</p>", text: "drawn", size: { width: 10, height: 5 } });
          return "opened";
        },
        function (html, text, folder) { return "<div>" + html + "</div>"; },
        "sketch");
    }
  });
};
)JS";

TEST_F(AddonCalls, ACommentEditorOfAnAddonSavesItsCompletionWithinItsWorkingFolder)
{
    addNote(QStringLiteral("T"), QStringLiteral("N"), QStringLiteral("note"));
    ASSERT_NE(load(QStringLiteral("sketcher"), kEditor), nullptr);
    EXPECT_TRUE(scriptGlobal(QStringLiteral("edits")).property(QStringLiteral("registered")).toBool());
    // Another add-on cannot take the tag over.
    ASSERT_NE(load(QStringLiteral("thief"), R"JS(
var stolen = null;
Vessa.newAddon = function () {
  return Vessa.defineClass("Thief : JSExtension", {
    sceneWillConnect: function () {
      stolen = Application.sharedInstance().regsiterHtmlCommentEditor({}, function () {}, null, "sketch");
      Application.sharedInstance().unregsiterHtmlCommentEditor("sketch");
    }
  });
};
)JS"),
              nullptr);
    EXPECT_FALSE(scriptGlobal(QStringLiteral("stolen")).toBool());
    AppDelegate *app = AppDelegate::sharedInstance();
    const AppDelegate::HtmlCommentEditor *editor = app->htmlCommentEditor(QStringLiteral("sketch"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->description.value(QStringLiteral("title")).toString(), QStringLiteral("Sketch"));
    ASSERT_TRUE(editor->render);
    EXPECT_EQ(editor->render(QStringLiteral("<b>x</b>"), QStringLiteral("x"), QString()),
              QStringLiteral("<div><b>x</b></div>"));

    QlBookNote *note = QlModelTool::globalInstance()->getNoteFromId(QStringLiteral("N"));
    ASSERT_NE(note, nullptr);
    AddonComments::Saved saved = AddonComments::Saved::Nothing;
    const AddonComments::Opening opening = AddonComments::open(
        note, -1, QStringLiteral("sketch"), [] {}, [&saved](AddonComments::Saved s) { saved = s; },
        nullptr);
    EXPECT_TRUE(opening.called);
    EXPECT_EQ(opening.returned.toString(), QStringLiteral("opened"));
    EXPECT_EQ(saved, AddonComments::Saved::Added);
    const QJSValue edits = scriptGlobal(QStringLiteral("edits"));
    EXPECT_EQ(edits.property(QStringLiteral("calls")).toInt(), 1);
    EXPECT_TRUE(edits.property(QStringLiteral("wroteInFolder")).toBool());
    EXPECT_FALSE(edits.property(QStringLiteral("wroteOutside")).toBool());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(opening.folder).path() + QStringLiteral("/stray.txt")));
    note = QlModelTool::globalInstance()->getNoteFromId(QStringLiteral("N"));
    EXPECT_TRUE(AddonComments::isExisting(note, int(note->comments().size()) - 1, QStringLiteral("sketch")));
    app->unregsiterHtmlCommentEditorWithCommentTag(QStringLiteral("sketch"));
}

TEST_F(AddonCalls, ANotificationThatIsNoReviewReminderReachesTheAddonClasses)
{
    ASSERT_NE(load(QStringLiteral("listener"), R"JS(
var received = [];
Vessa.newAddon = function () {
  return Vessa.defineClass("Listener : JSExtension", {}, {
    applicationDidReceiveLocalNotification: function (info) { received.push(info.kind); }
  });
};
)JS"),
              nullptr);
    ASSERT_TRUE(f.shell.app->appStarted());
    ReviewReminders reminders(f.shell.app.get(), nullptr);
    reminders.activate({{QStringLiteral("type"), QStringLiteral("addonping")},
                        {QStringLiteral("kind"), QStringLiteral("ping")}});
    reminders.activate({{QStringLiteral("type"), QStringLiteral("repetition2")},
                        {QStringLiteral("kind"), QStringLiteral("reminder")},
                        {QStringLiteral("topicid"), QStringLiteral("none")}});
    spinFor(50);
    EXPECT_EQ(scriptGlobal(QStringLiteral("received")).toVariant().toStringList(),
              QStringList{QStringLiteral("ping")});
}

// ---- the document pane and its views ----

TEST(AddonPaneCalls, TheReaderAndNotebookPanesAnswerAScriptAndForgetClosedViews)
{
    PaneFixture f;
    ASSERT_TRUE(f.openNotebook(QStringLiteral("md5a"), QStringLiteral("T1")));
    addNote(QStringLiteral("T1"), QStringLiteral("N1"), QStringLiteral("root note"));
    f.board->loadTopic(QStringLiteral("T1"), QString());
    spinFor(300);
    const QString folder = QDir::tempPath() + QStringLiteral("/pane-addon");
    QJSEngine *engine = VessaScriptingSupport::globalContext();
    engine->globalObject().setProperty(QStringLiteral("reader"), ReaderControllerExport::make(f.pane));
    engine->globalObject().setProperty(QStringLiteral("notebook"),
                                       NotebookControllerExport::make(f.board->fSearchViewController()));
    VessaScriptingSupport::evaluate({folder, QStringLiteral("paneaddon"), {}}, QStringLiteral(R"JS(
var doc = reader.currentDocumentController;
var results = {
  views: reader.documentControllers.length,
  md5: doc.docMd5, notebookId: doc.notebookId,
  title: doc.document === null ? null : doc.document.docMd5,
  selection: doc.selectionText, image: doc.imageFromSelection(),
  paneNotebook: notebook.notebookId
};
)JS"), folder + QStringLiteral("/main.js"));
    const QJSValue r = scriptGlobal(QStringLiteral("results"));
    EXPECT_GE(r.property(QStringLiteral("views")).toInt(), 1);
    EXPECT_EQ(r.property(QStringLiteral("md5")).toString(), QStringLiteral("md5a"));
    EXPECT_EQ(r.property(QStringLiteral("notebookId")).toString(), QStringLiteral("T1"));
    EXPECT_EQ(r.property(QStringLiteral("title")).toString(), QStringLiteral("md5a"));
    EXPECT_TRUE(r.property(QStringLiteral("selection")).isNull());
    EXPECT_TRUE(r.property(QStringLiteral("image")).isNull());
    EXPECT_EQ(r.property(QStringLiteral("paneNotebook")).toString(), QStringLiteral("T1"));

    // A view the pane closed answers null, never a stale pointer.
    const QJSValue doc = scriptGlobal(QStringLiteral("doc"));
    f.board.reset();
    delete f.pane;
    f.pane = nullptr;
    EXPECT_TRUE(doc.property(QStringLiteral("docMd5")).isNull());
    EXPECT_TRUE(scriptGlobal(QStringLiteral("reader")).property(QStringLiteral("documentControllers")).isNull());
    engine->globalObject().deleteProperty(QStringLiteral("reader"));
    engine->globalObject().deleteProperty(QStringLiteral("notebook"));
}

} // namespace
