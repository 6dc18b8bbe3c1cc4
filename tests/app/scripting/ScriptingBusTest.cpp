// SPDX-License-Identifier: AGPL-3.0-or-later
// The scripting interface as a script sees it: every command called with gdbus against the
// shared fixture notebook, on a private session bus. Checks answers, what changed in the store,
// that values of the wrong kind answer nothing and change nothing, and that the interface
// description shipped for script writers matches what the object exports.
#include "NotebookFixture.h"

#include <app/scripting/ScriptCodes.h>
#include <app/scripting/ScriptingService.h>
#include <db/QlModelTool.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/ValueDescription.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Record.h>
#include <platform/store/Store.h>
#include <model/QlDataModel.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <TestWait.h>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace dbtest;

// Readable failure messages for texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// What one gdbus run left behind. An exit code of 0 means the method answered, even if the answer
// is empty; an error reply from the service shows as another code with its name and message in
// err.
struct BusReply
{
    // Stays -1 if gdbus never started, did not end in time or crashed, so a check for 0 fails in
    // those cases too.
    int exitCode = -1;
    QString out;
    QString err;
};

// Puts the text in single quotes without escaping, so a caller's text must hold no single quote
// and no backslash.
QString quoted(const QString &text)
{
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// A GVariant text of a string in a variant, as gdbus reads it: <'text'>.
QString v(const QString &text)
{
    return QLatin1Char('<') + quoted(text) + QLatin1Char('>');
}

// Gives the bare list, such as ['id of n16', 'id of n08'] for {16, 8}, in the order passed. A
// method that takes a variant needs it wrapped in < and > by the caller.
QString idList(const QList<int> &notes)
{
    QStringList items;
    for (int n : notes)
        items << quoted(nid(n));
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Serves the scripting object from the test process and calls it from a separate gdbus process.
// Both ends therefore depend on this thread's event loop: whatever waits for gdbus has to keep
// events running, or the request is never answered.
class ScriptingBus : public NotebookFixture
{
protected:
    void SetUp() override
    {
        // Checked before the notebook is set up, so that a skipped test creates nothing. TearDown
        // relies on that order.
        if (!qEnvironmentVariableIsSet("CORVANELLE_PRIVATE_BUS"))
            GTEST_SKIP() << "needs a private session bus (the session-bus test entry)";
        NotebookFixture::SetUp();
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::sessionBus());
        ASSERT_TRUE(m_bus->isConnected());
        // The function hands the service the object in whose name drags are posted; the drag tests
        // check that it is the notification's sender.
        m_service = std::make_unique<ScriptingService>([this] { return &m_dragObject; });
        ASSERT_TRUE(m_service->registerOn(*m_bus));
        // The drag object is also the observer, which gives TearDown a key to remove it by. No
        // sender is named here, so the tests look at the sender themselves.
        NotificationCenter::defaultCenter()->addObserver(
            &m_dragObject, QStringLiteral("DragToNote"), nullptr,
            [this](const Notification &n) { m_drags << n; });
    }

    // gtest runs this after a skipped SetUp as well. The observer goes first because its function
    // holds this fixture, then the service, and only then the notebook that the service works on.
    void TearDown() override
    {
        NotificationCenter::defaultCenter()->removeObserver(&m_dragObject);
        m_service.reset();
        // In a skipped test the base SetUp has not run, so there is nothing for its counterpart to
        // take down.
        if (!IsSkipped())
            NotebookFixture::TearDown();
    }

    // Runs gdbus while this process keeps serving the bus.
    BusReply call(const QString &method, const QStringList &args = {})
    {
        // The service answers from this thread, so the process is waited for with an event loop
        // running. A blocking waitForFinished in that place would hold up the very answer gdbus is
        // waiting for.
        QProcess gdbus;
        // The call is addressed to the connection's unique name, so it reaches this test's service
        // without a well-known name having to be registered.
        gdbus.start(QStringLiteral("gdbus"),
                    QStringList{QStringLiteral("call"), QStringLiteral("--session"),
                                QStringLiteral("--dest"), m_bus->baseService(),
                                QStringLiteral("--object-path"), QStringLiteral("/Scripting"),
                                QStringLiteral("--method"),
                                QStringLiteral("com.ambrex.Corvanelle.Scripting.") + method}
                        + args);
        BusReply reply;
        // The empty reply keeps its -1, and the caller's check of the exit code reports the
        // failure.
        if (!gdbus.waitForStarted(10000))
            return reply;
        // A call still running reads as a clean exit; one that never ends answers -1.
        if (!QTest::qWaitFor([&] { return gdbus.state() == QProcess::NotRunning; }, 30000)) {
            gdbus.kill();
            gdbus.waitForFinished(5000);
            reply.err = QString::fromUtf8(gdbus.readAllStandardError()).trimmed();
            return reply;
        }
        // A crashed process has no meaningful exit code, so it is mapped to -1 as well.
        reply.exitCode = gdbus.exitStatus() == QProcess::NormalExit ? gdbus.exitCode() : -1;
        reply.out = QString::fromUtf8(gdbus.readAllStandardOutput()).trimmed();
        reply.err = QString::fromUtf8(gdbus.readAllStandardError()).trimmed();
        return reply;
    }

    // Everything a command could change: every note and notebook, by value.
    QString snapshot()
    {
        QStringList lines;
        store::FetchRequest notes(QStringLiteral("BookNote"));
        for (store::Record *r : tool()->fetchRecords(notes)) {
            QStringList fields;
            // Only the fields named here are compared. When a command learns to change another
            // one, it has to be added, or the tests that expect no change will not notice it.
            for (const char *key : {"noteid", "topicid", "bookmd5", "notetitle", "highlight_text",
                                    "highlight_style", "notes", "mindlinks", "groupnoteid",
                                    "zindex"})
                fields << describeValue(r->primitiveValue(QString::fromLatin1(key)));
            lines << fields.join(QLatin1Char('|'));
        }
        store::FetchRequest topics(QStringLiteral("Topic"));
        for (store::Record *r : tool()->fetchRecords(topics)) {
            lines << describeValue(r->primitiveValue(QStringLiteral("topicid"))) + QLatin1Char('|')
                         + describeValue(r->primitiveValue(QStringLiteral("syncdirty")))
                         + QLatin1Char('|')
                         + describeValue(r->primitiveValue(QStringLiteral("mindlinks")));
        }
        // The requests ask for no order, so the lines are sorted; otherwise two snapshots of the
        // same data could differ.
        lines.sort();
        return lines.join(QLatin1Char('\n'));
    }

    // SQL run on the store file through a connection of its own, as another program would.
    void rawSql(const QString &sql)
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
        char *error = nullptr;
        const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
        // The message is copied before SQLite's buffer is freed, and the connection is closed
        // before the check, because a failing ASSERT leaves the function at once. It leaves only
        // this helper; the test itself goes on.
        const std::string message = error ? error : "";
        sqlite3_free(error);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << message;
    }

    // The titles of the notes as the file holds them, read through another store object.
    QStringList storedTitles()
    {
        // The test's own context would also show changes that are still pending. A second store on
        // the same file sees just what has been written.
        SecondStore second = openStoreAgain();
        // Answers a title that no note has, so a failed open shows in the test's output instead of
        // passing for an empty notebook.
        if (!second.context)
            return {QStringLiteral("<cannot open>")};
        QStringList titles;
        store::FetchRequest notes(QStringLiteral("BookNote"));
        const Result<QList<store::Record *>> records = second.context->fetch(notes);
        for (store::Record *r : records.value())
            titles << r->primitiveValue(QStringLiteral("notetitle")).toString();
        return titles;
    }

    // Leaves out records whose id starts with DELETED_, so a note deleted by a script lowers the
    // count even if its record is still kept.
    int liveNoteCount()
    {
        store::FetchRequest request(QStringLiteral("BookNote"));
        request.setPredicateFormat(QStringLiteral("not (noteid beginswith \"DELETED_\")"), {});
        return int(tool()->fetchCount(request));
    }

    std::unique_ptr<QDBusConnection> m_bus;
    std::unique_ptr<ScriptingService> m_service;
    QObject m_dragObject;
    // Each DragToNote notification received since SetUp, in order of arrival.
    QList<Notification> m_drags;
};

