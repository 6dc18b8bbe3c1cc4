// SPDX-License-Identifier: AGPL-3.0-or-later
// The library edit bar's titles: a word wider than its slot is drawn smaller, never cut, and the
// size follows the title and the slot when either changes.
#include <library/EditBarButton.h>

#include <QFontMetrics>

#include <gtest/gtest.h>

namespace {

bool everyWordFits(const EditBarButton &b)
{
    const QFontMetrics m(b.fittedFont());
    for (const QString &word : b.text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (m.horizontalAdvance(word) > b.width() - 2)
            return false;
    return true;
}

// How wide a word is at the full title size, in the button's font.
int fullWidth(const EditBarButton &b, const QString &word)
{
    QFont f = b.font();
    f.setPixelSize(14);
    return QFontMetrics(f).horizontalAdvance(word);
}

} // namespace

TEST(EditBarButtonTest, TitlesShrinkToTheirSlotAndFollowItsChanges)
{
    EditBarButton b;
    const QString word = QStringLiteral("Housekeeping");
    const int full = fullWidth(b, word);
    ASSERT_GT(full, 40);
    struct Case
    {
        const char *name;
        QString text;
        int width;
        bool fullSize; // drawn at the full 14 pixels
        bool fits;     // every word within the slot
    };
    // Slots measured against the word's own width, so that any font shows the same cases.
    const Case cases[] = {
        {"room to spare", word, full + 20, true, true},
        {"lines break between words", QStringLiteral("Move to Folder"),
         fullWidth(b, QStringLiteral("Folder")) + 20, true, true},
        {"a word a little wider than its slot", word, full * 4 / 5, false, true},
        {"no size fits", word, full / 4, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // One button through every case: what it fitted before must not stay.
        b.setText(c.text);
        b.resize(c.width, 50);
        const QFont f = b.fittedFont();
        EXPECT_EQ(f.pixelSize() == 14, c.fullSize) << f.pixelSize();
        EXPECT_GE(f.pixelSize(), 9);
        EXPECT_EQ(everyWordFits(b), c.fits);
        if (!c.fits) {
            EXPECT_EQ(f.pixelSize(), 9);
        }
    }
    // A wider slot gives the shrunk word its full size back.
    b.setText(word);
    b.resize(full * 4 / 5, 50);
    ASSERT_LT(b.fittedFont().pixelSize(), 14);
    b.resize(full + 40, 50);
    EXPECT_EQ(b.fittedFont().pixelSize(), 14);
}
