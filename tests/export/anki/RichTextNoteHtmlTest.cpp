// SPDX-License-Identifier: AGPL-3.0-or-later
#include "../../db/NotebookFixture.h"

#include <export/anki/RichTextNoteHtml.h>

#include <model/QlBookNote.h>
#include <platform/store/Context.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

class RichTextNoteHtmlTest : public dbtest::NotebookFixture
{
protected:
    QlBookNote *make(const QVariantMap &values)
    {
        QVariantMap v = values;
        v.insert("noteid", QString("R-%1").arg(++m_count));
        v.insert("topicid", dbtest::topicA);
        return insertNote(mainContext(), v);
    }
    QString html(QlBookNote *note, QVariantMap *media = nullptr)
    {
        AnkiNoteHtml::Services s;
        s.renderPicture = [](const QVariantMap &, bool, bool) {
            QImage image(10, 10, QImage::Format_RGB32);
            image.fill(Qt::yellow);
            return image;
        };
        RichTextNoteHtml builder(s, work.path());
        QVariantMap local;
        return builder.getNoteHtml(note, media ? *media : local);
    }
    QTemporaryDir work;
    int m_count = 0;
};

TEST_F(RichTextNoteHtmlTest, TheQuestionPartLeadsAndIsNotRepeated)
{
    const QString titled = html(make({{"notetitle", "Q & A"}, {"highlight_text", "the excerpt"}}));
    EXPECT_TRUE(titled.startsWith("<div class='quills-question-left'  >Q &amp; A</div>")) << titled.toStdString();
    EXPECT_TRUE(titled.contains("the excerpt"));
    EXPECT_EQ(titled.count("Q &amp; A"), 1);

    const QString comments = html(make({{"notes", QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "first"}},
                                                               QVariantMap{{"type", "TextNote"}, {"text", "#tag"}},
                                                               QVariantMap{{"type", "TextNote"}, {"text", "#"}}}}}));
    EXPECT_TRUE(comments.startsWith("<div class='quills-question-left'  >first</div>")) << comments.toStdString();
    EXPECT_EQ(comments.count("first"), 1);
    EXPECT_TRUE(comments.contains("<div class='quills-tagnote'  >#tag</div>"));
    EXPECT_TRUE(comments.contains("<div class='quills-textnote'  >#</div>"));
    EXPECT_FALSE(comments.contains("corvanelle3app://")); // no document link without a place
}

TEST_F(RichTextNoteHtmlTest, PicturesAreWrittenOnceAndRegistered)
{
    QVariantMap media;
    const QString withPicture =
        html(make({{"notetitle", "T"}, {"highlight_pic", QVariantMap{{"paint", "p1"}, {"size", QSizeF(10, 10)}}}}), &media);
    ASSERT_EQ(media.size(), 1);
    const QString name = media.value("0").toString();
    EXPECT_TRUE(QFileInfo::exists(work.filePath(name)));
    EXPECT_TRUE(withPicture.contains("<img src='" + name + "' />"));
    QVariantMap none;
    html(make({{"notetitle", "plain"}}), &none);
    EXPECT_TRUE(none.isEmpty()); // an RTF file, not a package
}

} // namespace