// --- Values of the wrong kind ---

struct WrongKind
{
    // The test's name in gtest, so letters, digits and underscores only.
    const char *name;
    const char *method;
    QStringList args; // %1..: note ids n01, n03, n09; %4 notebook A
    // The exact line gdbus prints. An empty container is printed with its type, as in @a{sv} {},
    // because its contents cannot show it.
    const char *answer;
};

class ScriptingBusWrongKinds : public ScriptingBus, public testing::WithParamInterface<WrongKind>
{};

TEST_P(ScriptingBusWrongKinds, AnswerNothingAndChangeNothing)
{
    const WrongKind &c = GetParam();
    // The markers are replaced as plain text: %1, %3 and %9 by the ids of n01, n03 and n09, and %A
    // by the id of notebook A.
    QStringList args;
    for (const QString &a : c.args)
        args << QString(a).replace(QStringLiteral("%1"), nid(1)).replace(QStringLiteral("%3"), nid(3))
                    .replace(QStringLiteral("%9"), nid(9)).replace(QStringLiteral("%A"), topicA);
    const QString before = snapshot();
    const BusReply reply = call(QString::fromLatin1(c.method), args);
    // A value of the wrong kind is not a bus error: the call succeeds and answers an empty result,
    // false or nothing at all.
    ASSERT_EQ(reply.exitCode, 0) << reply.err.toStdString();
    EXPECT_EQ(reply.out, QString::fromLatin1(c.answer));
    EXPECT_EQ(snapshot(), before);
    // The snapshot covers the store only; a drag posted by mistake would show up here.
    EXPECT_TRUE(m_drags.isEmpty());
}

