// SPDX-License-Identifier: AGPL-3.0-or-later
// The comment edit protocol: adding, changing, removing and re-saving text, rich text,
// picture and audio comments, with their undo groups, notifications, callbacks and media.

#include "../db/OrderingFixture.h"

#include <app/QlCoachTaskManager.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <editor/EditorUndoNames.h>
#include <editor/NoteEditorServices.h>
#include <editor/NotePopoverEditor.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <platform/foundation/Archive.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

namespace {

using namespace dbtest;

// Each callback is flattened into one string, with the kind first and the index last, so a single
// comparison checks which callback ran and with which values. A plain text save of "second" at
// index 4 reads "text:second||", the note id, "|4", where the gap between the two bars is the
// empty HTML.
struct Target : QObject, NotePopoverEditorDelegate
{
    QStringList calls;
    void setCurrentNoteTextHtmlNoteIdCurrentIndex(const QString &text, const QString &html,
                                                  const QString &noteId, int index) override
    {
        calls << QStringLiteral("text:%1|%2|%3|%4").arg(text, html, noteId).arg(index);
    }
    void setCurrentNoteImageNoteIdCurrentIndex(const QString &hash, const QString &noteId,
                                               int index) override
    {
        calls << QStringLiteral("image:%1|%2|%3").arg(hash, noteId).arg(index);
    }
    void setCurrentNoteAudioNoteIdCurrentIndex(const QString &hash, const QString &noteId,
                                               int index) override
    {
        calls << QStringLiteral("audio:%1|%2|%3").arg(hash, noteId).arg(index);
    }
};

// The fill is a single colour, so equal colour and size give an equal image. Tests can therefore
// build the same picture again wherever they need its hash and need not keep the first one.
QImage picture(QColor colour, int w = 40, int h = 30)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Picture comments refer to their media by the MD5 of the PNG encoding, not of the pixels. An
// expected "paint" value has to go through the same encoder the editor's result is compared with.
QString pngHash(const QImage &image)
{
    return QlDocIdentity::dataMD5(Archive::imagePng(image));
}

// The seeded audio comment holds only the hash of these bytes. Saving the same bytes again must
// lead to that hash and so count as no change.
const QByteArray kSound = QByteArrayLiteral("ID3 first recording");

// The order must match the comments seeded in SetUp: a kind's number is used as the index of its
// comment in the list. Picture is 2, and the third seeded entry is the PaintNote.
enum class Kind { Text, Html, Picture, Audio };
// Add runs with link index -1, the others with the index of the seeded comment. Change and Remove
// differ only in the content passed, which is null for Remove, while Unchanged passes what is
// already stored.
enum class Action { Add, Change, Remove, Unchanged };

struct Case
{
    const char *name;
    Kind kind;
    Action action;
};

// Tests drive the shared editor on one note with four seeded comments and look at three results:
// the note's list, the notifications in `posted` and the callbacks in `target`. Because the editor
// is shared, its settings are made anew for each test and cleared afterwards.
class CommentProtocolTest : public OrderingFixture
{
protected:
    void SetUp() override
    {
        OrderingFixture::SetUp();
        topic("T", "");
        // The comments the cases change: one of each kind, each by another author.
        m_note = add(
            noteId,
            {{"notes",
              QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "first"}, {"author", "Ann"}},
                           QVariantMap{{"type", "HtmlNote"},
                                       {"text", "bold"},
                                       {"html", "<b>bold</b>"},
                                       {"author", "Ann"},
                                       {"tag", "addon"}},
                           QVariantMap{{"type", "PaintNote"},
                                       {"paint", pngHash(picture(Qt::red))},
                                       {"size", QSizeF(40, 30)},
                                       {"author", "Ann"}},
                           QVariantMap{{"type", "AudioNote"},
                                       {"audio", QlDocIdentity::dataMD5(kSound)},
                                       {"compressed", true},
                                       {"author", "Ann"}}}}});
        save();
        // The note is saved before the editor gets it, and the observer is added last, so the
        // recorders start out empty for the test body.
        editor = NotePopoverEditor::sharedInstance();
        m_anchor = std::make_unique<QWidget>();
        editor->setNote(m_note);
        editor->setView(m_anchor.get());
        editor->setTarget(&target);
        editor->setPopoverEditNoteId(noteId);
        // One observer with an empty name takes part in all three notifications, and the handler
        // picks them by name. That puts them in a single list, so tests can check their order as
        // well as their presence.
        NotificationCenter::defaultCenter()->addObserver(
            &target, QString(), nullptr, [this](const Notification &n) {
                static const QStringList watched{"CreateSubNote", "ReloadDigestNotes",
                                                 "RefreshAfterDBChange"};
                if (watched.contains(n.name)) {
                    posted << n.name;
                    // Notifications are expected to carry the view given to setView as their
                    // object. The check sits in the handler, so it covers each watched post of
                    // each test without being repeated there.
                    EXPECT_EQ(n.object, m_anchor.get()) << n.name.toStdString();
                    if (n.name == QLatin1String("CreateSubNote"))
                        createdKinds << n.userInfo.value("type").toString();
                }
            });
    }
    void TearDown() override
    {
        // The handler captures the fixture and the editor holds plain pointers to its note, widget
        // and target. All of these are let go before the base class tears down, or a later post or
        // save could reach objects that no longer exist.
        NotificationCenter::defaultCenter()->removeObserver(&target);
        editor->setNote(nullptr);
        editor->setView(nullptr);
        editor->setTarget(nullptr);
        OrderingFixture::TearDown();
    }
    QVariantList comments() { return m_note->notes(); }
    // Runs the kind's operation with content (or without, for `remove`).
    void save(Kind kind, const QVariant &content)
    {
        switch (kind) {
        case Kind::Text:
            editor->setCurrentNoteTextHtmlSize(content.toString(), QString(), QSizeF());
            break;
        case Kind::Html:
            // Content stands for the HTML here; the text is the fixed word "rich", or empty when
            // content is null. The seeded entry has the text "bold", so re-saving it unchanged
            // cannot go through this helper.
            editor->setCurrentNoteTextHtmlSize(content.isNull() ? QString() : "rich",
                                               content.toString(), QSizeF(200, 40));
            break;
        case Kind::Picture:
            editor->setCurrentNoteImage(content.isNull() ? QVariantMap()
                                                         : QVariantMap{{"uiImage", content}});
            break;
        case Kind::Audio:
            // The flag is false while the seeded audio comment has true. A change must therefore
            // take over the new flag, and the unchanged case shows that the same sound with
            // another flag still counts as no change.
            editor->setCurrentNoteAudio(
                content.isNull() ? QVariantMap()
                                 : QVariantMap{{"audio", content}, {"compressed", false}});
            break;
        }
    }
    // The overload above hides the base class's save() by name, so this one forwards to it.
    // Without it the calls with no arguments in this class and its tests would not compile.
    void save() { OrderingFixture::save(); }

    const QString noteId = QStringLiteral("00000000-0000-4000-8000-0000000000E1");
    Target target;
    NotePopoverEditor *editor = nullptr;
    QStringList posted;
    // Filled from the "type" value of CreateSubNote, alongside `posted`. It stays empty for
    // changes and removals, which post no such notification.
    QStringList createdKinds;
    QlBookNote *m_note = nullptr;
    // Only its address matters: the tests compare it with the object of each watched notification.
    std::unique_ptr<QWidget> m_anchor;
};

