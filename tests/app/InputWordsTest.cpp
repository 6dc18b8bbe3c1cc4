// SPDX-License-Identifier: AGPL-3.0-or-later
// Hints that name a touch gesture: the program's translator gives the mouse and keyboard words
// where no touch screen is attached and leaves the touch words on one, in every context; and
// no hint in the sources names a gesture without a mouse and keyboard form.
#include <app/EnglishTexts.h>
#include <app/InputWords.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

class InputWords : public testing::Test
{
protected:
    void SetUp() override { englishtexts::addTable("InputWordsTest", {}); }
    void TearDown() override { inputwords::setInput(inputwords::Input::Detect); }
};

QString shown(const char *context, const char *key)
{
    return QCoreApplication::translate(context, key);
}

} // namespace

TEST_F(InputWords, TheTranslatorSaysTheMouseWayWithoutATouchScreen)
{
    struct Case
    {
        const char *context;
        const char *key;
    };
    // Contexts with a table of their own, without one, and keys that are English already.
    const Case cases[] = {
        {"NoteSearchViewController", "Pinch the outline to fold or unfold its notes"},
        {"QlUIHomeNotesController", "Pinch the list to fold or unfold the notes"},
        {"BookViewController", "Tap a text box with the text-box tool to edit it."},
        {"NoteSearchViewController", "Long press to open the drag and drop settings"},
        {"NoteQuickSearchController", "SwipeOutlineDetail"},
        {"NoteQuickSearchController", "SwipeGesture"},
        {"InputWordsTest", "SwipeOutlineOn"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        inputwords::setInput(inputwords::Input::Touch);
        const QString touch = shown(c.context, c.key);
        EXPECT_TRUE(inputwords::namesTouchGesture(touch)) << touch.toStdString();
        EXPECT_TRUE(touch.contains(QLatin1Char(' '))) << "a key shown: " << touch.toStdString();
        inputwords::setInput(inputwords::Input::Pointer);
        const QString pointer = shown(c.context, c.key);
        EXPECT_FALSE(pointer.isEmpty());
        EXPECT_FALSE(inputwords::namesTouchGesture(pointer)) << pointer.toStdString();
        EXPECT_NE(pointer, touch);
    }
    // A text naming no gesture is left to the tables on either kind of input.
    for (auto input : {inputwords::Input::Touch, inputwords::Input::Pointer}) {
        inputwords::setInput(input);
        EXPECT_EQ(shown("InputWordsTest", "OKButton"), QStringLiteral("OK"));
        EXPECT_EQ(shown("InputWordsTest", "Close the window"), QStringLiteral("Close the window"));
    }
}

TEST_F(InputWords, GestureWordsAreFoundWhereverTheyStand)
{
    struct Case
    {
        const char *text;
        bool gesture;
    };
    const Case cases[] = {
        {"Pinch to zoom", true},           {"Two fingers scroll", true},
        {"Double-tap the page", true},     {"A long press opens it", true},
        {"Swiped rows move", true},        {"Tapping a note opens it", true},
        {"Click a note to open it", false}, {"Ctrl+wheel zooms", false},
        {"Tape and taper", false},         {"Press and hold the node", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(inputwords::namesTouchGesture(QString::fromUtf8(c.text)), c.gesture) << c.text;
}

// Every text the sources look up by key (tr, translate, localized and the like) that names a
// touch gesture, by its key or by its English text, has a mouse and keyboard form.
TEST_F(InputWords, EveryGestureHintInTheSourcesHasAMouseForm)
{
    static const QRegularExpression lookup(
        QStringLiteral(R"re(\b(?:tr|tr2|translate|localized|L)\(\s*(?:"[^"]*"\s*,\s*)?"((?:[^"\\]|\\.)*)")re"));
    QStringList missing;
    int gestureHints = 0;
    QDirIterator it(QStringLiteral(CORVANELLE_SOURCE_DIR "/src"), {"*.cpp", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        const QString source = QString::fromUtf8(f.readAll());
        for (auto m = lookup.globalMatch(source); m.hasNext();) {
            const QByteArray key = m.next().captured(1).toUtf8();
            const QString english = englishtexts::sharedKeyText(key.constData());
            if (!inputwords::namesTouchGesture(QString::fromUtf8(key)) &&
                !inputwords::namesTouchGesture(english))
                continue;
            ++gestureHints;
            if (inputwords::pointerWords(key.constData()).isEmpty())
                missing << QStringLiteral("%1: %2").arg(it.fileName(), QString::fromUtf8(key));
        }
    }
    EXPECT_GT(gestureHints, 0) << "the lookups were not found in the sources";
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char('\n')).toStdString();
}
