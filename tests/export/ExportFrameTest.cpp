// SPDX-License-Identifier: AGPL-3.0-or-later
// The export frame: a finished file is offered in a save panel opening in Downloads, copied
// and revealed; a cancelled panel answers cancelled; a failing step names itself and offers
// nothing; the old target survives a failed copy; the work folder is gone in every outcome;
// repaired child links are saved.
#include "ExportFixture.h"
#include "../support/MediaPictures.h"

#include <ChildProcess.h>
#include <ThreadRefusal.h>

#include <db/QlModelTool.h>
#include <export/ExportOrder.h>
#include <export/ExportXml.h>
#include <model/QlBookNote.h>
#include <model/QlDocIdentity.h>
#include <model/QlStorePaths.h>
#include <model/QlTopic.h>
#include <platform/foundation/FileCopy.h>
#include <platform/foundation/SerialQueue.h>
#include <platform/store/Context.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/xattr.h>
#include <unistd.h>
#include <zlib.h>

using namespace exporttest;

namespace {

// Writes one text file, or fails at a named step, or answers a file that is not there.
class TextExport final : public ExportOperation
{
public:
    enum class Mode { Write, FailStep, MissingResult, OrderNotes, WriteFolder };
    TextExport(Mode mode) : ExportOperation(kTopic, {}), m_mode(mode) {}
    QString seenFolder;

protected:
    Result<QString> writeFormat(QlTopic &topic, const QString &folder) override
    {
        seenFolder = folder;
        if (m_mode == Mode::FailStep)
            return Error(QStringLiteral("styles.xml could not be written"));
        if (m_mode == Mode::OrderNotes) {
            const QList<QlBookNote *> notes = ExportOrder::gather(tool(), topicid(), false);
            ExportOrder::arrange(tool(), notes, topic.mindlinks());
        }
        if (m_mode == Mode::WriteFolder) {
            // A package folder, as the outliner writes one.
            const QString package =
                folder + QStringLiteral("/") + safeStem(topic.title()) + QStringLiteral(".pkg");
            if (!QDir().mkpath(package + QStringLiteral("/parts")))
                return Error(QStringLiteral("no package folder"));
            if (auto w = writeFileAtomically(package + QStringLiteral("/parts/contents.txt"), "new"); !w)
                return w.error();
            return package;
        }
        const QString path = folder + QStringLiteral("/") + safeStem(topic.title()) + QStringLiteral(".txt");
        if (m_mode == Mode::MissingResult)
            return path;
        if (auto w = writeFileAtomically(path, "new"); !w)
            return w.error();
        return path;
    }
    QString fileType() const override { return QStringLiteral("txt"); }

private:
    Mode m_mode;
};

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

class ExportFrame : public ExportFixture
{};

} // namespace

