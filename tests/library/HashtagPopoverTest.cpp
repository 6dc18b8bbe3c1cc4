// SPDX-License-Identifier: AGPL-3.0-or-later
// The hashtag popover over notes of a fixture store: names, order and sections, ticking across
// notebooks, renaming and removing everywhere; and the input-suggestion list.
#include "../db/NotebookFixture.h"

#include <TestWait.h>

#include <db/HashtagIndex.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <library/QlInputSuggestionController.h>
#include <library/QlUIHashtagViewController.h>
#include <library/QlUITopicSelectController.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <app/QlTheme.h>
#include <widgets/QlUIPopoverController.h>
#include <widgets/QlWidgetHost.h>

#include <QAccessible>
#include <functional>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace dbtest;

namespace {

// Collects the named notifications from the moment it is constructed, in the order they come in.
// Construct it after the setup steps, so that what those post is not counted.
struct Posted
{
    // The callback captures this, so the recorder has to stay where it was built for as long as
    // notifications may arrive; the tests keep it as a local beside the code that posts.
    Posted(std::initializer_list<const char *> names)
    {
        for (const char *name : names)
            NotificationCenter::defaultCenter()->addObserver(
                &observer, QString::fromLatin1(name), nullptr,
                [this](const Notification &n) { seen << qMakePair(n.name, n.userInfo); });
    }
    // Counts since construction, and there is no reset: a test that acts twice compares against
    // the running total. The name has to match exactly, letter case included.
    int count(const QString &name) const
    {
        return int(std::count_if(seen.begin(), seen.end(), [&](const auto &p) { return p.first == name; }));
    }
    QObject observer;
    // Name and userInfo, oldest first, so last() is the notification that came in most recently.
    QList<QPair<QString, QVariantMap>> seen;
};

// Builds notes from a single line of text and reads that text back. The helpers that make notes do
// not save, so a test makes its notes, calls save() once and then opens the chooser.
class HashtagPopover : public NotebookFixture
{
protected:
    // The text goes in as a list with one TextNote map, the shape text() reads back from entry 0.
    // A tag is given to a note by writing it in the text: "second #Question" makes a note whose
    // hashtags() hold "#Question".
    QlBookNote *noteWith(const QString &id, const QString &topicid, const QString &text)
    {
        QlBookNote *n = insertNote(mainContext(), {{"noteid", id}, {"topicid", topicid}});
        n->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", text}}});
        return n;
    }
    // Asks the tool for the note by id instead of using a pointer kept from noteWith(), so it
    // reads what the store now gives. The id has to belong to a note; a note with no entries gives
    // an empty string through the defaulted value() calls.
    QString text(const QString &id)
    {
        return tool()->getNoteFromId(id)->notes().value(0).toMap().value("text").toString();
    }
    // The chooser in a window of its own, active, so the keys reach it as they reach a popover.
    static bool shownInWindow(QWidget &window, QlUIHashtagViewController &popover)
    {
        window.resize(400, 500);
        // As the view's parent, the window would delete it when destroyed. Callers therefore
        // declare the window before the chooser, so that the chooser is destroyed first.
        popover.view()->setParent(&window);
        popover.view()->setGeometry(10, 10, 300, 400);
        window.show();
        // Qt reports a focus widget only while one of the application's windows is active, so
        // callers assert this result before they send keys or ask where the focus is.
        return QTest::qWaitForWindowActive(&window);
    }
    void save() { tool()->savedb(); }
};

// What the accessibility tree below `root` shows with the role, by name.
QMultiHash<QString, QAccessibleInterface *> accessible(QAccessibleInterface *root, QAccessible::Role role)
{
    // A multi-hash keeps controls that share a name as separate entries. That lets a test ask for
    // count(name) == 1 and catch a row listed twice, which a plain hash would hide.
    QMultiHash<QString, QAccessibleInterface *> out;
    // An invisible node ends the walk there, so its children are left out even if they do not
    // report themselves invisible. A null root, such as a missing child, gives an empty result.
    if (!root || root->state().invisible)
        return out;
    if (root->role() == role)
        out.insert(root->text(QAccessible::Name), root);
    for (int i = 0; i < root->childCount(); ++i)
        out.unite(accessible(root->child(i), role));
    return out;
}

} // namespace

