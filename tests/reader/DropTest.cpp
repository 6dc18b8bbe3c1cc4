// SPDX-License-Identifier: AGPL-3.0-or-later
// Drops and pastes onto notes: what a drag or paste turns into, how it lands on the target
// note, and the notes its addresses move, copy or reference, over a notebook store on disk.
#include "SelectionFixtures.h"

#include <reader/BookViewController.h>
#include <reader/ReaderDrop.h>
#include <reader/ReaderServices.h>

#include <app/HostDragDrop.h>
#include <app/QlWindow.h>
#include <db/QlModelTool.h>
#include <db/QlUndoManager.h>
#include <ink/InkDrawing.h>
#include <model/QlBookNote.h>
#include <model/QlTopic.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/store/Context.h>
#include <platform/text/AttributedString.h>
#include <platform/text/Rtf.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Tests drops in two stages. The DropConversion tests pass mime data through ReaderDrop::convert
// and look at the resulting objects and refusals without touching a note. The fixture tests make
// notes in a store on disk, post a DragToNote notification as a drag would, and read the notes
// back. Two things steer the outcome there: whether the pasteboard is the program's own
// QlPasteboardItems or a plain QMimeData, and how old and how empty the target note is. A drop can
// delete its target, so several tests look notes up again by id.
const QString kLinkMime = QStringLiteral("application/x-com.ambrex.quillon.highlightLink");

// PNG bytes of a picture in one colour. The format is lossless, so a test can rely on the size and
// colour it asked for.
QByteArray pngOf(QColor colour, int w = 6, int h = 4)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Takes the same path as a drop: the mime data goes in as draggingPasteboard, its sources are
// gathered and then converted. The store callback notes the hash of each picture offered when the
// caller wants it, and writes nothing anywhere. Only a pointer to mime is passed on, so it must
// live through the call.
ReaderDrop::Converted convertMime(QMimeData *mime, QStringList *storedHashes = nullptr)
{
    const QVariantMap info{{QStringLiteral("draggingPasteboard"), QVariant::fromValue<QObject *>(mime)}};
    return ReaderDrop::convert(ReaderDrop::sourcesFromInfo(info),
                               [storedHashes](const QByteArray &, const QString &hash) {
                                   if (storedHashes)
                                       storedHashes->append(hash);
                               });
}

// The text "plain bold" has its word "bold" at offset 6, four letters long, so the range {6, 4}
// gives one plain run and one bold run, enough to count as styled text.
QByteArray twoRunRtf()
{
    AttributedString text(QStringLiteral("plain bold"));
    text.addAttribute(QStringLiteral("bold"), true, TextRange{6, 4});
    return Rtf::write(text);
}

// ---- What a drag or paste turns into ----

TEST(DropConversion, FilesOfTheTextLimitAndOneByteMore)
{
    QTemporaryDir dir;
    // The limit itself is still accepted: 65536 bytes come in as text and 65537 are refused. Each
    // size is tried with and without the .txt ending, because a file can be taken for text by its
    // name or for lack of a known one.
    struct Case
    {
        const char *name;
        qsizetype size;
        bool text;
    } cases[] = {{"atLimit.txt", 65536, true}, {"overLimit.txt", 65537, false},
                 {"atLimitUnnamed", 65536, true}, {"overLimitUnnamed", 65537, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(c.size, 'a'));
        f.close();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        const ReaderDrop::Converted out = convertMime(&mime);
        // The file's text or nothing at all: never its address in its place.
        EXPECT_EQ(out.objects, c.text ? QVariantList{QString(c.size, QLatin1Char('a'))} : QVariantList{});
        // A refused file leaves exactly one reason, and a file that was read leaves none.
        EXPECT_EQ(out.refusedFiles.size(), c.text ? 0 : 1);
    }
}