TEST_F(ExportFrame, OutcomesOfTheHandOver)
{
    struct Case
    {
        const char *name;
        TextExport::Mode mode;
        const char *answer; // relative to a fresh folder; "" cancels; "missing/" a folder not there
        bool oldTarget;
        ExportOperation::Status status;
        const char *targetAfter;
        const char *reasonPart;
        int panels, alerts;
    };
    // Every save the panel leads to ends in a notice: where the file is, or where and why it
    // could not be put there, with nothing partial left behind.
    const Case cases[] = {
        {"saved", TextExport::Mode::Write, "out.txt", false, ExportOperation::Status::Saved, "new", "", 1, 1},
        {"replaces", TextExport::Mode::Write, "out.txt", true, ExportOperation::Status::Saved, "new", "", 1, 1},
        {"cancelled", TextExport::Mode::Write, "", false, ExportOperation::Status::Cancelled, "<missing>",
         "cancelled", 1, 0},
        {"failing step", TextExport::Mode::FailStep, "out.txt", true, ExportOperation::Status::Failed, "old",
         "styles.xml", 0, 1},
        {"old target survives", TextExport::Mode::MissingResult, "out.txt", true,
         ExportOperation::Status::Failed, "old", "missing", 1, 1},
        {"missing folder", TextExport::Mode::Write, "missing/out.txt", false,
         ExportOperation::Status::Failed, "<missing>", "does not exist", 1, 1},
        {"a file in the way", TextExport::Mode::Write, "plain/out.txt", false,
         ExportOperation::Status::Failed, "<missing>", "is not a folder", 1, 1},
        {"disk full", TextExport::Mode::Write, "/dev/full", false, ExportOperation::Status::Failed, "",
         "No space left", 1, 1},
    };
    for (const Case &c : cases) {
        QTemporaryDir out;
        const QString answer = QString::fromLatin1(c.answer);
        if (answer.startsWith(QLatin1Char('/')) && !QFileInfo::exists(answer))
            continue; // no such device here
        const QString target = answer.startsWith(QLatin1Char('/')) ? answer : out.filePath(answer);
        {
            QFile plain(out.filePath(QStringLiteral("plain"))); // a file where a folder is named
            ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        }
        if (c.oldTarget) {
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        prompts = std::make_shared<AnsweringPrompts>();
        prompts->answer = *c.answer ? target : QString();
        prompts->alertAnswer = 1;
        auto op = std::make_shared<TextExport>(c.mode);
        const ExportOperation::Outcome outcome = runExport(op);
        EXPECT_EQ(int(outcome.status), int(c.status)) << c.name << ": " << outcome.reason.toStdString();
        EXPECT_TRUE(outcome.reason.contains(QString::fromLatin1(c.reasonPart))) << c.name << ": " << outcome.reason.toStdString();
        if (!answer.startsWith(QLatin1Char('/'))) {
            EXPECT_EQ(readAll(target).toStdString(), std::string(c.targetAfter)) << c.name;
        }
        EXPECT_EQ(int(prompts->panels.size()), c.panels) << c.name;
        ASSERT_EQ(int(prompts->alerts.size()), c.alerts) << c.name << ": " << prompts->alerts.join(' ').toStdString();
        if (c.alerts) {
            EXPECT_TRUE(prompts->alerts.first().contains(c.status == ExportOperation::Status::Saved
                                                             ? QStringLiteral("The export is saved.|It is at \u201C%1\u201D.").arg(target)
                                                             : QString::fromLatin1(c.reasonPart)))
                << c.name << ": " << prompts->alerts.first().toStdString();
        }
        // Nothing but what the case made is left in the chosen folder.
        QStringList left = QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        left.removeAll(QStringLiteral("plain"));
        left.removeAll(QStringLiteral("out.txt"));
        EXPECT_EQ(left, QStringList()) << c.name;
        // The work folder is private and gone afterwards.
        ASSERT_FALSE(op->seenFolder.isEmpty()) << c.name;
        EXPECT_TRUE(op->seenFolder.startsWith(QlStorePaths::processTempFolder(QStringLiteral("export"))))
            << c.name;
        ExportOperation::waitForWorkFolderRemovals();
        EXPECT_FALSE(QFileInfo::exists(op->seenFolder)) << c.name;
        if (c.status == ExportOperation::Status::Saved) {
            EXPECT_EQ(prompts->revealed, QStringList{target}) << c.name;
            EXPECT_EQ(prompts->panels.first(),
                      QStringLiteral("Exported &<>.txt@")
                          + QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
                << c.name;
        } else {
            EXPECT_TRUE(prompts->revealed.isEmpty()) << c.name;
        }
    }
}

// A package folder replaces an old one whole, or, when the copy fails, leaves it as it was;
// neither leaves a part copy beside it. The copy is made to fail with a name the target's
// folder takes but the part copy's longer name does not (the file system's limit), which holds
// for any user, root included.
TEST_F(ExportFrame, PackageFoldersReplaceTheOldOneWholeOrNotAtAll)
{
    struct Case
    {
        const char *name;
        QString answer; // file name in a fresh folder
        ExportOperation::Status status;
        const char *contents; // of parts/contents.txt afterwards
        bool keptOld;         // the old folder's own file is still there
    };
    const Case cases[] = {
        {"replaced", QStringLiteral("out.pkg"), ExportOperation::Status::Saved, "new", false},
        {"failed copy", QString(230, QLatin1Char('n')) + QStringLiteral(".pkg"),
         ExportOperation::Status::Failed, "old", true},
    };
    for (const Case &c : cases) {
        QTemporaryDir out;
        const QString target = out.filePath(c.answer);
        ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/parts"))) << c.name;
        for (const char *file : {"/parts/contents.txt", "/old-only.txt"}) {
            QFile old(target + QLatin1String(file));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly)) << c.name;
            old.write("old");
        }
        prompts = std::make_shared<AnsweringPrompts>();
        prompts->answer = target;
        const ExportOperation::Outcome outcome =
            runExport(std::make_shared<TextExport>(TextExport::Mode::WriteFolder));
        EXPECT_EQ(int(outcome.status), int(c.status)) << c.name << ": " << outcome.reason.toStdString();
        EXPECT_EQ(readAll(target + QStringLiteral("/parts/contents.txt")).toStdString(),
                  std::string(c.contents))
            << c.name;
        EXPECT_EQ(QFileInfo::exists(target + QStringLiteral("/old-only.txt")), c.keptOld) << c.name;
        EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{c.answer})
            << c.name;
        ASSERT_EQ(int(prompts->alerts.size()), 1) << c.name;
        EXPECT_TRUE(prompts->alerts.first().startsWith(c.status == ExportOperation::Status::Failed
                                                           ? QStringLiteral("The export could not be saved")
                                                           : QStringLiteral("The export is saved.")))
            << c.name << ": " << prompts->alerts.first().toStdString();
    }
}

