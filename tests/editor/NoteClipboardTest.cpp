// SPDX-License-Identifier: AGPL-3.0-or-later
// Copying a note to the clipboard and pasting the clipboard onto a note: the items a copy
// makes and their order; which kind of comment each clipboard content becomes; note links
// accepted only in our own form naming an existing note; a pasted copy link leaving the copied
// note where it was (only a cut moves it); and the paste as one undo step.
#include "../db/NotebookFixture.h"

#include <app/HostDragDrop.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <editor/NotePasteboard.h>
#include <editor/NoteEditViewController.h>
#include <editor/NotePopoverEditor.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlNoteExport.h>
#include <platform/foundation/NotificationCenter.h>

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

using namespace dbtest;
using NotePasteboard::PasteKind;

namespace {

// A single-colour picture. The same colour and size give the same bytes again, which lets the
// tests work out the expected MD5 by calling this once more. The format has no alpha and PNG loses
// nothing, so a decoded pixel equals the colour put in.
QByteArray png(QColor colour, QSize size = {6, 4})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The caller owns the result until it is handed to setMimeData, which passes it to the clipboard.
// A type listed twice keeps only its last bytes.
QMimeData *mime(const QList<std::pair<QString, QByteArray>> &entries)
{
    auto *m = new QMimeData;
    for (const auto &[type, bytes] : entries)
        m->setData(type, bytes);
    return m;
}

const QString kText = QlNoteExport::PlainTextType;
const QString kLink = QlNoteExport::HighlightLinkType;

class NoteClipboard : public NotebookFixture
{
protected:
    QClipboard *clipboard() { return QGuiApplication::clipboard(); }
    // Pastes through the fixture's tool and the shared undo manager, so a test can undo what it
    // pasted. Callers that do not look at the reason for a refusal leave it null.
    PasteKind paste(QlBookNote *target, QString *refusal = nullptr)
    {
        return NotePasteboard::pasteHighlight(target, tool().get(), QlUndoManager::sharedInstance(),
                                              clipboard(), refusal);
    }
    // Stores the picture under the MD5 of its bytes and returns that hash, which is what a note's
    // "paint" entry refers to.
    QString storeImage(QColor colour)
    {
        const QByteArray bytes = png(colour);
        const QString hash = QlDocIdentity::dataMD5(bytes);
        tool()->setMediaForHash(bytes, hash);
        return hash;
    }
};

} // namespace