TEST_F(HashtagPopover, NamesAreCheckedOneUnitAtATime)
{
    // The table fixes the rule: outer whitespace is ignored, one leading hash is optional, and
    // letters, digits, underscore and colon may follow. A combining accent counts as part of a
    // name. The emoji lies outside the basic plane, so it is two surrogate units in a QString, and
    // the name holding it is refused.
    const struct
    {
        const char *name;
        bool valid;
    } cases[] = {
        {"Question", true},     {"#Question", true},   {"  #q_1:2\t", true}, {"Frage\u00e4\u0301", true},
        {"\u95ee\u9898", true}, {"two words", false},  {"a-b", false},       {"a.b", false},
        {"a#b", false},         {"##a", false},        {"", false},          {"   ", false},
        {"#", false},           {"smile\U0001F600", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QlUIHashtagViewController::validHashtagName(QString::fromUtf8(c.name)), c.valid) << c.name;
    // Cleaning repairs where validation refuses. The spaces, comma and exclamation mark are
    // dropped and one hash is put in front, so "my new, tag!" becomes "#mynewtag"; in the next
    // case a doubled hash shrinks to one while the colon stays.
    EXPECT_EQ(QlUIHashtagViewController::cleanHashtag(QStringLiteral("my new, tag!")), QStringLiteral("#mynewtag"));
    EXPECT_EQ(QlUIHashtagViewController::cleanHashtag(QStringLiteral("##x:y")), QStringLiteral("#x:y"));
}

TEST_F(HashtagPopover, OrderSectionsSearchAndMarkers)
{
    QlBookNote *a = noteWith("h1", topicA, "see #Beta");
    // The notebook keeps its own tags as one string separated by spaces. #Beta is both ticked,
    // through the note's text, and a notebook tag, which checks that such a tag is listed once and
    // among the ticked.
    tool()->getTopicFromId(topicA)->setHashtags(QStringLiteral("#Alpha #Beta"));
    save();
    QlUIHashtagViewController popover;
    popover.setHashTagList({"#Zeta", "#Question", "#corvanelle_non_autohide", "#Alpha", "#Beta", "#Omega"}, {a});
    // Ticked first, then the notebook's own tags, then the rest by name; marker tags never.
    EXPECT_EQ(popover.hashTagList(), (QStringList{"#Beta", "#Alpha", "#Omega", "#Question", "#Zeta"}));
    // The first section holds the ticked and the notebook's tags together, the second the
    // remainder. With two and three tags that makes five rows, and the two headers bring the table
    // to seven items.
    EXPECT_EQ(popover.sectionTags(0), (QStringList{"#Beta", "#Alpha"}));
    EXPECT_EQ(popover.sectionTags(1), (QStringList{"#Omega", "#Question", "#Zeta"}));
    EXPECT_EQ(popover.tableView()->count(), 7) << "two section headers and five rows";
    // At the size it asks for, every row shows: the list needs no scrolling.
    const auto fits = [](QlUIHashtagViewController &p) {
        p.view()->resize(p.preferredContentSize());
        p.view()->layout()->activate();
        p.tableView()->doItemsLayout();
        return p.tableView()->verticalScrollBar()->maximum() == 0;
    };
    EXPECT_EQ(popover.preferredContentSize().width(), 300);
    EXPECT_TRUE(fits(popover));

    // The outer spaces and the letter case of the search do not count: "  que " finds #Question.
    // That tag belongs to the second section, so the first is left empty and the table shows one
    // bare row.
    popover.setSearchText(QStringLiteral("  que "));
    EXPECT_EQ(popover.filteredHashTags(), QStringList{"#Question"});
    EXPECT_EQ(popover.sectionList().cnt, 0);
    EXPECT_EQ(popover.tableView()->count(), 1) << "no headers when the first section is empty";
    // Now the match lies in the first section, and the headers come back: two headers and #Alpha
    // make three items. The two searches show that an empty first section drops the headers while
    // an empty second one does not.
    popover.setSearchText(QStringLiteral("alp"));
    EXPECT_EQ(popover.sectionTags(0), QStringList{"#Alpha"});
    EXPECT_TRUE(popover.sectionTags(1).isEmpty());
    EXPECT_EQ(popover.tableView()->count(), 3) << "the second header stays over an empty section";

    // No notes: the rows show, nothing is ticked, ticking changes nothing.
    QlUIHashtagViewController empty;
    empty.setHashTagList({"#Alpha"}, {});
    EXPECT_TRUE(empty.checkedHashTags().isEmpty());
    empty.tick("#Alpha", true);
    // "Fresh" is a well-formed name; it is refused because the chooser holds no notes that could
    // carry it.
    EXPECT_FALSE(empty.addHashtagNamed("Fresh"));
}

// The colours a chooser shows: its own, its search field's, and each row's and header's.
QList<QColor> looks(QlUIHashtagViewController &chooser)
{
    // The colours come in a fixed order, four for the chooser and then two per table item, so two
    // lists can be compared directly. A chooser with four items gives 4 + 2 * 4 = 12 colours, and
    // a differing number of rows makes the lists unequal as well.
    const QPalette own = chooser.view()->palette();
    QList<QColor> out{own.color(QPalette::Window), own.color(QPalette::Text),
                      own.color(QPalette::ButtonText), chooser.searchBar()->palette().color(QPalette::Base)};
    for (int i = 0; i < chooser.tableView()->count(); ++i) {
        const QListWidgetItem *item = chooser.tableView()->item(i);
        out << item->background().color() << item->foreground().color();
    }
    return out;
}

// One chooser stays open through several theme changes while a new one is built under each theme
// as the reference. A colour that the open one keeps from an earlier theme shows up as a
// difference between the two.
TEST_F(HashtagPopover, AnOpenChooserTakesEachNewThemeAsOneMadeInIt)
{
    // Setting the theme and asking for the default background go through the concrete host class,
    // so the test stops here if the shared host is of another kind.
    auto *host = dynamic_cast<QlDefaultWidgetHost *>(QlWidgetHost::shared());
    ASSERT_TRUE(host);
    QlBookNote *a = noteWith("c1", topicA, "see #Beta");
    tool()->getTopicFromId(topicA)->setHashtags(QStringLiteral("#Beta"));
    save();
    const QStringList tags{"#Alpha", "#Beta"};
    QlUIHashtagViewController open;
    open.setHashTagList(tags, {a});
    // No presenter is at work here, so willAppear() is called by hand. The fresh chooser below
    // gets the same call; otherwise the two would be compared at different stages of their life.
    open.willAppear();
    open.view()->show();
    ASSERT_EQ(open.tableView()->count(), 4) << "both headers show";
    const QList<QColor> light = looks(open);
    // The theme belongs to the shared host and outlasts this test, so the order matters: Default
    // comes last and is what the following tests find.
    for (const char *theme : {"Gray", "Sepia", "Default"}) {
        SCOPED_TRACE(theme);
        host->setCurrentTheme(QString::fromLatin1(theme));
        QlUIHashtagViewController fresh;
        fresh.setHashTagList(tags, {a});
        fresh.willAppear();
        EXPECT_EQ(looks(open), looks(fresh));
        // Two choosers that both ignored the theme would still look alike. Comparing Gray with the
        // colours taken at the start shows that a change did take place.
        if (QLatin1String(theme) == QLatin1String("Gray")) {
            EXPECT_NE(looks(open), light) << "the night's colours are not the day's";
        }
        // The section headers' words read on their band.
        for (int i : {0, 2}) {
            // The four items are header, #Beta, header, #Alpha, which puts the headers at 0 and 2.
            // A different set of tags would move the second one.
            const QListWidgetItem *header = open.tableView()->item(i);
            const QColor band = header->background().color();
            // The band may be translucent, so its own colour is not what lies behind the words.
            // The opaque colour and the alpha are passed separately and mixed with the host's
            // background, and the contrast is measured against the result.
            const QColor under = QlTheme::blend(QColor(band.rgb()), host->defaultBackgroundColor(),
                                                band.alphaF());
            EXPECT_GE(QlTheme::contrastRatio(header->foreground().color(), under), 4.5)
                << header->text().toStdString();
        }
    }
}

TEST_F(HashtagPopover, TickingChangesEveryNoteAndMarksEveryNotebook)
{
    QlBookNote *a = noteWith("t1", topicA, "first");
    QlBookNote *b = noteWith("t2", topicB, "second #Question");
    QlBookNote *c = noteWith("t3", topicB, "third");
    save();
    // The marks are cleared and saved after the notes are in, so that a set mark further down
    // comes from ticking and not from the setup.
    tool()->getTopicFromId(topicA)->setSyncdirty(false);
    tool()->getTopicFromId(topicB)->setSyncdirty(false);
    save();
    QlUIHashtagViewController popover;
    popover.setHashTagList({"#Question", "#Other"}, {a, b, c});
    // One of the three notes carries #Question, and that is enough for the tag to count as ticked.
    EXPECT_TRUE(popover.checkedHashTags().contains("#Question"));
    const QStringList order = popover.hashTagList();

    // Recording starts after the saves, so the counts below belong to the untick alone.
    Posted posted{"UpdateHashtags", "RefreshAfterDBChange"};
    popover.tick("#Question", false);
    EXPECT_FALSE(tool()->getNoteFromId("t2")->hashtags().contains("#Question"));
    // One notification per tick, although the chooser holds three notes from two notebooks.
    EXPECT_EQ(posted.count("UpdateHashtags"), 1);
    ASSERT_EQ(posted.count("RefreshAfterDBChange"), 1);
    EXPECT_TRUE(posted.seen.last().second.isEmpty()) << "no notebook shown: empty info";

    popover.tick("#Question", true);
    for (const char *id : {"t1", "t2", "t3"})
        EXPECT_TRUE(tool()->getNoteFromId(id)->hashtags().contains("#Question")) << id;
    // Unticking touched t2 alone, which is in topicB. Ticking again also gave the tag to t1, the
    // one note here from topicA, so both notebooks have to be marked.
    EXPECT_TRUE(tool()->getTopicFromId(topicA)->syncdirty().toBool());
    EXPECT_TRUE(tool()->getTopicFromId(topicB)->syncdirty().toBool()) << "every notebook touched is marked";
    EXPECT_EQ(popover.hashTagList(), order) << "rows keep their places after a tick";
    // A tick saves its own changes: no call to save() stands between the ticks and this check.
    EXPECT_FALSE(mainContext()->hasChanges());

    // One undo step per tick: off all three again, then back on the one that had it.
    QlUndoManager::sharedInstance()->undo();
    for (const char *id : {"t1", "t2", "t3"})
        EXPECT_FALSE(tool()->getNoteFromId(id)->hashtags().contains("#Question")) << id;
    // The second step back reverses the untick and returns the tag to t2 alone. Had the tick been
    // recorded per note, two undos would not get back to this state.
    QlUndoManager::sharedInstance()->undo();
    EXPECT_TRUE(tool()->getNoteFromId("t2")->hashtags().contains("#Question"));
    EXPECT_FALSE(tool()->getNoteFromId("t1")->hashtags().contains("#Question"));
    // The undos went through the undo manager and not through the chooser, so it is filled again
    // from the notes before the next steps.
    popover.setHashTagList({"#Question", "#Other"}, {a, b, c});

    // A new tag joins the list at the top once, and lands among the ticked.
    EXPECT_TRUE(popover.addHashtagNamed(" #Fresh "));
    // Both spellings come down to "#Fresh". Adding it a second time still reports success, but the
    // list keeps a single row.
    EXPECT_TRUE(popover.addHashtagNamed("Fresh"));
    EXPECT_EQ(popover.hashTagList().count("#Fresh"), 1);
    EXPECT_EQ(popover.sectionTags(0).value(0), "#Fresh");
    EXPECT_TRUE(tool()->getNoteFromId("t1")->hashtags().contains("#Fresh"));
    // With the hash taken away no name is left, so nothing is added.
    EXPECT_FALSE(popover.addHashtagNamed("#"));
    // A marker tag goes into the notes but never into the list.
    EXPECT_TRUE(popover.addHashtagNamed("corvanelle_mark"));
    EXPECT_TRUE(tool()->getNoteFromId("t3")->hashtags().contains("#corvanelle_mark"));
    EXPECT_FALSE(popover.hashTagList().contains("#corvanelle_mark"));
}

TEST_F(HashtagPopover, TheNewTagDialogOffersTheSearchText)
{
    // The desktop's own dialog, read and answered as it shows.
    QlUITopicSelectController::setTextPrompt({});
    // The search text is offered without its outer spaces but with its hash. A name that cannot be
    // a tag, such as "two words", is still offered for editing, with OK disabled.
    const struct
    {
        const char *search;
        const char *offered;
        bool okEnabled;
        const char *added; // "" when the dialog cannot be confirmed
    } cases[] = {
        {"  Fre ", "Fre", true, "#Fre"},
        {"#Lit", "#Lit", true, "#Lit"},
        {"two words", "two words", false, ""},
        {"", "", false, ""},
    };
    int made = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.search);
        // A new note per case, n1 to n4, so that a tag added in an earlier case cannot satisfy a
        // later check.
        QlBookNote *note = noteWith(QStringLiteral("n%1").arg(++made), topicA, "plain");
        save();
        QlUIHashtagViewController popover;
        popover.setHashTagList({"#Other"}, {note});
        popover.setSearchText(QString::fromUtf8(c.search));
        QString offered;
        QString selected;
        bool okEnabled = false;
        bool shown = false;
        // addHashtag() does not return until its dialog is closed, so the answer has to be queued
        // beforehand. The zero timer fires inside the dialog's own event loop; queued after the
        // call, it would never be reached.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            shown = true;
            const auto fields = dialog->findChildren<QLineEdit *>();
            offered = fields.isEmpty() ? QString() : fields.first()->text();
            selected = fields.isEmpty() ? QString() : fields.first()->selectedText();
            QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
            okEnabled = ok->isEnabled();
            // Whichever branch runs closes the dialog. Without that, addHashtag() would go on
            // waiting and the test would hang.
            if (okEnabled)
                ok->click();
            else
                dialog->reject();
        });
        popover.addHashtag();
        ASSERT_TRUE(shown);
        EXPECT_EQ(offered.toStdString(), c.offered);
        EXPECT_EQ(selected, offered) << "typing replaces what is offered";
        EXPECT_EQ(okEnabled, c.okEnabled);
        const QString added = QString::fromUtf8(c.added);
        if (added.isEmpty())
            EXPECT_EQ(popover.hashTagList(), QStringList{"#Other"});
        else
            EXPECT_TRUE(tool()->getNoteFromId(note->noteid())->hashtags().contains(added));
    }
}