TEST_F(ExportFrame, RepairedLinksAreSavedAndAMissingNotebookFails)
{
    addNote(1, {{QStringLiteral("mindlinks"), nid(1) + QStringLiteral("|") + nid(2)}});
    addNote(2, {});
    prompts->answer.clear();
    auto op = std::make_shared<TextExport>(TextExport::Mode::OrderNotes);
    EXPECT_EQ(runExport(op).status, ExportOperation::Status::Cancelled);
    // The worker's save reached the main context.
    context()->reset();
    EXPECT_EQ(tool()->getNoteFromId(nid(1))->mindlinks(), nid(2));

    class Gone final : public ExportOperation
    {
    public:
        Gone() : ExportOperation(QStringLiteral("NO-SUCH-NOTEBOOK"), {}) {}
        Result<QString> writeFormat(QlTopic &, const QString &) override { return QString(); }
        QString fileType() const override { return QStringLiteral("txt"); }
    };
    const auto gone = runExport(std::make_shared<Gone>());
    EXPECT_EQ(gone.status, ExportOperation::Status::Failed);
    EXPECT_TRUE(gone.reason.contains(QStringLiteral("no longer exists")));
}

// The queue's thread lives on after an export; the notes the export read must not stay with
// it (a whole notebook's records, until that thread next reset its context).
TEST_F(ExportFrame, TheQueuesThreadHoldsNoRecordsAfterAnExport)
{
    for (int n = 1; n <= 40; ++n)
        addNote(n, {{QStringLiteral("highlight_text"), QStringLiteral("excerpt %1").arg(n)}});
    save();
    struct Case
    {
        const char *name;
        TextExport::Mode mode;
        ExportOperation::Status status;
    };
    const Case cases[] = {
        {"written", TextExport::Mode::OrderNotes, ExportOperation::Status::Cancelled},
        {"a step failed", TextExport::Mode::FailStep, ExportOperation::Status::Failed},
    };
    for (const Case &c : cases) {
        prompts->answer.clear();
        auto op = std::make_shared<TextExport>(c.mode);
        bool done = false;
        op->setPrompts(prompts);
        op->setFinished([&done](const ExportOperation::Outcome &) { done = true; });
        std::atomic<long long> held{-1};
        {
            SerialQueue queue(nullptr); // one thread: the second job runs where the export ran
            queue.async([op] { op->run(); });
            queue.async([&held] {
                store::Context *own = QlModelTool::globalInstance()->managedObjectContext();
                held = own ? (long long)own->registeredObjectCount() : -2;
            });
            queue.waitForDone();
        }
        QElapsedTimer timer;
        timer.start();
        while (!done && timer.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(op->outcome().status, c.status) << c.name;
        EXPECT_EQ(held.load(), 0) << c.name;
    }
}

// A stored PNG with nothing drawn over it, wanted at its own size or at none, goes into an
// export as its stored bytes, named by their digest; one wanted at another size is drawn again
// at that size; one whose header is damaged or names no pixels is never passed on as it is.
TEST_F(ExportFrame, StoredPicturesPassThroughOnlyWhole)
{
    const QByteArray png = Archive::imagePng(testpictures::filled({20, 10}, Qt::red));
    ASSERT_EQ(png.mid(12, 4), QByteArray("IHDR"));
    // The header chunk's checksum made right again after a change to its fields.
    const auto withChecksum = [](QByteArray bytes) {
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()) + 12, 17));
        for (int i = 0; i < 4; ++i)
            bytes[29 + i] = char(crc >> (24 - 8 * i));
        return bytes;
    };
    QByteArray damaged = png;
    damaged[28] = char(damaged[28] ^ 0x01); // the interlace method, the checksum left as it was
    QByteArray noWidth = png;
    for (int i = 16; i < 20; ++i)
        noWidth[i] = 0;
    noWidth = withChecksum(noWidth);
    const struct
    {
        const char *what;
        QByteArray bytes;
        QSizeF size;
        bool passed;
        QSize pixels; // of what the export got, when it got a picture drawn again
    } cases[] = {
        {"its own size", png, {20, 10}, true, {20, 10}},
        {"no size asked", png, {}, true, {20, 10}},
        {"another size", png, {40, 20}, false, {40, 20}},
        {"header checksum wrong", damaged, {20, 10}, false, {}},
        {"no width", noWidth, {20, 10}, false, {}},
    };
    class Pictures final : public ExportOperation
    {
    public:
        Pictures() : ExportOperation(kTopic, {}) {}
        QList<QVariantMap> asked;
        QList<Picture> got;

    protected:
        Result<QString> writeFormat(QlTopic &, const QString &folder) override
        {
            for (const QVariantMap &picture : std::as_const(asked))
                got << renderPicture(picture);
            const QString path = folder + QStringLiteral("/pictures.txt");
            if (auto w = writeFileAtomically(path, "read"); !w)
                return w.error();
            return path;
        }
        QString fileType() const override { return QStringLiteral("txt"); }
    };
    auto op = std::make_shared<Pictures>();
    for (const auto &c : cases) {
        const QString hash = QlDocIdentity::dataMD5(c.bytes);
        tool()->setMediaForHash(c.bytes, hash);
        op->asked << QVariantMap{{QStringLiteral("paint"), hash}, {QStringLiteral("size"), c.size}};
    }
    save();
    prompts->answer.clear();
    EXPECT_EQ(runExport(op).status, ExportOperation::Status::Cancelled);
    ASSERT_EQ(op->got.size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.what);
        const ExportOperation::Picture &got = op->got[qsizetype(i)];
        EXPECT_EQ(got.png == c.bytes, c.passed);
        if (!c.pixels.isEmpty()) {
            EXPECT_EQ(got.size, c.pixels);
        }
        if (!got.png.isEmpty()) {
            EXPECT_EQ(got.name, QlDocIdentity::dataMD5(got.png).toLower());
        }
    }
}