// What each kind of address a file manager (or another program) copies gives a note: a picture
// file its picture, a text file its text, a page its words, a web address its text; every other
// address nothing but a reason that names the file. Only what is named as a picture, as text or
// by no known type is read.
TEST(DropConversion, EachKindOfCopiedFileGivesItsContentOrItsReason)
{
    QTemporaryDir dir;
    // The file object is destroyed on return, which flushes and closes it, so the bytes are on
    // disk before the path is used.
    auto write = [&dir](const char *name, const QByteArray &bytes) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    };
    const QString picture = write("sky blue.png", pngOf(Qt::blue, 40, 30));
    // The name has no ending, so only the bytes can show that this is a picture.
    const QString unnamedPicture = write("scan", pngOf(Qt::red, 5, 5));
    const QString text = write("notes.txt", "first line\nsecond line");
    const QString page = write("page.html", "<html><body><p>Page <b>words</b></p><script>x()</script></body></html>");
    // Byte E9 is a letter in Latin-1, but in UTF-8 it opens a sequence of three bytes. Here
    // nothing follows it, so the file cannot be decoded as UTF-8.
    const QString latin1 = write("old.txt", "caf\xe9");
    const QString pdf = write("paper.pdf", "%PDF-1.4 whatever");
    const QString fakePicture = write("fake.png", "not a picture");
    const QString empty = write("empty.txt", "");
    // The name has 93 characters with its line break. The reason expected below shows 60: the
    // first 30, an ellipsis and the last 29, made of 16 letters n and the 13 characters of " line
    // two.pdf" with the break turned into a space.
    const QString longName = write(QByteArray(80, 'n').append("\nline two.pdf").constData(), "x");
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    enum class Gives { Picture, Text, Nothing };
    struct Case
    {
        const char *name;
        QByteArray uriList;
        Gives gives;
        QString text = {};          // the text given
        QString reasonHolds = {};   // words of the reason, when nothing is given
        bool copiedFilesList = false; // offered only as the file manager's own list
    };
    // Encoding turns the space of "sky blue.png" into %20 and the line break in the long name into
    // %0A. An address list is split at line ends, so a raw break would cut that address in two.
    auto url = [](const QString &path) { return QUrl::fromLocalFile(path).toEncoded(); };
    const QList<Case> cases = {
        {"pictureFile", url(picture), Gives::Picture},
        {"pictureWithoutAKnownName", url(unnamedPicture), Gives::Picture},
        {"textFile", url(text), Gives::Text, "first line\nsecond line"},
        {"htmlFileGivesItsWords", url(page), Gives::Text, "Page words"},
        {"copiedFilesListOnly", "copy\n" + url(text), Gives::Text, "first line\nsecond line", {}, true},
        {"webAddressIsItsText", "https://example.org/a?b=c", Gives::Text, "https://example.org/a?b=c"},
        {"missingFile", url(dir.filePath("gone.png")), Gives::Nothing, {}, "“gone.png” cannot be found"},
        {"folder", url(dir.filePath("folder")), Gives::Nothing, {}, "“folder” is a folder"},
        {"device", url("/dev/zero"), Gives::Nothing, {}, "“zero” is not a regular file"},
        {"remoteFile", "sftp://server/home/a/photo.png", Gives::Nothing, {}, "is not on this computer"},
        {"fileOfAnotherHost", "file://server/home/a/photo.png", Gives::Nothing, {}, "is not on this computer"},
        {"otherKindNotRead", url(pdf), Gives::Nothing, {}, "“paper.pdf” is neither a picture nor a text file"},
        {"pictureNameWithoutAPicture", url(fakePicture), Gives::Nothing, {}, "cannot be read as a picture"},
        {"textNotUtf8", url(latin1), Gives::Nothing, {}, "is not text in UTF-8"},
        {"emptyFile", url(empty), Gives::Nothing, {}, "“empty.txt” is empty"},
        // A long name with a line break shows on one line, its middle left out.
        {"longName", url(longName), Gives::Nothing, {},
         "“" + QString(30, QLatin1Char('n')) + "…" + QString(16, QLatin1Char('n')) + " line two.pdf” is neither"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData mime;
        // The bytes are offered under one of the two types, not both. The file manager's own list
        // starts with a line holding the action, here "copy", which must not be taken for an
        // address.
        mime.setData(c.copiedFilesList ? QStringLiteral("x-special/gnome-copied-files")
                                       : QStringLiteral("text/uri-list"),
                     c.uriList + "\r\n");
        // A file manager's copy also carries the files' names as text.
        if (!c.uriList.startsWith("https:"))
            mime.setData(QStringLiteral("text/plain"), "the names");
        const ReaderDrop::Converted out = convertMime(&mime);
        // One address gives either content or a reason, so in each branch one of the two lists has
        // to be empty.
        switch (c.gives) {
        case Gives::Picture:
            ASSERT_EQ(out.objects.size(), 1);
            EXPECT_EQ(out.objects.first().typeId(), QMetaType::QImage);
            EXPECT_TRUE(out.refusedFiles.isEmpty());
            break;
        case Gives::Text:
            EXPECT_EQ(out.objects, QVariantList{c.text});
            EXPECT_TRUE(out.refusedFiles.isEmpty());
            break;
        case Gives::Nothing:
            EXPECT_TRUE(out.objects.isEmpty());
            ASSERT_EQ(out.refusedFiles.size(), 1);
            EXPECT_TRUE(out.refusedFiles.first().contains(c.reasonHolds)) << out.refusedFiles.first().toStdString();
            break;
        }
    }
    // Several files: the ones that give something, and one message for those left out.
    QMimeData several;
    several.setUrls({QUrl::fromLocalFile(picture), QUrl::fromLocalFile(pdf), QUrl::fromLocalFile(text),
                     QUrl::fromLocalFile(dir.filePath("folder"))});
    const ReaderDrop::Converted out = convertMime(&several);
    // Four files go in and two come out, in the order they were listed: the picture at its full 40
    // by 30, then the text. The PDF and the folder between and after them do not break off the
    // reading.
    ASSERT_EQ(out.objects.size(), 2);
    EXPECT_EQ(out.objects.first().value<QImage>().size(), QSize(40, 30));
    EXPECT_EQ(out.objects.last().toString(), QStringLiteral("first line\nsecond line"));
    // Two files were refused. The summary gives the first one's reason in full and only counts the
    // rest: 2 - 1 = 1 more.
    EXPECT_EQ(ReaderDrop::refusalSummary(out.refusedFiles),
              QStringLiteral("“paper.pdf” is neither a picture nor a text file: only those can be added "
                             "to a note (and 1 more file left out)"));
}

TEST(DropConversion, StyledTextNeedsMoreThanOneRun)
{
    // A single run has one style throughout, so the RTF says no more than the plain text beside
    // it. The object is then a plain string and richTextDropped stays false.
    QMimeData single;
    single.setData(QStringLiteral("text/rtf"), Rtf::write(AttributedString(QStringLiteral("just text"))));
    single.setText(QStringLiteral("just text"));
    ReaderDrop::Converted out = convertMime(&single);
    ASSERT_EQ(out.objects.size(), 1);
    EXPECT_EQ(out.objects.first().toString(), QStringLiteral("just text"));
    EXPECT_FALSE(out.richTextDropped);

    // No plain text is offered here, so the words have to come out of the RTF itself.
    QMimeData styled;
    styled.setData(QStringLiteral("text/rtf"), twoRunRtf());
    out = convertMime(&styled);
    ASSERT_EQ(out.objects.size(), 1);
    // Styled text arrives as a map that holds the same words in three forms: text, rtf and html.
    const QVariantMap d = out.objects.first().toMap();
    EXPECT_EQ(d.value(QStringLiteral("text")).toString(), QStringLiteral("plain bold"));
    EXPECT_FALSE(d.value(QStringLiteral("rtf")).toByteArray().isEmpty());
    EXPECT_TRUE(d.value(QStringLiteral("html")).toString().contains(QStringLiteral("bold")));
    EXPECT_TRUE(out.richTextDropped);
}