TEST_F(HashtagPopover, RenameRewritesWholeTagsOnly)
{
    noteWith("r1", topicA, "#tag and #TAG, #tag:sub and #tagged");
    noteWith("r2", topicB, "other #tag");
    noteWith("r3", topicB, "none here");
    save();
    QlUIHashtagViewController popover;
    // The chooser is given no notes, yet the renames below reach r1 and r2: renaming works on the
    // whole store and not on the notes the chooser holds.
    popover.setHashTagList({"#tag", "#tag:sub"}, {});
    // The new name is the first argument and the old one the second.
    EXPECT_FALSE(popover.setHashTag("#tag", "#tag")) << "unchanged text changes nothing";
    EXPECT_FALSE(popover.setHashTag("#!?", "#tag")) << "nothing left but the hash";
    // The new name is cleaned before use, so "new name" turns into "#newname".
    EXPECT_TRUE(popover.setHashTag("new name", "#tag"));
    // The old tag is matched without regard to letter case, so both #tag and #TAG are replaced.
    // #tag:sub and #tagged merely begin with the same letters and are tags of their own, so they
    // stay.
    EXPECT_EQ(text("r1"), "#newname and #newname, #tag:sub and #tagged");
    EXPECT_EQ(text("r2"), "other #newname");
    EXPECT_EQ(text("r3"), "none here");
    EXPECT_EQ(popover.hashTagList(), (QStringList{"#newname", "#tag:sub"}));
    // Letter case alone is a rename too.
    EXPECT_TRUE(popover.setHashTag("#NewName", "#newname"));
    EXPECT_EQ(text("r2"), "other #NewName");
}