TEST(ExportText, TemplatesStemsAndForbiddenCharacters)
{
    EXPECT_EQ(fillTemplate(QStringLiteral("a%@b%%c%@"), {QStringLiteral("1"), QStringLiteral("2")}),
              QStringLiteral("a1b%c2"));
    EXPECT_EQ(fillTemplate(QStringLiteral("%@-%@"), {QStringLiteral("x")}), QStringLiteral("x-"));
    EXPECT_EQ(ExportXml::clean(QStringLiteral("a\x01" "b\x0b\tc\n") + QChar(0xFFFE) + QChar(0xD800) + QStringLiteral("d")),
              QStringLiteral("ab\tc\nd"));
    EXPECT_EQ(ExportXml::clean(QStringLiteral("\U0001F600")), QStringLiteral("\U0001F600"));
    EXPECT_EQ(ExportOperation::safeStem(QStringLiteral("../a/b\\c\n")), QStringLiteral("abc"));
    EXPECT_EQ(ExportOperation::safeStem(QStringLiteral("...")), QStringLiteral("Notebook"));
    EXPECT_EQ(ExportOperation::safeStem(QString(300, QLatin1Char('x'))).size(), 200);

    ExportXml xml;
    xml.startDocument();
    xml.open(QStringLiteral("a"), {{QStringLiteral("k"), QStringLiteral("x&#38;y\x02")}});
    xml.empty(QStringLiteral("b"));
    xml.text(QStringLiteral("&<>\x01"));
    const QString text = xml.finish();
    EXPECT_TRUE(xml.ok());
    EXPECT_EQ(text.trimmed(), QStringLiteral("<a k=\"x&amp;y\"><b/>&amp;&lt;&gt;</a>"));
    EXPECT_TRUE(text.startsWith(QLatin1Char('\n')));
}