TEST(DropConversion, WebPagePicturesPairAndNothingUnsafeIsKept)
{
    const QByteArray png = pngOf(Qt::blue);
    const QString inline_ = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    const QString html = QStringLiteral(
        "<html><head><style>p{background:url(http://x/y)}</style><script>alert(1)</script></head>"
        "<body><p onclick=\"steal()\" style=\"color:red\">Hello <b>world</b></p>"
        "<img src=\"%1\"><img src=\"http://tracker.example/pixel.png\">"
        "<a href=\"javascript:evil()\">bad</a><a href=\"https://example.org/\">good</a>"
        "<iframe src=\"http://x\"></iframe><form action=\"http://x\"><input name=a></form>"
        "<p style=\"background:url(http://x/bg.png)\">styled</p></body></html>").arg(inline_);
    QMimeData mime;
    mime.setHtml(html);
    QStringList stored;
    const ReaderDrop::Converted out = convertMime(&mime, &stored);
    ASSERT_EQ(out.objects.size(), 1);
    // The page has two img elements. The one that carries its bytes in a data address is stored;
    // the one with a web address adds no hash.
    ASSERT_EQ(stored.size(), 1);
    const QVariantMap d = out.objects.first().toMap();
    const QVariantList medialst = d.value(QStringLiteral("medialst")).toList();
    ASSERT_EQ(medialst.size(), 1);
    // The entry in medialst and the en-media element in the kept HTML name the same hash, which is
    // what ties the element to its picture.
    EXPECT_EQ(medialst.first().toMap().value(QStringLiteral("hash")).toString(), stored.first());
    const QString kept = d.value(QStringLiteral("html")).toString();
    EXPECT_TRUE(kept.contains(QStringLiteral("<en-media")));
    EXPECT_TRUE(kept.contains(stored.first()));
    // The whole kept HTML is searched without regard to case. A script element removed with its
    // body left behind as text would still be caught, by the word "alert".
    for (const char *bad : {"script", "alert", "onclick", "javascript", "tracker", "iframe", "<form",
                            "<input", "url(", "<img", "data:"})
        EXPECT_FALSE(kept.contains(QLatin1String(bad), Qt::CaseInsensitive)) << bad;
    EXPECT_TRUE(kept.contains(QStringLiteral("https://example.org/")));
    // The colour stood on the same paragraph as the onclick, so attributes are judged one by one
    // and the element itself stays.
    EXPECT_TRUE(kept.contains(QStringLiteral("color:red")));
    EXPECT_TRUE(d.value(QStringLiteral("text")).toString().contains(QStringLiteral("Hello world")));
    EXPECT_TRUE(out.richTextDropped);
}

TEST(DropConversion, PicturesInTheDragSkipThePageRulesAndArriveLast)
{
    // A drag with a picture and HTML: the HTML is not read as a page; the picture arrives.
    QMimeData mime;
    mime.setHtml(QStringLiteral("<p>a <b>b</b></p>"));
    mime.setData(QStringLiteral("image/png"), pngOf(Qt::green));
    const ReaderDrop::Converted out = convertMime(&mime);
    // A count of one also shows that the HTML did not come along as a second object.
    ASSERT_EQ(out.objects.size(), 1);
    EXPECT_EQ(out.objects.first().typeId(), QMetaType::QImage);
}

TEST(DropConversion, AddressesAreFoundInBothSchemes)
{
    using ReaderDrop::AddressKind;
    // The id ends at the first character that cannot belong to it: from "AB-1$x end" the space
    // stops the match and AB-1$x is left. This address uses the old scheme and the last check the
    // new one.
    EXPECT_EQ(ReaderDrop::findNoteAddress(QStringLiteral("see corvanelleapp://notecut/AB-1$x end"), AddressKind::Cut),
              QStringLiteral("AB-1$x"));
    // The kind has to match as well: a notecut address searched for as a link gives an empty
    // string.
    EXPECT_EQ(ReaderDrop::findNoteAddress(QStringLiteral("corvanelle3app://notecut/A"), AddressKind::Link), QString());
    EXPECT_EQ(ReaderDrop::findNoteAddress(QStringLiteral("corvanelle3app://noteref/R2"), AddressKind::Reference),
              QStringLiteral("R2"));
}

// ---- Drops applied to notes ----

class DropTest : public seltest::ExcerptFixture
{
protected:
    // Inserts a note of the given notebook, dates it ageSeconds back and saves it. The age matters
    // because some drops treat an empty note only seconds old as a placeholder made for them; the
    // default of 60 keeps a note out of that group. The store's context holds the note, and a drop
    // may delete it, so a test that expects this asks for it again by id.
    QlBookNote *makeNote(const QString &id, const QString &topic = seltest::kTopic, int ageSeconds = 60)
    {
        auto tool = QlModelTool::globalInstance();
        auto *n = dynamic_cast<QlBookNote *>(tool->managedObjectContext()->insertNewObject("BookNote"));
        n->setNoteid(id);
        n->setTopicid(topic);
        n->setBookmd5(seltest::kMd5);
        const QDateTime made = QDateTime::currentDateTime().addSecs(-ageSeconds);
        n->setHighlight_date(made);
        n->setNote_date(made);
        tool->savedb();
        return n;
    }
    // Gives null once the note has been deleted, which a pointer kept from before cannot tell.
    QlBookNote *note(const QString &id) { return QlModelTool::globalInstance()->getNoteFromId(id); }
    void drop(QlBookNote *target, QVariantMap info)
    {
        // The target travels as its objectId. The notification is sent from the reader's own view,
        // because a request from another window is ignored. Callers pass pointers to local
        // pasteboards, so the drop has to be finished when the post returns.
        info.insert(QStringLiteral("note"), QVariant::fromValue(target->objectId()));
        NotificationCenter::defaultCenter()->postNotificationName(QStringLiteral("DragToNote"), reader->view(), info);
    }
    // Our own drag of pasteboard items.
    void dropItems(QlBookNote *target, const QList<QVariantMap> &items, QVariantMap info = {})
    {
        // QlPasteboardItems marks the drag as the program's own. Note addresses in it are acted
        // on, while the same addresses in a plain QMimeData stay text.
        QlPasteboardItems mime(items);
        info.insert(QStringLiteral("draggingPasteboard"), QVariant::fromValue<QObject *>(&mime));
        drop(target, info);
    }
    static QVariantMap linkItem(const QString &address)
    {
        return {{kLinkMime, address.toUtf8()}};
    }
    static QVariantMap item(const QString &text) { return {{QStringLiteral("text/plain"), text.toUtf8()}}; }
    // One entry for each comment in the note's order. A comment without text gives an empty
    // string, so the length still equals the number of comments.
    static QStringList commentTexts(QlBookNote *n)
    {
        QStringList out;
        for (const QVariant &v : n->notes())
            out << v.toMap().value(QStringLiteral("text")).toString();
        return out;
    }
};

