// SPDX-License-Identifier: AGPL-3.0-or-later
// An alert's title is shown inside the box, in bold above the message, because the window
// title of a dialog over its window is often not drawn. The message and the informative text
// keep labels of their own (scripts and screen readers find them by their exact text), and the
// alert is still named by its title.
#include <app/AppPrompts.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct AlertCase
{
    const char *name;
    const char *title;
    const char *message;
    const char *informative;
    bool notice; // shown without waiting, else asked
};

struct AlertSeen
{
    bool shown = false;
    QString accessibleName;
    QString windowTitle;
    QStringList labels; // the visible labels' texts, top to bottom
    QStringList accessibleOrder; // the box's accessible children that are labels, in order
    bool titleBold = false;
    bool titleInside = false;
};

QStringList visibleLabels(QMessageBox *box)
{
    QList<QLabel *> labels;
    for (QLabel *label : box->findChildren<QLabel *>())
        if (label->isVisible() && !label->text().isEmpty())
            labels << label;
    std::sort(labels.begin(), labels.end(),
              [](QLabel *a, QLabel *b) { return a->geometry().top() < b->geometry().top(); });
    QStringList texts;
    for (QLabel *label : labels)
        texts << label->text();
    return texts;
}

AlertSeen look(QMessageBox *box)
{
    AlertSeen seen;
    seen.shown = true;
    seen.windowTitle = box->windowTitle();
    if (QAccessibleInterface *a = QAccessible::queryAccessibleInterface(box)) {
        seen.accessibleName = a->text(QAccessible::Name);
        for (int i = 0; i < a->childCount(); ++i)
            if (QAccessibleInterface *child = a->child(i);
                child && child->role() == QAccessible::StaticText && !child->text(QAccessible::Name).isEmpty())
                seen.accessibleOrder << child->text(QAccessible::Name);
    }
    seen.labels = visibleLabels(box);
    if (auto *title = box->findChild<QLabel *>(QStringLiteral("alert_title"))) {
        seen.titleBold = title->font().bold();
        seen.titleInside = box->rect().contains(title->geometry());
    }
    return seen;
}

class AlertTitle : public testing::TestWithParam<AlertCase>
{};

TEST_P(AlertTitle, ShowsTheTitleAboveTheMessageInALabelOfItsOwn)
{
    const AlertCase &c = GetParam();
    const QString title = QString::fromUtf8(c.title);
    const QString message = QString::fromUtf8(c.message);
    const QString informative = QString::fromUtf8(c.informative);
    AlertRequest request{title, message, informative, {QStringLiteral("OK"), QStringLiteral("Cancel")}};

    AlertSeen seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible() || seen.shown)
                continue;
            seen = look(box);
            // The second button answers 1: the buttons still follow the request's order.
            for (QAbstractButton *button : box->buttons())
                if (button->text() == QStringLiteral("Cancel"))
                    button->click();
            if (c.notice)
                box->close();
        }
    });
    watch.start(10);
    int answer = -1;
    if (c.notice) {
        AppPrompts::desktop()->showNotice(request);
        (void)QTest::qWaitFor([&] { return seen.shown; }, 5000);
    } else {
        answer = AppPrompts::desktop()->runAlert(request);
    }
    watch.stop();

    ASSERT_TRUE(seen.shown);
    if (!c.notice) {
        EXPECT_EQ(answer, 1);
    }
    const QString name = title.isEmpty() ? QApplication::applicationDisplayName() : title;
    EXPECT_EQ(seen.windowTitle, name);
    EXPECT_EQ(seen.accessibleName, name);

    QStringList expected;
    if (!title.isEmpty() && title != message)
        expected << title;
    expected << message;
    if (!informative.isEmpty())
        expected << informative;
    EXPECT_EQ(seen.labels, expected);
    EXPECT_EQ(seen.accessibleOrder, expected);
    EXPECT_EQ(seen.titleBold, expected.size() > 1 && expected.first() == title);
    EXPECT_EQ(seen.titleInside, seen.titleBold);
}

INSTANTIATE_TEST_SUITE_P(
    Alerts, AlertTitle,
    testing::Values(
        AlertCase{"TitledQuestion", "Delete Tag", "Delete this tag and everything under it?", "", false},
        AlertCase{"TitledWithDetails", "Install Add-on", "Install \"Sample\"?",
                  "It can read and change your notebooks.", false},
        AlertCase{"Untitled", "", "The file could not be read.", "It is not a PDF.", false},
        AlertCase{"TitleSameAsMessage", "Delete Notes?", "Delete Notes?", "", false},
        // A title is shown as written, never as markup.
        AlertCase{"TitleWithMarkup", "<i>Tags</i> & more", "Remove?", "", false},
        AlertCase{"TitledNotice", "Import", "Nothing was imported.", "The folder is empty.", true}),
    [](const testing::TestParamInfo<AlertCase> &info) { return std::string(info.param.name); });

} // namespace