TEST_F(HashtagPopover, RenameOntoAListedTagMergesTheTwo)
{
    QlBookNote *a = noteWith("g1", topicA, "#draft first");
    noteWith("g2", topicB, "#final already");
    save();
    QlUIHashtagViewController popover;
    // The chooser holds g1 alone. g2 already carries the target tag and lies outside the chooser,
    // so its text has to come through untouched.
    popover.setHashTagList({"#draft", "#final", "#other"}, {a});
    // Managing is switched on before the rename so that the manage rows exist and have to be
    // rebuilt; a second #final row would be seen in the count at the end.
    popover.manageHashtags();
    ASSERT_TRUE(popover.setHashTag("final", "#draft"));
    EXPECT_EQ(text("g1"), "#final first");
    EXPECT_EQ(text("g2"), "#final already");
    // One row for the one tag, ticked for the note that now carries it.
    EXPECT_EQ(popover.hashTagList().count("#final"), 1) << popover.hashTagList().join(u' ').toStdString();
    EXPECT_EQ(popover.filteredHashTags().count("#final"), 1);
    EXPECT_FALSE(popover.hashTagList().contains("#draft"));
    EXPECT_TRUE(popover.checkedHashTags().contains("#final"));
    // The sections laid end to end have to give exactly the filtered list, so a tag that is
    // missing, doubled or placed in both sections fails here.
    EXPECT_EQ(popover.sectionTags(0) + popover.sectionTags(1), popover.filteredHashTags());
    // Direct children alone are taken, because each row has buttons of its own beneath it. A row
    // tells its tag through the "hashtag" property.
    const auto rows = popover.manageRows()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    const auto named = std::count_if(rows.begin(), rows.end(), [](QWidget *row) {
        return row->property("hashtag").toString() == "#final";
    });
    EXPECT_EQ(named, 1);
}

// Counts the Return keys that go on past `field`, as the window's own keys see them (they
// watch every object a key comes to) and would make a new note of.
struct ReturnsPastField : QObject
{
    // Set this before installing the filter: with it left null, a Return that the control itself
    // receives is counted too.
    QObject *field = nullptr;
    int returns = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Installed on the application, the filter sees a key at every widget it is delivered to.
        // Qt hands a key that a widget ignores to the parent, so one that leaves the field turns
        // up again with another object as watched.
        if (event->type() == QEvent::KeyPress && watched != field) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            returns += key == Qt::Key_Return || key == Qt::Key_Enter;
        }
        // False lets the event take its normal course; the filter observes and does not change
        // where the key goes.
        return false;
    }
};

TEST_F(HashtagPopover, ReturnInTheSearchKeepsTheKeysInTheChooser)
{
    // A name typed and Return: the keys go on to Add Hashtag, whose Space adds it, and not to
    // the window under the chooser, whose Tab would make a node of its map.
    QlBookNote *note = noteWith("r1", topicA, "plain");
    save();
    QWidget window;
    QlUIHashtagViewController popover;
    popover.setHashTagList({"#Other"}, {note});
    ASSERT_TRUE(shownInWindow(window, popover));
    for (const bool manage : {false, true}) {
        SCOPED_TRACE(manage ? "managing" : "choosing");
        // The first round runs in the mode the chooser opens in, and the second switches to
        // managing once.
        if (popover.manageMode() != manage)
            popover.manageHashtags();
        popover.searchBar()->setFocus();
        QTest::keyClicks(popover.searchBar(), QStringLiteral("kbtag"));
        QTest::keyClick(popover.searchBar(), Qt::Key_Return);
        // Pending events are handled first, so that a focus change or a rebuild of the rows set
        // off by Return is done before the focus is read.
        QCoreApplication::processEvents();
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "the keys went nowhere";
        // isAncestorOf() is false for the view itself, so the focus has to be on a control inside
        // it. While managing, any such control will do; while choosing, it has to be the add
        // button.
        EXPECT_TRUE(popover.view()->isAncestorOf(focus)) << focus->objectName().toStdString();
        if (!manage) {
            EXPECT_EQ(focus, popover.addButton());
        }
        // Without this the second round would type onto the first and search for "kbtagkbtag".
        popover.searchBar()->clear();
    }
}

