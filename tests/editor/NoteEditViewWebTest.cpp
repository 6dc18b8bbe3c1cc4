// SPDX-License-Identifier: AGPL-3.0-or-later
// The popup note editor with the real rich comment page docked inline: what is typed last is
// asked of the page when the edit closes and saved into the note the edit was opened for.
#include "EditorFixture.h"

#include <editor/NoteEditViewController.h>
#include <model/QlBookNote.h>
#include <platform/web/NotePage.h>

#include <QRegularExpression>

#include <memory>
#include <optional>

using namespace edtest;

namespace {

QVariant evaluate(NotePage *page, const QString &script)
{
    // Shared, so an answer coming after the wait has run out has somewhere to go.
    auto answer = std::make_shared<std::optional<QVariant>>();
    page->runScript(script, [answer](const QVariant &v) { *answer = v; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }, 20000)) << script.toStdString();
    return answer->value_or(QVariant());
}

// The rich comment page docked in the editor, once its text editor is ready; null when the
// editor holds none or it never gets ready.
NotePage *readyPage(NoteEditView &editor)
{
    NotePage *web = nullptr;
    for (QWidget *child : editor.commentController()->view()->findChildren<QWidget *>())
        web = web ? web : NotePage::of(child);
    const bool ready = web && QTest::qWaitFor(
                                  [&] {
                                      return evaluate(web, "typeof CKEDITOR !== 'undefined' && "
                                                           "!!CKEDITOR.instances.editor1 && "
                                                           "CKEDITOR.instances.editor1.status === 'ready'")
                                          .toBool();
                                  },
                                  60000);
    return ready ? web : nullptr;
}

} // namespace

TEST_F(EditorFixture, InlineRichPageSavesItsLastTypingIntoTheNote)
{
    InlineCommentEditor::setFactory({}); // the real page
    open(true);
    const NoteInfoList list = notes(1);
    editor->refreshNoteList(list);
    ASSERT_TRUE(editor->startNoteEditMode());
    NotePage *web = readyPage(*editor);
    ASSERT_NE(web, nullptr);
    evaluate(web, "CKEDITOR.instances.editor1.setData('<p>typed <b>here</b></p>');");
    editor->endNoteEditMode(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list[0].note->notes().isEmpty(); }, 20000));
    const QVariantMap entry = list[0].note->notes().first().toMap();
    EXPECT_EQ(entry.value("type"), "HtmlNote");
    EXPECT_EQ(entry.value("text"), "typed here\n"); // the closing p is a line end
    // The page writes bold as it likes (CKEditor: <strong>).
    EXPECT_TRUE(entry.value("html").toString().contains(QRegularExpression("<(b|strong)>here</")))
        << entry.value("html").toString().toStdString();
}

TEST_F(EditorFixture, InlineRichPageOpensAnExistingCommentAndSavesItInPlace)
{
    InlineCommentEditor::setFactory({}); // the real page
    open(true);
    const NoteInfoList list = notes(1);
    QlBookNote *n = list[0].note;
    n->setNotesAndUpdateMediaList(
        {QVariantMap{{"type", "HtmlNote"}, {"text", "kept words\n"}, {"html", "<p>kept <b>words</b></p>"}},
         QVariantMap{{"type", "TextNote"}, {"text", "after"}}});
    save();
    editor->refreshNoteList(list);
    ASSERT_TRUE(editor->startNoteEditMode(n, 0));
    NotePage *web = readyPage(*editor);
    ASSERT_NE(web, nullptr);
    // The comment is in the editor as it was written, bold and all.
    const QString loaded = evaluate(web, "CKEDITOR.instances.editor1.getData()").toString();
    EXPECT_TRUE(loaded.contains(QRegularExpression("kept <(b|strong)>words</"))) << loaded.toStdString();
    evaluate(web, "CKEDITOR.instances.editor1.setData('<p>kept <b>words</b> and more</p>');");
    editor->endNoteEditMode(true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return n->notes().value(0).toMap().value("text").toString().contains("more"); }, 20000));
    ASSERT_EQ(n->notes().size(), 2);
    const QVariantMap entry = n->notes().first().toMap();
    EXPECT_EQ(entry.value("type"), "HtmlNote");
    EXPECT_TRUE(entry.value("html").toString().contains(QRegularExpression("<(b|strong)>words")));
    EXPECT_EQ(n->notes().at(1).toMap().value("text"), "after");
}