TEST_F(DropTest, TextBecomesTitleThenComment)
{
    QlBookNote *T = makeNote(QStringLiteral("T1"));
    dropItems(T, {item(QStringLiteral("First\nline")), item(QStringLiteral("Second"))});
    // The note has no title, so the first text becomes it, its line break turned into a space. The
    // second text finds the title taken and becomes a comment.
    EXPECT_EQ(T->notetitle(), QStringLiteral("First line"));
    EXPECT_EQ(commentTexts(T), QStringList{QStringLiteral("Second")});
    // With a note link among the items no title is set.
    QlBookNote *U = makeNote(QStringLiteral("U1"));
    makeNote(QStringLiteral("Other"));
    dropItems(U, {linkItem(QStringLiteral("corvanelle3app://note/Other")), item(QStringLiteral("words"))});
    EXPECT_TRUE(U->notetitle().isEmpty());
    // The link is the only comment: the words beside it are added neither as a title nor as a
    // comment.
    EXPECT_EQ(commentTexts(U), QStringList{QStringLiteral("corvanelle3app://note/Other")});
}

TEST_F(DropTest, ThreePicturesBecomeChildrenOneBecomesAComment)
{
    const QImage red = QImage::fromData(pngOf(Qt::red));
    const QImage blue = QImage::fromData(pngOf(Qt::blue));
    QlBookNote *T = makeNote(QStringLiteral("T3"));
    drop(T, {{QStringLiteral("draggingItems"),
              QVariantMap{{QStringLiteral("images"), QVariantList{red, blue, red}}}},
             {QStringLiteral("preferAddChild"), true}});
    // With preferAddChild the pictures go to new notes under the target, which gets no comment
    // itself. Red is dropped twice and still makes two children, so equal pictures are not merged.
    EXPECT_TRUE(T->notes().isEmpty());
    const QList<QlBookNote *> children = T->childNotes();
    ASSERT_EQ(children.size(), 3);
    for (QlBookNote *c : children) {
        ASSERT_EQ(c->notes().size(), 1);
        EXPECT_EQ(c->notes().first().toMap().value(QStringLiteral("type")).toString(), QStringLiteral("PaintNote"));
        EXPECT_EQ(c->topicid(), seltest::kTopic);
    }
    QlBookNote *U = makeNote(QStringLiteral("U3"));
    // The flag is the same, but a single picture does not earn a child note and lands as a comment
    // of the target.
    drop(U, {{QStringLiteral("draggingItems"), QVariantMap{{QStringLiteral("images"), QVariantList{blue}}}},
             {QStringLiteral("preferAddChild"), true}});
    EXPECT_TRUE(U->childNotes().isEmpty());
    ASSERT_EQ(U->notes().size(), 1);
    const QString hash = U->notes().first().toMap().value(QStringLiteral("paint")).toString();
    // The comment holds just the hash, so the picture's bytes must be found in the store under it.
    EXPECT_TRUE(QlModelTool::globalInstance()->hasMedia(hash));
}

