// SPDX-License-Identifier: AGPL-3.0-or-later
// The popup note editor's adding commands: add-on rich comments opened on the card's last note
// with their editing page shown and closed by the completion, existing comments handed to the
// add-on escaped, no editor doing nothing, idea boxes opened as draft mind maps, the note
// service saying it is not available, the audio command's choice of sources, and the question
// asked after MP3 files were added to a deck's card.
#include "EditorFixture.h"

#include <app/AppPrompts.h>
#include <editor/AddonComments.h>
#include <app/ui/QlUIMenuController.h>
#include <editor/EditorText.h>
#include <platform/ui/Button.h>
#include <platform/ui/ViewAnimation.h>
#include <platform/ui/ViewController.h>
#include <widgets/QlUIPopoverController.h>

#include <QDir>
#include <QTemporaryDir>

using namespace edtest;

namespace {

// An add-on's page, told when the host takes it away.
class WatchedPage final : public ViewController
{
public:
    using ViewController::ViewController;
    std::function<void()> disappearing;

protected:
    void viewWillDisappear(bool) override
    {
        if (disappearing)
            disappearing();
    }
};

struct Call
{
    QString html, text, folder;
    std::function<void(const QVariantMap &)> done;
};

class PopupAdding : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        addon.description = {{"title", "Sketch"}};
        addon.editor = [this](const QString &html, const QString &text, const QString &folder,
                              std::function<void(const QVariantMap &)> done) -> QVariant {
            calls << Call{html, text, folder, std::move(done)};
            if (!withPage)
                return {};
            page = new WatchedPage(editor.get());
            return QVariantMap{{"viewController", QVariant::fromValue<QObject *>(page)}};
        };
        AddonComments::setEditorLookup([this](const QString &tag) -> const AppDelegate::HtmlCommentEditor * {
            return tag == kTag ? &addon : nullptr;
        });
    }
    void TearDown() override
    {
        AddonComments::setEditorLookup({});
        EditorFixture::TearDown();
    }
    const QString kTag = QStringLiteral("org.example.sketch");
    AppDelegate::HtmlCommentEditor addon;
    QList<Call> calls;
    // The editor open on the notes with an add-on's page over their card; pageTold records that
    // the host took the page away.
    void openAddonPage(const NoteInfoList &list)
    {
        open(true);
        editor->refreshNoteList(list);
        editor->addExtension(kTag);
        ASSERT_NE(page, nullptr);
        page->disappearing = [this] { pageTold = true; };
    }
    bool withPage = true;
    QPointer<WatchedPage> page;
    bool pageTold = false;
};

} // namespace

TEST_F(PopupAdding, AddonCommentGoesToTheCardsLastNoteThroughItsPage)
{
    QlBookNote *source = note("S", {{"highlight_text", "source text"}});
    QlBookNote *flash = note("F");
    flash->setFlashcard(true);
    flash->setEvernoteid("S");
    save();
    open(true);
    editor->refreshNoteList({NoteInfo{flash}});
    ASSERT_EQ(editor->noteEditor()->notes().size(), 2);

    editor->addExtension(kTag);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls[0].html.isEmpty());
    EXPECT_TRUE(calls[0].text.isEmpty());
    EXPECT_TRUE(QFileInfo(calls[0].folder).isDir());
    EXPECT_NE(QDir(calls[0].folder).canonicalPath(), QDir::temp().canonicalPath());
    ASSERT_NE(editor->htmlCommentController(), nullptr);
    EXPECT_TRUE(page->view()->isVisibleTo(editor.get()));
    EXPECT_EQ(ViewAnimation::alpha(editor->imageButton()), 0);

    // Rich comment rows need a web view, which this offscreen test has not: the editor leaves
    // the screen first, so its card is not redrawn.
    host->hide();
    calls[0].done({{"dirty", true}, {"html", "<b>drawn</b>"}, {"text", "drawn"}});
    EXPECT_EQ(editor->htmlCommentController(), nullptr);
    EXPECT_EQ(ViewAnimation::alpha(editor->imageButton()), 1);
    ASSERT_EQ(source->notes().size(), 1);
    EXPECT_EQ(source->notes().value(0).toMap().value("tag"), kTag);
    EXPECT_TRUE(flash->notes().isEmpty());

    // A second call gets a folder of its own.
    editor->addExtension(kTag);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_NE(calls[1].folder, calls[0].folder);
    // The add-on gives up: the page closes, nothing is saved.
    calls[1].done({{"dirty", false}, {"html", "<b>other</b>"}});
    EXPECT_EQ(editor->htmlCommentController(), nullptr);
    EXPECT_EQ(source->notes().size(), 1);
}

