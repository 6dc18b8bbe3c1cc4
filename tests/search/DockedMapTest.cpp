// SPDX-License-Identifier: AGPL-3.0-or-later
// The notes search pane's docked map over a store made here: which mode docks it, when the
// board's floating map takes the note instead, how it closes; and the document search's
// annotation list run again after annotations change.
#include "../db/OrderingFixture.h"

#include <mindmap/ForumMindMapController.h>
#include <outline/DigestTableView.h>
#include <platform/foundation/NotificationCenter.h>
#include <search/NoteQuickSearchController.h>
#include <widgets/FlatSegmentedControl.h>

#include <QMap>

#include <gtest/gtest.h>

namespace {

// Stands for the board around the pane: which display mode it is in, which document is open,
// whether a floating map is up and what the document search holds. Tests change the fields between
// requests to steer where the pane sends a note.
class MapHost final : public QuickSearchHost
{
public:
    int studyMode() const override { return 1; }
    QString currentTopic() const override { return QStringLiteral("T"); }
    int displayMode() const override { return display; }
    QString currentDocument() const override { return document; }
    QObject *floatingAllNotesMap(QString *topicid, QString *currentNoteId) override
    {
        // Without a floating map the two out parameters are left untouched, so they mean something
        // only when the result is not null.
        if (!floating)
            return nullptr;
        *topicid = floatTopic;
        *currentNoteId = floatNote;
        return floating;
    }
    QString documentSearchText() const override { return searchText; }
    bool relistDocumentAnnotations() override
    {
        ++relisted;
        return true;
    }
    int display = 0;
    QString document;
    QObject *floating = nullptr;
    QString floatTopic, floatNote;
    QString searchText;
    int relisted = 0;
};

// One notification as the observer saw it. The sender is a bare pointer that the tests compare by
// address and do not dereference, so it may outlive the object it names.
struct Posted
{
    QString name;
    QObject *object;
    QVariantMap info;
};

// Builds notebook T with a draft D and a note N under it, and records in posted what is sent in
// answer to a request. Delayed steps are kept by name, as the contents menu's tests do, and run by
// hand.
class DockedMap : public dbtest::OrderingFixture
{
protected:
    void SetUp() override
    {
        OrderingFixture::SetUp();
        topic("T");
        // The link to N in mindlinks is what makes D the parent draft of N. It is checked after
        // the save, because the floating map cases tell D and N apart.
        draft = add(QStringLiteral("D"), {{"mindlinks", QStringLiteral("N")}});
        draft->setDraft(true);
        note = add(QStringLiteral("N"));
        save();
        ASSERT_EQ(note->parentDraft(), draft);
        pane = std::make_unique<NoteQuickSearchController>(&host);
        pane->setScheduler([this](const QString &name, int delay, std::function<void()> step) {
            steps[name] = {delay, std::move(step)};
        });
        pane->setCanceller([this] { steps.clear(); });
        pane->view()->resize(400, 600);
        NotificationCenter::defaultCenter()->addObserver(
            &observer, QString(), nullptr, [this](const Notification &n) {
                // The observer hears notifications of every name, so the request that open posts
                // itself is left out; what remains is what followed from it.
                if (n.name != QLatin1String("OpenNoteMindMap"))
                    posted << Posted{n.name, n.object, n.userInfo};
            });
    }
    void TearDown() override
    {
        // Stops recording before the pane is destroyed, so nothing is added to posted while it
        // goes.
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        pane.reset();
        OrderingFixture::TearDown();
    }
    // Segment 0 is the notes mode and 1 the search; research 0 searches in documents and 1 in all
    // maps. Both controls are set before switchMode is called, so the pane reads the new pair
    // together.
    void setMode(int seg, int research)
    {
        pane->segControl()->setSelectedSegmentIndex(seg);
        pane->researchSegControl()->setSelectedSegmentIndex(research);
        pane->switchMode(pane->researchSegControl());
    }
    // Asks for a note's map as the outline does, with the outline as sender. Clearing the list
    // first means names() shows the answers to this request only.
    void open(QlBookNote *n)
    {
        posted.clear();
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("OpenNoteMindMap"), pane->tableView(),
            {{QStringLiteral("note"), QVariant::fromValue(n)}});
    }
    QStringList names() const
    {
        QStringList out;
        for (const Posted &p : posted)
            out << p.name;
        return out;
    }

