// SPDX-License-Identifier: AGPL-3.0-or-later
// The window's controllers, menus, undo, speech, commands, waits and comment editors as add-on
// scripts reach them: every case is a script of a loaded add-on calling the export.
#include "AddonKit.h"

#include "../rootwindow/LibraryRows.h"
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
#include <board/QlUIDetailViewController.h>
#include <board/QlUIZizidozevuController.h>
#include <reader/BookViewController.h>
#include <db/QlModelTool.h>
#include <editor/AddonComments.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <notebookpane/NoteSearchViewController.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/store/Context.h>
#include <rootwindow/QlUIRootViewController.h>

#include <QCoreApplication>
#include <QDialog>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QLineEdit>
#include <QTest>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace addons;

namespace {

// Drives the program through small add-on scripts and compares what they get back with the state
// on the C++ side. The fixture trusts a fresh key and installs the loader; a case then writes an
// add-on, normally signed with that key, loads it into the first window and calls its members
// through callback(). Scripts leave what they saw in globals, which scriptGlobal() reads
// afterwards. Work that is put off until the event loop runs needs a wait before it is checked: a
// fixed one here, or waitFor() when there is a condition to poll.
void spinFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Reads from whichever engine lastContext() gives at that moment, so ask right after the script of
// interest has run. The comment editor case reads the globals of one add-on and then of another
// this way.
QJSValue scriptGlobal(const QString &name)
{
    return VessaScriptingSupport::lastContext()->globalObject().property(name);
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
    // An EXPECT, because an ASSERT returns without a value and so cannot stand in a function that
    // returns a note. A failed save is reported and the case goes on.
    EXPECT_TRUE(context->save().ok());
    return note;
}

// Add-ons in the add-on folder of a launched root window, loaded by the real loader.
class AddonCalls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The key must be made and trusted before the first add-on is loaded, since addAddon()
        // signs with this same key. Its files lie in a temporary folder of the fixture, so each
        // case has a key of its own.
        key = addonkit::makeKey(keys.path(), QStringLiteral("trusted"));
        f.shell.app->defaults()->setObjectForKey(QStringList{key.publicPem},
                                                 QStringLiteral("quillon_addon_trustedkeys"));
        installAddons();
        loader = dynamic_cast<ScriptAddonLoader *>(&AddonLoader::instance());
        // A fatal failure in SetUp skips the case's body, so the cases use the loader without
        // testing it again. TearDown still runs.
        ASSERT_NE(loader, nullptr);
        QDir().mkpath(AddonLoader::addonFolder());
    }
    void TearDown() override
    {
        // The loader is reached through a global that outlives the fixture, so it is taken away
        // here, while the window and app of the fixture still exist. The folder goes too, or the
        // next case would load this one's add-ons as well.
        AddonLoader::setInstance(nullptr);
        QDir(AddonLoader::addonFolder()).removeRecursively();
    }
    QString addAddon(const QString &id, const QByteArray &mainJs, bool sign = true)
    {
        const QString folder = AddonLoader::addonFolder() + QLatin1Char('/') + id;
        addonkit::writeFiles(folder, {{QStringLiteral("main.js"), mainJs},
                                      {QStringLiteral("cvaddon.json"),
                                       addonkit::manifest(id, QStringLiteral("1.0"))}});
        // Signing comes last because sign() is given the folder with its files already in it.
        // Without it the add-on counts as uncertified, which the warning case relies on.
        if (sign)
            addonkit::sign(folder, key, id, QStringLiteral("1.0"));
        return folder;
    }
    // Writes a signed add-on, runs the loader over the first window and picks the new instance out
    // by its id. It may be called more than once in a case, and add-ons loaded earlier stay. On
    // failure it records the error and returns null without stopping the case, so callers follow
    // it with ASSERT_NE.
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
    // Borrowed from AddonLoader::instance(), not owned, and not to be used once TearDown has
    // cleared that instance.
    ScriptAddonLoader *loader = nullptr;
};