// Markup put together outside the writer holds the writer's bytes for the same text or
// attribute value: every
// ASCII character, the ones XML escapes or forbids, two- to four-byte characters and broken
// surrogates.
TEST(ExportText, TextAppendedAsMarkupIsWhatTheWriterWrites)
{
    QString ascii;
    for (char16_t c = 1; c < 0x80; ++c)
        ascii.append(QChar(c));
    const QString cases[] = {
        ascii,
        QStringLiteral("Tom & \"Jerry\" <b>'x'</b>\r\n\tend"),
        QStringLiteral("caf\u00e9 \u4e2d\u6587 \U0001F600 \u20ac"),
        QString(QChar(0xD800)) + QStringLiteral("a") + QChar(0xDC00) + QChar(0xFFFE) + QChar(0xFFFF) + QChar(0xFFFD),
    };
    for (const QString &text : cases) {
        ExportXml xml;
        xml.open(QStringLiteral("a"));
        xml.text(text);
        QByteArray written = xml.finishUtf8();
        if (written.endsWith('\n')) // the end of the document
            written.chop(1);
        QByteArray appended("<a>");
        ExportXml::appendText(appended, text);
        appended += "</a>";
        EXPECT_EQ(written, appended) << text.toStdString();

        ExportXml attributed;
        attributed.empty(QStringLiteral("a"), {{QStringLiteral("v"), text + QStringLiteral(" x&#38;y")}});
        written = attributed.finishUtf8();
        if (written.endsWith('\n'))
            written.chop(1);
        appended = "<a v=\"";
        ExportXml::appendAttribute(appended, text + QStringLiteral(" x&#38;y"));
        appended += "\"/>";
        EXPECT_EQ(written, appended) << text.toStdString();
    }
}

// A spool gives back every entry as added, with reads between the adds (a read moves the file
// away from its end) and entries kept in memory beside those in the file; nothing else.
TEST(ExportSpool, EntriesReadBackAsAddedWithReadsBetweenAdds)
{
    QTemporaryDir dir;
    ExportOperation::Spool spool(dir.filePath("media.spool"));
    QHash<QString, QByteArray> added;
    for (int i = 0; i < 40; ++i) {
        // Small entries, one larger than the file's buffer, and an empty one.
        const QByteArray bytes = i == 7 ? QByteArray(100000, char('a' + i % 26))
                                        : (i == 11 ? QByteArray() : QByteArray::number(i).repeated(i + 1));
        const QString name = QString::number(i);
        ASSERT_TRUE(spool.add(name, bytes).ok());
        added.insert(name, bytes);
        if (i % 5 == 4) { // an earlier entry read back before the next add
            const QString earlier = QString::number(i / 2);
            const Result<QByteArray> read = spool.read(earlier);
            ASSERT_TRUE(read.ok());
            EXPECT_EQ(read.value(), added.value(earlier)) << i;
        }
    }
    spool.keep("text", "kept in memory");
    added.insert("text", "kept in memory");
    for (auto it = added.constBegin(); it != added.constEnd(); ++it) {
        const Result<QByteArray> read = spool.read(it.key());
        ASSERT_TRUE(read.ok()) << it.key().toStdString();
        EXPECT_EQ(read.value(), it.value()) << it.key().toStdString();
    }
    QStringList entries = spool.entries(), expected = added.keys();
    entries.sort();
    expected.sort();
    EXPECT_EQ(entries, expected);
    EXPECT_FALSE(spool.read("missing").ok());
}