// Runs four kinds by four actions over one note. Every case first puts the seeded list back, so
// none depends on what the one before it wrote, though the undo manager and the task counter carry
// on through the whole loop.
TEST_F(CommentProtocolTest, EveryKindAddsChangesRemovesAndKeepsUnchangedContent)
{
    const Case cases[] = {
        {"text add", Kind::Text, Action::Add},
        {"text change", Kind::Text, Action::Change},
        {"text remove", Kind::Text, Action::Remove},
        {"text unchanged", Kind::Text, Action::Unchanged},
        {"html add", Kind::Html, Action::Add},
        {"html change", Kind::Html, Action::Change},
        {"html remove", Kind::Html, Action::Remove},
        {"html unchanged", Kind::Html, Action::Unchanged},
        {"picture add", Kind::Picture, Action::Add},
        {"picture change", Kind::Picture, Action::Change},
        {"picture remove", Kind::Picture, Action::Remove},
        {"picture unchanged", Kind::Picture, Action::Unchanged},
        {"audio add", Kind::Audio, Action::Add},
        {"audio change", Kind::Audio, Action::Change},
        {"audio remove", Kind::Audio, Action::Remove},
        {"audio unchanged", Kind::Audio, Action::Unchanged},
    };
    const QVariantList original = comments();
    const QImage blue = picture(Qt::blue, 32, 24);
    const QByteArray newSound = QByteArrayLiteral("ID3 second recording");
    std::shared_ptr<QlModelTool> db = QlModelTool::sharedInstance();
    QlUndoManager *undo = QlUndoManager::sharedInstance();

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_note->setNotesAndUpdateMediaList(original);
        // The date is put back to a fixed value so that the later comparison can show a save moved
        // it forward, and that an unchanged save left it alone.
        m_note->setNote_date(kBase);
        save();
        // Cleared after the list has been restored and saved, so that anything posted by the
        // restoring itself is not counted against the case.
        posted.clear();
        createdKinds.clear();
        target.calls.clear();
        const int slot = int(c.kind); // the comment of that kind in the original list
        // The index has to be set for every case, because an addition leaves it on the new
        // comment. Without this, the case after "text add" would start at index 4 and not at its
        // own slot.
        editor->setCurrentNoteLinkIndex(c.action == Action::Add ? -1 : slot);
        // A running total of a shared object, so only the difference within a case means anything.
        const int countBefore = QlCoachTaskManager::sharedInstance()->taskNoteCommentCount();
        const QString undoBefore = undo->undoActionName();
        const QDateTime dateBefore = m_note->note_date();

        QVariant content;
        switch (c.kind) {
        case Kind::Text:
            content = c.action == Action::Unchanged ? "first" : "second";
            break;
        case Kind::Html:
            content = c.action == Action::Unchanged ? "<b>bold</b>" : "<i>rich</i>";
            break;
        case Kind::Picture:
            content = c.action == Action::Unchanged ? picture(Qt::red) : blue;
            break;
        case Kind::Audio:
            content = c.action == Action::Unchanged ? kSound : newSound;
            break;
        }
        // Null content becomes empty strings or an empty map in the helper, and at an existing
        // index the editor takes that as a removal.
        if (c.action == Action::Remove)
            content = QVariant();
        // The size passed, 10 by 10, is not in the stored entry, and the list must still equal the
        // original. A different size alone is thus no change.
        if (c.kind == Kind::Html && c.action == Action::Unchanged) {
            // Same text and same HTML as the stored entry.
            editor->setCurrentNoteTextHtmlSize("bold", "<b>bold</b>", QSizeF(10, 10));
        } else {
            save(c.kind, content);
        }

        const QVariantList after = comments();
        // Saving what is already stored must leave no trace. The removal case just before it left
        // a group name in the editor, so the empty lastUndoGroupName also shows that the name
        // belongs to the latest save and is not carried over.
        if (c.action == Action::Unchanged) {
            EXPECT_EQ(after, original);
            EXPECT_TRUE(posted.isEmpty()) << posted.join(',').toStdString();
            EXPECT_TRUE(target.calls.isEmpty());
            EXPECT_EQ(undo->undoActionName(), undoBefore);
            EXPECT_TRUE(editor->lastUndoGroupName().isEmpty());
            EXPECT_EQ(m_note->note_date(), dateBefore);
            continue;
        }

        const QString expectedUndo = c.action == Action::Add      ? EditorUndoNames::addSubNote
                                     : c.action == Action::Change ? EditorUndoNames::chgSubNote
                                                                  : EditorUndoNames::delSubNote;
        EXPECT_EQ(editor->lastUndoGroupName(), expectedUndo);
        EXPECT_EQ(undo->undoActionName(), expectedUndo);
        // Order counts: CreateSubNote comes before both refresh notifications, and only for an
        // addition. Listeners that follow the new comment hear of it before the views reload.
        const QStringList refresh{"ReloadDigestNotes", "RefreshAfterDBChange"};
        EXPECT_EQ(posted,
                  c.action == Action::Add ? QStringList{"CreateSubNote"} + refresh : refresh);
        // The task counter counts comments written, not comments present. It goes up by one for an
        // addition and stays put for a change and also for a removal.
        EXPECT_EQ(QlCoachTaskManager::sharedInstance()->taskNoteCommentCount(),
                  countBefore + (c.action == Action::Add ? 1 : 0));
        EXPECT_GT(m_note->note_date(), dateBefore);
        // One callback per effective save, removals included. This is an ASSERT because the checks
        // below read the first entry.
        ASSERT_EQ(target.calls.size(), 1);

        if (c.action == Action::Remove) {
            // The whole list is compared, so the three other comments must keep both their content
            // and their order.
            QVariantList expected = original;
            expected.removeAt(slot);
            EXPECT_EQ(after, expected);
            continue;
        }
        // New comments go to the end: with four seeded entries the new index is 4. A changed
        // comment keeps its place.
        const int index = c.action == Action::Add ? int(original.size()) : slot;
        ASSERT_EQ(after.size(), original.size() + (c.action == Action::Add ? 1 : 0));
        // After an addition the editor points at the new comment, so a further save changes it and
        // does not add a second one.
        EXPECT_EQ(editor->currentNoteLinkIndex(), index);
        const QVariantMap entry = after.at(index).toMap();
        // A changed comment keeps its author; a new one gets none (no cloud user).
        EXPECT_EQ(entry.value("author").toString(),
                  c.action == Action::Change ? QStringLiteral("Ann") : QString());
        switch (c.kind) {
        case Kind::Text:
            EXPECT_EQ(entry.value("type"), "TextNote");
            EXPECT_EQ(entry.value("text"), "second");
            EXPECT_EQ(target.calls.first(),
                      QStringLiteral("text:second||%1|%2").arg(noteId).arg(index));
            break;
        case Kind::Html:
            EXPECT_EQ(entry.value("type"), "HtmlNote");
            EXPECT_EQ(entry.value("text"), "rich");
            EXPECT_EQ(entry.value("html"), "<i>rich</i>");
            EXPECT_EQ(entry.value("htmlSize").toSizeF(), QSizeF(200, 40));
            // The RTF form is made by the editor from the HTML; the caller never passes it. Only
            // its header is checked, as the rest depends on the converter.
            EXPECT_TRUE(entry.value("rtf").toByteArray().startsWith("{\\rtf"));
            // The seeded rich comment carries a tag that the save does not mention, so a rich
            // change has to merge into the old entry. An added comment has no tag to keep.
            if (c.action == Action::Change) {
                EXPECT_EQ(entry.value("tag"), "addon");
            }
            break;
        case Kind::Picture: {
            const QString hash = pngHash(blue);
            EXPECT_EQ(entry.value("type"), "PaintNote");
            EXPECT_EQ(entry.value("paint"), hash);
            // The size comes from the image itself, 32 by 24; the save passes none. The seeded 40
            // by 30 must not survive a change.
            EXPECT_EQ(entry.value("size").toSizeF(), QSizeF(32, 24));
            // Reading the media back and hashing it shows that the bytes were stored under that
            // hash, not merely that the entry names it.
            EXPECT_EQ(QlDocIdentity::dataMD5(db->getMediaFromHash(hash)), hash);
            EXPECT_EQ(target.calls.first(),
                      QStringLiteral("image:%1|%2|%3").arg(hash, noteId).arg(index));
            break;
        }
        case Kind::Audio: {
            const QString hash = QlDocIdentity::dataMD5(newSound);
            EXPECT_EQ(entry.value("type"), "AudioNote");
            EXPECT_EQ(entry.value("audio"), hash);
            EXPECT_EQ(entry.value("compressed"), false);
            // Sound is stored byte for byte as it was passed, so it can be compared directly.
            EXPECT_EQ(db->getMediaFromHash(hash), newSound);
            EXPECT_EQ(target.calls.first(),
                      QStringLiteral("audio:%1|%2|%3").arg(hash, noteId).arg(index));
            break;
        }
        }
        if (c.action == Action::Add) {
            // Rich text is announced as "text", the same as plain text. A fourth value, "hand",
            // belongs to handwritten pictures and is checked in the page region test.
            EXPECT_EQ(createdKinds, QStringList{c.kind == Kind::Picture ? "picture"
                                                : c.kind == Kind::Audio ? "audio"
                                                                        : "text"});
        }
    }
}

