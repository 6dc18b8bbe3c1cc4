// SPDX-License-Identifier: AGPL-3.0-or-later
// The application's one filter of a kind, however often it is asked for.
#include <platform/ui/ApplicationFilter.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class PressWatch final : public QObject
{
public:
    static inline int seen = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            ++seen;
        return false;
    }
};

TEST(ApplicationFilter, AskedForAgainItIsTheSameFilterAndSeesEachEventOnce)
{
    PressWatch *first = installApplicationFilter<PressWatch>();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->parent(), QCoreApplication::instance());
    EXPECT_EQ(installApplicationFilter<PressWatch>(), first);

    QWidget target;
    PressWatch::seen = 0;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&target, &press);
    EXPECT_EQ(PressWatch::seen, 1);

    // Ended with its application only: deleted by hand, the next ask makes it again.
    delete first;
    PressWatch *again = installApplicationFilter<PressWatch>();
    ASSERT_NE(again, nullptr);
    PressWatch::seen = 0;
    QCoreApplication::sendEvent(&target, &press);
    EXPECT_EQ(PressWatch::seen, 1);
}

} // namespace