// Map ink arrives as a picture item whose bytes are a drawing: it becomes a drawn comment of
// the note, stored from its corner 1024 units wide, and the map that asked for the cut hears
// which strokes to take off. Bytes that are neither picture nor drawing give nothing.
TEST_F(DropTest, MapInkBecomesADrawnCommentAndIsCutFromTheMap)
{
    ink::InkStroke stroke;
    // Five points from (300, 500) to (500, 600). The stroke starts well away from the origin, so a
    // stored copy that was not moved to its corner would show.
    for (int i = 0; i <= 4; ++i) {
        ink::InkPoint p;
        p.location = QPointF(300 + 50 * i, 500 + 25 * i);
        p.size = {4, 4};
        stroke.points.append(p);
    }
    const ink::InkDrawing ink({stroke});
    const QRectF b = ink.bounds();
    QList<QVariantMap> pasted;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QStringLiteral("DrawingPasted"), nullptr,
        [&](const Notification &n) { pasted << n.userInfo; });
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool cut;
        bool drawn;
    };
    // The flag decides whether the map is told, not whether the comment is made. The last case
    // asks for a cut too, yet no notification may follow because nothing was taken in.
    const Case cases[] = {{"ink, cut from the map", ink.toBytes(), true, true},
                          {"ink, map keeps it", ink.toBytes(), false, true},
                          {"foreign bytes", QByteArray("not a drawing at all"), true, false}};
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pasted.clear();
        // Each case gets a note of its own, so comments from the case before cannot be counted.
        // The title is set to show that ink leaves it alone.
        QlBookNote *T = makeNote(QStringLiteral("INK%1").arg(n++));
        T->setNotetitle(QStringLiteral("keeps its title"));
        drop(T, {{QStringLiteral("draggingItems"),
                  QVariantMap{{QStringLiteral("items"),
                               QVariantList{QVariantMap{{QStringLiteral("public.image"), c.bytes}}}}}},
                 {QStringLiteral("enableDrawingCut"), c.cut}});
        EXPECT_EQ(T->notetitle(), QStringLiteral("keeps its title"));
        if (!c.drawn) {
            EXPECT_TRUE(T->notes().isEmpty());
            EXPECT_TRUE(pasted.isEmpty());
            continue;
        }
        ASSERT_EQ(T->notes().size(), 1);
        const QVariantMap comment = T->notes().first().toMap();
        EXPECT_EQ(comment.value(QStringLiteral("type")).toString(), QStringLiteral("PaintNote"));
        // A drawn comment names its media under "drawing"; "paint" is the key of picture comments,
        // though both have the type PaintNote.
        EXPECT_FALSE(comment.contains(QStringLiteral("paint")));
        const QSizeF size = comment.value(QStringLiteral("size")).toSizeF();
        EXPECT_DOUBLE_EQ(size.width(), 1024);
        // Width and height are scaled by the same factor, 1024 divided by the ink's width. Bounds
        // of 200 by 100 would give a size of 1024 by 512.
        EXPECT_NEAR(size.height(), b.height() * 1024 / b.width(), 1e-6);
        const std::optional<ink::InkDrawing> stored = ink::InkDrawing::fromBytes(
            QlModelTool::globalInstance()->getMediaFromHash(comment.value(QStringLiteral("drawing")).toString()));
        ASSERT_TRUE(stored);
        // The stored strokes are shifted by the corner of their bounds as well as scaled, so their
        // bounds begin at (0, 0).
        EXPECT_NEAR(stored->bounds().left(), 0, 1e-6);
        EXPECT_NEAR(stored->bounds().top(), 0, 1e-6);
        EXPECT_NEAR(stored->bounds().width(), 1024, 1e-6);
        // The hash must also stand in the note's own media_list, besides the comment that uses it.
        EXPECT_TRUE(T->media_list().contains(comment.value(QStringLiteral("drawing")).toString()))
            << T->media_list().toStdString();
        if (!c.cut) {
            EXPECT_TRUE(pasted.isEmpty());
            continue;
        }
        ASSERT_EQ(pasted.size(), 1);
        const QVariantList list = pasted[0].value(QStringLiteral("drawingList")).toList();
        ASSERT_EQ(list.size(), 1);
        // The map gets the drawing as it was before the shift and the scaling, so that it can
        // recognise its own strokes.
        EXPECT_EQ(list[0].value<ink::InkDrawing>(), ink) << "the map's strokes as they were";
    }
    // The handler writes into the local list, so it is taken off before that list is gone.
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

TEST_F(DropTest, SelectionReplacesAnEmptyNoteAndLinksFollowIt)
{
    // The empty note is young (2 s): its map place and links still go to the excerpt.
    QlBookNote *parent = makeNote(QStringLiteral("P"));
    // Two seconds old, with no title and no comments: a placeholder that the excerpt may replace.
    // It hangs under P and is referred to by L, so both ties can be followed afterwards.
    QlBookNote *T = makeNote(QStringLiteral("Young"), seltest::kTopic, 2);
    parent->addChild(T);
    QlBookNote *referencing = makeNote(QStringLiteral("L"));
    referencing->setEvernoteid(QStringLiteral("Young"));
    QlModelTool::globalInstance()->savedb();
    selectText(1, QPointF(seltest::kLineX, seltest::kLineY + 10), 1, QPointF(300, seltest::kLineY - 4));
    drop(T, {{QStringLiteral("draggingFromSelection"), true},
             {QStringLiteral("draggingLocalContext"), QVariant::fromValue<QObject *>(reader.get())},
             {QStringLiteral("draggingItems"), QVariantMap{{QStringLiteral("strings"), QStringList{QStringLiteral("x")}}}}});
    // The placeholder is deleted and not filled in. P still has one child, now the excerpt with an
    // id and text of its own.
    EXPECT_EQ(note(QStringLiteral("Young")), nullptr);
    const QList<QlBookNote *> children = parent->childNotes();
    ASSERT_EQ(children.size(), 1);
    QlBookNote *X = children.first();
    EXPECT_NE(X->noteid(), QStringLiteral("Young"));
    EXPECT_FALSE(X->highlight_text().isEmpty());
    // The reference is rewritten from "Young" to the excerpt's id; left alone, it would name a
    // note that no longer exists.
    EXPECT_EQ(referencing->evernoteid(), X->noteid());
}

TEST_F(DropTest, SelectionOntoAnotherNotebookIsText)
{
    const QString other = QStringLiteral("7A0E1C2D-0000-4000-8000-0000000000B2");
    QlBookNote *T = makeNote(QStringLiteral("Elsewhere"), other);
    // The title is already taken, so the dropped text has to show up as a comment.
    T->setNotetitle(QStringLiteral("has a title"));
    selectText(1, QPointF(seltest::kLineX, seltest::kLineY + 10), 1, QPointF(300, seltest::kLineY - 4));
    // The reader has a live selection here too, but the target lies in another notebook than the
    // one being read. No excerpt is made, and the string carried in draggingItems is used instead.
    drop(T, {{QStringLiteral("draggingFromSelection"), true},
             {QStringLiteral("draggingItems"), QVariantMap{{QStringLiteral("strings"), QStringList{QStringLiteral("Alpha beta")}}}}});
    EXPECT_TRUE(T->childNotes().isEmpty());
    EXPECT_EQ(commentTexts(T), QStringList{QStringLiteral("Alpha beta")});
}

