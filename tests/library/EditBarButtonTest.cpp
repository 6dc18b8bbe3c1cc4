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

} // namespace

TEST(EditBarButtonTest, TitlesShrinkToTheirSlotAndFollowItsChanges)
{
    struct Case
    {
        const char *text;
        int width;
        bool full;    // drawn at the full 14 pixels
        bool fits;    // every word within the slot
    };
    const Case cases[] = {
        {"Tag", 80, true, true},
        {"Move to Folder", 80, true, true},         // lines break between words
        {"Housekeeping", 90, false, true},          // one word wider than its slot
        {"Incomprehensibilities", 20, false, false}, // no size fits: the smallest
    };
    EditBarButton b;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // One button through every case: what it fitted before must not stay.
        b.setText(QString::fromUtf8(c.text));
        b.resize(c.width, 50);
        const QFont f = b.fittedFont();
        EXPECT_EQ(f.pixelSize() == 14, c.full) << f.pixelSize();
        EXPECT_GE(f.pixelSize(), 9);
        EXPECT_EQ(everyWordFits(b), c.fits);
        if (!c.fits) {
            EXPECT_EQ(f.pixelSize(), 9);
        }
    }
    // A wider slot gives the shrunk word its full size back.
    b.setText(QStringLiteral("Housekeeping"));
    b.resize(90, 50);
    ASSERT_LT(b.fittedFont().pixelSize(), 14);
    b.resize(400, 50);
    EXPECT_EQ(b.fittedFont().pixelSize(), 14);
}
