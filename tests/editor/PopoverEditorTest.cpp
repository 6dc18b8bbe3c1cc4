// SPDX-License-Identifier: AGPL-3.0-or-later
// The shared comment editor's surfaces without a web page: conversions of the rich text page,
// the hashtag fragment rule, the question-editing prompt, the picture file panel, the voice
// recorder and the drawing pad (both through fakes), and what opens for which comment kind.

#include "../db/OrderingFixture.h"

#include <app/AppPrompts.h>
#include <editor/EditorText.h>
#include <editor/NoteEditViewController.h>
#include <editor/NoteEditorServices.h>
#include <editor/NotePopoverEditor.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/ui/ViewController.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QWidget>

#include <functional>

namespace {

using namespace dbtest;

// Each row is converted and checked twice: against the exact result, and for characters that would
// end or break a quoted script string. A double quote or a raw line break in the output fails the
// second check even if a row's expectation were mistyped.
TEST(CommentPageConversions, InitialContentIsEscapedForTheScriptString)
{
    struct Row
    {
        const char *in;
        const char *script;
    };
    // In the backslash row the input really holds one backslash and a CR LF pair. The backslash
    // comes out doubled for the script string, and the pair gives one break, not two. A lone break
    // tag does not turn a text into rich text, as the second row shows.
    const Row rows[] = {
        // Plain text: line breaks (also written as <br/>) become <br/>, markup is escaped.
        {"one\ntwo", "one<br/>two"},
        {"one<br/>two", "one<br/>two"},
        {"a < b & \"c\" > d", "a &lt; b &amp; &quot;c&quot; &gt; d"},
        {"back\\slash\r\n", "back\\\\slash<br/>"},
        // Rich text keeps its markup escaped for the text area, without line feeds.
        {"<p>x</p>\n<b>y</b>", "&lt;p&gt;x&lt;/p&gt;&lt;b&gt;y&lt;/b&gt;"},
        {"", ""},
    };
    for (const Row &r : rows) {
        const QString out = EditorText::getENMLText(QString::fromUtf8(r.in));
        EXPECT_EQ(out, QString::fromUtf8(r.script)) << r.in;
        EXPECT_FALSE(out.contains('"') || out.contains('\r') || out.contains('\n')) << r.in;
    }
    // In Qt a null string compares equal to an empty one, so this accepts either; what it rules
    // out is stray text for a comment that has none.
    EXPECT_EQ(EditorText::getENMLText(QString()), QString(""));
    // What our page starts with for plain text: escaped HTML with its line breaks.
    EXPECT_EQ(NoteEditViewController::plainTextToHtml("a\\b <c>\r\nd"), "a\\b &lt;c&gt;<br/>d");
}

// These helpers are called on the class itself, so no page object or event loop is needed here.
TEST(CommentPageConversions, PlainTestPlainTextAndMeasures)
{
    // Paragraphs and line breaks still count as plain, in either letter case and with or without
    // the space before the slash; a single bold tag is enough to make the text rich.
    EXPECT_TRUE(NoteEditViewController::testHtmlPlain("<p>one<br />two</p><P/>"));
    EXPECT_FALSE(NoteEditViewController::testHtmlPlain("<p>one <b>two</b></p>"));
    EXPECT_TRUE(NoteEditViewController::testHtmlPlain("just text"));
    EXPECT_EQ(NoteEditViewController::processPlainText("<p>one<br/>two</p>"), "one\ntwo\n");
    EXPECT_EQ(NoteEditViewController::processPlainText("<p>a &amp; b</p>"), "a & b\n");
    // The page's formatted output: a line end after each break, blank lines between paragraphs.
    EXPECT_EQ(NoteEditViewController::processPlainText("<p>one<br />\ntwo</p>\n\n<p>three</p>\n"),
              "one\ntwo\nthree\n");
    // The match must bear differing case, single quotes and spaces around the equals sign, yet the
    // class name has to be the full one: "math" alone is refused.
    EXPECT_TRUE(NoteEditViewController::hasMathTex("<span class=\"math-tex\">x</span>"));
    EXPECT_TRUE(NoteEditViewController::hasMathTex("<SPAN  CLASS = 'math-tex' >x</span>"));
    EXPECT_FALSE(NoteEditViewController::hasMathTex("<span class=\"math\">x</span>"));

    EXPECT_EQ(NoteEditViewController::cssColor(QColor(255, 128, 0)), "#ff8000");
    // Channels are cut down, not rounded: 0.5 * 255 = 127.5 gives 7f and 0.999 * 255 = 254.7 gives
    // fe. Rounding would give 80 and ff.
    EXPECT_EQ(NoteEditViewController::cssColor(QColor::fromRgbF(0.5, 0.999, 0.0)), "#7ffe00");
    // Wider than 600: 60 less; up to 600: 80 less.
    EXPECT_EQ(NoteEditViewController::editorHeight({601, 400}), 340);
    // 600 itself belongs to the narrow case: 400 - 80 = 320, while one pixel more of width gives
    // 400 - 60 = 340.
    EXPECT_EQ(NoteEditViewController::editorHeight({600, 400}), 320);
    // The width passes through unchanged and the height grows by 43 here, from 90 to 133.
    EXPECT_EQ(NoteEditViewController::measuredSize(300, 90), QSizeF(300, 133));
}

// Nothing in this test waits for a page to load, so each answer has to come from the text handed
// in last. The setters are called in turn on one object, which also shows that a later text fully
// replaces the earlier one.
TEST(CommentPageConversions, PageNotLoadedAnswersFromTheStoredText)
{
    NoteEditViewController page;
    page.setEditText("line one\nline two");
    EXPECT_EQ(page.editText(), "line one\nline two") << "plain text keeps its line breaks";
    // Null, not merely empty, is how the page says that the comment has no rich form.
    EXPECT_TRUE(page.htmlPlainText().isNull());
    // Text set as plain stays plain even when it looks like a tag: the angle brackets come back
    // untouched and no rich form is reported.
    page.setPlainText("a <b> c");
    EXPECT_EQ(page.editText(), "a <b> c");
    EXPECT_TRUE(page.htmlPlainText().isNull());
    page.setEditText("<p>rich <b>text</b></p>");
    EXPECT_EQ(page.editText(), "<p>rich <b>text</b></p>");
    // The plain form is derived from the markup: the bold tag vanishes and the closing paragraph
    // becomes the final line end.
    EXPECT_EQ(page.htmlPlainText(), "rich text\n");
    // The callback writes to this local by reference and the flag is read right after the call, so
    // the test depends on the answer being given before fetchState returns.
    bool answered = false;
    page.fetchState([&](const NoteEditViewController::State &s) {
        answered = true;
        EXPECT_EQ(s.editText, "<p>rich <b>text</b></p>");
        EXPECT_FALSE(s.dirty);
    });
    EXPECT_TRUE(answered) << "answers at once before the page loads";
}

// Looks back from the cursor for the hash that starts the tag being typed, then checks which
// stored tags are offered for such a fragment.
TEST(HashtagFragment, RunsFromTheNearestHashOverWordCharacters)
{
    struct Row
    {
        const char *text;
        int cursor; // -1: the end
        // Index of the hash in the text, or -1 when the cursor is not inside a tag.
        int start;
    };
    // Underscore, colon and accented letters continue a tag; space, dot and hyphen end it. With
    // "#ab cd" and the cursor at 3, the space lies behind the cursor and does not count, so the
    // start is 0. In "#ab#cd" the second hash wins, giving 3.
    const Row rows[] = {
        {"#ab", -1, 0},    {"note #ab", -1, 5}, {"x#ab", -1, 1},  {"#a b", -1, -1},
        {"#a.b", -1, -1},  {"#a_b:c", -1, 0},   {"#ab cd", 3, 0}, {"#", -1, 0},
        {"#ab#cd", -1, 3}, {"ab", -1, -1},      {"#été", -1, 0},  {"#a-b", -1, -1},
    };
    for (const Row &r : rows) {
        // Decoding comes first because positions count characters, not bytes: "#été" is 4
        // characters long but 6 bytes in UTF-8.
        const QString text = QString::fromUtf8(r.text);
        EXPECT_EQ(NotePopoverEditor::hashtagFragmentStart(text, r.cursor < 0 ? int(text.size())
                                                                             : r.cursor),
                  r.start)
            << r.text;
    }
    // Matching is by prefix without regard to case, so "#zab" is not offered for "#ab". The second
    // check shows that the result is sorted as well: "#a b" is stored last but comes out first,
    // and "#Abc" precedes "#ABX", which a case-sensitive order would reverse.
    const QStringList stored{"#Abc", "#xyz", "#zab", "#ABX", "#a b"};
    EXPECT_EQ(NotePopoverEditor::hashtagSuggestions("#ab", stored), (QStringList{"#Abc", "#ABX"}));
    EXPECT_EQ(NotePopoverEditor::hashtagSuggestions("#a", stored),
              (QStringList{"#a b", "#Abc", "#ABX"}));
}

// Answers an alert at once instead of waiting for a user, and keeps its message and buttons for
// the test to read.
struct FakePrompts : AppPrompts
{
    QStringList messages;
    QList<QStringList> buttons;
    // Index into the alert's buttons; for the question prompt 0 is Yes and 1 is No.
    int answer = 0;
    int runAlert(const AlertRequest &request) override
    {
        messages << request.message;
        buttons << request.buttons;
        return answer;
    }
    void openUrl(const QUrl &) override {}
};

// The defaults describe the one state in which the question prompt is offered: in a deck, not
// editing questions and not reviewing. Tests flip one flag at a time to leave it.
struct FakeQuestions : PopupEditorQuestions
{
    bool deck = true;
    bool editing = false;
    bool review = false;
    // Counts how often the question settings were opened, which is what answering Yes leads to.
    int settings = 0;
    bool available() const override { return true; }
    bool flashcardDeck(QWidget *) const override { return deck; }
    bool reviewing(QWidget *) const override { return review; }
    bool questionEditing(QWidget *) const override { return editing; }
    void questionSetting(QWidget *) override { ++settings; }
};

// A recorder that never touches sound hardware. The test plays its part by writing the file at the
// given path and then setting the recorded flag; the record call is merely counted.
struct FakeRecorder : CommentVoiceRecorder
{
    explicit FakeRecorder(QString path)
        : path(std::move(path))
    {}
    // A member, so the pointer returned by controller() is valid just as long as this recorder
    // lives.
    ViewController controllerObject;
    QString path;
    bool device = true;
    bool recorded = false;
    int records = 0;
    ViewController *controller() override { return &controllerObject; }
    bool canRecord() override { return device; }
    QString recordFilePath() const override { return path; }
    void reloadFile() override {}
    void record() override { ++records; }
    void resignActive() override {}
    bool hasNewRecord() const override { return recorded; }
};

// Keeps the picture the editor hands over and gives back the one the test prepared, so both
// directions of the exchange can be checked without drawing.
struct FakePad : CommentDrawingPad
{
    ViewController controllerObject;
    QVariantMap given;
    QVariantMap result;
    bool changed = true;
    ViewController *controller() override { return &controllerObject; }
    void setPaintNote(const QVariantMap &picture, QlBookNote *, bool) override { given = picture; }
    bool fetchPaintNote(QVariantMap *picture) override
    {
        *picture = result;
        // Tells the editor whether anything was drawn; the result has been filled in either way.
        return changed;
    }
};

// The editor under test is a shared instance that outlives each test, as do the service makers.
// Whatever a test installs in them must therefore be taken out again in TearDown, or it would
// reach the next test.
class PopoverEditorTest : public OrderingFixture
{
protected:
    void SetUp() override
    {
        OrderingFixture::SetUp();
        topic("T", "");
        // Tests address these comments by index: 0 is the text, 1 is the audio. An index of -1
        // asks for a new comment, which lands at 2.
        m_note =
            add("00000000-0000-4000-8000-0000000000F1",
                {{"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "first"}},
                                        QVariantMap{{"type", "AudioNote"}, {"audio", "0123"}}}}});
        save();
        editor = NotePopoverEditor::sharedInstance();
        prompts = std::make_shared<FakePrompts>();
        editor->setPrompts(prompts);
        window.resize(800, 600);
        // Owned by the window through its parent, so it is not deleted by hand.
        anchor = new QWidget(&window);
        anchor->setGeometry(10, 10, 100, 30);
        window.show();
        // The date of the last No is kept in the user defaults, beyond a single test. Left in
        // place, it would silence the prompt for tests that expect it.
        UserDefaults::standardUserDefaults()->removeObjectForKey(
            "quillon_lastquesitioneditingpromptdate");
    }
    void TearDown() override
    {
        // Closing comes first, while the note, the prompts and the makers that an open editor may
        // still use are in place. The note is let go just before the base fixture is torn down.
        editor->dismiss();
        editor->setPrompts(nullptr);
        editor->setImageFileChooser({});
        NoteEditorServices::setVoiceRecorderMaker({});
        NoteEditorServices::setDrawingPadMaker({});
        NoteEditorServices::setPopupEditorQuestions(nullptr);
        editor->setNote(nullptr);
        OrderingFixture::TearDown();
    }
    // The format argument decides the encoding and the name is free. The 30 x 20 size is the one
    // the tests later expect in the saved comment.
    QString writePicture(const QString &name, const char *format)
    {
        QImage image(30, 20, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = files.filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    NotePopoverEditor *editor = nullptr;
    std::shared_ptr<FakePrompts> prompts;
    QlBookNote *m_note = nullptr;
    QWidget window;
    QWidget *anchor = nullptr;
    QTemporaryDir files;
};

// The prompt is raised repeatedly and the alerts are counted: one for the first No, none for the
// repeat on the same day, then one for each of two Yes answers once the date is old, three in all.
TEST_F(PopoverEditorTest, QuestionPromptShowsAtMostOnceADayAfterNo)
{
    auto questions = std::make_unique<FakeQuestions>();
    // Ownership moves to the services on the next line; this pointer remains usable until TearDown
    // replaces the object.
    FakeQuestions *q = questions.get();
    NoteEditorServices::setPopupEditorQuestions(std::move(questions));
    editor->setView(anchor);

    prompts->answer = 1; // "NoButton"
    editor->questionEditingPrompt();
    ASSERT_EQ(prompts->messages.size(), 1);
    EXPECT_TRUE(prompts->messages.first().startsWith("Do you want to enter question editing view"));
    editor->questionEditingPrompt();
    EXPECT_EQ(prompts->messages.size(), 1) << "not again on the same day";

    // A day has 86400 seconds, so this date lies one second past the limit and the prompt is due
    // again. It is written under the key the editor itself reads.
    UserDefaults::standardUserDefaults()->setObjectForKey(
        QDateTime::currentDateTimeUtc().addSecs(-86401), "quillon_lastquesitioneditingpromptdate");
    prompts->answer = 0; // "YesButton" stores nothing
    editor->questionEditingPrompt();
    editor->questionEditingPrompt();
    EXPECT_EQ(prompts->messages.size(), 3);
    EXPECT_EQ(q->settings, 2);

    // Not offered outside a deck, in question editing or in a review.
    for (auto set :
         {+[](FakeQuestions *f) { f->deck = false; }, +[](FakeQuestions *f) { f->editing = true; },
          +[](FakeQuestions *f) { f->review = true; }}) {
        // The copy restores the flags after each round, so exactly one condition is off at a time
        // and a silent prompt can be put down to it.
        FakeQuestions saved = *q;
        set(q);
        editor->questionEditingPrompt();
        q->deck = saved.deck;
        q->editing = saved.editing;
        q->review = saved.review;
    }
    // The stored date is still more than a day old, since Yes did not renew it. The silence
    // therefore comes from the three flags and not from the daily limit.
    EXPECT_EQ(prompts->messages.size(), 3);
}

// The alerts of the editor's adding paths speak the program's language, messages and buttons.
TEST_F(PopoverEditorTest, AddingAlertsAreInTheProgramsLanguage)
{
    // Wraps each text looked up in the editor's own context in «». An alert text that bypassed
    // translation would show up without the marks.
    class Marking final : public QTranslator
    {
    public:
        QString translate(const char *context, const char *source, const char *, int) const override
        {
            // A null string means "no translation here", so texts of other contexts keep their
            // usual wording.
            return QByteArray(context) == "NotePopoverEditor"
                       ? QStringLiteral("«%1»").arg(QString::fromUtf8(source))
                       : QString();
        }
        // A translator with no file loaded reports itself as empty; this one makes its texts in
        // code and has to say otherwise.
        bool isEmpty() const override { return false; }
    } marking;
    QCoreApplication::installTranslator(&marking);
    // With this object in place and its default flags, adding a picture raises the question
    // prompt.
    NoteEditorServices::setPopupEditorQuestions(std::make_unique<FakeQuestions>());
    const QString png = writePicture("a.png", "PNG");
    editor->setImageFileChooser([png](QWidget *) { return png; });
    NoteEditorServices::setVoiceRecorderMaker([&] {
        auto r = std::make_unique<FakeRecorder>(files.filePath("rec.wav"));
        r->device = false;
        return r;
    });
    struct Case
    {
        const char *path;
        std::function<void()> run;
        const char *message;
        QStringList buttons;
    };
    const Case cases[] = {
        {"a picture added to a deck's card",
         [&] {
             editor->imageHighlightViewTargetPopoverRectIndexFromCamera(m_note, anchor, nullptr,
                                                                        {}, -1, false);
         },
         "«Do you want to enter question editing view", {"«Yes»", "«No»"}},
        {"a recording without a device",
         [&] { editor->audioHighlightViewTargetPopoverRectIndex(m_note, anchor, nullptr, {}, -1); },
         "«Unable to access recording device", {"«OK»"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // The prompts object is shared by both cases, so its records are emptied for the count and
        // first() below to refer to this case.
        prompts->messages.clear();
        prompts->buttons.clear();
        c.run();
        ASSERT_EQ(prompts->messages.size(), 1);
        // Just the start is compared, with the opening mark included: the mark shows that the
        // message went through the translator.
        EXPECT_TRUE(prompts->messages.first().startsWith(QString::fromUtf8(c.message)))
            << prompts->messages.first().toStdString();
        EXPECT_EQ(prompts->buttons.first(), c.buttons);
        editor->dismiss();
    }
    // Installation is process-wide, and other tests compare the unmarked English messages.
    QCoreApplication::removeTranslator(&marking);
}

// First four choices that must leave the comments untouched, then two good pictures that are
// appended, and last one that replaces an existing comment.
TEST_F(PopoverEditorTest, PictureFilesAreAddedAndBadOnesChangeNothing)
{
    const QString png = writePicture("a.png", "PNG");
    const QString jpg = writePicture("b.jpg", "JPEG");
    QFile bogus(files.filePath("c.png"));
    ASSERT_TRUE(bogus.open(QIODevice::WriteOnly));
    bogus.write("not a picture");
    bogus.close();
    const QString gif = files.filePath("d.gif");
    // The content is a valid PNG and only the name says GIF. The same bytes are accepted below as
    // a.png, so the refusal rests on the file name.
    QFile::copy(png, gif);

    const QVariantList before = m_note->notes();
    // The null path is what a cancelled file choice looks like; the others are broken content, an
    // unaccepted extension and a file that does not exist.
    for (const QString &path :
         {QString(), files.filePath("c.png"), gif, files.filePath("none.png")}) {
        editor->setImageFileChooser([path](QWidget *) { return path; });
        editor->imageHighlightViewTargetPopoverRectIndexFromCamera(m_note, anchor, nullptr, {}, -1,
                                                                   false);
        EXPECT_EQ(m_note->notes(), before) << path.toStdString();
    }
    for (const QString &path : {png, jpg}) {
        editor->setImageFileChooser([path](QWidget *) { return path; });
        editor->imageHighlightViewTargetPopoverRectIndexFromCamera(m_note, anchor, nullptr, {}, -1,
                                                                   false);
    }
    const QVariantList after = m_note->notes();
    // The PNG and the JPEG were appended in that order behind the two original comments, at
    // indexes 2 and 3.
    ASSERT_EQ(after.size(), before.size() + 2);
    EXPECT_EQ(after.at(2).toMap().value("type"), "PaintNote");
    EXPECT_EQ(after.at(3).toMap().value("size").toSizeF(), QSizeF(30, 20));

    // A picture replacing the text comment.
    editor->setImageFileChooser([png](QWidget *) { return png; });
    // Index 0 instead of -1 makes the picture take the place of the text comment.
    editor->imageHighlightViewTargetPopoverRectIndexFromCamera(m_note, anchor, nullptr, {}, 0,
                                                               false);
    EXPECT_EQ(m_note->notes().at(0).toMap().value("type"), "PaintNote");
    EXPECT_TRUE(prompts->messages.isEmpty()) << "no popup editor: no question prompt";
}

// Goes from no recorder and no pad at all, through a full recording, to a recorder whose device
// fails. The same note is used throughout, so the comment counts build on one another.
TEST_F(PopoverEditorTest, RecorderSavesARecordingOnceAndUnavailableSurfacesOpenNothing)
{
    EXPECT_FALSE(NotePopoverEditor::voiceRecorderAvailable());
    editor->audioHighlightViewTargetPopoverRectIndex(m_note, anchor, nullptr, {}, -1);
    EXPECT_FALSE(editor->editing());
    EXPECT_FALSE(NotePopoverEditor::drawingPadAvailable());
    editor->paintHighlightViewTargetPopoverRectIndex(m_note, anchor, nullptr, {}, -1);
    EXPECT_FALSE(editor->editing());

    const QString path = files.filePath("rec.m4a");
    // Filled in when the maker runs, which shows that the recorder was really created. The editor
    // owns the object, so it is used just until the dismissal.
    FakeRecorder *recorder = nullptr;
    NoteEditorServices::setVoiceRecorderMaker([&] {
        auto r = std::make_unique<FakeRecorder>(path);
        recorder = r.get();
        return r;
    });
    EXPECT_TRUE(NotePopoverEditor::voiceRecorderAvailable());
    // A text comment is not opened by the recorder.
    editor->audioHighlightViewTargetPopoverRectIndex(m_note, anchor, nullptr, {}, 0);
    EXPECT_FALSE(editor->editing());

    editor->audioHighlightViewTargetPopoverRectIndex(m_note, anchor, nullptr, {}, -1);
    ASSERT_TRUE(editor->editing());
    ASSERT_NE(recorder, nullptr);
    // The recording starts on a timer; a loaded machine may run it late.
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder->records > 0; }, 20000));
    EXPECT_EQ(recorder->records, 1) << "a new recording starts by itself";
    // The file must exist with its content before the notification is posted, because the editor
    // takes the sound from this path.
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("recorded sound");
    out.close();
    // The notification and the closing that follows both find a new recording reported. The count
    // of 3 below proves that the two together save it a single time.
    recorder->recorded = true;
    NotificationCenter::defaultCenter()->postNotificationName("AudioFileRecorded",
                                                              recorder->controller());
    editor->dismiss();
    QVariantList list = m_note->notes();
    ASSERT_EQ(list.size(), 3) << "saved once";
    // The comment holds the MD5 of the file's bytes, not the path or the sound itself.
    EXPECT_EQ(list.at(2).toMap().value("audio"), QlDocIdentity::dataMD5("recorded sound"));
    EXPECT_EQ(list.at(2).toMap().value("compressed"), true);
    EXPECT_FALSE(editor->editing());

    // A device that does not open gets the alert, and the recorder still opens.
    NoteEditorServices::setVoiceRecorderMaker([&] {
        auto r = std::make_unique<FakeRecorder>(files.filePath("rec.wav"));
        r->device = false;
        return r;
    });
    editor->audioHighlightViewTargetPopoverRectIndex(m_note, anchor, nullptr, {}, -1);
    EXPECT_TRUE(editor->editing());
    ASSERT_EQ(prompts->messages.size(), 1);
    EXPECT_TRUE(prompts->messages.first().startsWith("Unable to access recording device"));
    editor->dismiss();
    EXPECT_EQ(m_note->notes().size(), 3) << "no recording, nothing saved";
}

// Follows one picture through the pad: from the stored media to the pad, and from the pad's new
// picture back into the same comment.
TEST_F(PopoverEditorTest, DrawingPadClosesIntoAHandPictureKeepingItsAuthor)
{
    QImage first(20, 20, QImage::Format_ARGB32);
    first.fill(Qt::red);
    const QByteArray png = Archive::imagePng(first);
    const QString hash = QlDocIdentity::dataMD5(png);
    // The picture is filed under the MD5 of its PNG bytes before the comment names that hash; the
    // pad is later given the image found through it.
    QlModelTool::sharedInstance()->setMediaForHash(png, hash);
    m_note->setNotesAndUpdateMediaList({QVariantMap{{"type", "PaintNote"},
                                                    {"paint", hash},
                                                    {"size", QSizeF(20, 20)},
                                                    {"pdf_page", 4},
                                                    {"author", "Ann"}}});
    save();
    FakePad *pad = nullptr;
    NoteEditorServices::setDrawingPadMaker([&] {
        auto p = std::make_unique<FakePad>();
        pad = p.get();
        return p;
    });
    editor->paintHighlightViewTargetPopoverRectIndex(m_note, anchor, nullptr, {}, 0);
    ASSERT_NE(pad, nullptr);
    EXPECT_TRUE(editor->editing());
    // The pad is a sheet over the middle of its window.
    const QRect sheet = pad->controllerObject.view()->geometry();
    // Two pixels of slack absorb the rounding when the centre of an even-sized rectangle is taken.
    EXPECT_LE((sheet.center() - window.geometry().center()).manhattanLength(), 2)
        << sheet.x() << "," << sheet.y();
    // The editing dictionary stops at the first missing key ("hand").
    EXPECT_EQ(pad->given.keys(), QStringList{"uiImage"});
    EXPECT_EQ(pad->given.value("uiImage").value<QImage>().size(), QSize(20, 20));

    // A different colour gives different PNG bytes and so a different hash, which tells the new
    // picture from the old one.
    QImage drawn(20, 20, QImage::Format_ARGB32);
    drawn.fill(Qt::blue);
    pad->result = {{"uiImage", drawn}};
    editor->dismissModalViewController();
    EXPECT_FALSE(editor->editing());
    const QVariantMap entry = m_note->notes().at(0).toMap();
    // The hash is computed as for the first picture, so a match means the drawn image replaced it.
    // The author was never passed to the pad and has to be carried over from the old comment.
    EXPECT_EQ(entry.value("paint"), QlDocIdentity::dataMD5(Archive::imagePng(drawn)));
    EXPECT_EQ(entry.value("hand"), true);
    EXPECT_EQ(entry.value("author"), "Ann");

    // A text comment is not opened by the pad.
    pad = nullptr;
    m_note->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", "t"}}});
    editor->paintHighlightViewTargetPopoverRectIndex(m_note, anchor, nullptr, {}, 0);
    // Having been reset above, the pointer would be set again if the maker had run, so no pad was
    // even created.
    EXPECT_EQ(pad, nullptr);
    EXPECT_FALSE(editor->editing());
}

// Counts how often the editor reports the end of an edit to its delegate.
struct EditOverTarget : QObject, NotePopoverEditorDelegate
{
    int over = 0;
    void editOver() override { ++over; }
};

// The edit is opened on a lent page and finished by a notification, the way an embedding editor
// does it, without a popover at any point.
TEST_F(PopoverEditorTest, EmbeddedTextEditorSavesThroughSaveTextNote)
{
    editor->noteHighlightViewTargetPopoverRectIndex(m_note, anchor, nullptr, {}, 1);
    EXPECT_FALSE(editor->editing()) << "an audio comment is not opened as text";

    // The popup note editor lends its page: no popover opens, the page gets the comment.
    NoteEditViewController page;
    EditOverTarget target;
    editor->setTextEditController(&page);
    editor->noteHighlightViewTargetPopoverRectIndex(m_note, anchor, &target, {}, 0);
    // The page is taken back as soon as the comment is loaded. The editor still knows the note,
    // index, view and target, which the save below relies on.
    editor->setTextEditController(nullptr);
    EXPECT_FALSE(editor->editing());
    EXPECT_EQ(page.editText(), "first");

    QStringList bars;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, "ShowBar", nullptr,
        [&](const Notification &n) { bars << n.userInfo.value("show").toString(); });
    // The sender is the view the edit was opened on. The result is read right after this call, so
    // the save has to happen while the notification is being delivered.
    NotificationCenter::defaultCenter()->postNotificationName(
        "SaveTextNote", anchor,
        {{"text", "rich first"}, {"html", "<b>rich</b> first"}, {"size", QSizeF(90, 30)}});
    const QVariantMap entry = m_note->notes().at(0).toMap();
    // The comment was a TextNote; the html that came with the save turns it into a rich one at the
    // same index.
    EXPECT_EQ(entry.value("type"), "HtmlNote");
    EXPECT_EQ(entry.value("html"), "<b>rich</b> first");
    EXPECT_EQ(target.over, 1);
    // The save ends the edit, so the editor has to drop its pointers to the target and the view,
    // which it does not own.
    EXPECT_EQ(editor->target(), nullptr);
    EXPECT_EQ(editor->view(), nullptr);
    EXPECT_EQ(bars, QStringList{"true"});
}

} // namespace