// Runs the event loop until the condition holds or the time is up. The limit is generous because a
// run that goes well ends as soon as the condition is true. The condition is asked once more at
// the end, so one that came true in the last slice counts, and it must bear being asked many
// times.
bool waitFor(const std::function<bool()> &done, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST_F(AddonCalls, TheStudyControllerAndItsPanesAnswerForTheOpenDocument)
{
    // look() returns live exports beside plain values, and the test hands the map and the outline
    // back to probe(). Either argument of probe() may be null, which leaves that half unread and
    // reports "none", 0, -1 or null for it.
    JSExtension *e = load(QStringLiteral("modes"), R"JS(
Vessa.newAddon = function () {
  return Vessa.defineClass("Modes : JSExtension", {
    look: function () {
      var study = Application.sharedInstance().studyController(self.window);
      var before = study.docMapSplitMode;
      study.docMapSplitMode = 7;          // not a mode: ignored
      var ignored = study.docMapSplitMode;
      var reader = study.readerController;
      var doc = reader.currentDocumentController;
      var nb = study.notebookController;
      return { mode: study.studyMode, narrow: typeof study.narrowMode, before: before,
               ignored: ignored, views: reader.documentControllers.length, doc: doc,
               md5: doc.docMd5, docNotebook: doc.notebookId, docOfDoc: doc.document.docMd5,
               pageZero: doc.document.textContentsForPageNo(0),
               selection: doc.selectionText, image: doc.imageFromSelection(),
               notebookId: nb.notebookId, outline: nb.outlineView, map: nb.mindmapView };
    },
    split: function () {
      var study = Application.sharedInstance().studyController(self.window);
      study.docMapSplitMode = 2;
      return study.docMapSplitMode;
    },
    probe: function (outline, map) {
      var nodes = map === null ? [] : map.mindmapNodes;
      var node = nodes.length > 0 ? nodes[0] : null;
      // The outline's rows under its headers: the first that is a note.
      var first = null;
      for (var sec = 0; outline !== null && sec < 4 && first === null; ++sec)
        for (var row = 0; row < 8 && first === null; ++row)
          first = outline.noteFromIndexPath({ section: sec, row: row });
      return { nodes: nodes.length, nodeNote: node === null ? null : node.note.noteId,
               parent: node === null ? "none" : node.parentNode,
               children: node === null ? -1 : node.childNodes.length,
               width: node === null ? 0 : node.frame.width,
               selected: map === null ? null : Array.isArray(map.selViewLst),
               outlineFirst: first === null ? null : first.noteId,
               badIndex: outline === null ? "none" : outline.noteFromIndexPath({ section: -1, row: 0 }),
               noIndex: outline === null ? "none" : outline.noteFromIndexPath(null) };
    }
  });
};
)JS");
    ASSERT_NE(e, nullptr);
    QFile corpus(QStringLiteral(CORVANELLE_CORPUS_DIR "/pdf/ltnews20.pdf"));
    ASSERT_TRUE(corpus.open(QIODevice::ReadOnly));
    f.writeFile(QStringLiteral("Reading/News.pdf"), corpus.readAll());
    f.scene()->window()->resize(1100, 760);
    f.scene()->window()->show();
    f.root()->populate(false);
    // The row for the new file can be opened only once the scan has found it, so this wait stands
    // between writing the file and openRow().
    f.waitForScans();
    ASSERT_TRUE(roottest::openRow(f.root(), QStringLiteral("News.pdf")));
    auto *pane = dynamic_cast<QlUIDetailViewController *>(f.root()->fDetailController());
    ASSERT_NE(pane, nullptr);
    // Opening goes on after openRow() returns. The steps below need both results: the open book
    // for its md5 and the current topic as the note's notebook.
    ASSERT_TRUE(waitFor([&] {
        return pane->fBookViewController() && pane->fBookViewController()->isOpen() &&
               !f.board()->currTopic().isEmpty();
    }));
    const QString topicid = f.board()->currTopic();
    QlBookNote *rootNote = addNote(topicid, QStringLiteral("N"), QStringLiteral("root note"));
    // Ties the note to the open document and its page 1. addNote() has already saved, so these
    // values need the second save.
    rootNote->setValueForKey(QStringLiteral("bookmd5"), pane->fBookViewController()->currentBookMd5());
    rootNote->setValueForKey(QStringLiteral("startpage"), 1);
    rootNote->setValueForKey(QStringLiteral("endpage"), 1);
    ASSERT_TRUE(QlModelTool::globalInstance()->managedObjectContext()->save().ok());
    f.board()->setDisplayMode(1);
    f.board()->fSearchViewController()->updateViewStatus();
    // Lets the map be laid out before look() reads it. Without its node, the count below would be
    // 0 and the width could not be checked.
    spinFor(500);

    const QJSValue r = e->callback(QStringLiteral("look"));
    EXPECT_EQ(r.property(QStringLiteral("mode")).toInt(), f.board()->studyMode());
    EXPECT_EQ(r.property(QStringLiteral("narrow")).toString(), QStringLiteral("boolean"));
    // 7 is not a split mode, so reading it back must give the value from before. Comparing the two
    // reads keeps the check free of what mode the window happens to start in.
    EXPECT_EQ(r.property(QStringLiteral("ignored")).toInt(), r.property(QStringLiteral("before")).toInt());
    EXPECT_GE(r.property(QStringLiteral("views")).toInt(), 1);
    EXPECT_EQ(r.property(QStringLiteral("md5")).toString(), pane->fBookViewController()->currentBookMd5());
    EXPECT_EQ(r.property(QStringLiteral("docNotebook")).toString(), topicid);
    EXPECT_EQ(r.property(QStringLiteral("docOfDoc")).toString(), r.property(QStringLiteral("md5")).toString());
    // Nothing to give answers null, not undefined or an empty string: isNull() would be false for
    // either of those. The same holds for the selection and its image, as nothing is selected.
    EXPECT_TRUE(r.property(QStringLiteral("pageZero")).isNull());
    EXPECT_TRUE(r.property(QStringLiteral("selection")).isNull());
    EXPECT_TRUE(r.property(QStringLiteral("image")).isNull());
    EXPECT_EQ(r.property(QStringLiteral("notebookId")).toString(), topicid);

    // The map of the notebook, its one node and what the node answers.
    const QJSValue p = e->callback(QStringLiteral("probe"), {QJSValue(QJSValue::NullValue),
                                                             r.property(QStringLiteral("map"))});
    // The note added above is the only one in the notebook, so the map has one node with no parent
    // and no children.
    EXPECT_EQ(p.property(QStringLiteral("nodes")).toInt(), 1);
    EXPECT_EQ(p.property(QStringLiteral("nodeNote")).toString(), QStringLiteral("N"));
    EXPECT_TRUE(p.property(QStringLiteral("parent")).isNull());
    EXPECT_EQ(p.property(QStringLiteral("children")).toInt(), 0);
    EXPECT_GT(p.property(QStringLiteral("width")).toNumber(), 0);
    // The script reports whether selViewLst is an array, not whether something is selected in it.
    EXPECT_TRUE(p.property(QStringLiteral("selected")).toBool());

    // The outline of the same notebook.
    f.board()->fSearchViewController()->switchOutline();
    spinFor(300);
    ASSERT_NE(f.board()->fSearchViewController()->outlineView(), nullptr);
    // The outline was made before the note: it reads the notebook again.
    f.board()->fSearchViewController()->outlineView()->initTemplate();
    spinFor(300);
    // look() is called again because its first answer was taken before the pane switched to the
    // outline.
    const QJSValue outline = e->callback(QStringLiteral("look")).property(QStringLiteral("outline"));
    ASSERT_FALSE(outline.isNull());
    const QJSValue o = e->callback(QStringLiteral("probe"), {outline, QJSValue(QJSValue::NullValue)});
    // probe() tries up to eight rows in each of four sections and stops at the first note, so the
    // check does not depend on which header the note is filed under.
    EXPECT_EQ(o.property(QStringLiteral("outlineFirst")).toString(), QStringLiteral("N"));
    // A negative section and a null path both answer null and do not throw into the script.
    EXPECT_TRUE(o.property(QStringLiteral("badIndex")).isNull());
    EXPECT_TRUE(o.property(QStringLiteral("noIndex")).isNull());

    // Left until last, since it changes the layout the earlier reads were made in. The script's
    // own read and the board's value must agree, which shows that the setter reached the window
    // and did not just store a number in the export.
    EXPECT_EQ(e->callback(QStringLiteral("split")).toInt(), 2);
    EXPECT_EQ(f.board()->bookSplitMode(), 2);
}

TEST_F(AddonCalls, TheWarningAboutUnverifiedAddonsOpensTheSettingsOnce)
{
    // Lets an unsigned add-on through to the warning. It is removed again at the end of the case,
    // as is done with the other defaults these cases change.
    f.shell.app->defaults()->setBoolForKey(true, QStringLiteral("quillon_allowuncertifiedext"));
    // The constructor gives no class, so the case is about the warning alone and not about an
    // instance.
    addAddon(QStringLiteral("plain"), "Vessa.newAddon = function () { return null; };", false);
    // Queued before loading, because the prompt takes its answer while loadExtensions() runs.
    f.shell.prompts->answers = {1}; // "Settings"
    // Counted from here, so that prompts shown while the window was launched do not matter.
    const int asked = f.shell.prompts->asked.size();
    loader->loadExtensions(f.scene());
    spinFor(50);
    // Fatal, because the next line reads the last prompt and the list must not be empty.
    ASSERT_EQ(f.shell.prompts->asked.size(), asked + 1);
    EXPECT_TRUE(f.shell.prompts->asked.last().contains(QLatin1String("uncertified plugins")));
    ASSERT_NE(f.shell.app->preferencesWindow(), nullptr);
    EXPECT_TRUE(f.shell.app->preferencesWindow()->isVisible());
    f.shell.app->preferencesWindow()->close();
    // Once a run: a second window loads the add-on without asking again.
    UIKitBridgeAppDelegate *second = f.shell.app->openNewWindow();
    ASSERT_NE(second, nullptr);
    loader->loadExtensions(second);
    // The same count as after the first window: the second load put no new question.
    EXPECT_EQ(f.shell.prompts->asked.size(), asked + 1);
    f.shell.app->defaults()->removeObjectForKey(QStringLiteral("quillon_allowuncertifiedext"));
}

TEST_F(AddonCalls, CommandsWaitsAndSendersReachTheWindowTheScriptNames)
{
    // The add-on claims only "k" with these flags and answers null for other keys. ask() queries
    // and sends one claimed and one unclaimed command, shows and stops a wait, and then listens
    // for a notification that the test posts later.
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
      app.showHUD("Done", self.window, 2);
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
    // Declared after waits and so destroyed before it: the observers registered on it write into
    // that list.
    QObject watcher;
    for (const char *name : {"WaitHUD", "StopWaitHUD", "ShowHUD"})
        NotificationCenter::defaultCenter()->addObserver(
            &watcher, QLatin1String(name), nullptr, [&waits](const Notification &n) {
                // The notifications carry their words under "text" or "message". One with neither
                // gives an empty string, which is why the stop appears as "StopWaitHUD:" below.
                const QString said = n.userInfo.value(QStringLiteral("text"),
                                                      n.userInfo.value(QStringLiteral("message"))).toString();
                waits << n.name + QLatin1Char(':') + said;
            });
    QJSEngine *engine = VessaScriptingSupport::lastContext(); // the engine of the add-on just loaded
    // heard() reads this global when the notification arrives, so it must be set before the post
    // below. The engine's own object holds a second window, to give the script something the
    // sender does not belong to.
    engine->globalObject().setProperty(QStringLiteral("other"), engine->newQObject(new WindowExport(second)));
    const QJSValue r = e->callback(QStringLiteral("ask"));
    // The message shows over the script's window as the program's own do.
    EXPECT_EQ(waits, (QStringList{QStringLiteral("WaitHUD:Working"), QStringLiteral("StopWaitHUD:"),
                                  QStringLiteral("ShowHUD:Done")}));
    // The claimed key brings back the script's own answer, while "j", which no add-on claims,
    // comes back as disabled.
    EXPECT_FALSE(r.property(QStringLiteral("known")).property(QStringLiteral("disabled")).toBool());
    EXPECT_TRUE(r.property(QStringLiteral("known")).property(QStringLiteral("checked")).toBool());
    EXPECT_TRUE(r.property(QStringLiteral("unknown")).property(QStringLiteral("disabled")).toBool());
    // Still 0, because a command sent from a script is put off until that script has returned.
    // After the event loop has run it is 1 and not 2: "k" arrives once and the unclaimed "j" does
    // not.
    EXPECT_EQ(scriptGlobal(QStringLiteral("seen")).property(QStringLiteral("keys")).toInt(), 0)
        << "commands run after the script call";
    spinFor(100);
    EXPECT_EQ(scriptGlobal(QStringLiteral("seen")).property(QStringLiteral("keys")).toInt(), 1);

    // Posted with the first window's root as sender, so it belongs to the script's window and not
    // to the other. Observers are called during the post, and the answers can be read at once.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("AddonTestPing"), f.root());
    const QJSValue seen = scriptGlobal(QStringLiteral("seen"));
    EXPECT_TRUE(seen.property(QStringLiteral("inWindow")).toBool());
    EXPECT_FALSE(seen.property(QStringLiteral("inOther")).toBool());
}

TEST_F(AddonCalls, AMenuRowRunsTheAddonMemberItNamesWithItsParam)
{
    // Two rows name a member of the add-on itself, each with its own param. The third names a
    // method of the database, which a menu row must not be able to run. The second rowHeight is
    // there to be refused.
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
    // The script's menu comes back as its wrapper. menuValue stays in scope through the case and
    // keeps that wrapper from being collected while the menu is used.
    auto *exported = qobject_cast<MenuControllerExport *>(menuValue.toQObject());
    ASSERT_NE(exported, nullptr);
    QlUIMenuController *menu = exported->menu();
    ASSERT_NE(menu, nullptr);
    // The refused -4 leaves the 35 set before it.
    EXPECT_EQ(menu->rowHeight(), 35);
    ASSERT_EQ(menu->commandTable().size(), 3);
    // The second row is picked first, so the list below shows both that the param belongs to the
    // row and that the calls run in the order of the picks. "true" means that the member ran with
    // the add-on as its this.
    menu->didSelectRow(0, 1);
    menu->didSelectRow(0, 0);
    menu->didSelectRow(0, 2); // another object's selector reaches nothing
    EXPECT_EQ(scriptGlobal(QStringLiteral("picked")).toVariant().toStringList(),
              (QStringList{QStringLiteral("2:true"), QStringLiteral("1:true")}));
    // The row itself stays, as the size of 3 shows, but its selector has been dropped from the
    // table.
    EXPECT_FALSE(menu->commandTable().at(2).toMap().contains(QStringLiteral("selector")));
}

TEST_F(AddonCalls, AnUndoGroupOfAScriptIsOneStepAndSpeechAnswersPlainly)
{
    addNote(QStringLiteral("T"), QStringLiteral("N"), QStringLiteral("before"));
    // rename() makes two changes inside one group, a title and a comment, so that a single undo
    // can be seen to take both back. speech() offers an empty list and then a list with no notes
    // in it.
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
    // Neither the script nor the test saves after the edit, so a context without changes shows
    // that closing the group did.
    EXPECT_FALSE(tool->managedObjectContext()->hasChanges()) << "the group saves";
    // One undo() call, and it leaves something to redo. The checks below find the old title and no
    // "added" text, so the two edits were one step.
    EXPECT_TRUE(e->callback(QStringLiteral("back")).toBool());
    // Fetched by id again after the undo, so the checks read the record as it now stands and do
    // not rely on the pointer from before.
    note = tool->getNoteFromId(QStringLiteral("N"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->notetitle(), QStringLiteral("before"));
    EXPECT_FALSE(note->allNoteText().contains(QLatin1String("added")));

    const QJSValue s = e->callback(QStringLiteral("speech"));
    // A list that holds no note starts nothing and answers false, so the manager is not speaking
    // and has nothing to go back to.
    EXPECT_FALSE(s.property(QStringLiteral("none")).toBool());
    EXPECT_FALSE(s.property(QStringLiteral("notNotes")).toBool());
    EXPECT_FALSE(s.property(QStringLiteral("speaking")).toBool());
    EXPECT_FALSE(s.property(QStringLiteral("canPrev")).toBool());
    // The language is kept and read back even though no speech was started.
    EXPECT_EQ(s.property(QStringLiteral("lang")).toString(), QStringLiteral("de"));
}

TEST_F(AddonCalls, RecordsAndTheDatabaseAnswerTheirOtherMembers)
{
    store::Context *context = QlModelTool::globalInstance()->managedObjectContext();
    // T holds the note and T2 receives its copy. Both must exist as records, because cloning into
    // an unknown notebook answers null, as cloneNowhere checks.
    for (const char *id : {"T", "T2"}) {
        auto *topic = dynamic_cast<QlTopic *>(context->insertNewObject(QlTopic::entityName()));
        topic->setTopicid(QLatin1String(id));
        topic->setTitle(QStringLiteral("Notebook"));
    }
    ASSERT_TRUE(context->save().ok());
    addNote(QStringLiteral("T"), QStringLiteral("N"), QStringLiteral("note"));
    // The branch is closed and the note cloned before the answer is put together, so "closed"
    // reads a written value back. The calls that must fail use ids that do not exist, or values
    // that are not notes.
    JSExtension *e = load(QStringLiteral("records"), R"JS(
Vessa.newAddon = function () {
  return Vessa.defineClass("Records : JSExtension", {
    read: function () {
      var db = Database.sharedInstance();
      var note = db.getNoteById("N");
      note.mindmapBranchClose = true;
      var book = db.getNotebookById("T");
      var copies = db.cloneNotesToTopic([note], "T2");
      return {
        parent: note.parentNote, children: note.childNotes.length, hidden: note.hidden,
        summary: note.summary, closed: note.mindmapBranchClose, links: Array.isArray(note.linkedNotes),
        documents: Array.isArray(book.documents), syncMode: typeof book.syncMode,
        copies: copies === null ? 0 : copies.length,
        copyHome: copies === null ? null : db.getNoteById(copies[0]).notebookId,
        cloneNowhere: db.cloneNotesToTopic([note], "no such notebook"),
        cloneNothing: db.cloneNotesToTopic(["N", 3], "T2"),
        media: db.getMediaByHash("none"), flashcards: db.hasFlashcardByNoteId("N"),
        deleteNone: db.deleteBookNoteTree("no such note"),
        archive: Array.isArray(db.saveHistoryArchiveKey("T", "k")),
        archiveNowhere: db.saveHistoryArchiveKey("no such notebook", "k"),
        compatible: db.transDictionaryToJSCompatible({ a: 1 }).a
      };
    }
  });
};
)JS");
    ASSERT_NE(e, nullptr);
    const QJSValue r = e->callback(QStringLiteral("read"));
    EXPECT_TRUE(r.property(QStringLiteral("parent")).isNull());
    EXPECT_EQ(r.property(QStringLiteral("children")).toInt(), 0);
    EXPECT_FALSE(r.property(QStringLiteral("hidden")).toBool());
    EXPECT_FALSE(r.property(QStringLiteral("summary")).toBool());
    EXPECT_TRUE(r.property(QStringLiteral("closed")).toBool());
    EXPECT_TRUE(r.property(QStringLiteral("links")).toBool());
    EXPECT_TRUE(r.property(QStringLiteral("documents")).toBool());
    // One note in, one copy out, and the copy's home is looked up through its id, which also shows
    // that cloneNotesToTopic() returns ids the database can find.
    EXPECT_EQ(r.property(QStringLiteral("copies")).toInt(), 1);
    EXPECT_EQ(r.property(QStringLiteral("copyHome")).toString(), QStringLiteral("T2"));
    // A miss must be null: a property the script left undefined would fail here. cloneNothing
    // passes an id string and a number, and neither is accepted in place of a note.
    for (const char *none : {"cloneNowhere", "cloneNothing", "media", "deleteNone", "archiveNowhere"})
        EXPECT_TRUE(r.property(QLatin1String(none)).isNull()) << none;
    EXPECT_FALSE(r.property(QStringLiteral("flashcards")).toBool());
    EXPECT_TRUE(r.property(QStringLiteral("archive")).toBool());
    EXPECT_EQ(r.property(QStringLiteral("compatible")).toInt(), 1);
}

TEST_F(AddonCalls, AScriptReadsAndRecoloursANoteThroughItsColourAndFill)
{
    QlBookNote *note = addNote(QStringLiteral("T"), QStringLiteral("N"), QStringLiteral("note"));
    // The style's ending holds the fill and then the colour as a hex digit: "1c" is fill 1 and
    // colour 12, the pair read() must give.
    note->setHighlight_style(QStringLiteral("quills-annotation1c"));
    // A fixed day well in the past, so that any date given by the recolouring is later than it.
    const QDateTime dated(QDate(2020, 1, 1), QTime(0, 0), QTimeZone::utc());
    note->setNote_date(dated);
    ASSERT_TRUE(QlModelTool::globalInstance()->managedObjectContext()->save().ok());
    JSExtension *e = load(QStringLiteral("colours"), R"JS(
Vessa.newAddon = function () {
  return Vessa.defineClass("Colours : JSExtension", {
    read: function () {
      var note = Database.sharedInstance().getNoteById("N");
      return { color: note.colorIndex, fill: note.fillIndex };
    },
    write: function (color, fill) {
      var note = Database.sharedInstance().getNoteById("N");
      note.colorIndex = color;
      note.fillIndex = fill;
      return { color: note.colorIndex, fill: note.fillIndex };
    }
  });
};
)JS");
    ASSERT_NE(e, nullptr);
    // Read before the first write, to check the decoding of a style that the script did not set
    // itself.
    const QJSValue before = e->callback(QStringLiteral("read"));
    EXPECT_EQ(before.property(QStringLiteral("color")).toInt(), 12);
    EXPECT_EQ(before.property(QStringLiteral("fill")).toInt(), 1);

    struct Case
    {
        // color and fill are what the script assigns, as script values so that wrong types can be
        // tried; the want fields and style are what must stand afterwards.
        QJSValue color, fill;
        int wantColor, wantFill;
        const char *style;
    };
    // Values a style cannot hold leave it as it was.
    const Case cases[] = {
        {QJSValue(7), QJSValue(2), 7, 2, "quills-annotation27"},
        {QJSValue(16), QJSValue(3), 7, 2, "quills-annotation27"},
        {QJSValue(-1), QJSValue(1.5), 7, 2, "quills-annotation27"},
        {QJSValue(QStringLiteral("3")), QJSValue(-1), 7, -1, "quills-annotation7"},
        {QJSValue(10), QJSValue(0), 10, 0, "quills-annotation0a"},
    };
    // Each case starts from the style the one before it left, so the order matters. The second and
    // third are refused whole and keep "27". The fourth refuses the string "3" as a colour but
    // takes fill -1, which drops the fill digit and leaves "7". The last gives "0a": fill 0 is
    // written as a digit and is not the same as no fill.
    for (const Case &c : cases) {
        const QJSValue after = e->callback(QStringLiteral("write"), {c.color, c.fill});
        EXPECT_EQ(after.property(QStringLiteral("color")).toInt(), c.wantColor) << c.style;
        EXPECT_EQ(after.property(QStringLiteral("fill")).toInt(), c.wantFill) << c.style;
        // Read through the C++ pointer, so the script's write must have reached the record and not
        // only the export.
        EXPECT_EQ(note->highlight_style(), QLatin1String(c.style));
    }
    EXPECT_GT(note->note_date(), dated) << "a recoloured note is dated, so the colour wins a merge";
}

// An add-on that registers an editor for the tag "sketch" when its window connects. Opening it
// tries one write inside the working folder and one beside it, then calls completion before
// returning, so the save happens within the opening call. The second function wraps the comment's
// html for display.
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
    // Registration happens in sceneWillConnect, which has run by the time load() returns.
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
    // The title is the first add-on's, so neither the second registration nor the attempt to
    // remove the tag changed the entry.
    EXPECT_EQ(editor->description.value(QStringLiteral("title")).toString(), QStringLiteral("Sketch"));
    // Tested before the call because the render function is optional: the add-on of the next case
    // passes null for it.
    ASSERT_TRUE(editor->render);
    EXPECT_EQ(editor->render(QStringLiteral("<b>x</b>"), QStringLiteral("x"), QString()),
              QStringLiteral("<div><b>x</b></div>"));

    QlBookNote *note = QlModelTool::globalInstance()->getNoteFromId(QStringLiteral("N"));
    ASSERT_NE(note, nullptr);
    // Captured by reference and set during open(), since this editor completes at once. The
    // starting value tells a completion that did not come from one that added a comment.
    AddonComments::Saved saved = AddonComments::Saved::Nothing;
    // Index -1 stands for no existing comment, so the completion adds one and reports Added.
    const AddonComments::Opening opening = AddonComments::open(
        note, -1, QStringLiteral("sketch"), [] {}, [&saved](AddonComments::Saved s) { saved = s; },
        nullptr);
    EXPECT_TRUE(opening.called);
    EXPECT_EQ(opening.returned.toString(), QStringLiteral("opened"));
    EXPECT_EQ(saved, AddonComments::Saved::Added);
    const QJSValue edits = scriptGlobal(QStringLiteral("edits"));
    EXPECT_EQ(edits.property(QStringLiteral("calls")).toInt(), 1);
    EXPECT_TRUE(edits.property(QStringLiteral("wroteInFolder")).toBool());
    // The script's own answer is checked first and the disk after it: a refusal reported to the
    // script would mean little if the file were there. The stray path is in the parent of the
    // working folder.
    EXPECT_FALSE(edits.property(QStringLiteral("wroteOutside")).toBool());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(opening.folder).path() + QStringLiteral("/stray.txt")));
    // Fetched again after the save. The new comment is the last one, so its index is the count
    // less one.
    note = QlModelTool::globalInstance()->getNoteFromId(QStringLiteral("N"));
    EXPECT_TRUE(AddonComments::isExisting(note, int(note->comments().size()) - 1, QStringLiteral("sketch")));

    // Switched off, the add-on edits no more comments.
    loader->switchExtension(f.scene(), AddonLoader::addonFolder() + QStringLiteral("/sketcher"), false);
    // Looked up anew, as the editor pointer from above may not be used once the add-on is off.
    EXPECT_EQ(app->htmlCommentEditor(QStringLiteral("sketch")), nullptr);
    // Switching off is remembered in the defaults; clearing it leaves the add-on list as the case
    // found it.
    f.shell.app->defaults()->removeObjectForKey(QStringLiteral("quillon_disabled_extensions"));
}