TEST_F(NoteClipboard, CopyPutsPictureTextTitleThenOneItemPerComment)
{
    // Two colours, so that the excerpt picture and the drawn comment can be told apart among the
    // copied items.
    const QString excerpt = storeImage(Qt::red), drawn = storeImage(Qt::green);
    const QByteArray audio("ID3 audio bytes");
    const QString audioHash = QlDocIdentity::dataMD5(audio);
    tool()->setMediaForHash(audio, audioHash);
    QlBookNote *n = note(15);
    n->setValueForKey("highlight_pic", QVariantMap{{"paint", excerpt}});
    n->setRecognize_text("recognised");
    n->setNotesAndUpdateMediaList({
        QVariantMap{{"type", "TextNote"}, {"text", "a comment"}},
        QVariantMap{{"type", "LinkNote"}, {"noteid", nid(9)}},
        QVariantMap{{"type", "PaintNote"}, {"paint", drawn}},
        QVariantMap{{"type", "AudioNote"}, {"audio", audioHash}},
        QVariantMap{{"type", "HtmlNote"}, {"text", "rich"}, {"html", "<b>rich</b>"}},
        QVariantMap{{"type", "PaintNote"}, {"paint", QString(32, QLatin1Char('0'))}},
    });

    const QList<QVariantMap> items = NotePasteboard::copyItems(n, tool().get());
    // An empty type stands for an item that must be empty, and an empty text means that the
    // content is not compared in the loop.
    struct Expected
    {
        QString type;
        QByteArray text; // checked for text items
    };
    // Six comments give five items after the title. The link comment, which holds just a note id,
    // adds none, while the last picture, whose hash is not stored, keeps its place as an empty
    // item.
    const QList<Expected> expected = {
        {"image/png", {}},     {kText, "recognised"}, {kText, "Free"},
        {kText, "a comment"},  {"image/png", {}},     {NotePasteboard::audioMime(), audio},
        {kText, "rich"},       {QString(), {}}, // a picture that is not stored: an empty item
    };
    // Stops here on a mismatch, because the loop reads both lists by the same index.
    ASSERT_EQ(items.size(), expected.size());
    for (int i = 0; i < items.size(); ++i) {
        if (expected[i].type.isEmpty()) {
            EXPECT_TRUE(items[i].isEmpty()) << i;
            continue;
        }
        // Each filled item must carry exactly one type, so a second format beside the expected one
        // fails.
        ASSERT_EQ(items[i].keys(), QStringList{expected[i].type}) << i;
        if (!expected[i].text.isEmpty()) {
            EXPECT_EQ(items[i].value(expected[i].type).toByteArray(), expected[i].text) << i;
        }
    }
    // Pictures are decoded and compared by colour, which shows that the right one is in each
    // place: item 0 is the excerpt and item 4 the drawn comment.
    EXPECT_EQ(QImage::fromData(items[0].value("image/png").toByteArray()).pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(QImage::fromData(items[4].value("image/png").toByteArray()).pixelColor(1, 1), QColor(Qt::green));

    // Excerpt text wins over recognised text; a missing excerpt picture is left out.
    QlBookNote *p = note(16);
    p->setValueForKey("highlight_pic", QVariantMap{{"paint", QString(32, QLatin1Char('1'))}});
    p->setRecognize_text("ignored");
    const QList<QVariantMap> plain = NotePasteboard::copyItems(p, tool().get());
    // A missing excerpt picture adds no item, unlike the missing comment picture above, which left
    // an empty one. What remains is the excerpt text alone.
    ASSERT_EQ(plain.size(), 1);
    EXPECT_EQ(plain[0].value(kText).toByteArray(), "p1");

    // Through the clipboard other programs see the text; no note leaves the clipboard as it was.
    NotePasteboard::copyHighlight(p, tool().get(), clipboard());
    EXPECT_EQ(clipboard()->text(), "p1");
    NotePasteboard::copyHighlight(nullptr, tool().get(), clipboard());
    EXPECT_EQ(clipboard()->text(), "p1");
}

TEST_F(NoteClipboard, OnlyOurNoteLinksNamingAUuidAreRead)
{
    using K = NotePasteboard::LinkKind;
    const QString id = nid(15);
    struct Case
    {
        const char *name;
        QString text;
        K kind;
    };
    // The link has to be the whole text. A newline at the end is tolerated and still reads as
    // Link, but words before it or a further path after the id give None, and so does an id that
    // is not a full UUID.
    const Case cases[] = {
        {"link", "corvanelle3app://note/" + id, K::Link},
        {"copy", "corvanelle3app://notecopy/" + id, K::Copy},
        {"reference", "corvanelle3app://noteref/" + id, K::Reference},
        {"cut", "corvanelle3app://notecut/" + id, K::Cut},
        {"trailingSpace", "corvanelle3app://note/" + id + "\n", K::Link},
        {"otherScheme", "https://example.org/note/" + id, K::None},
        {"otherKind", "corvanelle3app://notex/" + id, K::None},
        {"pathAfterId", "corvanelle3app://note/" + id + "/summary/0", K::None},
        {"notAUuid", "corvanelle3app://note/../../etc/passwd", K::None},
        {"shortId", "corvanelle3app://note/1234", K::None},
        {"prefixText", "see corvanelle3app://note/" + id, K::None},
    };
    for (const Case &c : cases) {
        const NotePasteboard::NoteLink link = NotePasteboard::parseNoteLink(c.text);
        EXPECT_EQ(link.kind, c.kind) << c.name;
        // The id is compared only for accepted links; what it holds after a refusal is left open.
        if (c.kind != K::None) {
            EXPECT_EQ(link.noteid, id) << c.name;
        }
    }
}

TEST_F(NoteClipboard, PasteKindsByWhatTheClipboardHolds)
{
    const QByteArray red = png(Qt::red);
    // Has the form of a proper UUID but names no note here, so the case fails on the lookup and
    // not on the link's form.
    const QString unknown = QStringLiteral("11111111-2222-4333-8444-555555555555");
    struct Case
    {
        const char *name;
        QList<std::pair<QString, QByteArray>> clipboard;
        PasteKind kind;
        QVariantMap added; // the comment appended, when one is
        // For a rich comment, whose RTF and HTML are Qt's writing: what its HTML must hold,
        // and the entries besides "html" and "rtf" that must be as given.
        QString htmlHolds = {};
        QString refusal = {}; // why the files named were left out
    };
    const QString redHash = QlDocIdentity::dataMD5(png(Qt::red));
    // Files a file manager copied: their addresses, and their names as text beside them.
    QTemporaryDir dir;
    // Writes the file and returns its entry for a text/uri-list, an encoded address ended by CR
    // LF. The file object closes on return, so the bytes are on disk before a paste reads them,
    // and the temporary folder has to live until the last case has run.
    auto file = [&dir](const char *name, const QByteArray &bytes) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return QUrl::fromLocalFile(path).toEncoded() + "\r\n";
    };
    const QByteArray pictureFile = file("red.png", png(Qt::red));
    const QByteArray textFile = file("words.txt", "a file's words");
    const QByteArray pdfFile = file("paper.pdf", "%PDF-1.4");
    const QString pdfRefused =
        QStringLiteral("“paper.pdf” is neither a picture nor a text file: only those can be added to a note");
    // The cases fix which content wins. A note link goes before text, and one that cannot be used
    // is dropped without falling back to the text in the same paste. Files win over the names
    // beside them, and plain text wins over HTML. HTML by itself becomes a rich comment when it
    // has styling, as with bold, and a plain text comment otherwise.
    const QList<Case> cases = {
        {"text", {{kText, "pasted words"}}, PasteKind::Text,
         {{"type", "TextNote"}, {"text", "pasted words"}}},
        {"linkWinsOverText",
         {{kLink, ("corvanelle3app://notecut/" + nid(17)).toUtf8()}, {kText, "words"}},
         PasteKind::MovedNote, {}},
        {"unknownLinkDropped", {{kLink, ("corvanelle3app://note/" + unknown).toUtf8()}, {kText, "t"}},
         PasteKind::DroppedLink, {}},
        {"foreignLinkDropped", {{kLink, "corvanelle3app://note/../x"}, {kText, "t"}},
         PasteKind::DroppedLink, {}},
        {"picture", {{"image/png", red}}, PasteKind::Picture,
         {{"type", "HtmlNote"},
          {"text", ""},
          {"medialst", QVariantList{QVariantMap{{"hash", redHash}, {"type", "image/png"}}}},
          {"html", "<en-media type=\"image/png\" hash=\"" + redHash + "\"></en-media>"}}},
        {"empty", {}, PasteKind::Nothing, {}},
        {"styledHtmlAlone", {{"text/html", "<p>Hello <b>bold</b> world</p>"}}, PasteKind::RichText,
         {{"type", "HtmlNote"}, {"text", "Hello bold world"}}, "bold</"},
        {"plainHtmlAlone", {{"text/html", "<p>just words</p>"}}, PasteKind::Text,
         {{"type", "TextNote"}, {"text", "just words"}}},
        {"textBesideHtml", {{kText, "the words"}, {"text/html", "<p>Hello <b>bold</b></p>"}},
         PasteKind::Text, {{"type", "TextNote"}, {"text", "the words"}}},
        {"blankHtml", {{"text/html", "<p> </p>"}}, PasteKind::Nothing, {}},
        {"pictureFile", {{"text/uri-list", pictureFile}, {kText, "red.png"}}, PasteKind::Picture,
         {{"type", "HtmlNote"},
          {"text", ""},
          {"medialst", QVariantList{QVariantMap{{"hash", redHash}, {"type", "image/png"}}}},
          {"html", "<en-media type=\"image/png\" hash=\"" + redHash + "\"></en-media>"}}},
        {"textFile", {{"text/uri-list", textFile}, {kText, "words.txt"}}, PasteKind::Text,
         {{"type", "TextNote"}, {"text", "a file's words"}}},
        {"fileOfAnotherKind", {{"text/uri-list", pdfFile}, {kText, "paper.pdf"}}, PasteKind::RefusedFiles,
         {}, {}, pdfRefused},
        {"webAddressAlone", {{"text/uri-list", "https://example.org/\r\n"}}, PasteKind::Text,
         {{"type", "TextNote"}, {"text", "https://example.org/"}}},
        // Addresses that are neither web pages nor files here are named as left out.
        {"scriptAddressAlone", {{"text/uri-list", "javascript:alert(1)\r\n"}}, PasteKind::RefusedFiles,
         {}, {}, QStringLiteral("“javascript:alert(1)” is not on this computer: only files on it can be added to a note")},
        {"ftpAddressAlone", {{"text/uri-list", "ftp://example.org/a\r\n"}}, PasteKind::RefusedFiles,
         {}, {}, QStringLiteral("“ftp://example.org/a” is not on this computer: only files on it can be added to a note")},
        {"anotherProgramsPromise", {{"application/x-kde-file-promise", "x"}}, PasteKind::Nothing, {}},
        {"unsafeHtmlKeepsItsWords",
         {{"text/html", "<p>Keep <i>this</i><script>alert(1)</script></p>"}}, PasteKind::RichText,
         {{"type", "HtmlNote"}, {"text", "Keep this"}}, "this</"},
    };
    for (const Case &c : cases) {
        QlBookNote *target = note(16);
        // The cases share one notebook and one target, so its comments are emptied each time. The
        // checks below can then expect exactly one comment or none.
        target->setNotesAndUpdateMediaList({});
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        // Puts the note's date a day before the moment compared with below, so only a paste that
        // renews the date can pass. That moment is itself set one second back, which leaves room
        // for a slightly rounded time.
        target->setNote_date(before.addDays(-1));
        clipboard()->setMimeData(mime(c.clipboard));
        // canPaste is true for more than successful pastes: dropped links and refused files count
        // as well, since the paste has something to say about them. It is false only where the
        // result is Nothing.
        EXPECT_EQ(NotePasteboard::canPaste(clipboard()->mimeData()), c.kind != PasteKind::Nothing) << c.name;
        QObject observer;
        int refreshes = 0;
        NotificationCenter::defaultCenter()->addObserver(
            &observer, "RefreshAfterDBChange", nullptr, [&](const Notification &n) {
                // Counts just the posts sent without an object and for this notebook; the
                // comparison adds 1 or 0.
                refreshes += n.object == nullptr && n.userInfo.value("topicid") == topicA;
            });

        QString refusal;
        EXPECT_EQ(paste(target, &refusal), c.kind) << c.name;
        EXPECT_EQ(refusal, c.refusal) << c.name;
        // Holds in each case, including those that add nothing: exactly one refresh, and below it
        // a renewed note date.
        EXPECT_EQ(refreshes, 1) << c.name;
        EXPECT_GE(target->valueForKey("note_date").toDateTime(), before) << c.name;
        if (!c.htmlHolds.isEmpty()) {
            ASSERT_EQ(target->notes().size(), 1) << c.name;
            // Works on a copy of the comment. Taking out "html" and "rtf", whose exact wording is
            // Qt's, leaves the remaining entries to be compared as a whole, so an unexpected extra
            // entry fails.
            QVariantMap comment = target->notes().value(0).toMap();
            const QString html = comment.take("html").toString();
            EXPECT_TRUE(html.contains(c.htmlHolds)) << c.name << " " << html.toStdString();
            // Checked on each rich comment; it matters for the case whose HTML brings a script
            // element, of which only the surrounding words may remain.
            EXPECT_FALSE(html.contains("script", Qt::CaseInsensitive)) << c.name;
            EXPECT_FALSE(comment.take("rtf").toByteArray().isEmpty()) << c.name;
            // The expected texts carry no space at either end, so any that the conversion left
            // there is removed first.
            comment["text"] = comment.value("text").toString().trimmed();
            EXPECT_EQ(comment, c.added) << c.name;
        } else if (!c.added.isEmpty()) {
            ASSERT_EQ(target->notes().size(), 1) << c.name;
            EXPECT_EQ(target->notes().value(0).toMap(), c.added) << c.name;
        } else if (c.kind == PasteKind::MovedNote) {
            EXPECT_EQ(note(17)->groupnoteid(), nid(16)); // the cut note itself is merged in
        } else {
            EXPECT_TRUE(target->notes().isEmpty()) << c.name;
        }
    }
    // The picture's bytes are stored under their MD5.
    EXPECT_EQ(tool()->getMediaFromHash(redHash), png(Qt::red));
}