TEST_F(CommentProtocolTest, RemovingOrAddingNothingChangesNothing)
{
    const QVariantList original = comments();
    // At -1 there is no comment to remove, so empty content is neither a removal nor an addition.
    editor->setCurrentNoteLinkIndex(-1);
    editor->setCurrentNoteTextHtmlSize(QString(), QString(), {});
    editor->setCurrentNoteImage({});
    // A flag without any sound is no content, and no entry made of the flag alone may appear.
    editor->setCurrentNoteAudio({{"compressed", true}});
    editor->setCurrentNoteLinkIndex(99); // past the end also means adding
    // The HTML is not an empty string but holds no text, and must be treated as empty all the
    // same.
    editor->setCurrentNoteTextHtmlSize("", "<p></p>", {});
    EXPECT_EQ(comments(), original);
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_TRUE(target.calls.isEmpty());
}

TEST_F(CommentProtocolTest, ADeletedNoteTakesNoComment)
{
    // The editor is not told of the deletion and still holds the note. Each of the three save
    // operations has to notice by itself, so all three are tried, with content that would
    // otherwise be added.
    mainContext()->deleteObject(m_note);
    editor->setCurrentNoteLinkIndex(-1);
    editor->setCurrentNoteTextHtmlSize("late", QString(), {});
    editor->setCurrentNoteAudio({{"audio", QByteArrayLiteral("late sound")}});
    editor->setCurrentNoteImage({{"uiImage", picture(Qt::green)}});
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_TRUE(target.calls.isEmpty());
}