TEST_F(HashtagPopover, ReturnOnAddHashtagAddsTheNameTypedInTheSearch)
{
    // By keys alone: a name typed, Return to Add Hashtag, Return again to add it, as Space
    // does; that Return does not go on to the window, which would make a new note of it.
    QString offered;
    // Takes the place of the dialog: it notes the text offered and accepts it at once, so no modal
    // window interrupts the keys.
    QlUITopicSelectController::setTextPrompt(
        [&offered](const QString &, const QString &, const std::function<bool(const QString &)> &,
                   const QString &initial) {
            offered = initial;
            return std::optional<QString>(initial);
        });
    QWidget window;
    QlUIHashtagViewController popover;
    ASSERT_TRUE(shownInWindow(window, popover));
    int made = 0;
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(QTest::toString(key));
        // Names kb1 to kb3 go with notes a1 to a3, so the tag checked in a round can only have
        // come from that round's key.
        const QString name = QStringLiteral("kb%1").arg(++made);
        QlBookNote *note = noteWith(QStringLiteral("a%1").arg(made), topicA, "plain");
        save();
        popover.setHashTagList({"#Other"}, {note});
        // Emptied so that, if the prompt is not called this time, the name from the round before
        // does not stand in for it.
        offered.clear();
        popover.searchBar()->setFocus();
        popover.searchBar()->clear();
        QTest::keyClicks(popover.searchBar(), name);
        QTest::keyClick(popover.searchBar(), Qt::Key_Return);
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), popover.addButton());
        // The watch covers the second key alone. The first Return, sent to the search field, has
        // done its work by now and would otherwise be counted as a key outside the add button.
        ReturnsPastField past;
        past.field = popover.addButton();
        qApp->installEventFilter(&past);
        QTest::keyClick(popover.addButton(), key);
        qApp->removeEventFilter(&past);
        EXPECT_EQ(past.returns, 0) << "a Return went on past the chooser's own controls";
        EXPECT_EQ(offered, name);
        EXPECT_TRUE(tool()->getNoteFromId(note->noteid())->hashtags().contains("#" + name));
    }
    // The prompt refers to the local variable above and would outlive it, so it is taken back
    // before the test ends.
    QlUITopicSelectController::setTextPrompt({});
}

TEST_F(HashtagPopover, SpaceTicksRowAfterRowWhereTheKeysAre)
{
    // Ticking rebuilds the rows: the keys stay on the row ticked, so Space again takes the tick
    // back and Down goes on to the next tag. Return and Enter tick as Space does, and go no
    // further than the list.
    QlBookNote *note = noteWith("s1", topicA, "plain");
    save();
    QWidget window;
    QlUIHashtagViewController popover;
    popover.setHashTagList({"#alpha", "#beta"}, {note});
    ASSERT_TRUE(shownInWindow(window, popover));
    QListWidget *table = popover.tableView();
    // Rows are looked up by their text and not held by pointer, since a tick rebuilds them.
    // Section headers are items of the same table, but their text does not equal a tag's.
    auto rowOf = [table](const QString &tag) -> QListWidgetItem * {
        for (int i = 0; i < table->count(); ++i)
            if (table->item(i)->text() == tag)
                return table->item(i);
        return nullptr;
    };
    // A list without a current row reads as "(none)", so a rebuild that loses the place fails with
    // a clear message and not on a null item.
    auto keyed = [table]() -> std::string {
        return table->currentItem() ? table->currentItem()->text().toStdString() : "(none)";
    };
    auto hashtags = [&] { return tool()->getNoteFromId("s1")->hashtags(); };
    table->setFocus();
    table->setCurrentItem(rowOf("#alpha"));
    // The steps build on one another. #alpha goes on, off and on; after Down, Space puts #beta on
    // and Return takes it off; after Up, Enter takes #alpha off and Return puts it back. Inserting
    // a step changes what the later ones expect.
    const struct
    {
        Qt::Key key;
        const char *keyedAfter;
        QStringList tags;
    } steps[] = {
        {Qt::Key_Space, "#alpha", {"#alpha"}},
        {Qt::Key_Space, "#alpha", {}},
        {Qt::Key_Space, "#alpha", {"#alpha"}},
        {Qt::Key_Down, "#beta", {"#alpha"}},
        {Qt::Key_Space, "#beta", {"#alpha", "#beta"}},
        {Qt::Key_Return, "#beta", {"#alpha"}},
        {Qt::Key_Up, "#alpha", {"#alpha"}},
        {Qt::Key_Enter, "#alpha", {}},
        {Qt::Key_Return, "#alpha", {"#alpha"}},
    };
    ReturnsPastField past;
    past.field = table;
    qApp->installEventFilter(&past);
    // The filter is a local object, and the guard takes it off the application on every way out of
    // the test.
    auto done = qScopeGuard([&past] { qApp->removeEventFilter(&past); });
    int n = 0;
    for (const auto &s : steps) {
        SCOPED_TRACE(++n);
        QTest::keyClick(table, s.key);
        QCoreApplication::processEvents();
        EXPECT_EQ(past.returns, 0) << "a Return went on past the list";
        EXPECT_EQ(keyed(), s.keyedAfter);
        QStringList tags = hashtags();
        // The order of a note's tags is not under test, so they are sorted to match the expected
        // lists, which are written in sorted order.
        tags.sort();
        EXPECT_EQ(tags, s.tags);
    }
}

