// SPDX-License-Identifier: AGPL-3.0-or-later
// The picture of a share, drawn by the real cover and mind-map renderers over a store made in
// the test: the cover in the left half, the map in the right one, nothing else painted.
#include <cloudsync/ShareThumbnail.h>

#include <db/QlModelTool.h>
#include <mindmap/MapEnvironment.h>
#include <model/QlBook.h>
#include <model/QlBookNote.h>
#include <model/QlDataModel.h>
#include <model/QlTopic.h>
#include <platform/store/Context.h>
#include <platform/store/Store.h>

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Painted pixels of a part of the picture, and those of them that are the cover's red.
struct Painted
{
    int any = 0;
    int red = 0;
};

Painted paintedIn(const QImage &image, const QRect &part)
{
    Painted p;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 0)
                continue;
            ++p.any;
            p.red += c.red() > 200 && c.green() < 40 && c.blue() < 40 ? 1 : 0;
        }
    return p;
}

class ShareThumbnailTest : public testing::Test
{
protected:
    void SetUp() override
    {
        QlModelTool::registerWithModel();
        auto opened = store::Store::open(dir.filePath(QStringLiteral("Corvanelles.sqlite")), QlDataModel::managedObjectModel());
        ASSERT_TRUE(opened);
        store = opened.value();
        QlModelTool::setMainStore(store);
        tool = QlModelTool::globalInstance();
        ASSERT_TRUE(tool);
    }
    void TearDown() override
    {
        tool.reset();
        QlModelTool::setMainStore(nullptr);
        store.reset();
    }
    QlTopic *addTopic(const QString &id, const QString &bookMd5)
    {
        auto *t = dynamic_cast<QlTopic *>(tool->managedObjectContext()->insertNewObject(QStringLiteral("Topic")));
        t->setTopicid(id);
        t->setTitle(id);
        t->setLocalbookmd5(bookMd5);
        t->setDate(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
        return t;
    }
    void addNote(const QString &topicId, const QString &id, const QString &title, const QString &children = {})
    {
        auto *n = dynamic_cast<QlBookNote *>(tool->managedObjectContext()->insertNewObject(QStringLiteral("BookNote")));
        n->setPrimitiveValue(QStringLiteral("noteid"), id);
        n->setPrimitiveValue(QStringLiteral("topicid"), topicId);
        n->setPrimitiveValue(QStringLiteral("notetitle"), title);
        n->setPrimitiveValue(QStringLiteral("mindlinks"), children);
        n->setPrimitiveValue(QStringLiteral("note_date"), QDateTime::fromSecsSinceEpoch(1700000100, Qt::UTC));
        n->setPrimitiveValue(QStringLiteral("highlight_date"), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    }
    QImage render(const QString &topicId)
    {
        const QByteArray png = cloudsync::shareThumbnailPng(topicId, tool, mindmap::MapEnvironment::pinned(QStringLiteral("DejaVu Sans")));
        QImage image;
        EXPECT_TRUE(image.loadFromData(png, "PNG"));
        EXPECT_EQ(image.size(), QSize(480, 320));
        return image.convertToFormat(QImage::Format_ARGB32);
    }

    QTemporaryDir dir;
    std::shared_ptr<store::Store> store;
    std::shared_ptr<QlModelTool> tool;
};

TEST_F(ShareThumbnailTest, CoverAtLeftAndMapAtRightOnATransparentCanvas)
{
    const QString md5(32, QLatin1Char('c'));
    auto *book = dynamic_cast<QlBook *>(tool->managedObjectContext()->insertNewObject(QStringLiteral("Book")));
    book->setMd5(md5);
    book->setFile(QStringLiteral("cover.pdf"));
    QImage red(300, 400, QImage::Format_ARGB32);
    red.fill(Qt::red);
    book->setThumbnail(red);
    addTopic(QStringLiteral("T1"), md5);
    addNote(QStringLiteral("T1"), QStringLiteral("N1"), QStringLiteral("Cells"), QStringLiteral("N2"));
    addNote(QStringLiteral("T1"), QStringLiteral("N2"), QStringLiteral("Membranes"));
    addTopic(QStringLiteral("T2"), QString(32, QLatin1Char('0')));
    addNote(QStringLiteral("T2"), QStringLiteral("M1"), QStringLiteral("Only a map"));
    addTopic(QStringLiteral("T3"), QString(32, QLatin1Char('0')));
    ASSERT_TRUE(tool->managedObjectContext()->save().ok());
    const QRect left(0, 0, 240, 320), right(240, 0, 240, 320);

    // Cover and map: the cover (3:4, as the half) fills the left half, the map only the right.
    const QImage both = render(QStringLiteral("T1"));
    const Painted coverHalf = paintedIn(both, left), mapHalf = paintedIn(both, right);
    EXPECT_EQ(coverHalf.red, 240 * 320);
    EXPECT_GT(mapHalf.any, 0);
    EXPECT_EQ(mapHalf.red, 0);

    // No cover: the left half stays transparent; the map is still drawn at right.
    const QImage mapOnly = render(QStringLiteral("T2"));
    EXPECT_EQ(paintedIn(mapOnly, left).any, 0);
    EXPECT_GT(paintedIn(mapOnly, right).any, 0);

    // Neither, and a notebook that is not there: a transparent picture, not a failure.
    for (const char *id : {"T3", "missing"})
        EXPECT_EQ(paintedIn(render(QString::fromLatin1(id)), QRect(0, 0, 480, 320)).any, 0) << id;
}

} // namespace