    MapHost host;
    QlBookNote *draft = nullptr;
    QlBookNote *note = nullptr;
    std::unique_ptr<NoteQuickSearchController> pane;
    QMap<QString, std::pair<int, std::function<void()>>> steps;
    QObject observer;
    QList<Posted> posted;
};

} // namespace

TEST_F(DockedMap, OnlyTheAllMapsSearchDocksAMapUnderTheOutline)
{
    // Notes mode and the search in documents: nothing.
    for (auto [seg, research] : {std::pair{0, 1}, std::pair{1, 0}}) {
        setMode(seg, research);
        open(note);
        EXPECT_EQ(pane->mindmapController(), nullptr) << seg << research;
        EXPECT_TRUE(posted.isEmpty()) << seg << research;
    }

    setMode(1, 1);
    // Taken before docking, to show that the outline shrinks and later gets back exactly this
    // geometry.
    const QRectF whole = pane->tableView()->geometry();
    open(note);
    ForumMindMapController *map = pane->mindmapController();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->fromSearch);
    EXPECT_FALSE(map->titleBar);
    EXPECT_TRUE(map->showCloseAndCopy);
    EXPECT_EQ(map->noteId(), "N");
    // The outline gives the map room below it.
    EXPECT_LT(pane->tableView()->geometry().height(), whole.height());
    EXPECT_GE(map->loadedView()->geometry().top(), pane->tableView()->geometry().bottom());
    // The note is focused in that map only, a moment later.
    ASSERT_TRUE(steps.contains("focusDockedMap"));
    EXPECT_EQ(steps.value("focusDockedMap").first, 200);
    // Run by hand after 200 ms were asked for. The list then holds exactly one name, so docking
    // the map had posted nothing on its own.
    steps.take("focusDockedMap").second();
    ASSERT_EQ(names(), QStringList{"FocusNoteInDigestView"});
    // The map is named as the sender and onlyForum is set; together they keep the focus request to
    // this map.
    EXPECT_EQ(posted.at(0).object, map);
    EXPECT_TRUE(posted.at(0).info.value("onlyForum").toBool());
    // The notebook alone on the board: no document is opened.
    EXPECT_FALSE(names().contains("openLinkWithNote"));

    // Its close button, the keyboard, or leaving the all-maps search close it.
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("CloseNoteMindMap"),
                                                              map);
    // From here on map is not read again, since the pane has let go of it; later checks ask the
    // pane for its current one.
    EXPECT_EQ(pane->mindmapController(), nullptr);
    EXPECT_EQ(pane->tableView()->geometry(), whole);
    open(note);
    ASSERT_NE(pane->mindmapController(), nullptr);
    // The view is 600 high, so a frame from 300 to 600 covers its lower half, where the map is
    // docked.
    pane->setKeyboardFrame(QRectF(0, 300, 400, 300));
    EXPECT_EQ(pane->mindmapController(), nullptr);
    // An empty frame says the keyboard is down again before the next map is opened.
    pane->setKeyboardFrame({});
    open(note);
    ASSERT_NE(pane->mindmapController(), nullptr);
    setMode(0, 1);
    EXPECT_EQ(pane->mindmapController(), nullptr);
}

TEST_F(DockedMap, ARowOfTheOutlineOpensTheMapWhateverFormNamesItsNote)
{
    // The outline's rows name the tapped note by its object id.
    setMode(1, 1);
    for (const QVariant &value : {QVariant::fromValue(note), QVariant::fromValue(note->objectId())}) {
        // In the second round the first round's map is still docked. Unless it is closed, the
        // checks below would pass on the old map even if the object id opened nothing.
        if (pane->mindmapController())
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("CloseNoteMindMap"), pane->mindmapController());
        ASSERT_EQ(pane->mindmapController(), nullptr);
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("OpenNoteMindMap"), pane->tableView(), {{QStringLiteral("note"), value}});
        ForumMindMapController *map = pane->mindmapController();
        ASSERT_NE(map, nullptr) << value.typeName();
        EXPECT_EQ(map->noteId(), "N") << value.typeName();
    }
}

