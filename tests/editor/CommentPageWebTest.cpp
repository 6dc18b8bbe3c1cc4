// SPDX-License-Identifier: AGPL-3.0-or-later
// The rich comment page on CKEditor: it loads the comment, colours the editor, reports changes
// as dirty, measures formulas at the narrow width, and a closing popover saves what the page
// holds into the comment it was opened for.

#include "../db/OrderingFixture.h"

#include <editor/NoteEditViewController.h>
#include <editor/NotePopoverEditor.h>
#include <model/QlBookNote.h>
#include <platform/web/NotePage.h>

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>
#include <optional>

namespace {

using namespace dbtest;

// Runs a script in the page and waits for its result.
QVariant evaluate(NoteEditViewController &page, const QString &script)
{
    // Shared, so an answer coming after the wait has run out has somewhere to go.
    auto answer = std::make_shared<std::optional<QVariant>>();
    page.webEditor()->runScript(script, [answer](const QVariant &v) { *answer = v; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }, 20000)) << script.toStdString();
    return answer->value_or(QVariant());
}

bool waitLoaded(NoteEditViewController &page)
{
    return QTest::qWaitFor([&] { return page.contentsLoaded(); }, 60000);
}

TEST(CommentPageWeb, LoadsColoursReportsDirtyAndMeasures)
{
    NoteEditViewController page;
    page.setColors(QColor(250, 240, 200), QColor(10, 20, 30));
    const QString text = QStringLiteral("line one\nline <two> & \"three\" \\ end");
    page.setPlainText(text);
    page.view()->resize(650, 500);
    page.view()->show();
    ASSERT_TRUE(waitLoaded(page));
    EXPECT_EQ(page.editText(), text) << "a plain comment comes back as it went in";
    EXPECT_TRUE(page.htmlPlainText().isNull()) << page.htmlPlainText().toStdString();
    EXPECT_FALSE(page.dirty());

    EXPECT_EQ(
        evaluate(page, "CKEDITOR.instances.editor1.document.getBody().getStyle('background-color')")
            .toString()
            .remove(' '),
        "rgb(250,240,200)");
    EXPECT_EQ(evaluate(page, "CKEDITOR.instances.editor1.document.getBody().getStyle('color')")
                  .toString()
                  .remove(' '),
              "rgb(10,20,30)");

    evaluate(page, "CKEDITOR.instances.editor1.insertHtml('<b>bold</b>');");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.dirty(); }, 10000));
    EXPECT_TRUE(page.editText().contains("<strong>bold</strong>"));
    EXPECT_TRUE(page.htmlPlainText().contains("bold"));

    // A formula is measured 340 wide; the editor goes back to its full width.
    page.setEditText(QStringLiteral("<p>Area <span class=\"math-tex\">\\(\\pi r^2\\)</span> "
                                    "and a long sentence that wraps at the narrow width.</p>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.editText().contains("math-tex"); }, 10000));
    NoteEditViewController::State state;
    bool answered = false;
    page.fetchState([&](const NoteEditViewController::State &s) {
        state = s;
        answered = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
    EXPECT_GT(state.htmlSize.width(), 200);
    EXPECT_LE(state.htmlSize.width(), 340);
    EXPECT_GT(state.htmlSize.height(), 40);
    EXPECT_GT(evaluate(page, "CKEDITOR.instances.editor1.container.$.offsetWidth").toInt(), 600);
}

// Two typed lines read back as plain text, are stored, and come back unchanged when the comment
// is opened and closed again: the editor's formatted output (line ends after its breaks and
// paragraphs) must not put a blank in front of each line, or every round adds one.
TEST(CommentPageWeb, TypedLinesReadBackWithoutBlanksAndSurviveReopening)
{
    NoteEditViewController page;
    page.setPlainText(QString());
    page.view()->resize(650, 500);
    page.view()->show();
    ASSERT_TRUE(waitLoaded(page));
    evaluate(page, "var e = CKEDITOR.instances.editor1; e.focus(); e.insertText('first line');"
                   "e.execCommand('enter'); e.insertText('second line'); true;");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.editText().contains("second line"); }, 10000));

    auto closeAndRead = [&page] {
        std::optional<NoteEditViewController::State> state;
        page.fetchState([&](const NoteEditViewController::State &s) { state = s; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return state.has_value(); }, 10000));
        return state.value_or(NoteEditViewController::State{});
    };
    const NoteEditViewController::State typed = closeAndRead();
    EXPECT_TRUE(typed.htmlPlainText.isNull()) << "two typed lines are plain";
    EXPECT_EQ(typed.editText, "first line\nsecond line\n");

    QString stored = typed.editText;
    for (int round = 1; round <= 2; ++round) {
        QSignalSpy pushed(&page, &NoteEditViewController::stateChanged);
        page.setPlainText(stored);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pushed.isEmpty(); }, 10000)) << round;
        stored = closeAndRead().editText;
        EXPECT_EQ(stored, typed.editText) << "after reopening " << round << " time(s)";
    }
}