TEST_F(HashtagPopover, ReturnInTheRenameEditorEndsTheRenameOnly)
{
    noteWith("k1", topicA, "about #draft");
    save();
    QlUIHashtagViewController popover;
    popover.setHashTagList({"#draft"}, {});
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        QWidget window;
        window.resize(400, 300);
        window.show();
        // "about " is six characters long, so what remains is the tag. The first round renames
        // #draft to #draftx, and the second starts from there and ends at #draftxx.
        const QString old = text("k1").mid(6);
        // The editor goes away by itself once the rename ends; the QPointer turns null at that
        // moment, which is what the wait below looks for.
        QPointer<HashtagEditView> editor = new HashtagEditView(&window, {10, 10, 200, 30}, old, &popover);
        editor->show();
        editor->textView()->setFocus();
        editor->textView()->setText(old + "x");
        ReturnsPastField past;
        past.field = editor->textView();
        qApp->installEventFilter(&past);
        QTest::keyClick(editor->textView(), key);
        qApp->removeEventFilter(&past);
        EXPECT_EQ(past.returns, 0) << "the key went on past the field";
        EXPECT_EQ(text("k1"), "about " + old + "x");
        EXPECT_TRUE(QTest::qWaitFor([&] { return editor.isNull(); }, 1000)) << "the editor closes";
    }
}

// The rename field holds the keys as it opens, the old name chosen, so that a name typed at
// once replaces it; Return keeps what was typed, Escape the name as it was, and either way the
// keys go back to the row's Rename, under its new name after a rename.
TEST_F(HashtagPopover, TheRenameFieldTakesTheKeysAtOnceAndGivesThemBack)
{
    QlBookNote *k = noteWith("k2", topicA, "about #draft");
    save();
    QlUIHashtagViewController popover;
    popover.setHashTagList({"#draft"}, {k});
    QWidget *window = popover.view();
    window->resize(400, 300);
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    popover.manageHashtags();
    ASSERT_TRUE(popover.manageMode());
    // Found by accessible name and visibility on each call, because a rename rebuilds the rows and
    // changes the name. Null means that no such row is showing yet, so callers poll after a
    // change.
    const auto renameButton = [&](const QString &tag) -> QPushButton * {
        for (QPushButton *b : popover.manageRows()->findChildren<QPushButton *>())
            if (b->accessibleName() == "Rename " + tag && b->isVisible())
                return b;
        return nullptr;
    };
    // The tag in each case is what the note should hold afterwards and also the name the next case
    // starts from. "#other" followed by Escape leaves #final, and so does Enter with nothing
    // typed.
    const struct
    {
        const char *what;
        QString typed;
        Qt::Key end;
        QString tag;
    } cases[] = {
        {"typed at once and Return", "#final", Qt::Key_Return, "#final"},
        {"typed and Escape", "#other", Qt::Key_Escape, "#final"},
        {"nothing typed", QString(), Qt::Key_Enter, "#final"},
    };
    QString tag = "#draft";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QPushButton *rename = renameButton(tag);
        ASSERT_TRUE(rename);
        rename->setFocus();
        QTest::keyClick(rename, Qt::Key_Space);
        auto *editor = window->findChild<HashtagEditView *>();
        ASSERT_TRUE(editor);
        QPointer<HashtagEditView> open(editor);
        // No wait: the keys go where the keyboard is.
        ASSERT_EQ(QApplication::focusWidget(), editor->textView());
        // With the whole old name selected, the first key typed replaces it; otherwise the typed
        // name would be joined to the old one.
        EXPECT_EQ(editor->textView()->selectedText(), tag);
        if (!c.typed.isEmpty())
            QTest::keyClicks(nullptr, c.typed);
        // A null widget makes QTest send the key to the widget that has the keyboard, as a user's
        // key would go. The cast picks the QWidget overload, since a bare nullptr would fit the
        // QWindow one as well.
        QTest::keyClick(static_cast<QWidget *>(nullptr), c.end);
        EXPECT_TRUE(QTest::qWaitFor([&] { return open.isNull(); }, 1000)) << "the editor closes";
        tag = c.tag;
        EXPECT_EQ(text("k2"), "about " + tag);
        // The row under the new name has to be there before the focus is compared with its button.
        ASSERT_TRUE(QTest::qWaitFor([&] { return renameButton(tag) != nullptr; }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == renameButton(tag); }))
            << "the keys go back to the row";
    }
}

TEST_F(HashtagPopover, RemovalReachesEveryNoteAndTheStoredList)
{
    const int many = 1005;
    // Odd numbers go to topicA and even ones to topicB, so the removal crosses notebooks as well
    // as the count.
    for (int i = 0; i < many; ++i)
        noteWith(QStringLiteral("m%1").arg(i), i % 2 ? topicA : topicB, QStringLiteral("n %1 #gone").arg(i));
    noteWith("keep1", topicA, "#gone:sub stays, #gonewild stays");
    // A trashed copy keeps what it was.
    noteWith("DELETED_x", "DELETED_" + topicA, "old #gone");
    // The tag is also among the notebook's own tags, next to a longer one that begins the same
    // way.
    tool()->getTopicFromId(topicA)->setHashtags(QStringLiteral("#gone #gone:sub"));
    save();
    QlUIHashtagViewController popover;
    popover.setHashTagList({"#gone", "#gone:sub", "#other"}, {});
    Posted posted{"UpdateHashtags"};
    popover.removeHashtag("#gone");
    int left = 0;
    for (int i = 0; i < many; ++i)
        left += tool()->getNoteFromId(QStringLiteral("m%1").arg(i))->hashtags().contains("#gone");
    EXPECT_EQ(left, 0) << "removal does not stop at 1,000 notes";
    // The tag alone is cut out; the space that stood before it stays, so "n 7 #gone" becomes "n 7
    // ".
    EXPECT_EQ(text("m7"), "n 7 ");
    EXPECT_EQ(text("keep1"), "#gone:sub stays, #gonewild stays");
    EXPECT_EQ(text("DELETED_x"), "old #gone");
    EXPECT_EQ(popover.hashTagList(), (QStringList{"#gone:sub", "#other"}));
    // A new operation object is asked for the list, so this checks what was stored and not what
    // the chooser remembers.
    EXPECT_EQ(HashtagUpdateOperation().hashtags(), (QStringList{"#gone:sub", "#other"}));
    EXPECT_EQ(posted.count("UpdateHashtags"), 1);
    // Editing is still locked when removeHashtag() returns, and the lock is released later, while
    // events run. Code that edits right after a removal has to allow for that.
    EXPECT_TRUE(popover.lockEditing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover.lockEditing(); }, 2000));
}