TEST_F(DropTest, OldSchemeBackLinkAndNoteCopyLeavesNoUndoStep)
{
    QlBookNote *T = makeNote(QStringLiteral("Target"));
    T->setNotetitle(QStringLiteral("t"));
    QlBookNote *A = makeNote(QStringLiteral("A"));
    // With draggingLinkType 2 each note gets a link to the other. The address was dropped in the
    // old scheme and is stored in the new one.
    dropItems(T, {linkItem(QStringLiteral("corvanelleapp://note/A"))}, {{QStringLiteral("draggingLinkType"), 2}});
    EXPECT_EQ(commentTexts(T), QStringList{QStringLiteral("corvanelle3app://note/A")});
    EXPECT_EQ(commentTexts(A), QStringList{QStringLiteral("corvanelle3app://note/Target")});

    QlUndoManager *undo = QlUndoManager::sharedInstance();
    undo->clearAll();
    QlBookNote *B = makeNote(QStringLiteral("B"));
    B->setNotetitle(QStringLiteral("copied"));
    QlModelTool::globalInstance()->savedb();
    // Making and titling the notes may leave undo steps of their own. They are cleared here, so
    // any step found below comes from the drop.
    undo->clearAll();
    const QString before = undo->undoActionName();
    dropItems(T, {linkItem(QStringLiteral("corvanelle3app://notecopy/B"))});
    // One step: the copy itself, none for the object that named it.
    ASSERT_EQ(T->childNotes().size(), 1);
    EXPECT_EQ(T->childNotes().first()->notetitle(), QStringLiteral("copied"));
    // The copy has an id of its own, and B stays in the store, as the last check shows.
    EXPECT_NE(T->childNotes().first()->noteid(), QStringLiteral("B"));
    // One undo has to take the copy away and leave nothing more to undo. A second step, for a
    // comment with the address say, would fail the canUndo check.
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    EXPECT_TRUE(T->childNotes().isEmpty());
    EXPECT_FALSE(undo->canUndo()) << before.toStdString();
    EXPECT_NE(note(QStringLiteral("B")), nullptr);
}

TEST_F(DropTest, AddressesFromOutsideStayText)
{
    QlBookNote *T = makeNote(QStringLiteral("T9"));
    T->setNotetitle(QStringLiteral("t"));
    QlBookNote *victim = makeNote(QStringLiteral("Victim"));
    victim->setNotetitle(QStringLiteral("keep me"));
    QlModelTool::globalInstance()->savedb();
    for (const char *address : {"corvanelle3app://notecut/Victim", "corvanelle3app://noteref/Victim",
                                "corvanelle3app://notecopy/Victim"}) {
        QMimeData foreign; // another application's drag: a plain QMimeData
        foreign.setText(QString::fromLatin1(address));
        // The plain mime data carries the address under the private link type as well, so it is
        // the class of the pasteboard that decides and not the format offered.
        foreign.setData(kLinkMime, QByteArray(address));
        drop(T, {{QStringLiteral("draggingPasteboard"), QVariant::fromValue<QObject *>(&foreign)},
                 {QStringLiteral("draggingLinkType"), 2}, {QStringLiteral("linkOnly"), true}});
    }
    ASSERT_NE(note(QStringLiteral("Victim")), nullptr);
    // Neither the cut address nor the reference one had its effect: the note still exists and was
    // not moved.
    EXPECT_TRUE(victim->parentNote() == nullptr);
    EXPECT_TRUE(victim->notes().isEmpty()); // no back-link written into it
    EXPECT_TRUE(T->childNotes().isEmpty());
    // Each of the three addresses was added as a comment of its own.
    EXPECT_EQ(commentTexts(T).size(), 3);
}

TEST_F(DropTest, MovesCopiesAndReferences)
{
    auto tool = QlModelTool::globalInstance();
    // A note moved onto its own descendant stays.
    QlBookNote *A = makeNote(QStringLiteral("MA"));
    A->setNotetitle(QStringLiteral("a"));
    QlBookNote *A1 = makeNote(QStringLiteral("MA1"));
    A1->setNotetitle(QStringLiteral("a1"));
    A->addChild(A1);
    tool->savedb();
    // MA1 is a child of MA, so this move would close a ring in the note tree. It is refused and
    // both notes stay where they were.
    dropItems(A1, {linkItem(QStringLiteral("corvanelle3app://notecut/MA"))});
    EXPECT_EQ(A1->parentNote(), A);

    // A parent and its child onto a third, bare note: only the parent moves; it is titled "Group".
    QlBookNote *G = makeNote(QStringLiteral("MG"));
    QlBookNote *G2 = makeNote(QStringLiteral("MG2"));
    G2->setNotetitle(QStringLiteral("g2"));
    tool->savedb();
    G->setMindlinks(QStringLiteral("MG2"));
    // MA1 travels along under MA. Moving it separately as well would pull it out from its parent
    // and leave the two side by side under the target.
    dropItems(G, {linkItem(QStringLiteral("corvanelle3app://notecut/MA")),
                  linkItem(QStringLiteral("corvanelle3app://notecut/MA1"))});
    EXPECT_EQ(A->parentNote(), G);
    EXPECT_EQ(A1->parentNote(), A);
    EXPECT_EQ(G->notetitle(), QStringLiteral("Group"));

    // One note onto a young empty placeholder: it takes the placeholder's place, and links
    // to the placeholder follow it.
    QlBookNote *home = makeNote(QStringLiteral("Home"));
    home->setNotetitle(QStringLiteral("home"));
    // Untitled, without comments and 3 seconds old. MG above was also untitled, but it was a
    // minute old and had a mind link, and it became the parent of what was dropped.
    QlBookNote *P = makeNote(QStringLiteral("Placeholder"), seltest::kTopic, 3);
    home->addChild(P);
    QlBookNote *m = makeNote(QStringLiteral("Moved"));
    m->setNotetitle(QStringLiteral("moved"));
    tool->savedb();
    dropItems(P, {linkItem(QStringLiteral("corvanelle3app://notecut/Moved"))});
    EXPECT_EQ(note(QStringLiteral("Placeholder")), nullptr);
    EXPECT_EQ(m->parentNote(), home);

    // From another notebook: cloned into the target's and gone from its own.
    const QString other = QStringLiteral("7A0E1C2D-0000-4000-8000-0000000000C3");
    QlBookNote *far = makeNote(QStringLiteral("Far"), other);
    far->setNotetitle(QStringLiteral("far"));
    QlBookNote *T = makeNote(QStringLiteral("CrossTarget"));
    T->setNotetitle(QStringLiteral("target"));
    tool->savedb();
    dropItems(T, {linkItem(QStringLiteral("corvanelle3app://notecut/Far"))});
    ASSERT_EQ(T->childNotes().size(), 1);
    // The clone takes the target's notebook and keeps the title.
    EXPECT_EQ(T->childNotes().first()->topicid(), seltest::kTopic);
    EXPECT_EQ(T->childNotes().first()->notetitle(), QStringLiteral("far"));
    // The clone has a new id, so the old one finds nothing. The pointer to the original must not
    // be used from here on.
    EXPECT_EQ(note(QStringLiteral("Far")), nullptr);

    // Nothing moves onto a summary.
    QlBookNote *S = makeNote(QStringLiteral("Summary"));
    S->setSummary(true);
    // Stays without a parent after the refused move and serves again below as the note to be
    // referred to.
    QlBookNote *n = makeNote(QStringLiteral("Loose"));
    n->setNotetitle(QStringLiteral("loose"));
    tool->savedb();
    dropItems(S, {linkItem(QStringLiteral("corvanelle3app://notecut/Loose"))});
    EXPECT_EQ(n->parentNote(), nullptr);

    // References: one reference note under a titled target.
    QlBookNote *R = makeNote(QStringLiteral("RefTarget"));
    R->setNotetitle(QStringLiteral("refs"));
    tool->savedb();
    dropItems(R, {linkItem(QStringLiteral("corvanelle3app://noteref/Loose"))});
    ASSERT_EQ(R->childNotes().size(), 1);
    // The child is not the note itself but a new one that names it through evernoteid.
    EXPECT_EQ(R->childNotes().first()->evernoteid(), QStringLiteral("Loose"));
}