TEST_F(CommentProtocolTest, SavingAgainAfterAddingChangesTheNewComment)
{
    editor->setCurrentNoteLinkIndex(-1);
    editor->setCurrentNoteTextHtmlSize("draft", QString(), {});
    editor->setCurrentNoteTextHtmlSize("draft, finished", QString(), {});
    const QVariantList list = comments();
    // Four seeded comments plus one: the second save must not make a sixth entry.
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list.at(4).toMap().value("text"), "draft, finished");
    EXPECT_EQ(editor->lastUndoGroupName(), EditorUndoNames::chgSubNote);

    // Undo takes back the change, then the addition.
    QlUndoManager::sharedInstance()->undo();
    // The two saves are separate undo groups. The first undo leaves five comments with the old
    // text at index 4, the second leaves the four seeded ones.
    EXPECT_EQ(comments().at(4).toMap().value("text"), "draft");
    QlUndoManager::sharedInstance()->undo();
    EXPECT_EQ(comments().size(), 4);
}

TEST_F(CommentProtocolTest, PlainSaveOfRichCommentBecomesTextAndFormulasGetNoRtf)
{
    editor->setCurrentNoteLinkIndex(1);
    // The text equals the stored one, yet this is a change, because the stored entry has HTML and
    // the save has none. The entry is rebuilt as plain text, without leftovers of the rich form.
    editor->setCurrentNoteTextHtmlSize("bold", QString(), {});
    // The author stays; the add-on's tag goes with the rich content.
    EXPECT_EQ(comments().at(1).toMap(),
              (QVariantMap{{"type", "TextNote"}, {"text", "bold"}, {"author", "Ann"}}));

    // HTML with a formula span is stored as it is but gets no RTF. The later save of ordinary HTML
    // at the same index brings RTF back, so the choice is made per save and not kept with the
    // entry.
    const QString formula =
        QStringLiteral("<p>Area <span class=\"math-tex\">\\(\\pi r^2\\)</span></p>");
    editor->setCurrentNoteTextHtmlSize("Area \\(\\pi r^2\\)", formula, QSizeF(300, 60));
    const QVariantMap rich = comments().at(1).toMap();
    EXPECT_EQ(rich.value("type"), "HtmlNote");
    EXPECT_EQ(rich.value("html"), formula);
    EXPECT_FALSE(rich.contains("rtf"));

    editor->setCurrentNoteTextHtmlSize("Area", "<p>Area <b>big</b></p>", QSizeF(300, 60));
    EXPECT_TRUE(comments().at(1).toMap().value("rtf").toByteArray().contains("Area"));
}