TEST_F(HashtagPopover, ManageRowsAreReachableByAScreenReader)
{
    QlBookNote *a = noteWith("h1", topicA, "see #Beta and #Alpha");
    save();
    QlUIHashtagViewController popover;
    popover.setHashTagList({"#Alpha", "#Beta", "#Omega"}, {a});
    // The view has to be showing, because the walk over the accessibility tree leaves out what is
    // invisible.
    popover.view()->show();
    popover.manageHashtags();
    ASSERT_TRUE(popover.manageMode());
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(popover.view());
    const auto buttons = accessible(tree, QAccessible::Button);
    for (const char *tag : {"#Alpha", "#Beta", "#Omega"}) {
        const QString name = QString::fromLatin1(tag);
        EXPECT_TRUE(buttons.contains("Rename " + name)) << tag << buttons.keys().join(u',').toStdString();
        EXPECT_TRUE(buttons.contains("Delete " + name)) << tag;
        bool row = false;
        // Climbs from the Delete button through its parents until one bears exactly the tag's
        // name. The button itself is called "Delete #Alpha" and so cannot pass for the row.
        for (QAccessibleInterface *it = buttons.value("Delete " + name); it && !row; it = it->parent())
            row = it->text(QAccessible::Name) == name;
        EXPECT_TRUE(row) << tag << ": the buttons stand in a row named by the tag";
    }

    // Pressed as a screen reader presses. A press lands a moment later (a button's press is
    // animated), so a reload of the rows in between drops it, as it would the user's: the
    // button found then is pressed again.
    auto pressUntil = [&](const QString &name, const std::function<bool()> &done) {
        // Remembers the button last pressed and turns null when that button is destroyed, which is
        // the sign that the press may have been lost and is due again.
        QPointer<QObject> pressed;
        return QTest::qWaitFor([&] {
            // The goal is checked before pressing, so once it is met no further press is made.
            if (done())
                return true;
            // While the pressed button still exists no second press is sent, so a slow press is
            // not doubled. If no button has the name at the moment, nothing is pressed and the
            // next poll looks again.
            if (QAccessibleInterface *button = pressed ? nullptr : accessible(tree, QAccessible::Button).value(name)) {
                pressed = button->object();
                button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            }
            return false;
        }, 3000);
    };
    // Delete removes the tag and its row; Rename opens the editor on its tag.
    ASSERT_TRUE(pressUntil("Delete #Omega", [&] { return !popover.hashTagList().contains("#Omega"); }));
    QMultiHash<QString, QAccessibleInterface *> left;
    // Both conditions are needed: halfway through a rebuild the tree may hold no buttons, and the
    // absence of #Omega alone would then pass too early.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        left = accessible(tree, QAccessible::Button);
        return !left.contains("Delete #Omega") && left.contains("Rename #Beta");
    }, 2000)) << "the deleted tag's row is gone: " << left.keys().join(u',').toStdString();
    // The rows are built again on every reload; each tag is still listed once.
    popover.setSearchText(QString());
    popover.setSearchText(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        left = accessible(tree, QAccessible::Button);
        return left.contains("Rename #Beta");
    }, 2000));
    for (const char *name : {"Rename #Alpha", "Delete #Alpha", "Rename #Beta", "Delete #Beta"})
        EXPECT_EQ(left.count(QLatin1String(name)), 1) << name;
    QLineEdit *field = nullptr;
    ASSERT_TRUE(pressUntil("Rename #Beta", [&] {
        // The assignment is intended: the predicate keeps the field it finds, and a null result
        // means poll again.
        return (field = popover.view()->window()->findChild<QLineEdit *>(QStringLiteral("hashtagEditField")));
    })) << "the rename editor opens";
    EXPECT_EQ(field->text(), "#Beta");
}

TEST(InputSuggestions, SizesRowsAndThePick)
{
    QlInputSuggestionController list;
    list.setSuggestionList({});
    EXPECT_EQ(list.preferredContentSize().height(), 0);
    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten << QStringLiteral("#t%1").arg(i);
    // Set by property name, which goes through Qt's property system and not the setter used above.
    // Ten rows give a height of 440, so a row takes 44, and the empty list before it took 0.
    list.setProperty("suggestionList", ten);
    EXPECT_EQ(list.preferredContentSize(), QSize(200, 440));
    EXPECT_EQ(list.tableView()->count(), 10);

    Posted posted{"InputSuggestion"};
    list.pickRow(3);
    ASSERT_EQ(posted.seen.size(), 1);
    // The whole map is compared: with no userInfo set, the text is the single entry.
    EXPECT_EQ(posted.seen.at(0).second, (QVariantMap{{"text", "#t3"}}));
    QObject owner;
    list.setProperty("userInfo", QVariant::fromValue(&owner));
    // Emitting the signal stands for a click on the last row and leads to the same notification as
    // pickRow().
    list.tableView()->itemClicked(list.tableView()->item(9));
    ASSERT_EQ(posted.seen.size(), 2);
    EXPECT_EQ(posted.seen.at(1).second.value("text"), "#t9");
    // The owner comes back as the same pointer, so a receiver can tell by identity whose
    // suggestions were picked.
    EXPECT_EQ(posted.seen.at(1).second.value("userInfo").value<QObject *>(), &owner);
    EXPECT_EQ(list.suggestionList(), ten) << "the list does not change itself";
}