// Each row is meant to be wrong in one respect, with the rest of the call valid, so it reaches the
// check it is about. In dragAsString the type 1147618158 is 0x4467436E, the valid copy code, and
// only the plain string in place of a list is wrong. Colour 16 and fill -2 lie one step outside
// the range, whose ends 15 and -1 are accepted in NotePropertiesTakeValuesInRange.
INSTANTIATE_TEST_SUITE_P(
    Commands, ScriptingBusWrongKinds,
    testing::Values(
        WrongKind{"fetchNoteByNumber", "FetchNoteById", {"<42>"}, "(@a{sv} {},)"},
        WrongKind{"fetchNoteByList", "FetchNoteById", {"<['%1']>"}, "(@a{sv} {},)"},
        WrongKind{"fetchNotebookByBool", "FetchNotebookById", {"<true>"}, "(@a{sv} {},)"},
        WrongKind{"fetchLinksByNumber", "FetchNoteLinksById", {"<7>"}, "(@aa{sv} [],)"},
        WrongKind{"searchNotebookByNumber", "SearchNotebook", {"<1>", "{}"}, "(@aa{sv} [],)"},
        WrongKind{"searchTypeAsText", "SearchNotebook", {"<''>", "{'SearchType': <'NtCd'>}"},
                  "(@aa{sv} [],)"},
        WrongKind{"searchNotesWithoutText", "SearchNoteInNotebook", {"<'%A'>", "{}"}, "(@aa{sv} [],)"},
        WrongKind{"searchNotesTextAsNumber", "SearchNoteInNotebook",
                  {"<'%A'>", "{'SearchText': <5>}"}, "(@aa{sv} [],)"},
        WrongKind{"dictionariesImageAsText", "FetchDictionariesOfNotes",
                  {"<['%1']>", "{'WithImage': <'yes'>}"}, "(@aa{sv} [],)"},
        WrongKind{"dictionariesOfOneString", "FetchDictionariesOfNotes", {"<'%1'>", "{}"},
                  "(@aa{sv} [],)"},
        WrongKind{"createInNumber", "CreateNoteInNotebook", {"<3>"}, "(@a{sv} {},)"},
        WrongKind{"createInUnknownNotebook", "CreateNoteInNotebook", {"<'no such notebook'>"},
                  "(@a{sv} {},)"},
        WrongKind{"appendNumber", "AppendCommentToNote", {"<42>", "{'TargetNote': <'%1'>}"},
                  "()"},
        WrongKind{"appendToNumber", "AppendCommentToNote", {"<'text'>", "{'TargetNote': <1>}"},
                  "()"},
        WrongKind{"appendWithoutTarget", "AppendCommentToNote", {"<'text'>", "{}"}, "()"},
        WrongKind{"appendToHiddenNote", "AppendCommentToNote",
                  {"<'text'>", "{'TargetNote': <'00000000-0000-4000-8000-000000000019'>}"}, "()"},
        WrongKind{"childrenAsString", "AddChildNotesToNote", {"<'%3'>", "{'TargetNote': <'%1'>}"},
                  "()"},
        WrongKind{"childrenTargetAsList", "AddChildNotesToNote",
                  {"<['%3']>", "{'TargetNote': <['%1']>}"}, "()"},
        WrongKind{"dragTypeAsText", "DragNotesToNote",
                  {"<['%3']>", "{'TargetNote': <'%1'>, 'DragType': <'DgCn'>}"}, "()"},
        WrongKind{"dragAsString", "DragNotesToNote",
                  {"<'%3'>", "{'TargetNote': <'%1'>, 'DragType': <uint32 1147618158>}"}, "()"},
        WrongKind{"deleteString", "DeleteNotes", {"<'%3'>"}, "()"},
        WrongKind{"deleteNumber", "DeleteNotes", {"<3>"}, "()"},
        WrongKind{"setTitleNumber", "SetNoteProperty", {"<'%1'>", "'notetitle_as'", "<5>"},
                  "(false,)"},
        WrongKind{"colourOutOfRange", "SetNoteProperty",
                  {"<'%1'>", "'colorTypeForScript'", "<16>"}, "(false,)"},
        WrongKind{"fillOutOfRange", "SetNoteProperty", {"<'%1'>", "'fillTypeForScript'", "<-2>"},
                  "(false,)"},
        WrongKind{"unknownProperty", "SetNoteProperty", {"<'%1'>", "'noteid'", "<'x'>"},
                  "(false,)"},
        WrongKind{"commentIndexOutOfRange", "SetCommentText",
                  {"<'00000000-0000-4000-8000-000000000008'>", "<7>", "<'x'>"}, "(false,)"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Reading ---

TEST_F(ScriptingBus, FetchNoteResolvesReferencesAndDescribesTheNote)
{
    const BusReply ref = call(QStringLiteral("FetchNoteById"), {v(nid(13))});
    ASSERT_EQ(ref.exitCode, 0) << ref.err.toStdString();
    // A reference note shows its target's excerpt under its own id.
    EXPECT_TRUE(ref.out.contains(QStringLiteral("'noteid': <'%1'>").arg(nid(13))));
    // The text belongs to n14, the note that n13 refers to; asking for n13 must not answer an
    // excerpt of its own.
    EXPECT_TRUE(ref.out.contains(QStringLiteral("'highlight_text_as': <'fourteen'>")));
    // The key is spelled this way in the interface. Scripts look it up by these letters, so
    // changing the spelling would break them.
    EXPECT_TRUE(ref.out.contains(QStringLiteral("'refrenceSourceNote': <'%1'>").arg(nid(14))));

    const BusReply root = call(QStringLiteral("FetchNoteById"), {v(nid(1))});
    // Checks the order of the children as well as their ids, since the list is compared as printed
    // text.
    EXPECT_TRUE(root.out.contains(
        QStringLiteral("'childNotes': <['%1', '%2']>").arg(nid(2), nid(3))));
    const BusReply child = call(QStringLiteral("FetchNoteById"), {v(nid(3))});
    EXPECT_TRUE(child.out.contains(QStringLiteral("'parentNote': <'%1'>").arg(nid(1))));

    // An id that no note has is answered like a value of the wrong kind: an empty dictionary and
    // no error.
    EXPECT_EQ(call(QStringLiteral("FetchNoteById"), {v(QStringLiteral("missing"))}).out,
              QStringLiteral("(@a{sv} {},)"));
}

TEST_F(ScriptingBus, NotebooksAndDocumentsAreListed)
{
    const BusReply books = call(QStringLiteral("Notebooks"));
    ASSERT_EQ(books.exitCode, 0) << books.err.toStdString();
    for (const QString &id : {topicA, topicB, topicC})
        EXPECT_TRUE(books.out.contains(QStringLiteral("'topicid': <'%1'>").arg(id))) << qPrintable(id);
    // The kind arrives as an unsigned number, so the expected text carries the uint32 prefix that
    // gdbus prints.
    const BusReply deck = call(QStringLiteral("FetchNotebookById"), {v(topicC)});
    EXPECT_TRUE(deck.out.contains(
        QStringLiteral("'type': <uint32 %1>").arg(scriptcode::NotebookDeck)));
    EXPECT_TRUE(deck.out.contains(QStringLiteral("'noteids': <['%1']>").arg(nid(11))));

    const BusReply docs = call(QStringLiteral("Documents"));
    EXPECT_TRUE(docs.out.contains(QStringLiteral("'bookMd5': <'%1'>").arg(docA())));
    EXPECT_TRUE(docs.out.contains(QStringLiteral("'bookMd5': <'%1'>").arg(docB())));

    // A document and a notebook added after those requests are in the next answers.
    const QString later = QStringLiteral("c").repeated(64);
    // Inserted straight into the main context and not through a command, so the running service
    // gets no call that would tell it about the new records.
    auto *book = dynamic_cast<QlBook *>(mainContext()->insertNewObject(QStringLiteral("Book")));
    book->setIdentity(later);
    book->setFile(QStringLiteral("later.pdf"));
    auto *topic = dynamic_cast<QlTopic *>(mainContext()->insertNewObject(QStringLiteral("Topic")));
    topic->setTopicid(QStringLiteral("LATER-TOPIC"));
    topic->setTitle(QStringLiteral("Later"));
    ASSERT_TRUE(tool()->savedb());
    EXPECT_TRUE(call(QStringLiteral("Documents")).out.contains(later));
    EXPECT_TRUE(call(QStringLiteral("Notebooks")).out.contains(QStringLiteral("LATER-TOPIC")));
}

// One search and the notebooks that must and must not turn up in its answer.
struct NotebookSearch
{
    const char *name;
    // The options dictionary in gdbus text form, passed on unchanged.
    QString arguments;
    QStringList found;
    QStringList notFound;
};

class ScriptingBusSearch : public ScriptingBus, public testing::WithParamInterface<NotebookSearch>
{};

TEST_P(ScriptingBusSearch, KeepsNotebooksOfTheAskedKind)
{
    const NotebookSearch &c = GetParam();
    // The notebook search finds notebooks with a main document only.
    tool()->getTopicFromId(topicC)->setLocalbookmd5(docB());
    ASSERT_TRUE(tool()->savedb());
    // No search words are given, so the kind in the options is what separates the notebooks.
    const BusReply reply = call(QStringLiteral("SearchNotebook"), {v(QString()), c.arguments});
    ASSERT_EQ(reply.exitCode, 0) << reply.err.toStdString();
    for (const QString &id : c.found)
        EXPECT_TRUE(reply.out.contains(id)) << qPrintable(id) << " in " << qPrintable(reply.out);
    for (const QString &id : c.notFound)
        EXPECT_FALSE(reply.out.contains(id)) << qPrintable(id);
}

// Without a SearchType every kind is answered. A number that is none of the known codes finds
// nothing, and does not fall back to all kinds.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ScriptingBusSearch,
    testing::Values(
        NotebookSearch{"everyKind", QStringLiteral("{}"), {topicA, topicB, topicC}, {}},
        NotebookSearch{"decksOnly",
                       QStringLiteral("{'SearchType': <uint32 %1>}").arg(scriptcode::NotebookDeck),
                       {topicC},
                       {topicA, topicB}},
        NotebookSearch{"visibleNotes",
                       QStringLiteral("{'SearchType': <uint32 %1>}")
                           .arg(scriptcode::NotebookVisibleNotes),
                       {topicA, topicB},
                       {topicC}},
        NotebookSearch{"noneOfTheFour", QStringLiteral("{'SearchType': <uint32 1>}"), {},
                       {topicA, topicB, topicC}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScriptingBus, SearchNotesInANotebook)
{
    // The word is in n14's excerpt; n16 is in the same notebook and must stay out.
    const BusReply reply = call(QStringLiteral("SearchNoteInNotebook"),
                                {v(topicA), QStringLiteral("{'SearchText': <'fourteen'>}")});
    ASSERT_EQ(reply.exitCode, 0) << reply.err.toStdString();
    EXPECT_TRUE(reply.out.contains(nid(14)));
    EXPECT_FALSE(reply.out.contains(nid(16)));
}

// One search text, with the notes that must be answered and those that must not, by their fixture
// number.
struct NoteSearch
{
    const char *name;
    const char *text;
    QList<int> found;
    QList<int> notFound;
};

class ScriptingBusNoteSearch : public ScriptingBus, public testing::WithParamInterface<NoteSearch>
{};

TEST_P(ScriptingBusNoteSearch, FollowsTheFilterWords)
{
    const NoteSearch &c = GetParam();
    const BusReply reply =
        call(QStringLiteral("SearchNoteInNotebook"),
             {v(topicA), QStringLiteral("{'SearchText': <'%1'>}").arg(QString::fromUtf8(c.text))});
    ASSERT_EQ(reply.exitCode, 0) << reply.err.toStdString();
    // Answered notes carry their own id under "noteid"; other ids in a record are relations.
    auto answered = [&](int n) {
        // Looking for the bare id would also match a note that appears only as a parent, child or
        // link target of another one.
        return reply.out.contains(QStringLiteral("'noteid': <'%1'>").arg(nid(n)));
    };
    for (int n : c.found)
        EXPECT_TRUE(answered(n)) << n << " in " << qPrintable(reply.out);
    for (int n : c.notFound)
        EXPECT_FALSE(answered(n)) << n << " in " << qPrintable(reply.out);
}

// A bar inside a word means either part will do, while a space asks for both: "six seven" finds
// neither n06 nor n07, each of which has only one of the words. "#OnlyTitle#" leaves the excerpt
// out, so "fourteen" misses n14 although its title is found by "target". "###COLOR2" goes by the
// colour index, which is 2 for n14. The hidden n19 stays out even though a word matches it, as do
// notes of other notebooks.
INSTANTIATE_TEST_SUITE_P(
    Words, ScriptingBusNoteSearch,
    testing::Values(NoteSearch{"alternativesInOneWord", "six|seven", {6, 7}, {14, 16}},
                    NoteSearch{"everyWordMustHold", "six seven", {}, {6, 7}},
                    NoteSearch{"titleOnlyFindsTitles", "#OnlyTitle# target", {14}, {6}},
                    NoteSearch{"titleOnlySkipsExcerptText", "#OnlyTitle# fourteen", {}, {14}},
                    NoteSearch{"colourWord", "###COLOR2", {14}, {6, 16}},
                    NoteSearch{"neverHidden", "hidden|six", {6}, {19}},
                    NoteSearch{"otherNotebooksStayOut", "twelve", {}, {11, 12}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScriptingBus, DictionariesOfNotesInLookupOrderWithJsonWhenAsked)
{
    // Asks for an ordinary note and a container together, so that page fields and merged comment
    // records both appear in one answer.
    const BusReply plain = call(QStringLiteral("FetchDictionariesOfNotes"),
                                {QStringLiteral("<%1>").arg(idList({16, 8})), QStringLiteral("{}")});
    ASSERT_EQ(plain.exitCode, 0) << plain.err.toStdString();
    EXPECT_TRUE(plain.out.contains(QStringLiteral("'ID  ': <'%1'>").arg(nid(16))));
    EXPECT_TRUE(plain.out.contains(QStringLiteral("'PaS0': <1>")));
    EXPECT_FALSE(plain.out.contains(QStringLiteral("JsOn")));
    // The container's two merged excerpts are comment records.
    EXPECT_TRUE(plain.out.contains(
        QStringLiteral("'CnPe': <uint32 %1>").arg(scriptcode::ExcerptComment)));
    EXPECT_TRUE(plain.out.contains(QStringLiteral("'ExMt': <'%1'>").arg(nid(9))));

    // WithImage is sent as the number 0 and the request is still answered, whereas the text 'yes'
    // for the same option, in the table of wrong kinds, makes the whole answer empty.
    const BusReply json = call(QStringLiteral("FetchDictionariesOfNotes"),
                               {QStringLiteral("<%1>").arg(idList({16})),
                                QStringLiteral("{'WithJson': <true>, 'WithImage': <0>}")});
    EXPECT_TRUE(json.out.contains(QStringLiteral("'JsOn': <'{")));
    // The JSON is a string inside the printed reply, so its double quotes may or may not come with
    // a backslash; either form counts.
    EXPECT_TRUE(json.out.contains(QStringLiteral("\\\"start page\\\":1")) ||
                json.out.contains(QStringLiteral("\"start page\":1")))
        << qPrintable(json.out);
}

TEST_F(ScriptingBus, CommentsAndLinksOfANote)
{
    QlBookNote *free = note(15);
    free->appendTextComment(QStringLiteral("see corvanelle3app://note/%1 again").arg(nid(14)));
    free->appendTextComment(QStringLiteral("plain words"));
    // Saved before the calls, so the answers come from stored comments.
    ASSERT_TRUE(tool()->savedb());

    const BusReply links = call(QStringLiteral("FetchNoteLinksById"), {v(nid(15))});
    ASSERT_EQ(links.exitCode, 0) << links.err.toStdString();
    EXPECT_TRUE(links.out.contains(QStringLiteral("'noteid': <'%1'>").arg(nid(14))));
    // Only the link itself is cut out. The spaces on either side of it stay, which gives two in a
    // row between "see" and "again".
    EXPECT_TRUE(links.out.contains(QStringLiteral("'linktext': <'see  again'>")))
        << qPrintable(links.out);
    const BusReply linkObjects = call(QStringLiteral("NoteLinks"), {v(nid(15))});
    EXPECT_TRUE(linkObjects.out.contains(QStringLiteral("'linkIndex': <'0'>")));
    EXPECT_TRUE(linkObjects.out.contains(QStringLiteral("'linkNote': <'%1'>").arg(nid(14))));

    const BusReply comments = call(QStringLiteral("NoteComments"), {v(nid(15))});
    // The second comment has index 1, given as a string. It is the form that SetCommentText also
    // accepts back.
    EXPECT_TRUE(comments.out.contains(QStringLiteral("'commentIndex': <'1'>")));
    EXPECT_TRUE(comments.out.contains(
        QStringLiteral("'type': <uint32 %1>").arg(scriptcode::TextComment)));
    EXPECT_TRUE(comments.out.contains(QStringLiteral("'text': <'plain words'>")));
}

// --- Changing ---

TEST_F(ScriptingBus, CreatedNoteWithoutDocumentSurvivesLaterCommands)
{
    // The count is compared before and after, so the test does not depend on how many notes the
    // fixture holds.
    const int before = liveNoteCount();
    const BusReply made = call(QStringLiteral("CreateNoteInNotebook"), {v(topicC)});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    // Takes the new id from the reply. The pattern expects 36 characters of upper-case hex digits
    // and hyphens; lower case would not match.
    const QRegularExpressionMatch id =
        QRegularExpression(QStringLiteral("'noteid': <'([0-9A-F-]{36})'>")).match(made.out);
    ASSERT_TRUE(id.hasMatch()) << qPrintable(made.out);
    const QString noteid = id.captured(1);
    EXPECT_EQ(liveNoteCount(), before + 1);
    // The missing document is shown by leaving the key out, not by an empty value.
    EXPECT_FALSE(made.out.contains(QStringLiteral("'bookmd5'")));

    QlBookNote *created = tool()->getNoteFromId(noteid);
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->bookmd5().isNull());
    EXPECT_EQ(created->notetitle(), QStringLiteral("Untitled"));
    EXPECT_EQ(created->highlight_style(), QStringLiteral("quills-annotation1c"));
    EXPECT_EQ(created->topicid(), topicC);
    EXPECT_EQ(tool()->getTopicFromId(topicC)->syncdirty().toBool(), true);
    // The command has saved by the time it answers, so nothing is left pending in the context.
    EXPECT_FALSE(mainContext()->hasChanges()); // saved

    const QString spec = QStringLiteral("<['%1']>").arg(noteid);
    // From here on each command meets a note whose document is null, including the two that build
    // JSON and a picture, and has to get through it.
    EXPECT_EQ(call(QStringLiteral("FetchNoteById"), {v(noteid)}).exitCode, 0);
    EXPECT_EQ(call(QStringLiteral("FetchDictionariesOfNotes"),
                   {spec, QStringLiteral("{'WithJson': <true>, 'WithImage': <true>}")})
                  .exitCode,
              0);
    call(QStringLiteral("AppendCommentToNote"),
         {v(QStringLiteral("first words")), QStringLiteral("{'TargetNote': %1}").arg(v(noteid))});
    EXPECT_TRUE(call(QStringLiteral("NoteComments"), {v(noteid)})
                    .out.contains(QStringLiteral("first words")));
    EXPECT_TRUE(call(QStringLiteral("FetchNotebookById"), {v(topicC)}).out.contains(noteid));
    call(QStringLiteral("SetNoteProperty"),
         {v(noteid), QStringLiteral("'notetitle_as'"), v(QStringLiteral("A\nB"))});
    // The line break in the title sent becomes a space, as a title is kept on one line.
    EXPECT_EQ(tool()->getNoteFromId(noteid)->notetitle(), QStringLiteral("A B"));
    call(QStringLiteral("DeleteNotes"), {spec});
    // Deleting undoes the creation as far as look-ups and the count of live notes can tell.
    EXPECT_EQ(tool()->getNoteFromId(noteid), nullptr);
    EXPECT_EQ(liveNoteCount(), before);
}

TEST_F(ScriptingBus, AppendingToAMergedNoteReachesItsContainer)
{
    const int comments = note(8)->notes().size();
    // n09 is merged into n08. A comment aimed at it has to end up on n08, the note that is shown,
    // and leave n09 itself without one.
    const BusReply reply = call(QStringLiteral("AppendCommentToNote"),
                                {v(QStringLiteral("added")),
                                 QStringLiteral("{'TargetNote': %1}").arg(v(nid(9)))});
    ASSERT_EQ(reply.exitCode, 0) << reply.err.toStdString();
    // Also guards last() below, which must not be called on an empty list.
    ASSERT_EQ(note(8)->notes().size(), comments + 1);
    EXPECT_EQ(note(8)->notes().last().toMap().value(QStringLiteral("text")).toString(),
              QStringLiteral("added"));
    EXPECT_TRUE(note(9)->notes().isEmpty());
    EXPECT_FALSE(mainContext()->hasChanges());
}

TEST_F(ScriptingBus, AddingChildrenMovesOnlyNotesThatQualify)
{
    // n15 moves under n01; n03 is n01's child already and is merged into it instead; n19 is
    // hidden, n09 merged, n12 in another notebook and n01 the target itself: all skipped.
    const BusReply reply =
        call(QStringLiteral("AddChildNotesToNote"),
             {QStringLiteral("<%1>").arg(idList({15, 3, 19, 9, 12, 1})),
              QStringLiteral("{'TargetNote': %1}").arg(v(nid(1)))});
    ASSERT_EQ(reply.exitCode, 0) << reply.err.toStdString();
    const QStringList children = QlModelTool::mindlinksToArray(note(1)->mindlinks());
    ASSERT_FALSE(children.isEmpty());
    // A moved note is put at the end of the target's children.
    EXPECT_EQ(children.last(), nid(15));
    // Counted rather than just found, so a second link to the same child would fail.
    EXPECT_EQ(children.count(nid(15)), 1);
    bool merged = false;
    // A merged note shows up in its new container as a comment that carries the note's id, so the
    // comments are searched for n03's.
    for (const QVariant &comment : note(1)->notes())
        merged = merged || comment.toMap().value(QStringLiteral("noteid")).toString() == nid(3);
    EXPECT_TRUE(merged);
    // The skipped notes keep their places: n12 its notebook, n09 its container, and n19 gets no
    // link from n01.
    EXPECT_EQ(note(12)->topicid(), topicB);
    EXPECT_EQ(note(9)->groupnoteid(), nid(8));
    EXPECT_FALSE(QlModelTool::mindlinksToArray(note(1)->mindlinks()).contains(nid(19)));
    EXPECT_FALSE(mainContext()->hasChanges());
}

// A note asked under a note of its own branch would close the links into a loop: detached from
// its parent, the pair would be reached from no root and drop out of the map and the outline.
TEST_F(ScriptingBus, ANoteIsNeverMovedUnderItsOwnBranch)
{
    // Sets up the chain n01, n03, n15 through the command itself, so that the second call has a
    // grandparent and a parent to refuse.
    ASSERT_EQ(call(QStringLiteral("AddChildNotesToNote"),
                   {QStringLiteral("<%1>").arg(idList({15})),
                    QStringLiteral("{'TargetNote': %1}").arg(v(nid(3)))})
                  .exitCode,
              0);
    ASSERT_EQ(note(3)->mindlinks(), nid(15));
    // n01 is n15's grandparent and n03 its parent; n16 is an unrelated note and still moves.
    const BusReply reply =
        call(QStringLiteral("AddChildNotesToNote"),
             {QStringLiteral("<%1>").arg(idList({1, 3, 16})),
              QStringLiteral("{'TargetNote': %1}").arg(v(nid(15)))});
    ASSERT_EQ(reply.exitCode, 0) << reply.err.toStdString();
    // The exact match shows that n16 is the only child: neither n01 nor n03 was added, and
    // refusing them did not stop the rest of the list.
    EXPECT_EQ(note(15)->mindlinks(), nid(16));
    EXPECT_EQ(note(3)->mindlinks(), nid(15));
    EXPECT_TRUE(QlModelTool::mindlinksToArray(note(1)->mindlinks()).contains(nid(3)));
    // The chain is checked from below too, as a parent look-up could go wrong while the child
    // links still read correctly.
    EXPECT_EQ(note(15)->parentNote(), note(3));
    EXPECT_EQ(note(3)->parentNote(), note(1));
}

// One drag code with the link form and the link type that it must be turned into.
struct DragCase
{
    const char *name;
    quint32 code;
    // Comes before the dragged note's id in each item.
    const char *prefix;
    int linkType;
};

class ScriptingBusDrag : public ScriptingBus, public testing::WithParamInterface<DragCase>
{};

TEST_P(ScriptingBusDrag, PostsOneLinkItemPerQualifyingNote)
{
    const DragCase &c = GetParam();
    // The hidden n19 stands between two notes that qualify, so a loop that stopped at the first
    // unsuitable note would lose n16.
    const BusReply reply = call(
        QStringLiteral("DragNotesToNote"),
        {QStringLiteral("<%1>").arg(idList({3, 19, 16})),
         QStringLiteral("{'TargetNote': %1, 'DragType': <uint32 %2>}").arg(v(nid(1))).arg(c.code)});
    ASSERT_EQ(reply.exitCode, 0) << reply.err.toStdString();
    // All dragged notes travel in one notification, not one for each note.
    ASSERT_EQ(m_drags.size(), 1);
    const Notification &n = m_drags.first();
    EXPECT_EQ(n.object, &m_dragObject);
    EXPECT_EQ(n.userInfo.value(QStringLiteral("draggingLinkType")).toInt(), c.linkType);
    EXPECT_EQ(n.userInfo.value(QStringLiteral("noteid")).toString(), nid(1));
    const QVariantList items = n.userInfo.value(QStringLiteral("draggingItems"))
                                   .toMap()
                                   .value(QStringLiteral("items"))
                                   .toList();
    ASSERT_EQ(items.size(), 2); // the hidden n19 is skipped
    for (int i = 0; i < 2; ++i) {
        // The link is compared as UTF-8 bytes, and the items follow the order of the ids in the
        // call: n03 first, then n16.
        EXPECT_EQ(items[i].toMap().value(QStringLiteral("com.ambrex.quillon.highlightLink")),
                  (QString::fromLatin1(c.prefix) + nid(i == 0 ? 3 : 16)).toUtf8());
    }
}

// One-way and two-way links share the same prefix, so a receiver can tell them apart only by the
// link type: 1 for one way, 2 for both. The other three kinds also have type 2 and differ in the
// prefix.
INSTANTIATE_TEST_SUITE_P(
    Codes, ScriptingBusDrag,
    testing::Values(
        DragCase{"copy", 0x4467436E, "corvanelle3app://notecopy/", 2},
        DragCase{"cut", 0x44674374, "corvanelle3app://notecut/", 2},
        DragCase{"oneWayLink", 0x44674F6C, "corvanelle3app://note/", 1},
        DragCase{"reference", 0x44675230, "corvanelle3app://noteref/", 2},
        DragCase{"twoWayLink", 0x4467546C, "corvanelle3app://note/", 2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScriptingBus, DragWithoutKindPostsOnlyWhenNoNoteQualifies)
{
    // No DragType is sent. Since n03 qualifies and there is no kind to build its link from,
    // nothing at all is posted.
    call(QStringLiteral("DragNotesToNote"),
         {QStringLiteral("<%1>").arg(idList({3})),
          QStringLiteral("{'TargetNote': %1}").arg(v(nid(1)))});
    EXPECT_TRUE(m_drags.isEmpty());

    call(QStringLiteral("DragNotesToNote"),
         {QStringLiteral("<%1>").arg(idList({19})),
          QStringLiteral("{'TargetNote': %1}").arg(v(nid(1)))});
    // With the hidden n19 alone no item has to be built, so the missing kind does not matter and a
    // notification with an empty list goes out.
    ASSERT_EQ(m_drags.size(), 1);
    EXPECT_TRUE(m_drags.first()
                    .userInfo.value(QStringLiteral("draggingItems"))
                    .toMap()
                    .value(QStringLiteral("items"))
                    .toList()
                    .isEmpty());
}

TEST_F(ScriptingBus, DeletedNotesLeaveTheLiveNotebook)
{
    const int before = liveNoteCount();
    // A list of variants, so its entries can be of different types. The number 7 and the unknown
    // id are passed over, and the two real notes are still deleted.
    const BusReply reply = call(QStringLiteral("DeleteNotes"),
                                {QStringLiteral("<[<'%1'>, <7>, <'%2'>, <'missing'>]>").arg(nid(16), nid(17))});
    ASSERT_EQ(reply.exitCode, 0) << reply.err.toStdString();
    EXPECT_EQ(tool()->getNoteFromId(nid(16)), nullptr);
    EXPECT_EQ(tool()->getNoteFromId(nid(17)), nullptr);
    EXPECT_EQ(liveNoteCount(), before - 2);
    EXPECT_FALSE(mainContext()->hasChanges());
}

TEST_F(ScriptingBus, NotePropertiesTakeValuesInRange)
{
    // 15 and -1 are the outermost values accepted; 16 and -2 are refused in the table of wrong
    // kinds.
    EXPECT_EQ(call(QStringLiteral("SetNoteProperty"),
                   {v(nid(16)), QStringLiteral("'colorTypeForScript'"), QStringLiteral("<15>")})
                  .out,
              QStringLiteral("(true,)"));
    EXPECT_EQ(call(QStringLiteral("SetNoteProperty"),
                   {v(nid(16)), QStringLiteral("'fillTypeForScript'"), QStringLiteral("<-1>")})
                  .out,
              QStringLiteral("(true,)"));
    const BusReply reply = call(QStringLiteral("FetchNoteById"), {v(nid(16))});
    EXPECT_TRUE(reply.out.contains(QStringLiteral("'colorTypeForScript': <15>")));
    EXPECT_TRUE(reply.out.contains(QStringLiteral("'fillTypeForScript': <-1>")));
    // Setting a property also marks the note's notebook as changed for syncing.
    EXPECT_EQ(tool()->getTopicFromId(topicA)->syncdirty().toBool(), true);
}

TEST_F(ScriptingBus, EditingAMergedExcerptThroughItsComment)
{
    // Comment 1 of n08 is the merged excerpt n10, so the new text goes into n10's own excerpt text
    // and not into n08.
    EXPECT_EQ(call(QStringLiteral("SetCommentText"), {v(nid(8)), QStringLiteral("<1>"),
                                                       v(QStringLiteral("TEN"))})
                  .out,
              QStringLiteral("(true,)"));
    EXPECT_EQ(note(10)->highlight_text(), QStringLiteral("TEN"));
}


// --- Changes the store does not take ---

// A full disk: every write the file gets fails as SQLite reports a full disk.
TEST_F(ScriptingBus, ChangesAStoreCannotWriteAreAnsweredAsPendingAndSavedLater)
{
    // Makes four triggers, one for each table and event, such as full_BookNote_INSERT. Each aborts
    // the statement before a row is written, with the text that the replies are checked for below.
    // Reading is not affected.
    for (const char *table : {"BookNote", "Topic"})
        for (const char *event : {"INSERT", "UPDATE"})
            rawSql(QStringLiteral("CREATE TRIGGER full_%1_%2 BEFORE %2 ON %1 BEGIN "
                                  "SELECT RAISE(ABORT, 'database or disk is full'); END;")
                       .arg(QLatin1String(table), QLatin1String(event)));
    // Exists only as the key under which the observer is added and removed.
    QObject observer;
    int alerts = 0;
    QVariantMap told;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("DatabaseSaveFailed"), nullptr, [&](const Notification &n) {
            ++alerts;
            told = n.userInfo;
        });

    struct Edit
    {
        const char *method;
        QStringList args;
    };
    // Each edit is made on top of those before it, which are still unsaved. The titles of n01 and
    // n03 and the new note's "Untitled" are looked for in the file at the end.
    const QList<Edit> edits{
        {"SetNoteProperty", {v(nid(1)), QStringLiteral("'notetitle_as'"), v(QStringLiteral("pending one"))}},
        {"SetNoteProperty", {v(nid(3)), QStringLiteral("'notetitle_as'"), v(QStringLiteral("pending three"))}},
        {"AppendCommentToNote", {v(QStringLiteral("a comment")), QStringLiteral("{'TargetNote': <'%1'>}").arg(nid(1))}},
        {"SetCommentText", {v(nid(8)), QStringLiteral("<1>"), v(QStringLiteral("TEN"))}},
        {"CreateNoteInNotebook", {v(topicA)}},
    };
    for (const Edit &edit : edits) {
        const BusReply reply = call(QString::fromLatin1(edit.method), edit.args);
        // The edit is kept in memory, but the caller gets an error, so a script cannot take it for
        // saved.
        EXPECT_NE(reply.exitCode, 0) << edit.method << " answered " << reply.out.toStdString();
        EXPECT_TRUE(reply.err.contains(QStringLiteral("com.ambrex.Corvanelle.Error.NotSaved")))
            << reply.err.toStdString();
        EXPECT_TRUE(reply.err.contains(QStringLiteral("database or disk is full")));
    }
    // The window is told once, with what is not saved; the file holds none of it.
    EXPECT_EQ(alerts, 1);
    // At least one and not an exact number, because the alert is sent at the first failure, when
    // only the first edit is pending.
    EXPECT_GE(told.value(QStringLiteral("unsavedNotes")).toInt(), 1);
    EXPECT_FALSE(storedTitles().contains(QStringLiteral("pending one")));

    // Once the file can be written the kept changes are saved without another edit.
    rawSql(QStringLiteral("DROP TRIGGER full_BookNote_INSERT; DROP TRIGGER full_BookNote_UPDATE; "
                          "DROP TRIGGER full_Topic_INSERT; DROP TRIGGER full_Topic_UPDATE;"));
    // Waiting runs the event loop, which is what lets a later save happen without a new command.
    // The time limit ends the wait if none comes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mainContext()->hasChanges(); }, 15000));
    const QStringList stored = storedTitles();
    EXPECT_TRUE(stored.contains(QStringLiteral("pending one")));
    EXPECT_TRUE(stored.contains(QStringLiteral("pending three")));
    EXPECT_TRUE(stored.contains(QStringLiteral("Untitled")));
    // An ordinary edit answers true again, so the earlier failures have left no lasting refusal
    // behind.
    EXPECT_EQ(call(QStringLiteral("SetNoteProperty"),
                   {v(nid(1)), QStringLiteral("'notetitle_as'"), v(QStringLiteral("saved"))})
                  .out,
              QStringLiteral("(true,)"));
    // Still one: neither the repeated failures nor the recovery has told the window again.
    EXPECT_EQ(alerts, 1);
    // The observer's function refers to local variables of this test, so it has to be gone before
    // they are.
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

TEST_F(ScriptingBus, AStoreOpenForReadingOnlyRefusesEveryEditAndStillAnswersReads)
{
    store::StoreOptions options;
    options.readOnly = true;
    // Opens the fixture's own file a second time, so the reads below find the same notes.
    Result<std::shared_ptr<store::Store>> readOnly =
        store::Store::open(storePath(), QlDataModel::managedObjectModel(), options);
    ASSERT_TRUE(readOnly.ok()) << readOnly.error().message.toStdString();
    // Makes the read-only store the one the commands work on.
    QlModelTool::setMainStore(readOnly.value());
    QObject observer;
    int alerts = 0;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("DatabaseSaveFailed"), nullptr, [&](const Notification &) { ++alerts; });
    // Taken after the store was exchanged, so both snapshots are read under the same conditions.
    const QString before = snapshot();

    // One call for each editing command, with arguments that would be valid on a writable store,
    // so the read-only state is the only reason to refuse. The drag is among them although it only
    // posts a notification.
    const QList<QPair<const char *, QStringList>> edits{
        {"SetNoteProperty", {v(nid(1)), QStringLiteral("'notetitle_as'"), v(QStringLiteral("x"))}},
        {"SetCommentText", {v(nid(8)), QStringLiteral("<1>"), v(QStringLiteral("TEN"))}},
        {"CreateNoteInNotebook", {v(topicA)}},
        {"AppendCommentToNote", {v(QStringLiteral("c")), QStringLiteral("{'TargetNote': <'%1'>}").arg(nid(1))}},
        {"AddChildNotesToNote", {QStringLiteral("<['%1']>").arg(nid(15)), QStringLiteral("{'TargetNote': <'%1'>}").arg(nid(1))}},
        {"DragNotesToNote", {QStringLiteral("<['%1']>").arg(nid(3)),
                             QStringLiteral("{'TargetNote': <'%1'>, 'DragType': <uint32 1147618158>}").arg(nid(1))}},
        {"DeleteNotes", {QStringLiteral("<['%1']>").arg(nid(3))}},
    };
    for (const auto &[method, args] : edits) {
        const BusReply reply = call(QString::fromLatin1(method), args);
        EXPECT_NE(reply.exitCode, 0) << method << " answered " << reply.out.toStdString();
        // The error differs from the one for a failed save, so a script can tell that trying again
        // later will not help.
        EXPECT_TRUE(reply.err.contains(QStringLiteral("com.ambrex.Corvanelle.Error.ReadOnly")))
            << method << ": " << reply.err.toStdString();
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(m_drags.isEmpty());
    EXPECT_EQ(alerts, 0); // nothing was tried, so no save failed
    // Reads are still answered in full; only edits are turned away.
    const BusReply read = call(QStringLiteral("FetchNoteById"), {v(nid(14))});
    EXPECT_EQ(read.exitCode, 0);
    EXPECT_TRUE(read.out.contains(QStringLiteral("'highlight_text_as': <'fourteen'>")));
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

// A comment is held to the bound every other text a script sets is held to.
TEST_F(ScriptingBus, AppendedCommentsAreBoundLikeOtherTexts)
{
    const auto append = [&](qsizetype size) {
        return call(QStringLiteral("AppendCommentToNote"),
                    {v(QString(size, QLatin1Char('w'))), QStringLiteral("{'TargetNote': <'%1'>}").arg(nid(15))});
    };
    const QString before = snapshot();
    // One character over the bound. The method returns no value, so the call still ends with 0 and
    // only the unchanged snapshot shows the refusal.
    EXPECT_EQ(append(100001).exitCode, 0);
    EXPECT_EQ(snapshot(), before);
    // Exactly at the bound the comment is stored whole. It is sent second, because it changes the
    // note and would upset the snapshot comparison above.
    EXPECT_EQ(append(100000).exitCode, 0);
    const QList<QVariant> comments = note(15)->notes().toList();
    ASSERT_FALSE(comments.isEmpty());
    EXPECT_EQ(comments.last().toMap().value(QStringLiteral("text")).toString().size(), 100000);
}

// --- The interface itself ---

TEST_F(ScriptingBus, DescriptionFileMatchesTheExportedInterface)
{
    QProcess gdbus;
    gdbus.start(QStringLiteral("gdbus"),
                {QStringLiteral("introspect"), QStringLiteral("--session"), QStringLiteral("--dest"),
                 m_bus->baseService(), QStringLiteral("--object-path"),
                 QStringLiteral("/Scripting"), QStringLiteral("--xml")});
    ASSERT_TRUE(gdbus.waitForStarted(10000));
    // The description is produced by this process, so the wait has to keep the event loop running,
    // as in call().
    WAIT_FOR(gdbus.state() == QProcess::NotRunning, 30000);
    const QString live = QString::fromUtf8(gdbus.readAllStandardOutput());

    // The path is a macro that the build has to define as a string literal.
    QFile file(QStringLiteral(CORVANELLE_SCRIPTING_XML));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString shipped = QString::fromUtf8(file.readAll());

    // Each method with its argument signature, in both descriptions.
    const auto methods = [](const QString &xml) {
        // Turns a description into lines of the form FetchNoteById(v) -> a{sv}, which leaves out
        // layout, argument names and annotations, so the two texts may differ in those.
        QStringList out;
        // A method element spans several lines, so the dot has to match line ends. The short match
        // stops at the first closing tag instead of running on to the last.
        const QRegularExpression method(QStringLiteral("<method name=\"(\\w+)\">(.*?)</method>"),
                                        QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpression arg(
            QStringLiteral("<arg[^>]*type=\"([^\"]+)\"[^>]*direction=\"(in|out)\""));
        // XML attributes may come in either order. An argument matches one of the two patterns,
        // and the captures are swapped accordingly in the loops below.
        const QRegularExpression argSwapped(
            QStringLiteral("<arg[^>]*direction=\"(in|out)\"[^>]*type=\"([^\"]+)\""));
        // Cuts out the scripting interface alone. A live object also describes the standard D-Bus
        // interfaces, which the shipped file need not list.
        const int start = xml.indexOf(QStringLiteral("com.ambrex.Corvanelle.Scripting"));
        const int end = xml.indexOf(QStringLiteral("</interface>"), start);
        const QString body = xml.mid(start, end - start);
        for (auto it = method.globalMatch(body); it.hasNext();) {
            const auto m = it.next();
            QStringList in, outs;
            for (auto a = arg.globalMatch(m.captured(2)); a.hasNext();) {
                const auto am = a.next();
                (am.captured(2) == QLatin1String("in") ? in : outs) << am.captured(1);
            }
            for (auto a = argSwapped.globalMatch(m.captured(2)); a.hasNext();) {
                const auto am = a.next();
                (am.captured(1) == QLatin1String("in") ? in : outs) << am.captured(2);
            }
            out << m.captured(1) + QLatin1Char('(') + in.join(QLatin1Char(',')) + QStringLiteral(") -> ")
                       + outs.join(QLatin1Char(','));
        }
        // The order of the methods does not matter and is sorted away. The order of the arguments
        // within a method does matter and is kept.
        out.sort();
        return out;
    };
    const QStringList liveMethods = methods(live);
    // Two empty lists would compare equal, so a failed introspection must end the test here.
    ASSERT_FALSE(liveMethods.isEmpty()) << qPrintable(live);
    EXPECT_EQ(methods(shipped), liveMethods);
}

TEST_F(ScriptingBus, OnlyTheOwnerOfTheApplicationNameServesScripts)
{
    // The application name has no owner on this connection yet, so no service is created and the
    // answer is null.
    EXPECT_EQ(ScriptingService::registerOnSessionBus(nullptr), nullptr);
    ASSERT_TRUE(m_bus->registerService(QStringLiteral("com.ambrex.Corvanelle")));
    m_service.reset(); // frees "/Scripting"
    QObject parent;
    ScriptingService *service = ScriptingService::registerOnSessionBus(&parent);
    ASSERT_NE(service, nullptr);
    QProcess gdbus;
    // This time the call goes to the well-known name, as a real script would address it, and not
    // to the connection's unique name as in call().
    gdbus.start(QStringLiteral("gdbus"),
                {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                 QStringLiteral("com.ambrex.Corvanelle"), QStringLiteral("--object-path"),
                 QStringLiteral("/Scripting"), QStringLiteral("--method"),
                 QStringLiteral("com.ambrex.Corvanelle.Scripting.FetchNotebookById"), v(topicB)});
    ASSERT_TRUE(gdbus.waitForStarted(10000));
    WAIT_FOR(gdbus.state() == QProcess::NotRunning, 30000);
    EXPECT_TRUE(QString::fromUtf8(gdbus.readAllStandardOutput()).contains(topicB));
    // The session bus connection is shared within the process, so the name is given back for the
    // tests that run after this one.
    m_bus->unregisterService(QStringLiteral("com.ambrex.Corvanelle"));
}

} // namespace