TEST_F(CommentProtocolTest, LinkedNoteCommentsChangeOnlyTheirQuestionFields)
{
    // A link comment keeps its text in "q_htext" and its picture in "q_hpic", so the editor has to
    // write there and not to "text" or "paint". Comparing whole maps below also catches any stray
    // key, such as an author.
    const QVariantMap link{
        {"type", "LinkNote"},
        {"noteid", "OTHER"},
        {"q_htext", "linked text"},
        {"q_hpic", QVariantMap{{"paint", pngHash(picture(Qt::red))}, {"size", QSizeF(40, 30)}}}};
    m_note->setNotesAndUpdateMediaList({link});
    save();
    editor->setCurrentNoteLinkIndex(0);

    editor->setCurrentNoteTextHtmlSize("linked text", QString(), {});
    EXPECT_TRUE(posted.isEmpty()) << "same text, no HTML on either side";

    editor->setCurrentNoteTextHtmlSize("edited", "<b>edited</b>", QSizeF(50, 20));
    QVariantMap expected = link;
    expected["q_htext"] = "edited";
    expected["html"] = "<b>edited</b>";
    const QVariantMap changed = comments().at(0).toMap();
    // The RTF bytes are taken from the result because the test does not fix them; the separate
    // check makes sure they are not empty.
    expected["rtf"] = changed.value("rtf");
    EXPECT_EQ(changed, expected);
    EXPECT_FALSE(changed.value("rtf").toByteArray().isEmpty());

    // A plain edit drops the rich form, so the text shown is the one saved.
    editor->setCurrentNoteTextHtmlSize("plain again", QString(), {});
    expected["q_htext"] = "plain again";
    expected.remove("html");
    expected.remove("rtf");
    EXPECT_EQ(comments().at(0).toMap(), expected);

    const QImage green = picture(Qt::green);
    editor->setCurrentNoteImage({{"uiImage", green}});
    // A picture replaces only "q_hpic". The text set by the plain edit stays, and the dropped rich
    // form does not come back.
    expected["q_hpic"] = QVariantMap{{"paint", pngHash(green)}, {"size", QSizeF(40, 30)}};
    EXPECT_EQ(comments().at(0).toMap(), expected);
}