TEST_F(PopupAdding, TurningToAnotherCardClosesTheAddonPageAndItsTypingGoesToTheCardLeft)
{
    const NoteInfoList list = notes(2);
    // The add-on reads what was typed when its page goes, and hands it over later (as a page
    // script's answer would come).
    ASSERT_NO_FATAL_FAILURE(openAddonPage(list));
    ASSERT_NE(editor->htmlCommentController(), nullptr);

    editor->nextNote();
    QCoreApplication::processEvents();
    ASSERT_EQ(editor->noteInfoIndex(), 1);
    EXPECT_TRUE(pageTold);
    EXPECT_EQ(editor->htmlCommentController(), nullptr);
    EXPECT_FALSE(page->view()->isVisibleTo(editor.get()));
    EXPECT_EQ(ViewAnimation::alpha(editor->imageButton()), 1);

    host->hide(); // rich comment rows need a web view (see above)
    ASSERT_EQ(calls.size(), 1);
    calls[0].done({{"dirty", true}, {"html", "<b>typed</b>"}, {"text", "typed"}});
    ASSERT_EQ(list[0].note->notes().size(), 1);
    EXPECT_EQ(list[0].note->notes().value(0).toMap().value("html"), "<b>typed</b>");
    EXPECT_TRUE(list[1].note->notes().isEmpty());
}

TEST_F(PopupAdding, AnEditorClosedOverAnAddonPageLetsTheAddonKeepItsTyping)
{
    const NoteInfoList list = notes(1);
    ASSERT_NO_FATAL_FAILURE(openAddonPage(list));
    editor.reset();
    EXPECT_TRUE(pageTold);
    ASSERT_EQ(calls.size(), 1);
    calls[0].done({{"dirty", true}, {"html", "<b>kept</b>"}});
    ASSERT_EQ(list[0].note->notes().size(), 1);
    EXPECT_EQ(list[0].note->notes().value(0).toMap().value("html"), "<b>kept</b>");
}

TEST_F(PopupAdding, ExistingCommentIsHandedOverEscapedAndUnknownTagsDoNothing)
{
    QlBookNote *n = note("N");
    n->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", "typed"}},
                                   QVariantMap{{"type", "HtmlNote"}, {"tag", kTag},
                                               {"html", "<p>a\\b</p>"}, {"text", "ab"}}});
    save();
    open(true); // showing no card: rich comment rows need a web view
    withPage = false;

    editor->editNoteSubIndexCommentTag(n, 1, kTag);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].html, EditorText::getENMLText("<p>a\\b</p>"));
    EXPECT_EQ(calls[0].text, "ab");
    EXPECT_EQ(editor->htmlCommentController(), nullptr); // no page returned: nothing shown
    // The completion still saves; empty HTML removes the existing comment.
    calls[0].done({{"dirty", true}, {"html", ""}});
    ASSERT_EQ(n->notes().size(), 1);

    // A text comment is not the add-on's: its text is not handed over.
    editor->editNoteSubIndexCommentTag(n, 0, kTag);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls[1].text.isEmpty());

    editor->editNoteSubIndexCommentTag(n, 0, QStringLiteral("org.unknown"));
    editor->editNoteSubIndexCommentTag(n, 0, QString());
    EXPECT_EQ(calls.size(), 2);
}

TEST_F(PopupAdding, IdeaBoxOpensADraftMindMapAndTheNoteServiceIsNotAvailable)
{
    QlBookNote *n = note("N");
    open(true);
    editor->refreshNoteList({NoteInfo{n}});
    Recorder rec({"OpenDraftMindMap", "RefreshAfterDBChange", "ShowHUD"});
    editor->addIdeaBox();
    const QList<Notification> opened = rec.named("OpenDraftMindMap");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].object, editor.get());
    EXPECT_TRUE(opened[0].userInfo.value("draft").toBool());
    const QString boxId = opened[0].userInfo.value("noteid").toString();
    QlBookNote *box = tool()->getNoteFromId(boxId);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->draft());
    EXPECT_EQ(box->bookmd5(), docA()); // no reader or pane document: the notebook's own
    EXPECT_EQ(n->notes().value(0).toMap().value("noteid"), boxId);
    ASSERT_EQ(rec.named("RefreshAfterDBChange").size(), 1);
    EXPECT_TRUE(rec.named("RefreshAfterDBChange")[0].userInfo.value("norefreshhighlights").toBool());

    editor->addEvernote(editor->moreButton());
    ASSERT_EQ(rec.named("ShowHUD").size(), 1);
    EXPECT_TRUE(rec.named("ShowHUD")[0].userInfo.value("message").toString().contains("not available"));
}

