// SPDX-License-Identifier: AGPL-3.0-or-later
// Record values that need no other record: document identity and paths, tag names, notebook
// titles and export names, and the file names the side files of a store may take.
#include <model/QlAppServices.h>
#include <model/QlBook.h>
#include <model/QlBookConfig.h>
#include <model/QlBookNote.h>
#include <model/QlBookTag.h>
#include <model/QlDataModel.h>
#include <model/QlStorePaths.h>
#include <model/QlTopic.h>
#include <platform/store/Model.h>

#include <TestSupport.h>

#include <QDir>
#include <QRegularExpression>
#include <QSet>

#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace {

// The name must exist in the model, because the result is dereferenced without a check. The
// records below keep to entities of the shared model.
const store::EntityDescription &entity(const char *name)
{
    return *QlDataModel::managedObjectModel()->entity(QString::fromLatin1(name));
}

} // namespace

TEST(DataModel, EveryEntityValidates)
{
    const auto model = QlDataModel::managedObjectModel();
    EXPECT_TRUE(model->validate().ok());
    // The full list in sorted order, so an entity that is added, removed or renamed has to be
    // entered here as well.
    EXPECT_EQ(model->entityNames(),
              (QStringList{"Activity", "Book", "BookComment", "BookConfig", "BookNote",
                           "BookNoteSync", "BookTag", "EpubRange", "Media", "Setting", "Topic",
                           "User"}));
    // The note packs its flags, level and question index into this attribute, so its width is part
    // of the stored format.
    EXPECT_EQ(model->entity("BookNote")->attribute("zindex")->type,
              store::AttributeType::Integer32);
}

TEST(BookRecord, IdentityAndPath)
{
    QlBook book(entity("Book"));
    // A full identity has 64 characters. The two halves use different letters, so taking the wrong
    // half for md5 would show.
    const QString full = QString(32, QLatin1Char('a')) + QString(32, QLatin1Char('b'));
    book.setIdentity(full);
    EXPECT_EQ(book.md5(), full.left(32));
    EXPECT_EQ(book.md5real(), full);
    // A short identity must also clear the long one set before; if it stayed, md5real would still
    // answer with the old 64 characters.
    book.setIdentity(full.left(32));
    EXPECT_TRUE(book.md5long().isNull());
    EXPECT_EQ(book.md5real(), full.left(32));

    EXPECT_EQ(book.pathFile(), QString());
    // An empty folder adds no separator, so the result is "a.pdf" and not "/a.pdf", which would be
    // an absolute path.
    book.setPath(QStringLiteral(""));
    book.setFile(QStringLiteral("a.pdf"));
    EXPECT_EQ(book.pathFile(), QStringLiteral("a.pdf"));
    book.setPath(QStringLiteral("sub/dir"));
    EXPECT_EQ(book.pathFile(), QStringLiteral("sub/dir/a.pdf"));
}

struct InsideCase
{
    const char *name;
    const char *path;
    const char *file;
    // Whether the path is accepted; a refused one resolves to an empty string.
    bool inside;
};
class DocumentFolder : public testing::TestWithParam<InsideCase>
{
};

TEST_P(DocumentFolder, FilesResolveInsideTheDocumentsFolderOnly)
{
    const InsideCase &c = GetParam();
    QlBook book(entity("Book"));
    book.setPath(QString::fromUtf8(c.path));
    book.setFile(QString::fromUtf8(c.file));
    // Placed under the home folder given by the test support, so the expected prefix doesn't
    // depend on the machine.
    const QString documents = QDir(testsupport::homePath()).filePath(QStringLiteral("Documents"));
    const QString resolved = book.absolutePathIn(documents);
    EXPECT_EQ(!resolved.isEmpty(), c.inside) << resolved.toStdString();
    if (c.inside) {
        // The trailing slash matters: without it, a sibling folder whose name merely starts with
        // "Documents" would pass too.
        EXPECT_TRUE(resolved.startsWith(documents + QLatin1Char('/')));
    }
}