TEST_F(DockedMap, WithTheDocumentShownTheReaderGoesToTheNote)
{
    setMode(1, 1);
    // Display mode 1 has the document shown, so the note goes to the reader through
    // openLinkWithNote.
    host.display = 1;
    struct Case
    {
        const char *document;
        QStringList names;
    } cases[] = {
        {"other", {"ChangeCurrentTopic", "openLinkWithNote"}},
        {nullptr, {"openLinkWithNote"}}, // the note's own document is open
    };
    for (const Case &c : cases) {
        // A null name stands for docA, the document N belongs to. With "other" open the topic
        // change must come before the link, and the list comparison checks that order.
        host.document = c.document ? QString::fromLatin1(c.document) : dbtest::docA();
        open(note);
        EXPECT_EQ(names(), c.names);
        // The link is the last post in both cases, whether or not a topic change came before it.
        const QVariantMap link = posted.last().info;
        EXPECT_EQ(link.value("noteid").toString(), "N");
        EXPECT_TRUE(link.value("noswitch").toBool());
        EXPECT_TRUE(link.value("nomenu").toBool());
        if (c.names.size() == 2) {
            EXPECT_EQ(posted.first().info.value("bookmd5").toString(), dbtest::docA());
            EXPECT_EQ(posted.first().info.value("topicid").toString(), "T");
            EXPECT_TRUE(posted.first().info.value("sync").toBool());
        }
        // Leaves no map docked for the next case.
        pane->closeMindMap();
    }
}

TEST_F(DockedMap, TheFloatingMapOfAllNotesTakesTheNoteInstead)
{
    setMode(1, 1);
    QObject floating;
    host.floating = &floating;
    struct Case
    {
        const char *what;
        const char *topic;
        const char *current;
        const char *name;
        QObject *from;
    } cases[] = {
        {"same notebook at the note's draft", "T", "D", "FocusNoteInDigestView", &floating},
        {"same notebook elsewhere", "T", "N", "OpenFloatMindMap", nullptr},
        {"another notebook", "U", "D", "OpenFloatMindMap", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        host.floatTopic = QString::fromLatin1(c.topic);
        host.floatNote = QString::fromLatin1(c.current);
        open(note);
        EXPECT_EQ(pane->mindmapController(), nullptr);
        ASSERT_EQ(names(), QStringList{QString::fromLatin1(c.name)});
        // A null from means that the pane itself is the sender.
        EXPECT_EQ(posted.at(0).object, c.from ? c.from : pane.get());
        if (c.from)
            EXPECT_TRUE(posted.at(0).info.value("onlyForum").toBool());
        else
            EXPECT_TRUE(posted.at(0).info.value("showAllTopic").toBool());
    }
}

TEST_F(DockedMap, AnnotationChangesRelistAnEmptyDocumentSearchTwoSecondsLater)
{
    // The view has to be shown here because the outline alone is hidden in this mode.
    pane->view()->show();
    setMode(1, 0); // the search in documents: the outline is hidden
    struct Case
    {
        const char *text;
        int relisted;
    } cases[] = {{"", 1}, {"cell", 0}};
    for (const Case &c : cases) {
        host.searchText = QString::fromLatin1(c.text);
        host.relisted = 0;
        steps.clear();
        // Three changes in a row leave one step under the name, and running it relists once, not
        // three times.
        for (int i = 0; i < 3; ++i)
            NotificationCenter::defaultCenter()->postNotificationName(
                QStringLiteral("AnnotationsDirty"), pane->tableView());
        EXPECT_TRUE(pane->annotationsAreDirty());
        // One pending refresh, 2 s after the last change.
        ASSERT_TRUE(steps.contains("refreshAnnotationSearch")) << c.text;
        EXPECT_EQ(steps.value("refreshAnnotationSearch").first, 2000);
        steps.take("refreshAnnotationSearch").second();
        // The step clears the mark in both cases, also for "cell", where typed text keeps the
        // annotation list from being run again.
        EXPECT_FALSE(pane->annotationsAreDirty());
        EXPECT_EQ(host.relisted, c.relisted) << c.text;
    }
    // The all-maps search ignores annotation changes.
    setMode(1, 1);
    // The steps left by the mode change are dropped, so a refresh found below could only come from
    // the notification.
    steps.clear();
    NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("AnnotationsDirty"),
                                                              pane->tableView());
    EXPECT_FALSE(pane->annotationsAreDirty());
    EXPECT_FALSE(steps.contains("refreshAnnotationSearch"));
}