// A file of the work folder that pool threads write under one name while others read it is
// there whole or not at all, whoever writes it; a write that cannot finish keeps what was there
// and leaves no part of itself behind.
TEST(ExportWholeFile, ReadersSeeNothingOrAWholeFileAndAFailedWriteKeepsTheOld)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("picture.jpg");
    // Large enough that a write in place is seen half done.
    std::vector<QByteArray> versions;
    for (char c : {'a', 'b', 'c', 'd'})
        versions.push_back(QByteArray(1 << 20, c));
    std::atomic<bool> writing{true};
    std::atomic<int> partial{0}, reads{0};
    std::thread reader([&] {
        while (writing.load() || reads.load() < 50) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            ++reads;
            if (std::find(versions.begin(), versions.end(), bytes) == versions.end())
                ++partial;
        }
    });
    std::vector<std::thread> writers;
    for (const QByteArray &bytes : versions)
        writers.emplace_back([&path, &bytes] {
            for (int i = 0; i < 10; ++i)
                EXPECT_TRUE(ExportOperation::writeFileWhole(path, bytes).ok());
        });
    for (std::thread &w : writers)
        w.join();
    writing = false;
    reader.join();
    EXPECT_EQ(partial.load(), 0) << "of " << reads.load() << " reads";

    // Failures: a missing folder, and a folder in the way of the name.
    QDir(dir.path()).mkpath("taken/inside");
    for (const QString &target : {dir.filePath("missing/picture.jpg"), dir.filePath("taken")}) {
        EXPECT_FALSE(ExportOperation::writeFileWhole(target, "new").ok()) << target.toStdString();
        EXPECT_FALSE(QFileInfo(target).isFile()) << target.toStdString();
    }
    EXPECT_TRUE(QFileInfo(dir.filePath("taken/inside")).isDir());
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{"picture.jpg"}) << left.join(", ").toStdString();
}

// The tags a file manager shows on the exported files (the notes' hashtags) are on the files
// the user saved, whether the export is one file or a folder of files and packages.
TEST(ExportHandOver, SavedFilesKeepTheirTags)
{
    QTemporaryDir dir(QDir::current().filePath("handover-XXXXXX"));
    const auto write = [](const QString &path, const QByteArray &tags) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\\rtf1 x}");
        f.close();
        const QByteArray name = QFile::encodeName(path);
        return tags.isEmpty()
               || setxattr(name.constData(), "user.xdg.tags", tags.constData(), size_t(tags.size()), 0) == 0;
    };
    const auto tagsOf = [](const QString &path) {
        const QByteArray name = QFile::encodeName(path);
        char buffer[256];
        const ssize_t got = getxattr(name.constData(), "user.xdg.tags", buffer, sizeof buffer);
        return got < 0 ? QByteArray() : QByteArray(buffer, int(got));
    };
    const QString folder = dir.filePath("result");
    if (!write(folder + "/P0001_plain_A.rtf", "work,日本"))
        GTEST_SKIP() << "this file system keeps no user attributes";
    write(folder + "/P0002_picture_B.rtfd/TXT.rtf", "");
    write(folder + "/P0002_picture_B.rtfd/Picture 1.png", "");
    write(folder + "/P0003_untagged_C.rtf", "");
    const QByteArray package = QFile::encodeName(folder + "/P0002_picture_B.rtfd");
    ASSERT_EQ(setxattr(package.constData(), "user.xdg.tags", "emoji🎓", strlen("emoji🎓"), 0), 0);
    write(dir.filePath("single.rtf"), "alone");

    struct Case
    {
        const char *source;
        const char *saved;
        const char *file; // inside what was saved, or "" for the saved file itself
        QByteArray tags;
    } cases[] = {
        {"result", "Saved notes", "P0001_plain_A.rtf", "work,日本"},
        {"result", "Saved notes", "P0003_untagged_C.rtf", ""},
        {"result", "Saved notes", "P0002_picture_B.rtfd", "emoji🎓"},
        {"single.rtf", "Saved single.rtf", "", "alone"},
    };
    for (const Case &c : cases) {
        const QString target = dir.filePath(c.saved);
        ASSERT_TRUE(placeCopy(dir.filePath(c.source), target).ok()) << c.saved;
        const QString file = *c.file ? target + "/" + c.file : target;
        EXPECT_EQ(tagsOf(file).toStdString(), c.tags.toStdString()) << c.saved << " " << c.file;
    }
    EXPECT_TRUE(QFileInfo(dir.filePath("Saved notes/P0002_picture_B.rtfd/TXT.rtf")).isFile());
}