TEST_F(HashtagPopover, TheEditorsTagPanelEmbedsTheChooserForAllItsNotes)
{
    QlBookNote *a = noteWith("e1", topicA, "card front #Verb");
    QlBookNote *b = noteWith("e2", topicA, "card back");
    save();
    QWidget editor;
    editor.resize(900, 600);
    editor.show();
    QlUIHashtagViewController chooser;
    int done = 0;
    // The frame ends at 700 + 200 = 900, the editor's right edge, and at 46 + 514 = 560, which is
    // 40 above its bottom.
    const QRect frame(700, 46, 200, 514);
    QWidget *panel = embedHashtagPanel(&chooser, &editor, frame, {"#Verb", "#Noun"}, {a, b}, [&] { ++done; });
    // The panel is the chooser's own view, moved into the editor, and not a wrapper around it; so
    // the chooser has to live as long as the panel is used.
    ASSERT_EQ(panel, chooser.view());
    EXPECT_EQ(panel->parentWidget(), &editor);
    EXPECT_EQ(panel->geometry(), frame);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(chooser.checkedHashTags().contains("#Verb"));
    // Ticking in the panel tags every note of the editor.
    chooser.tick("#Noun", true);
    for (const char *id : {"e1", "e2"})
        EXPECT_TRUE(tool()->getNoteFromId(id)->hashtags().contains("#Noun")) << id;
    chooser.done();
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(embedHashtagPanel(nullptr, &editor, frame, {}, {a}, {})) << "no chooser: no panel";
    // The picture is taken only when the variable names a folder; an ordinary run skips it.
    if (const QString folder = qEnvironmentVariable("CORVANELLE_SHOTS"); !folder.isEmpty()) {
        QTest::qWait(100);
        editor.grab().save(QDir(folder).filePath(QStringLiteral("editor-tag-panel.png")));
    }
}

// The popover follows the list it holds: a tag added there gives the list a row (and here its
// sections) more, and the popover grows to show it rather than hiding it below its edge; a
// tag removed gives the room back.
TEST_F(HashtagPopover, TheOpenPopoverGrowsAndShrinksWithItsList)
{
    QlBookNote *note = noteWith("p1", topicA, "plain");
    save();
    QWidget window;
    window.resize(900, 900);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QlUIHashtagViewController chooser;
    QPointer<QlUIPopoverController> popover =
        presentHashtagPopover(&chooser, &window, QRect(100, 40, 20, 20), {"#Other"}, {note}, {});
    ASSERT_TRUE(popover);
    QWidget *panel = popover->popover()->panel();
    ASSERT_NE(panel, nullptr);
    QCoreApplication::processEvents();
    // Measured after the pending events, once the opening layout has settled; the later heights
    // are compared with this one.
    const int before = panel->height();
    // Every row of the list shows inside the popover, the last one too.
    auto lastRowShows = [&] {
        // Item rectangles are given in viewport coordinates, so a last row that is scrolled or cut
        // off is not contained in the viewport. An empty list has no row to hide and passes.
        QListWidget *list = chooser.tableView();
        if (list->count() == 0)
            return true;
        const QRect last = list->visualItemRect(list->item(list->count() - 1));
        return last.isValid() && list->viewport()->rect().contains(last);
    };
    EXPECT_TRUE(lastRowShows());
    // The list starts as the bare row #Other. #Fresh is ticked and fills the first section, which
    // brings in both headers: one item becomes four, and the panel has to grow by more than a row.
    ASSERT_TRUE(chooser.addHashtagNamed("Fresh"));
    QCoreApplication::processEvents();
    EXPECT_GT(panel->height(), before);
    EXPECT_EQ(popover->popoverContentSize(), chooser.preferredContentSize());
    EXPECT_TRUE(lastRowShows());
    chooser.removeHashtag("#Fresh");
    QCoreApplication::processEvents();
    EXPECT_EQ(popover->popoverContentSize(), chooser.preferredContentSize());
    // For whole numbers this means at most the height at the start.
    EXPECT_LT(panel->height(), before + 1);
    popover->dismissPopoverAnimated(false);
    // If the dismissal has already freed the popover, the QPointer gives null, and deleting null
    // does nothing.
    delete popover.data();
}

// However the popover closes (the chooser's own Done from code, or its anchor leaving the
// screen), the caller hears of it once, the chooser gets its view back and the popover is freed.
TEST_F(HashtagPopover, EveryWayOfClosingFreesThePopoverOnce)
{
    QlBookNote *note = noteWith("c1", topicA, "plain");
    save();
    // Each way of closing gets the chooser and the anchor and uses the one it needs, so the checks
    // after it stay the same for all.
    struct Case
    {
        const char *name;
        std::function<void(QlUIHashtagViewController &, QWidget &anchor)> close;
    };
    const Case cases[] = {
        {"done from code",
         [](QlUIHashtagViewController &chooser, QWidget &) {
             chooser.done();
             chooser.done(); // a second Done finds nothing left to close
         }},
        {"anchor hidden", [](QlUIHashtagViewController &, QWidget &anchor) { anchor.hide(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(900, 900);
        // The anchor is a child of the window, so it can be hidden while the window itself stays
        // on screen.
        auto *anchor = new QWidget(&window);
        anchor->setGeometry(80, 20, 200, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QlUIHashtagViewController chooser;
        int closed = 0;
        QPointer<QlUIPopoverController> popover = presentHashtagPopover(
            &chooser, anchor, QRect(20, 20, 20, 20), {"#Other"}, {note}, [&closed] { ++closed; });
        ASSERT_TRUE(popover);
        ASSERT_TRUE(popover->isPopoverVisible());
        QCoreApplication::processEvents();
        c.close(chooser, *anchor);
        // The popover is freed some time after the close and not within the call, so the test
        // polls until the QPointer is null.
        WAIT_FOR(popover.isNull(), 3000);
        // Gives a second callback that may still be queued the chance to arrive before the count
        // is taken.
        QCoreApplication::processEvents();
        EXPECT_EQ(closed, 1);
        // With no parent left, the view belongs to the chooser again and can be shown elsewhere.
        EXPECT_EQ(chooser.view()->parentWidget(), nullptr);
        chooser.done();
        QCoreApplication::processEvents();
        EXPECT_EQ(closed, 1) << "a Done after the close reaches nobody";
    }
}