TEST_F(NoteClipboard, LinkNamingNoNoteLeavesTheClipboardAndTheNextPasteTakesTheText)
{
    clipboard()->setMimeData(mime({{kLink, "corvanelle3app://note/11111111-2222-4333-8444-555555555555"},
                                   {kText, "fallback"}}));
    QlBookNote *target = note(16);
    EXPECT_EQ(paste(target), PasteKind::DroppedLink);
    // The failed paste takes just the link format off the clipboard and leaves the text beside it.
    // Without that, the second paste would meet the same link and be dropped again.
    EXPECT_FALSE(clipboard()->mimeData()->hasFormat(kLink));
    EXPECT_EQ(paste(target), PasteKind::Text);
    EXPECT_EQ(target->notes().value(0).toMap().value("text").toString(), "fallback");
}

TEST_F(NoteClipboard, PastingACopiedNoteMergesACopyAndLeavesTheSourceInPlace)
{
    // Merging a note empties it and, for a note without a page (n15), dissolves it: pasting a
    // copy link must merge a copy. n17 is an excerpt on page 2, kept as a linked comment.
    struct Source
    {
        int n;
        const char *title;
        const char *excerpt;
    };
    // The two sources take different paths: n15 has a title and no excerpt, n17 an excerpt and no
    // title.
    for (const Source &s : {Source{15, "Free", ""}, Source{17, "", "p2"}}) {
        // The three forms put a copy link, a reference and a rich text link on the clipboard. None
        // of them is a cut, so each has to end as a merged copy.
        for (int form = 0; form < 3; ++form) {
            QlBookNote *source = note(s.n);
            const QVariantMap item = form == 0   ? source->pasteboardItemForCopy()
                                     : form == 1 ? source->pasteboardItemForRef()
                                                 : source->pasteboardItemRtfLink(false, true);
            // Emptied in each round, so the single comment found afterwards comes from this paste.
            QlBookNote *target = note(16);
            target->setNotesAndUpdateMediaList({});
            clipboard()->setMimeData(QlNoteExport::mimeData(item));
            // The link text labels the failures, showing which source and which form was being
            // pasted.
            const std::string name = item.value(kLink).toByteArray().toStdString();
            ASSERT_EQ(paste(target), PasteKind::MergedCopy) << name;
            ASSERT_EQ(target->notes().size(), 1) << name;
            const QVariantMap added = target->notes().value(0).toMap();
            // The comment must refer to the copy's own id. Finding the source's id here would mean
            // that the source itself had been merged.
            EXPECT_NE(added.value("noteid").toString(), nid(s.n)) << name;
            // Tests the first character, so an empty excerpt chooses the title branch. For n17 the
            // linked comment must quote "p2", and for n15 the comment's text must be "Free".
            if (*s.excerpt) {
                EXPECT_EQ(added.value("type"), "LinkNote") << name;
                EXPECT_EQ(added.value("q_htext"), s.excerpt) << name;
            } else {
                EXPECT_EQ(added.value("text"), s.title) << name;
            }
            // The source keeps its place and content.
            source = note(s.n);
            ASSERT_NE(source, nullptr) << name;
            EXPECT_FALSE(source->isDeleted()) << name;
            // Merging a note in sets its group to the target, as the cut case of the previous
            // tests shows, so an empty group means that the source was not moved.
            EXPECT_TRUE(source->groupnoteid().isEmpty()) << name;
            EXPECT_EQ(source->notetitle(), s.title) << name;
            EXPECT_EQ(source->highlight_text(), s.excerpt) << name;
        }
    }

    // The whole paste is one undo step: undoing it takes the merged copy out again and leaves
    // the source untouched.
    QlUndoManager *undo = QlUndoManager::sharedInstance();
    // The last round pasted n17 into an emptied target, so one undo has to leave the target
    // without comments.
    EXPECT_EQ(undo->undoActionName(), "addSubNote");
    undo->undo();
    EXPECT_TRUE(note(16)->notes().isEmpty());
    ASSERT_NE(note(17), nullptr);
    EXPECT_TRUE(note(17)->groupnoteid().isEmpty());
}