TEST_F(AddonCalls, ACommentEditorPageTakenAwayHandsOverWhatWasTypedInIt)
{
    addNote(QStringLiteral("T"), QStringLiteral("N"), QStringLiteral("note"));
    // completion is called from viewWillDisappear alone, so the page going away is the only thing
    // that can save. The page is kept in typer.pages, which holds a reference for the script after
    // the function returns, and told counts the calls.
    ASSERT_NE(load(QStringLiteral("typer"), R"JS(
var typer = { pages: [] };
Vessa.newAddon = function () {
  return Vessa.defineClass("Typer : JSExtension", {
    sceneWillConnect: function () {
      Application.sharedInstance().regsiterHtmlCommentEditor({ title: "Typed" },
        function (html, text, folder, completion) {
          var page = Vessa.defineClass("TyperPage : UIViewController", {
            viewWillDisappear: function (animated) {
              typer.told = (typer.told || 0) + 1;
              completion({ dirty: true, html: "<i>" + page.field.text + "</i>" });
            }
          }).new();
          page.field = page.addTextField(text);
          typer.pages.push(page);
          return { viewController: page };
        }, null, "typed");
    }
  });
};
)JS"),
              nullptr);
    QlBookNote *note = QlModelTool::globalInstance()->getNoteFromId(QStringLiteral("N"));
    ASSERT_NE(note, nullptr);
    const AddonComments::Opening opening =
        AddonComments::open(note, -1, QStringLiteral("typed"), [] {}, {}, nullptr);
    // The page comes back inside the map the script returned, under the key the script chose for
    // it.
    auto *page = qobject_cast<ViewController *>(
        opening.returned.toMap().value(QStringLiteral("viewController")).value<QObject *>());
    ASSERT_NE(page, nullptr);
    // Shown first, because hiding a view that was not showing would not make it disappear.
    page->view()->show();
    auto *field = page->view()->findChild<QLineEdit *>();
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QStringLiteral("kept"));
    EXPECT_TRUE(note->comments().isEmpty()); // nothing is saved while the page shows

    page->view()->hide();
    // Exactly one call: hiding the view once must not run the handler, and with it the save,
    // twice.
    EXPECT_EQ(scriptGlobal(QStringLiteral("typer")).property(QStringLiteral("told")).toInt(), 1);
    note = QlModelTool::globalInstance()->getNoteFromId(QStringLiteral("N"));
    ASSERT_EQ(note->comments().size(), 1);
    // The field started empty, so the html holds just the typed word inside the script's own tags.
    EXPECT_EQ(note->comments().value(0).toMap().value(QStringLiteral("html")).toString(),
              QStringLiteral("<i>kept</i>"));
    delete page;
}

TEST_F(AddonCalls, ANotificationThatIsNoReviewReminderReachesTheAddonClasses)
{
    // The handler is in the third argument, which holds members of the class and not of its
    // instances, so it does not need an instance to receive the notification.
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
    // This type is not one that review reminders use, so the whole dictionary goes on to the
    // add-on classes, where the script reads its kind.
    reminders.activate({{QStringLiteral("type"), QStringLiteral("addonping")},
                        {QStringLiteral("kind"), QStringLiteral("ping")}});
    // A review type is dealt with by the reminders themselves. It carries a kind too, so if it
    // were passed on, "reminder" would appear in the list below.
    reminders.activate({{QStringLiteral("type"), QStringLiteral("repetition2")},
                        {QStringLiteral("kind"), QStringLiteral("reminder")},
                        {QStringLiteral("topicid"), QStringLiteral("none")}});
    // Gives a late delivery time to arrive, so that the exact list also rules out a second entry.
    spinFor(50);
    EXPECT_EQ(scriptGlobal(QStringLiteral("received")).toVariant().toStringList(),
              QStringList{QStringLiteral("ping")});
}

} // namespace
