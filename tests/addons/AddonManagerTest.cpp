// SPDX-License-Identifier: AGPL-3.0-or-later
// The add-on manager over a real window: what it lists, and the folder its rows act on.
#include "AddonKit.h"

#include "../rootwindow/RootFixture.h"

#include <addons/AddonManagerLoader.h>
#include <addons/QlUIExtensionsController.h>
#include <addons/TrustedKeysDialog.h>
#include <app/AddonLoader.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <platform/foundation/UserDefaults.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QPointer>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace addons;

namespace {

const QByteArray kPlain = R"JS(
Vessa.newAddon = function () { return Vessa.defineClass("Plain : JSExtension", {}); };
)JS";

// The names of what the accessibility tree below `root` offers with the role.
QStringList accessibleNames(QAccessibleInterface *root, QAccessible::Role role)
{
    QStringList out;
    if (!root)
        return out;
    if (root->role() == role)
        out << root->text(QAccessible::Name);
    for (int i = 0; i < root->childCount(); ++i)
        out << accessibleNames(root->child(i), role);
    return out;
}

TEST(AddonManager, ListsWhatMayRunAndActsOnTheFolderItRead)
{
    RootFixture f;
    QTemporaryDir keys;
    const addonkit::Key key = addonkit::makeKey(keys.path(), QStringLiteral("k"));
    UserDefaults *d = f.shell.app->defaults();
    d->setObjectForKey(QStringList{key.publicPem}, QStringLiteral("quillon_addon_trustedkeys"));
    installAddons();
    const auto notice = [](QlUIExtensionsController &manager) {
        return manager.findChild<QLabel *>(QStringLiteral("noExtensionsNotice"));
    };
    {
        // Nothing installed: the manager says so rather than showing a blank list.
        QlUIExtensionsController manager(f.scene());
        manager.refreshExtensions();
        ASSERT_NE(notice(manager), nullptr);
        EXPECT_FALSE(notice(manager)->isHidden());
        EXPECT_FALSE(notice(manager)->text().isEmpty());
    }
    const QString root = AddonLoader::addonFolder();
    const QString alpha = root + QStringLiteral("/alpha");
    addonkit::writeFiles(alpha, {{QStringLiteral("main.js"), kPlain},
                                 {QStringLiteral("cvaddon.json"),
                                  addonkit::manifest(QStringLiteral("alpha"), QStringLiteral("1"),
                                                     QStringLiteral("Zeta tools"))}});
    addonkit::sign(alpha, key, QStringLiteral("alpha"), QStringLiteral("1"));
    // A manifest naming another add-on than its folder: signed for that name, so unverified here.
    const QString beta = root + QStringLiteral("/beta");
    addonkit::writeFiles(beta, {{QStringLiteral("main.js"), kPlain},
                                {QStringLiteral("cvaddon.json"),
                                 addonkit::manifest(QStringLiteral("gamma"), QStringLiteral("1"),
                                                    QStringLiteral("Alpha notes"))}});
    addonkit::sign(beta, key, QStringLiteral("gamma"), QStringLiteral("1"));
    const QString gamma = root + QStringLiteral("/gamma");
    addonkit::writeFiles(gamma, {{QStringLiteral("main.js"), kPlain},
                                 {QStringLiteral("cvaddon.json"),
                                  addonkit::manifest(QStringLiteral("gamma"), QStringLiteral("1"),
                                                     QStringLiteral("Gamma"))}});
    addonkit::sign(gamma, key, QStringLiteral("gamma"), QStringLiteral("1"));
    AddonLoader::instance().loadExtensions(f.scene());

    {
        QlUIExtensionsController manager(f.scene());
        manager.refreshExtensions();
        QStringList titles;
        for (ExtensionCell *cell : manager.cells())
            titles << cell->textLabel()->text();
        EXPECT_EQ(titles, (QStringList{QStringLiteral("Gamma"), QStringLiteral("Zeta tools")}));
        EXPECT_TRUE(notice(manager)->isHidden());
        for (ExtensionCell *cell : manager.cells())
            EXPECT_TRUE(cell->switchCtrl()->isChecked()); // both loaded in the window
        // Each row's switch and remove button are there for a screen reader too.
        manager.show();
        QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(&manager);
        EXPECT_EQ(accessibleNames(tree, QAccessible::CheckBox),
                  (QStringList{QStringLiteral("Enable Gamma"), QStringLiteral("Enable Zeta tools")}));
        const QStringList buttons = accessibleNames(tree, QAccessible::Button);
        for (const char *name : {"Remove Gamma", "Remove Zeta tools"})
            EXPECT_TRUE(buttons.contains(QLatin1String(name))) << name << buttons.join(u',').toStdString();
    }

    d->setBoolForKey(true, QStringLiteral("quillon_allowuncertifiedext"));
    QlUIExtensionsController manager(f.scene());
    manager.refreshExtensions();
    ASSERT_EQ(manager.cells().size(), 3);
    ExtensionCell *row = manager.cells().first();
    EXPECT_EQ(row->textLabel()->text(), QStringLiteral("Alpha notes (Uncertified)"));
    EXPECT_EQ(row->textLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(row->folder(), beta);
    EXPECT_FALSE(row->switchCtrl()->isChecked());
    EXPECT_FALSE(row->switchCtrl()->accessibleName().isEmpty());
    EXPECT_FALSE(row->menuBtn()->accessibleName().isEmpty());

    // On: the folder the row was read from loads, not the one its manifest names.
    f.shell.prompts->answers = {0};
    row->switchCtrl()->setChecked(true);
    QStringList names;
    for (const QString &path : AddonLoader::instance().loadedPaths(f.scene()))
        names << QFileInfo(path).fileName();
    EXPECT_EQ(names, (QStringList{QStringLiteral("alpha"), QStringLiteral("beta"),
                                  QStringLiteral("gamma")}));
    // Removing it: unloaded, disabled, deleted; "gamma" untouched. The list is made anew while
    // the question is up (as the folder's watcher does), and the row asking is deleted then.
    f.shell.prompts->answers = {1};
    QPointer<ExtensionCell> asking(row);
    f.shell.prompts->whileAsking = [&] {
        manager.refreshExtensions();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    row->menu();
    f.shell.prompts->whileAsking = nullptr;
    EXPECT_TRUE(asking.isNull());
    names.clear();
    for (const QString &path : AddonLoader::instance().loadedPaths(f.scene()))
        names << QFileInfo(path).fileName();
    EXPECT_EQ(names, (QStringList{QStringLiteral("alpha"), QStringLiteral("gamma")}));
    EXPECT_FALSE(QFileInfo::exists(beta));
    EXPECT_TRUE(QFileInfo::exists(gamma + QStringLiteral("/main.js")));
    EXPECT_EQ(d->arrayForKey(QStringLiteral("quillon_disabled_extensions")),
              QVariantList{QStringLiteral("beta")});
    EXPECT_EQ(manager.cells().size(), 2);

    AddonLoader::setInstance(nullptr);
    QDir(root).removeRecursively();
    d->removeObjectForKey(QStringLiteral("quillon_disabled_extensions"));
    d->removeObjectForKey(QStringLiteral("quillon_allowuncertifiedext"));
}

// Keys are trusted and no longer trusted from the manager: what it lists as certified follows,
// and the setting holds exactly the keys the user kept.
// A row's remove button holds its picture in the screen's pixels (addons_ratio_tests runs this
// at a ratio of 2): drawn in pixels as points, it was blown up again, blurred.
TEST(AddonManager, TheRemoveButtonsPictureKeepsTheScreensPixels)
{
    RootFixture f;
    QlUIExtensionsController manager(f.scene());
    ExtensionCell row(&manager, {{QStringLiteral("name"), QStringLiteral("Alpha")}}, QString(), true, false);
    const qreal dpr = row.menuBtn()->devicePixelRatioF();
    EXPECT_EQ(row.menuBtn()->icon().availableSizes(), QList<QSize>{QSize(40, 40) * dpr});
}

TEST(AddonManager, TrustedKeysAreAddedAndRemovedBesideTheList)
{
    RootFixture f;
    QTemporaryDir keys;
    const addonkit::Key key = addonkit::makeKey(keys.path(), QStringLiteral("k"));
    UserDefaults *d = f.shell.app->defaults();
    d->removeObjectForKey(QStringLiteral("quillon_addon_trustedkeys"));
    installAddons();
    const QString root = AddonLoader::addonFolder();
    const QString alpha = root + QStringLiteral("/alpha");
    addonkit::writeFiles(alpha, {{QStringLiteral("main.js"), kPlain},
                                 {QStringLiteral("cvaddon.json"),
                                  addonkit::manifest(QStringLiteral("alpha"), QStringLiteral("1"),
                                                     QStringLiteral("Alpha"))}});
    addonkit::sign(alpha, key);
    d->setBoolForKey(true, QStringLiteral("quillon_allowuncertifiedext"));

    QlUIExtensionsController manager(f.scene());
    manager.refreshExtensions();
    ASSERT_EQ(manager.cells().size(), 1);
    EXPECT_EQ(manager.cells().first()->textLabel()->text(), QStringLiteral("Alpha (Uncertified)"));
    ASSERT_NE(manager.trustedKeysButton(), nullptr);
    EXPECT_FALSE(manager.trustedKeysButton()->accessibleName().isEmpty());
    manager.trustedKeysButton()->click();
    TrustedKeysDialog *dialog = manager.keysDialog();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->keyList()->count(), 0);

    // Text that is no Ed25519 public key is refused and not stored.
    for (const QString &bad : {QStringLiteral("hello"), QString::fromLatin1(QByteArray(31, 'k').toBase64())}) {
        dialog->keyField()->setPlainText(bad);
        dialog->addButton()->click();
        EXPECT_EQ(dialog->keyList()->count(), 0) << bad.toStdString();
        EXPECT_TRUE(d->arrayForKey(QStringLiteral("quillon_addon_trustedkeys")).isEmpty());
        EXPECT_FALSE(dialog->statusLabel()->text().isEmpty());
    }

    // The publisher's key pasted: stored once, and the add-on it signed is certified at once.
    dialog->keyField()->setPlainText(key.publicPem);
    dialog->addButton()->click();
    EXPECT_EQ(dialog->keyList()->count(), 1);
    EXPECT_TRUE(dialog->keyField()->toPlainText().isEmpty());
    EXPECT_EQ(d->arrayForKey(QStringLiteral("quillon_addon_trustedkeys")), QVariantList{key.publicPem.trimmed()});
    ASSERT_EQ(manager.cells().size(), 1);
    EXPECT_EQ(manager.cells().first()->textLabel()->text(), QStringLiteral("Alpha"));
    EXPECT_TRUE(AddonLoader::instance().isCertified(alpha));
    dialog->keyField()->setPlainText(key.publicPem);
    dialog->addButton()->click();
    EXPECT_EQ(d->arrayForKey(QStringLiteral("quillon_addon_trustedkeys")).size(), 1);

    // Removed after asking ("No" keeps it).
    dialog->keyList()->setCurrentRow(0);
    f.shell.prompts->answers = {0};
    dialog->removeButton()->click();
    EXPECT_EQ(dialog->keyList()->count(), 1);
    f.shell.prompts->answers = {1};
    dialog->removeButton()->click();
    EXPECT_EQ(dialog->keyList()->count(), 0);
    EXPECT_TRUE(d->arrayForKey(QStringLiteral("quillon_addon_trustedkeys")).isEmpty());
    ASSERT_EQ(manager.cells().size(), 1);
    EXPECT_EQ(manager.cells().first()->textLabel()->text(), QStringLiteral("Alpha (Uncertified)"));
    EXPECT_TRUE(manager.cells().first()->textLabel()->toolTip().contains(QLatin1String("no trusted key")));

    AddonLoader::setInstance(nullptr);
    QDir(root).removeRecursively();
    d->removeObjectForKey(QStringLiteral("quillon_allowuncertifiedext"));
}

} // namespace