// The work folder goes with everything in it, however many files and folders, while what its
// links point to stays; a link given as the folder is not followed. Large folders' files go in
// shares, a folder holding no folder with its last share, an empty folder alone.
TEST(ExportWorkFolder, RemovedWholeWithoutFollowingLinks)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside"), work = dir.filePath("work");
    QDir().mkpath(outside + "/inner");
    QFile(outside + "/kept.txt").open(QIODevice::WriteOnly);
    QFile(outside + "/inner/kept.txt").open(QIODevice::WriteOnly);
    ASSERT_TRUE(QDir().mkpath(work + "/pictures"));
    ASSERT_TRUE(QDir().mkpath(work + "/empty"));
    ASSERT_TRUE(QDir().mkpath(work + "/result/empty"));
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(ExportOperation::writeFile(QStringLiteral("%1/%2.rtf").arg(work).arg(i), "note").ok());
    for (int i = 0; i < 1300; ++i) {
        ASSERT_TRUE(ExportOperation::writeFile(QStringLiteral("%1/pictures/%2.jpg").arg(work).arg(i), "jpg").ok());
        ASSERT_TRUE(ExportOperation::writeFile(QStringLiteral("%1/result/%2.rtf").arg(work).arg(i), "note").ok());
    }
    for (int i = 0; i < 80; ++i) {
        const QString package = QStringLiteral("%1/P%2.rtfd").arg(work).arg(i);
        ASSERT_TRUE(QDir().mkpath(package + "/deeper"));
        ASSERT_TRUE(ExportOperation::writeFile(package + "/TXT.rtf", "text").ok());
        ASSERT_TRUE(ExportOperation::writeFile(package + "/deeper/Picture 1.png", "png").ok());
    }
    ASSERT_TRUE(QFile::link(outside, work + "/P0.rtfd/folder link"));
    ASSERT_TRUE(QFile::link(outside + "/kept.txt", work + "/file link"));
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), work + "/dangling link"));
    const QString linked = dir.filePath("linked work");
    ASSERT_TRUE(QFile::link(outside, linked));

    EXPECT_FALSE(ExportOperation::removeFolder(linked));
    EXPECT_TRUE(ExportOperation::removeFolder(work));
    EXPECT_FALSE(QFileInfo::exists(work));
    EXPECT_TRUE(ExportOperation::removeFolder(work)) << "a folder already gone";
    for (const QString &kept : {outside + "/kept.txt", outside + "/inner/kept.txt"})
        EXPECT_TRUE(QFileInfo(kept).isFile()) << kept.toStdString();
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
}

namespace {

// The running test of this program run again as the thread-refusing child, with `childCase`
// set for it; a hang ends it by its alarm. The work is done in `folder`.
testsupport::TestProgramRun runChildCase(const char *childCase, const QString &folder)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("CORVANELLE_REFUSED_THREADS_CASE"), QString::fromLatin1(childCase));
    env.insert(QStringLiteral("CORVANELLE_REFUSED_THREADS_FOLDER"), folder);
    return testsupport::runWithThreadsRefused(env);
}