TEST_F(CommentProtocolTest, PageRegionPictureWithoutNoteMakesTheExcerptFirst)
{
    QRectF askedRect;
    int askedPage = -1;
    // Stands in for the code that makes an excerpt note. The region it is asked for is larger than
    // the one saved: (10, 20, 50, 50) grows by 5 at the left and right and by 12.5 above and
    // below, which gives (5, 7.5, 60, 75).
    NoteEditorServices::setExcerptMaker([&](QWidget *, const QRectF &rect, int page) {
        askedRect = rect;
        askedPage = page;
        return add(QStringLiteral("00000000-0000-4000-8000-0000000000E2"), {{"bookmd5", docA()}});
    });
    QString loaderDoc;
    // Supplies the rendering of the page region. It must be asked with the document of the note
    // just made, so the excerpt has to exist before the loader runs.
    NoteEditorServices::setPaintNoteImageLoader(
        [&](QlModelToolApi *, const QVariantMap &entry, const QString &bookmd5) {
            loaderDoc = bookmd5;
            EXPECT_EQ(entry.value("pdf_page"), 3);
            return picture(Qt::yellow, 60, 80);
        });
    editor->setNote(nullptr);
    editor->setCurrentNoteLinkIndex(-1);
    const QImage ink = picture(Qt::black, 100, 100);
    editor->setCurrentNoteImage(
        {{"uiImage", ink}, {"hand", true}, {"pdf_rect", QRectF(10, 20, 50, 50)}, {"pdf_page", 3}});
    // Both callbacks capture local variables by reference and are kept outside this function, so
    // they are taken out before it returns.
    NoteEditorServices::setExcerptMaker({});
    NoteEditorServices::setPaintNoteImageLoader({});

    // 100 x 100 grows to 120 x 150: 10 % wider on each side, 25 % taller.
    EXPECT_EQ(askedRect, QRectF(5, 7.5, 60, 75));
    EXPECT_EQ(askedPage, 3);
    QlBookNote *made = editor->note();
    ASSERT_NE(made, nullptr);
    // The new note becomes the editor's current one, and its id follows, so further saves go to
    // it.
    EXPECT_EQ(editor->popoverEditNoteId(), made->noteid());
    EXPECT_EQ(loaderDoc, docA());
    const QVariantMap entry = made->notes().value(0).toMap();
    EXPECT_EQ(entry.value("paint"), pngHash(ink));
    EXPECT_EQ(entry.value("hand"), true);
    // The comment keeps the region as drawn; the enlarged one is only for the excerpt.
    EXPECT_EQ(entry.value("pdf_rect").toRectF(), QRectF(10, 20, 50, 50));
    // Two pictures are stored: the ink under "paint" and the rendered page region under
    // "paintPdfAll" with its own size, 60 by 80.
    EXPECT_EQ(entry.value("paintPdfAll"), pngHash(picture(Qt::yellow, 60, 80)));
    EXPECT_EQ(entry.value("sizePdfAll").toSizeF(), QSizeF(60, 80));
    EXPECT_TRUE(QlModelTool::sharedInstance()->hasMedia(pngHash(picture(Qt::yellow, 60, 80))));
    EXPECT_EQ(createdKinds, QStringList{"hand"});

    // Without a page region and without a note nothing is made.
    editor->setNote(nullptr);
    posted.clear();
    editor->setCurrentNoteImage({{"uiImage", ink}});
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(CommentProtocolTest, PageRegionPictureThatCannotBeRenderedIsStillSaved)
{
    editor->setCurrentNoteLinkIndex(-1);
    // No loader is installed here, so the region has no rendering. The ink and the page number are
    // kept, and both rendering keys are left out rather than stored empty.
    editor->setCurrentNoteImage(
        {{"uiImage", picture(Qt::black)}, {"pdf_rect", QRectF(0, 0, 4, 3)}, {"pdf_page", 1}});
    const QVariantMap entry = comments().last().toMap();
    EXPECT_EQ(entry.value("pdf_page"), 1);
    EXPECT_FALSE(entry.contains("paintPdfAll"));
    EXPECT_FALSE(entry.contains("sizePdfAll"));
}

TEST_F(CommentProtocolTest, NewCommentRecordsTheCloudUserOfAnotherAuthorsNote)
{
    UserDefaults::standardUserDefaults()->setObjectForKey(
        QStringLiteral("Bea"), QStringLiteral("quillon_icloudcurrentuser"));
    // The note's author has to differ from the current user for the new comment to be marked with
    // a name of its own.
    m_note->setValueForKey("author", "Ann");
    editor->setCurrentNoteLinkIndex(-1);
    editor->setCurrentNoteAudio({{"audio", QByteArrayLiteral("more sound")}});
    // The defaults are shared between tests, and the protocol test expects additions without an
    // author, so the user is removed again.
    UserDefaults::standardUserDefaults()->removeObjectForKey(
        QStringLiteral("quillon_icloudcurrentuser"));
    EXPECT_EQ(comments().last().toMap().value("author"), "Bea");
    // The flag is copied only if the caller passes it; a missing flag is not stored as false.
    EXPECT_FALSE(comments().last().toMap().contains("compressed"));
}

} // namespace