TEST_F(DropTest, ReferenceIntoItsOwnDraftIsRefused)
{
    auto tool = QlModelTool::globalInstance();
    QlBookNote *D = makeNote(QStringLiteral("Draft"));
    D->setNotetitle(QStringLiteral("draft"));
    D->setDraft(true);
    QlBookNote *E = makeNote(QStringLiteral("EmptyInDraft"));
    D->addChild(E);
    tool->savedb();
    // The target lies inside the draft it would refer to, so the draft would come to contain
    // itself.
    dropItems(E, {linkItem(QStringLiteral("corvanelle3app://noteref/Draft"))});
    // The refusal takes the empty note away too, although it is a minute old, and the draft is
    // left with no children.
    EXPECT_EQ(note(QStringLiteral("EmptyInDraft")), nullptr);
    EXPECT_TRUE(D->childNotes().isEmpty());
}

// A pasted or dropped file that gives nothing says why over the pane it came to, and leaves
// the note as it was; beside one that gives its text, the text is added and the other named.
TEST_F(DropTest, FilesLeftOutAreNamedWithTheirReason)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("paper.pdf"));
    const QString text = dir.filePath(QStringLiteral("words.txt"));
    // Both files hold the same words, so it is the name alone that makes one refused and the other
    // read.
    for (const QString &path : {pdf, text}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("words in a file");
    }
    QObject observer;
    QStringList huds;
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("ShowHUD"), nullptr,
                                                     [&huds](const Notification &n) {
                                                         huds << n.userInfo.value(QStringLiteral("message")).toString();
                                                     });
    // A note made just now for the drop (on empty space, a paste without a row) goes again
    // when nothing is added to it; an older or titled one stays.
    struct Case
    {
        const char *name;
        QStringList paths;
        QStringList comments;
        // The defaults describe a titled note a minute old, so each case below names just what
        // differs from that.
        QString title = QStringLiteral("kept");
        int ageSeconds = 60;
        bool stays = true;
    };
    const QList<Case> cases = {
        {"alone", {pdf}, {}},
        {"besideText", {pdf, text}, {QStringLiteral("words in a file")}},
        {"aloneOnANoteMadeForIt", {pdf}, {}, {}, 0, false},
        {"aloneOnAnOldEmptyNote", {pdf}, {}, {}, 60, true},
        {"aloneOnANewTitledNote", {pdf}, {}, QStringLiteral("kept"), 0, true},
        // The file's text is the first a new note takes: its title.
        {"besideTextOnANoteMadeForIt", {pdf, text}, {}, {}, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        huds.clear();
        const QString id = QStringLiteral("TF") + QLatin1String(c.name);
        QlBookNote *T = makeNote(id, seltest::kTopic, c.ageSeconds);
        T->setNotetitle(c.title);
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString &path : c.paths)
            urls << QUrl::fromLocalFile(path);
        mime.setUrls(urls);
        drop(T, {{QStringLiteral("draggingPasteboard"), QVariant::fromValue<QObject *>(&mime)}});
        // Each case drops the PDF, so exactly one message is due. Its text is the same with
        // words.txt beside it, since only the file left out is named.
        EXPECT_EQ(huds, QStringList{QStringLiteral(
                            "“paper.pdf” is neither a picture nor a text file: only those can be added to a note")});
        // Looked up afresh because the drop may have deleted the note; T must not be read before
        // this is known.
        QlBookNote *after = note(id);
        ASSERT_EQ(after != nullptr, c.stays);
        if (!after)
            continue;
        EXPECT_EQ(commentTexts(after), c.comments);
        // An untitled note given words.txt takes its text as the title and gets no comment. With
        // the title "kept" already there, the same text becomes a comment.
        EXPECT_EQ(after->notetitle(), c.title.isEmpty() && c.paths.contains(text)
                                          ? QStringLiteral("words in a file")
                                          : c.title);
    }
}