TEST_F(PopupAdding, PictureEndsTypingWithSavingAndRecordingKeepsItOpen)
{
    open(true);
    editor->refreshNoteList(notes(1));
    ASSERT_TRUE(editor->startNoteEditMode());
    lastInline->isDirty = true;
    lastInline->text = "half a thought";
    Recorder rec({"SaveTextNote"});

    editor->addAudio(editor->audioButton());
    EXPECT_TRUE(editor->isCommenting());
    editor->addImage(editor->imageButton());
    EXPECT_FALSE(editor->isCommenting());
    EXPECT_EQ(rec.named("SaveTextNote").size(), 1);
    // The card's own picture and recording steps open system dialogs: the editor goes before
    // its delayed calls run, and they never do.
    editor.reset();
    QTest::qWait(250);
}

// The editor's audio command offers the card's two sources, so that MP3 files can be brought
// in as well as a recording made.
TEST_F(PopupAdding, TheAudioCommandOffersTheMicrophoneAndMp3Files)
{
    open(true);
    editor->refreshNoteList(notes(1));
    editor->addAudio(editor->audioButton());
    QlUIMenuController *menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (auto *popover : editor->noteEditor()->findChildren<QlUIPopoverController *>()) {
            if (popover->isPopoverVisible())
                menu = qobject_cast<QlUIMenuController *>(popover->contentViewController());
        }
        return menu != nullptr;
    }, 2000));
    QStringList sources;
    for (const QVariant &row : menu->commandTable())
        sources << row.toMap().value("title").toString();
    EXPECT_EQ(sources, (QStringList{"Microphone", "MP3 Files"}));
}

namespace {

struct AnsweringPrompts : AppPrompts
{
    int runAlert(const AlertRequest &request) override
    {
        asked << request;
        return answer;
    }
    void openUrl(const QUrl &) override {}
    QList<AlertRequest> asked;
    int answer = -1;
};

} // namespace

// MP3 files added to a card of a deck: the editor asks, without a title, whether to choose the
// card's front; Yes starts question editing on its card, No keeps the question away for a day.
TEST_F(PopupAdding, Mp3FilesAddedToADeckCardAskToChooseTheFront)
{
    QTemporaryDir dir;
    QFile mp3(dir.filePath("tone.mp3"));
    ASSERT_TRUE(mp3.open(QIODevice::WriteOnly));
    mp3.write("ID3 not really sound");
    mp3.close();
    const char *key = "quillon_lastquesitioneditingpromptdate";
    auto prompts = std::make_shared<AnsweringPrompts>();
    open(true);
    editor->setPrompts(prompts);
    editor->refreshNoteList(notes(1));
    NoteCardView *card = editor->noteEditor();
    ASSERT_NE(card, nullptr);

    struct Case
    {
        const char *name;
        int context;
        int answer;
        bool asked, questionEditing, silencedForADay;
    };
    for (const Case &c : {Case{"a notebook's card", 0, 0, false, false, false},
                          Case{"a deck's card, Yes", 2, 0, true, true, false},
                          Case{"a deck's card, No", 2, 1, true, false, true}}) {
        SCOPED_TRACE(c.name);
        UserDefaults::standardUserDefaults()->removeObjectForKey(key);
        prompts->asked.clear();
        prompts->answer = c.answer;
        services.context = c.context;
        ASSERT_EQ(card->importAudioFiles({mp3.fileName()}), 1);
        ASSERT_EQ(prompts->asked.size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_TRUE(prompts->asked.first().title.isEmpty());
            EXPECT_EQ(prompts->asked.first().message,
                      "Do you want to enter question editing view to select the newly added media "
                      "into the front of the card?");
            EXPECT_EQ(prompts->asked.first().buttons, (QStringList{"Yes", "No"}));
        }
        EXPECT_EQ(card->questionEditing(), c.questionEditing);
        EXPECT_EQ(editor->doneButton()->isVisibleTo(editor.get()), c.questionEditing);
        EXPECT_EQ(UserDefaults::standardUserDefaults()->objectForKey(key).toDateTime().isValid(),
                  c.silencedForADay);
        editor->doneEditQuestion();
    }
    // After No the next file of the day asks nothing.
    prompts->asked.clear();
    ASSERT_EQ(card->importAudioFiles({mp3.fileName()}), 1);
    EXPECT_TRUE(prompts->asked.isEmpty());
    UserDefaults::standardUserDefaults()->removeObjectForKey(key);
}