// "x/../../.." looks as if it starts inside, but after "x/.." it climbs two levels further and
// ends outside. An absolute folder is not refused: "/etc" is joined below the documents folder and
// gives "Documents/etc/passwd". A file name may not contain a slash or be "..", whatever the
// folder is.
INSTANTIATE_TEST_SUITE_P(Books, DocumentFolder,
                         testing::Values(InsideCase{"topLevel", "", "a.pdf", true},
                                         InsideCase{"subFolder", "x/y", "a.pdf", true},
                                         InsideCase{"dotDotFolder", "../other", "a.pdf", false},
                                         InsideCase{"deepEscape", "x/../../..", "a.pdf", false},
                                         InsideCase{"absoluteFolder", "/etc", "passwd",
                                                    true}, // joined below the folder
                                         InsideCase{"fileWithSlash", "", "../a.pdf", false},
                                         InsideCase{"dotDotFile", "x", "..", false},
                                         InsideCase{"noFile", "x", "", false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(BookConfigRecord, RealIdentity)
{
    QlBookConfig config(entity("BookConfig"));
    // Only the short md5 is set, so md5real has to fall back to it.
    config.setValueForKey(QStringLiteral("md5"), QString(32, QLatin1Char('c')));
    EXPECT_EQ(config.md5real(), QString(32, QLatin1Char('c')));
}

struct TagCase
{
    const char *name;
    const char *stored;
    const char *shown;
};
class TagNames : public testing::TestWithParam<TagCase>
{
};

TEST_P(TagNames, CategoryPrefixesAreDropped)
{
    EXPECT_EQ(QlBookTag::cleanTagName(QString::fromUtf8(GetParam().stored)),
              QString::fromUtf8(GetParam().shown));
}

// Prefixes numbered 1 to 3 are removed, and 0 is kept as ordinary text. A name that is only a
// prefix becomes empty, so a caller may get an empty string for a tag that exists.
INSTANTIATE_TEST_SUITE_P(Tags, TagNames,
                         testing::Values(TagCase{"notebooks", "$$$CATEGORY2$$$Reading", "Reading"},
                                         TagCase{"documents", "$$$CATEGORY1$$$A", "A"},
                                         TagCase{"decks", "$$$CATEGORY3$$$", ""},
                                         TagCase{"categoryZeroKept", "$$$CATEGORY0$$$X",
                                                 "$$$CATEGORY0$$$X"},
                                         TagCase{"plain", "Plain", "Plain"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TopicRecord, TitlesOptionsAndExportNames)
{
    QlTopic topic(entity("Topic"));
    // The title holds a slash, which can't be part of a file name, and an old date in brackets.
    // The export name drops the slash and puts a fresh stamp in place of the old date instead of
    // adding a second one.
    topic.setTitle(QStringLiteral("A/B (2020-01-02)"));
    EXPECT_EQ(topic.topicTitleWithFocus(false), QStringLiteral("A/B (2020-01-02)"));
    static const QRegularExpression stamped(
        QStringLiteral("^AB \\(\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d\\)$"));
    EXPECT_TRUE(stamped.match(topic.topicExportName()).hasMatch())
        << topic.topicExportName().toStdString();

    topic.setTitle(QStringLiteral("T"));
    // A search focus without words adds nothing to the title; with "SEARCH:abc" the words follow
    // after an underscore, giving "T_abc".
    topic.setOptions({{QStringLiteral("FocusNoteId"), QStringLiteral("SEARCH:")}});
    EXPECT_EQ(topic.topicTitleWithFocus(true), QStringLiteral("T"));
    topic.setOptions({{QStringLiteral("FocusNoteId"), QStringLiteral("SEARCH:abc")}});
    EXPECT_EQ(topic.topicTitleWithFocus(true), QStringLiteral("T_abc"));

    // This option is what makes the notebook a flashcard deck. The JSON is matched as text, so it
    // has to be written without spaces around the colon.
    topic.setOptions({{QStringLiteral("CV3_FlashcardsDeck009"), true}, {QStringLiteral("b"), 1}});
    EXPECT_TRUE(topic.optionsJson().contains(QLatin1String("\"CV3_FlashcardsDeck009\":true")));
    EXPECT_TRUE(topic.isFlashcardDeck());
    // Unreadable JSON counts as having no options, so a damaged value reads as an empty map.
    topic.setOptionsJson(QStringLiteral("{broken"));
    EXPECT_FALSE(topic.hasOptions());
    EXPECT_TRUE(topic.options().isEmpty());

    // The list is split at each single space or newline, so two spaces in a row leave an empty
    // entry between "#a" and "#b". Code that walks this list has to expect empty tags.
    topic.setHashtags(QStringLiteral("#a  #b\n#c"));
    EXPECT_EQ(topic.hashtagList(), (QStringList{"#a", "", "#b", "#c"}));
}

TEST(TopicRecord, DocumentAtAnIndexWithoutATool)
{
    QlTopic topic(entity("Topic"));
    // Document indexes start at 1, so 0 never names a document, not even once the list is filled.
    EXPECT_TRUE(topic.bookmd5FromIndex(0).isNull());
    topic.setBooklist(QStringLiteral("X|Y"));
    EXPECT_EQ(topic.bookmd5FromIndex(1), QStringLiteral("X"));
    EXPECT_EQ(topic.bookmd5FromIndex(2), QStringLiteral("Y"));
    // Indexes past the end or below zero give a null string instead of reading outside the list.
    EXPECT_TRUE(topic.bookmd5FromIndex(3).isNull());
    EXPECT_TRUE(topic.bookmd5FromIndex(-1).isNull());
}

struct NameCase
{
    const char *name;
    const char *value;
    // Whether the value may name a side file; sideFilePath returns an empty path for one that may
    // not.
    bool safe;
};
class SideFileNames : public testing::TestWithParam<NameCase>
{
};

TEST_P(SideFileNames, OnlyIdentifierShapesNameFiles)
{
    const NameCase &c = GetParam();
    // Works on path text alone, so neither the store nor its folder needs to exist.
    const QString path = QlStorePaths::sideFilePath(QStringLiteral("/d/Corvanelles.sqlite"),
                                                    QString::fromUtf8(c.value));
    EXPECT_EQ(!path.isEmpty(), c.safe);
    if (c.safe) {
        // Side files sit in a folder next to the store, named after it with ".files" added.
        // Comparing the parent folder proves that the value added no level of its own.
        EXPECT_EQ(QFileInfo(path).absolutePath(), QStringLiteral("/d/Corvanelles.sqlite.files"));
    }
}

// The accepted shapes are 32 or 64 lower-case hex digits and an upper-case UUID, optionally with
// "DELETED_" in front. Hashes in upper case are refused, as are empty names and those with dots or
// slashes.
INSTANTIATE_TEST_SUITE_P(
    Paths, SideFileNames,
    testing::Values(NameCase{"mediaHash", "0123456789abcdef0123456789abcdef", true},
                    NameCase{"identity",
                             "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
                             true},
                    NameCase{"uuid", "AAAAAAAA-0000-4000-8000-00000000000A", true},
                    NameCase{"trashedUuid", "DELETED_AAAAAAAA-0000-4000-8000-00000000000A", true},
                    NameCase{"upperHash", "0123456789ABCDEF0123456789ABCDEF", false},
                    NameCase{"parent", "..", false},
                    NameCase{"traversal", "../../etc/passwd", false}, NameCase{"empty", "", false},
                    NameCase{"slashInUuid", "AAAAAAAA-0000-4000-8000/0000000000A", false}),
    [](const auto &info) { return std::string(info.param.name); });

// New identifiers are random version 4 ones in upper case, and never repeat: within one
// thread past the bytes read from the system at a time, and between threads.
TEST(AppServices, IdentifiersAreRandomVersionFourAndUnique)
{
    // The fixed 4 is the version digit, and the group after it must start with 8, 9, A or B, the
    // variant that goes with random identifiers.
    const QRegularExpression shape(QStringLiteral(
        "^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    QSet<QString> seen;
    // Checks a batch against everything seen so far. Both batches go through the same set, so a
    // repeat between the two threads is found as well as one within a batch.
    auto take = [&](const QStringList &ids) {
        for (const QString &id : ids) {
            EXPECT_TRUE(shape.match(id).hasMatch()) << id.toStdString();
            EXPECT_TRUE(!seen.contains(id)) << id.toStdString();
            seen.insert(id);
        }
    };
    auto make = [] {
        QStringList ids;
        for (int i = 0; i < 700; ++i)
            ids << QlAppServices::instance().GetUUID();
        return ids;
    };
    take(make());
    QStringList other;
    // Joined at once, so "other" is complete before it is read and the checks run on the main
    // thread only. The point is the generator's state in a second thread, not simultaneous calls.
    std::thread([&] { other = make(); }).join();
    take(other);
    // Two batches of 700; a smaller number means that some identifier came up twice.
    EXPECT_EQ(seen.size(), 1400);
}

TEST(StorePaths, MainStoreIsRecognisedByItsName)
{
    // Only the last part of the path counts, and its case must match exactly: "corvanelles.sqlite"
    // is not the main store.
    EXPECT_TRUE(QlStorePaths::isMainStore(QStringLiteral("/x/y/Corvanelles.sqlite")));
    EXPECT_TRUE(QlStorePaths::isMainStore(QStringLiteral("/x/./y/../Corvanelles.sqlite")));
    EXPECT_FALSE(QlStorePaths::isMainStore(QStringLiteral("/x/book.corvanelles")));
    EXPECT_FALSE(QlStorePaths::isMainStore(QStringLiteral("/x/corvanelles.sqlite")));
    EXPECT_FALSE(QlStorePaths::isMainStore(QString()));
}

// Typed reads of notes whose models place the same attribute at different indexes, including a
// model freed and another built where it was: each read must find its own model's attribute.
TEST(BookNoteRecord, TypedReadsFollowEachModelsAttributeLayout)
{
    // The attribute noteid comes first in one layout, follows two others in the next and is
    // missing from the third, so an index remembered from one model is wrong for another.
    const QList<QStringList> layouts{
        {QStringLiteral("noteid"), QStringLiteral("topicid")},
        {QStringLiteral("aaa"), QStringLiteral("mindlinks"), QStringLiteral("noteid"),
         QStringLiteral("topicid")},
        {QStringLiteral("topicid")},
    };
    // Six rounds pass through the three layouts twice, so each layout is also met again after the
    // others have been used.
    for (int round = 0; round < 6; ++round) {
        const QStringList &names = layouts[round % layouts.size()];
        // The entity is freed at the end of each round, and the next one may be allocated at the
        // same address. A lookup remembered by address alone would then use the index of the freed
        // model. The note is declared after the entity, so it is destroyed first.
        auto e = std::make_unique<store::EntityDescription>(QStringLiteral("BookNote"));
        for (const QString &name : names)
            e->addAttribute(name, store::AttributeType::String);
        QlBookNote note(*e);
        // Each value names its attribute and round, such as "noteid-3", so a read from the wrong
        // attribute or an earlier round can't match.
        for (const QString &name : names)
            note.setPrimitiveValue(name, QStringLiteral("%1-%2").arg(name).arg(round));
        SCOPED_TRACE(names.join(QLatin1Char(',')).toStdString());
        // An attribute that the layout lacks must read as an empty string, not as the value that
        // happens to be stored at that index.
        const auto expected = [&](const char *name) {
            return names.contains(QLatin1String(name))
                       ? QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(round)
                       : QString();
        };
        EXPECT_EQ(note.noteid(), expected("noteid"));
        EXPECT_EQ(note.topicid(), expected("topicid"));
        EXPECT_EQ(note.mindlinks(), expected("mindlinks"));
    }
}

// One reader over a pass of notes whose models place the attribute differently, or lack it: each
// note reads what its own typed accessor reads, however the notes of the models alternate.
TEST(BookNoteRecord, AReaderOverManyNotesReadsWhatEachNotesAccessorReads)
{
    const QList<QStringList> layouts{
        {QStringLiteral("noteid"), QStringLiteral("topicid")},
        {QStringLiteral("aaa"), QStringLiteral("mindlinks"), QStringLiteral("topicid"), QStringLiteral("noteid")},
        {QStringLiteral("topicid")},
    };
    // Declared before the notes, so the entities outlive the notes that refer to them. Holding
    // them by pointer keeps their addresses fixed while the vector grows.
    std::vector<std::unique_ptr<store::EntityDescription>> entities;
    for (const QStringList &names : layouts) {
        entities.push_back(std::make_unique<store::EntityDescription>(QStringLiteral("BookNote")));
        for (const QString &name : names)
            entities.back()->addAttribute(name, store::AttributeType::String);
    }
    // Runs of one model, then models alternating at every note.
    const int order[] = {0, 0, 1, 1, 1, 2, 0, 1, 2, 1, 0, 2, 2, 0};
    std::vector<std::unique_ptr<QlBookNote>> notes;
    for (int i = 0; i < int(std::size(order)); ++i) {
        notes.push_back(std::make_unique<QlBookNote>(*entities[size_t(order[i])]));
        for (const QString &name : layouts[order[i]])
            notes.back()->setPrimitiveValue(name, QStringLiteral("%1-%2").arg(name).arg(i));
    }
    // Both readers live through the whole pass, so whatever they remember from one note has to be
    // checked against the model of the next.
    QlBookNote::AttributeReader noteid("noteid");
    QlBookNote::AttributeReader topicid("topicid");
    for (size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(noteid.str(notes[i].get()), notes[i]->noteid());
        EXPECT_EQ(topicid.str(notes[i].get()), notes[i]->topicid());
        // The comparisons above would still pass if the reader and the accessor were wrong in the
        // same way, so this one uses the literal value. It is done for topicid because every
        // layout has that attribute, while noteid is missing from the third.
        EXPECT_EQ(topicid.str(notes[i].get()), QStringLiteral("topicid-%1").arg(i));
    }
}