class CommentPopoverWeb : public OrderingFixture
{
protected:
    // The shared popover editor opened on `note` over an anchor in a shown window; its rich
    // comment page, or null.
    NoteEditViewController *openPopover(QlBookNote *note)
    {
        window.resize(1000, 700);
        auto *anchor = new QWidget(&window);
        anchor->setGeometry(100, 100, 200, 40);
        window.show();
        editor = NotePopoverEditor::sharedInstance();
        editor->noteHighlightViewTargetPopoverRectIndex(note, anchor, nullptr, anchor->rect(), 0);
        return qobject_cast<NoteEditViewController *>(editor->popover()->contentViewController());
    }

    QWidget window;
    NotePopoverEditor *editor = nullptr;
};

TEST_F(CommentPopoverWeb, ClosingThePopoverSavesTheRichText)
{
    topic("T", "");
    QlBookNote *note = add(
        "00000000-0000-4000-8000-0000000000D1",
        {{"notes",
          QVariantList{QVariantMap{{"type", "TextNote"}, {"text", "first"}, {"author", "Ann"}}}}});
    save();
    NoteEditViewController *page = openPopover(note);
    ASSERT_TRUE(editor->editing());
    ASSERT_NE(page, nullptr);
    ASSERT_NE(editor->gradientView(), nullptr) << "the window is dimmed";
    ASSERT_TRUE(waitLoaded(*page));
    EXPECT_EQ(page->editText(), "first");

    if (const QByteArray dir = qgetenv("EDITOR_SCREENS"); !dir.isEmpty()) {
        QTest::qWait(1500);
        window.grab().save(QString::fromLocal8Bit(dir) + "/window.png");
        editor->popover()->popover()->panel()->grab().save(QString::fromLocal8Bit(dir) +
                                                           "/popover.png");
    }

    evaluate(*page, "CKEDITOR.instances.editor1.setData('<p>first <em>again</em></p>');");
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->editText().contains("<em>"); }, 10000));
    editor->dismiss();
    EXPECT_FALSE(editor->editing());
    EXPECT_EQ(editor->gradientView(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return note->notes().at(0).toMap().value("type") == "HtmlNote"; }, 10000));
    const QVariantMap entry = note->notes().at(0).toMap();
    EXPECT_EQ(entry.value("text"), "first again\n"); // the closing p is a line end
    EXPECT_EQ(entry.value("html").toString().trimmed(), "<p>first <em>again</em></p>");
    EXPECT_EQ(entry.value("author"), "Ann");
    EXPECT_FALSE(entry.value("rtf").toByteArray().isEmpty());
    EXPECT_GT(entry.value("htmlSize").toSizeF().height(), 40);
}

TEST_F(CommentPopoverWeb, CommentHtmlWithOnlyBreaksOrEntitiesOpensAsWhatItShows)
{
    // Such HTML tests as plain; escaped for the page it would show its tags and entities.
    topic("T", "");
    QlBookNote *note = add("00000000-0000-4000-8000-0000000000D2",
                           {{"notes", QVariantList{QVariantMap{{"type", "HtmlNote"},
                                                               {"text", "Tom & Jerry\nagain"},
                                                               {"html", "Tom &amp; Jerry<br/>again"}}}}});
    save();
    NoteEditViewController *page = openPopover(note);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitLoaded(*page));
    const QString shown =
        evaluate(*page, "CKEDITOR.instances.editor1.document.getBody().$.innerText").toString();
    EXPECT_EQ(shown.trimmed(), "Tom & Jerry\nagain") << shown.toStdString();
    auto lines = [](QString text) {
        QStringList out;
        for (const QString &line : text.split('\n', Qt::SkipEmptyParts))
            out << line.trimmed();
        return out;
    };
    const QStringList expected{"Tom & Jerry", "again"};
    EXPECT_EQ(lines(page->editText()), expected);
    editor->dismiss();
    // Unchanged, it is written back as it was read (as plain text now).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return note->notes().at(0).toMap().value("type") == "TextNote"; }, 10000));
    EXPECT_EQ(lines(note->notes().at(0).toMap().value("text").toString()), expected);
}

} // namespace