// Paste from the excerpt's menu: why the files pasted were left out shows over the reader;
// a paste that took everything shows nothing.
TEST_F(DropTest, ExcerptMenuPasteShowsWhyFilesWereLeftOut)
{
    QlBookNote *T = makeNote(QStringLiteral("TPaste"));
    reader->setPdfFocusNote(T);
    ASSERT_EQ(reader->pdfFocusNote(), T);
    // The hook is shared by the whole process, so the one in place is kept and put back at the
    // end. Otherwise a later paste would call a lambda whose captured list no longer exists.
    const auto kept = ReaderHosts::shared().pasteNote;
    QObject observer;
    QStringList huds;
    NotificationCenter::defaultCenter()->addObserver(&observer, QStringLiteral("ShowHUD"), nullptr,
                                                     [&huds](const Notification &n) {
                                                         huds << n.userInfo.value(QStringLiteral("message")).toString();
                                                     });
    for (const QString &refusal : {QStringLiteral("“paper.pdf” is neither a picture nor a text file"), QString()}) {
        huds.clear();
        QList<QlBookNote *> pasted;
        // Stands in for the paste itself and returns what would be its refusal text.
        // pasteHighlight shows a text that is not empty and stays silent on an empty one.
        ReaderHosts::shared().pasteNote = [&pasted, refusal](QlBookNote *n) {
            pasted << n;
            return refusal;
        };
        reader->pasteHighlight();
        // The hook is called once for a paste, with the note in focus.
        EXPECT_EQ(pasted, QList<QlBookNote *>{T});
        EXPECT_EQ(huds, refusal.isEmpty() ? QStringList() : QStringList{refusal});
    }
    ReaderHosts::shared().pasteNote = kept;
}

TEST_F(DropTest, AnotherWindowsRequestChangesNothing)
{
    QlBookNote *T = makeNote(QStringLiteral("TW"));
    QlWindow other;
    // A child of the other window, so its window() is not the reader's. It is declared after its
    // parent and therefore destroyed before it, which Qt allows.
    QWidget inside(&other);
    QlPasteboardItems mime({item(QStringLiteral("from elsewhere"))});
    // The target exists and the pasteboard is the program's own, so the request differs from an
    // accepted one only in the widget that sends it.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("DragToNote"), &inside,
        {{QStringLiteral("note"), QVariant::fromValue(T->objectId())},
         {QStringLiteral("draggingPasteboard"), QVariant::fromValue<QObject *>(&mime)}});
    EXPECT_TRUE(T->notetitle().isEmpty());
    EXPECT_TRUE(T->notes().isEmpty());
}

TEST_F(DropTest, DocumentDragsAreRefusedOverPages)
{
    // Makes the window large enough for the location (400, 300) used below to fall inside the
    // reader's view.
    reader->view()->window()->resize(800, 1000);
    QlPasteboardItems mime({QVariantMap{{pasteboardMime(QStringLiteral("com.ambrex.quillon.bookLink")), QByteArray("x")}}});
    const QVariantMap info{{QStringLiteral("draggingPasteboard"), QVariant::fromValue<QObject *>(&mime)},
                           {QStringLiteral("draggingLocation"), QPointF(400, 300)}};
    // Null means that the reader does not take the drag; for one it accepts it returns itself, as
    // the plain text at the same location shows.
    EXPECT_EQ(reader->checkDragging(info), nullptr);
    QMimeData text;
    text.setText(QStringLiteral("words"));
    const QVariantMap plain{{QStringLiteral("draggingPasteboard"), QVariant::fromValue<QObject *>(&text)},
                            {QStringLiteral("draggingLocation"), QPointF(400, 300)}};
    EXPECT_EQ(reader->checkDragging(plain), reader.get());
    // Ends the drag accepted above, so that no hover state is left on the reader.
    reader->exitDragging(plain);
}

} // namespace

namespace {

using DocumentExcerptTest = DropTest;

TEST_F(DocumentExcerptTest, VideoAndEpubExcerptFields)
{
    // A video note gets page 1 without being told, while the EPUB page, 12, is passed in by the
    // caller. Each kind is also tried with an empty id, for which no note is made.
    struct Case
    {
        const char *name;
        bool video;
        QString id;
        int page;
        bool made;
    } cases[] = {{"video", true, QStringLiteral("V1"), 1, true},
                 {"epub", false, QStringLiteral("E1"), 12, true},
                 {"videoWithoutId", true, QString(), 1, false},
                 {"epubWithoutId", false, QString(), 12, false}};
    QObject chapterView;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The start position has a leading space and a stray letter, so any trimming or parsing as
        // a number would change it and fail the comparison below.
        QlBookNote *n = c.video ? reader->createNewVideoNote(c.id, QStringLiteral(" 0.5;x"), QStringLiteral("2.25"))
                                : reader->webViewNewBookNote(&chapterView, c.page, c.id);
        ASSERT_EQ(n != nullptr, c.made);
        if (!n)
            continue;
        EXPECT_EQ(n->noteid(), c.id);
        EXPECT_EQ(n->topicid(), seltest::kTopic);
        EXPECT_EQ(n->bookmd5(), seltest::kMd5);
        EXPECT_EQ(n->startpage().toInt(), c.page);
        EXPECT_EQ(n->endpage().toInt(), c.page);
        // Positions byte for byte from the caller; an EPUB view sets its own afterwards.
        EXPECT_EQ(n->startpos(), c.video ? QStringLiteral(" 0.5;x") : QString());
        EXPECT_EQ(n->endpos(), c.video ? QStringLiteral("2.25") : QString());
        // The two dates are compared exactly, so they have to come from one reading of the clock.
        EXPECT_EQ(n->highlight_date(), n->note_date());
        EXPECT_TRUE(n->hidden()); // the board is not in add-to-map mode
        // The new note can be found by its id at once, without a save by the caller, and the
        // lookup returns the same object and not a second copy.
        EXPECT_EQ(QlModelTool::globalInstance()->getNoteFromId(c.id), n);
    }
}

} // namespace