TEST_F(NoteClipboard, PastedTextIsOneUndoStep)
{
    QlBookNote *target = note(16);
    target->setNotesAndUpdateMediaList({QVariantMap{{"type", "TextNote"}, {"text", "kept"}}});
    // Saves the first comment before the paste begins, so the undo goes back from two comments to
    // one and does not take "kept" away with the pasted text.
    ASSERT_TRUE(mainContext()->save().ok());
    clipboard()->setText("added");
    EXPECT_EQ(paste(target), PasteKind::Text);
    ASSERT_EQ(target->notes().size(), 2);
    QlUndoManager::sharedInstance()->undo();
    // The note is fetched again after the undo instead of being read through the earlier pointer.
    ASSERT_EQ(note(16)->notes().size(), 1);
    EXPECT_EQ(note(16)->notes().value(0).toMap().value("text"), "kept");
}

TEST_F(NoteClipboard, SharedEditorCopiesAndPastesWithoutAWindow)
{
    NotePopoverEditor *editor = NotePopoverEditor::sharedInstance();
    editor->copyHighlight(note(17));
    EXPECT_EQ(clipboard()->text(), "p2");
    QObject observer;
    // Counts reload requests sent without an object, that is, not directed at a particular view.
    // One paste has to send exactly one.
    int unrouted = 0;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, "ReloadDigestNotes", nullptr,
        [&](const Notification &n) { unrouted += n.object == nullptr; });
    editor->pasteHighlight(note(16));
    EXPECT_EQ(editor->note(), note(16));
    // Copying and pasting must work on the note alone, without the shared editor creating a view
    // for it.
    EXPECT_EQ(editor->view(), nullptr);
    EXPECT_EQ(unrouted, 1);
    ASSERT_EQ(note(16)->notes().size(), 1);
    // copyHighlight put the content of n17 on the clipboard and not a link to it, so the paste
    // adds a comment with the words "p2" and merges no note.
    EXPECT_EQ(note(16)->notes().value(0).toMap().value("text"), "p2");
}