namespace {

TEST_F(CommentProtocolTest, ANewHashtagRebuildsTheNotebooksTagsAndAnnouncesThemOnce)
{
    QStringList updates;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, "UpdateHashtags", nullptr, [&](const Notification &n) {
            updates << (n.object == m_anchor.get() ? "anchor" : "other");
        });
    editor->setCurrentNoteLinkIndex(-1);
    editor->setCurrentNoteTextHtmlSize("about #physics", QString(), {});
    // Changes the comment just added, while the first announcement is still waiting. Both tags
    // must end up in one announcement.
    editor->setCurrentNoteTextHtmlSize("about #physics and #optics", QString(), {});
    EXPECT_TRUE(updates.isEmpty()) << "announced two seconds later";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !updates.isEmpty(); }, 20000));
    // Leaves time for a second announcement to arrive, which the wait above would not see because
    // it ends at the first.
    QTest::qWait(300);
    EXPECT_EQ(updates, QStringList{"anchor"}) << "a newer request replaces the pending one";
}

// A tag taken off its only note by changing the comment that held it leaves the notebook's
// list too; the list of all tags is gathered again. The list only grew before: a tag taken off
// stayed offered by the chooser, the notebook's search and a synced device.
TEST_F(CommentProtocolTest, ATagTakenOffItsOnlyNoteLeavesTheNotebooksTags)
{
    int updates = 0;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, "UpdateHashtags", nullptr, [&](const Notification &) { ++updates; });
    editor->setCurrentNoteLinkIndex(-1);
    editor->setCurrentNoteTextHtmlSize("about #physics and #optics", QString(), {});
    // Waits for the announcement of the addition first, so that the later one can only come from
    // the change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return updates == 1; }, 20000));
    const int added = int(comments().size()) - 1;
    editor->setCurrentNoteLinkIndex(added);
    editor->setCurrentNoteTextHtmlSize("about #optics", QString(), {});
    EXPECT_EQ(comments().size(), added + 1) << "the comment changed in place";
    // The notebook's tags are already right when the save returns; only the announcement is
    // delayed.
    EXPECT_EQ(tool()->getTopicFromId(m_note->topicid())->hashtags(), QStringLiteral("#optics"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return updates == 2; }, 20000));
}

} // namespace