// A work folder of many notes' files, some in packages of their own with a folder inside: the
// files are spread over many folders, so its removal asks for threads.
void makeWorkFolder(const QString &work, int files, int packages)
{
    ASSERT_TRUE(QDir().mkpath(work));
    for (int i = 0; i < files; ++i)
        ASSERT_TRUE(ExportOperation::writeFile(QStringLiteral("%1/%2.rtf").arg(work).arg(i), "note").ok());
    for (int i = 0; i < packages; ++i) {
        const QString package = QStringLiteral("%1/P%2.rtfd").arg(work).arg(i);
        ASSERT_TRUE(QDir().mkpath(package + "/deeper"));
        ASSERT_TRUE(ExportOperation::writeFile(package + "/TXT.rtf", "text").ok());
        ASSERT_TRUE(ExportOperation::writeFile(package + "/deeper/Picture 1.png", "png").ok());
    }
}

} // namespace

// Removing the work folder when the system refuses it threads, at once or after some have
// started: the folder still goes whole and nothing throws or ends the program. This program
// runs the test again as a child for each case (a process started afresh, not a fork of this
// one, whose other threads may hold a lock at the fork); the child refuses itself threads.
TEST(ExportWorkFolder, RemovedWholeWhenThreadsAreRefused)
{
    struct Case
    {
        const char *name;
        int threadsLeft; // this many may still start
    };
    const Case cases[] = {{"none to be had", 0}, {"one starts, the next is refused", 1}};
    if (!testsupport::inThreadRefusingChild()) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_THREAD_REFUSING_CHILD_PASSED(runChildCase(c.name, dir.path()));
        }
        return;
    }
    testsupport::armThreadRefusingChildAlarm();
    const QString childCase = qEnvironmentVariable("CORVANELLE_REFUSED_THREADS_CASE");
    const auto c = std::find_if(std::begin(cases), std::end(cases), [&](const Case &k) { return childCase == k.name; });
    ASSERT_NE(c, std::end(cases)) << childCase.toStdString();
    const QString work = QDir(qEnvironmentVariable("CORVANELLE_REFUSED_THREADS_FOLDER")).filePath(c->name);
    makeWorkFolder(work, 300, 80);
    REFUSE_THREADS_OR_SKIP(c->threadsLeft);
    bool removed = false;
    EXPECT_NO_THROW(removed = ExportOperation::removeFolder(work));
    EXPECT_TRUE(removed);
    EXPECT_FALSE(QFileInfo::exists(work));
}

// Work folders handed over for removal while the system refuses threads, then again once it
// lets them start: each goes, and waiting for the removals ends (a refused pool thread left
// the folder and every later one in place, and the wait, as at exit, never ended). Run again
// as a child, as above, whose alarm ends it should a wait hang.
TEST(ExportWorkFolder, HandedOverWhenThreadsAreRefusedAndAgainOnceAllowed)
{
    if (!testsupport::inThreadRefusingChild()) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_THREAD_REFUSING_CHILD_PASSED(runChildCase("refused, then allowed", dir.path()));
        return;
    }
    testsupport::armThreadRefusingChildAlarm();
    const QDir inside(qEnvironmentVariable("CORVANELLE_REFUSED_THREADS_FOLDER"));
    ExportOperation::waitForWorkFolderRemovals(); // no thread of the removals is left from before
    const QString refused = inside.filePath("refused"), allowed = inside.filePath("allowed");
    makeWorkFolder(refused, 100, 10);
    makeWorkFolder(allowed, 100, 10);
    REFUSE_THREADS_OR_SKIP();
    ExportOperation::removeFolderLater(refused);
    ExportOperation::waitForWorkFolderRemovals();
    EXPECT_FALSE(QFileInfo::exists(refused)) << "the folder handed over while threads were refused stayed";
    testsupport::allowNewThreads(testsupport::kEveryThread);
    ExportOperation::removeFolderLater(allowed);
    ExportOperation::waitForWorkFolderRemovals();
    EXPECT_FALSE(QFileInfo::exists(allowed)) << "the folder handed over once threads were allowed again stayed";
}
