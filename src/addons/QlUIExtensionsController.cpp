// SPDX-License-Identifier: AGPL-3.0-or-later
#include "QlUIExtensionsController.h"

#include "TrustedKeysDialog.h"

#include "AddonLog.h"
#include "AddonPackage.h"

#include <app/AddonLoader.h>
#include <app/AppDelegate.h>
#include <app/AppDocuments.h>
#include <app/AppPrompts.h>
#include <app/QlTheme.h>
#include <app/UIKitBridgeAppDelegate.h>
#include <platform/ui/RowColumn.h>
#include <platform/foundation/NotificationCenter.h>
#include <platform/foundation/UserDefaults.h>

#include <QCheckBox>
#include <QCollator>
#include <QDir>
#include <QFile>
#include <platform/ui/FilePanelFolder.h>
#include <widgets/WidgetImages.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace addons {

namespace {

// Shows the installed add-ons in a dialog, one row widget each, and turns clicks into
// notifications. refreshExtensions does the central work: it scans the add-on folder, asks
// verifiedFolder whether a candidate is certified, sorts what may be listed and replaces the rows.
// It runs when the dialog is shown, after an import or a removal, and when the trusted keys
// change. A row posts "SwitchExtension" and an import posts "OpenAddon"; neither gets an answer
// back here. Since a refresh deletes rows, code inside a row copies what it needs afterwards.
std::function<QString()> &fileChooser()
{
    static std::function<QString()> chooser;
    return chooser;
}

// Empty when there is no application delegate; the colour lookups are then made with an empty
// theme name.
QString themeName()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    return app ? app->currentTheme() : QString();
}

// Drawn on a 40 by 40 canvas: lid, handle, can and two ribs. The row shows it at 28 by 28, so the
// coordinates belong to the canvas, not to the button.
QIcon trashIcon(const QColor &color)
{
    return QIcon(QPixmap::fromImage(WidgetImages::drawnImage(QSize(40, 40), [&color](QPainter &p) {
        p.setPen(QPen(color, 2.5));
        p.drawLine(10, 12, 30, 12);
        p.drawLine(16, 8, 24, 8);
        p.drawRoundedRect(QRectF(13, 14, 14, 18), 2, 2);
        p.drawLine(18, 18, 18, 28);
        p.drawLine(22, 18, 22, 28);
    })));
}

} // namespace

// ---- row ----

ExtensionCell::ExtensionCell(QlUIExtensionsController *controller, const QVariantMap &addonInfo,
                             const QString &folder, bool verified, bool on, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_addonInfo(addonInfo), m_folder(folder)
{
    const QString theme = themeName();
    const QString title = addonInfo.value(QStringLiteral("title")).toString();
    setMinimumHeight(80);
    setAccessibleName(title);
    auto *row = new QHBoxLayout(this);
    auto *texts = new QVBoxLayout;
    // An uncertified add-on titled "Notes" reads "Notes (Uncertified)", in red. Both parts go into
    // one arg() call, so a "%2" inside the title is kept as text and not filled in.
    m_title = new QLabel(verified ? title
                                  : tr("%1 (%2)").arg(title, tr("Uncertified")));
    QFont bold = m_title->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    m_title->setFont(bold);
    // The title comes from the add-on's manifest. QLabel guesses the format by default and would
    // render markup found in it; plain text shows the characters as they are.
    m_title->setTextFormat(Qt::PlainText);
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText,
                     verified ? QlTheme::color(QlTheme::Role::Text, theme) : QColor(Qt::red));
    m_title->setPalette(palette);
    texts->addWidget(m_title);
    auto *details = new QHBoxLayout;
    m_versionLabel = new QLabel(
        tr("Version: %1").arg(addonInfo.value(QStringLiteral("version")).toString()));
    m_authorLabel = new QLabel(
        tr("Author: %1").arg(addonInfo.value(QStringLiteral("author")).toString()));
    // Both detail labels get the same treatment, plain text included, because version and author
    // come from the manifest too.
    for (QLabel *label : {m_versionLabel, m_authorLabel}) {
        QFont f = label->font();
        f.setPixelSize(12);
        label->setFont(f);
        label->setTextFormat(Qt::PlainText);
        QPalette pl = label->palette();
        pl.setColor(QPalette::WindowText, QlTheme::color(QlTheme::Role::Text, theme));
        label->setPalette(pl);
        details->addWidget(label);
    }
    details->addStretch();
    texts->addLayout(details);
    row->addLayout(texts, 1);

    m_switch = new QCheckBox;
    // Set before toggled is connected below, so building a row for a loaded add-on posts no
    // "SwitchExtension".
    m_switch->setChecked(on);
    m_switch->setAccessibleName(tr("Enable %1").arg(title));
    m_switch->setToolTip(m_switch->accessibleName());
    row->addWidget(m_switch);
    m_menuBtn = new QToolButton;
    m_menuBtn->setIcon(trashIcon(QlTheme::color(QlTheme::Role::Text, theme)));
    m_menuBtn->setIconSize(QSize(28, 28));
    m_menuBtn->setAutoRaise(true);
    m_menuBtn->setAccessibleName(tr("Remove %1").arg(title));
    m_menuBtn->setToolTip(m_menuBtn->accessibleName());
    row->addWidget(m_menuBtn);
    connect(m_switch, &QCheckBox::toggled, this, [this] { switchExtension(); });
    connect(m_menuBtn, &QToolButton::clicked, this, [this] { menu(); });
}

// Runs after the box has changed, so isChecked() is the state the user wants. Nothing is posted
// for an empty "addonid": refreshExtensions only asks that the key be present, so such a row can
// be listed.
void ExtensionCell::switchExtension()
{
    if (m_addonInfo.value(QStringLiteral("addonid")).toString().isEmpty() || !m_controller)
        return;
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("SwitchExtension"), this,
        {{QStringLiteral("path"), m_folder}, {QStringLiteral("on"), m_switch->isChecked()}});
}

// Asks first, then has the add-on switched off, deletes its folder and has the manager build its
// list again. The order matters: the switch-off is posted while the files are still there.
void ExtensionCell::menu()
{
    if (m_addonInfo.value(QStringLiteral("addonid")).toString().isEmpty() || !m_controller)
        return;
    AppDelegate *app = AppDelegate::sharedInstance();
    AppPrompts *prompts = app ? app->prompts() : nullptr;
    if (!prompts)
        return;
    // The question runs an event loop of its own, in which the list can be made anew and this
    // row deleted (the folder changing, an import's refresh): nothing of the row is read after.
    QPointer<QlUIExtensionsController> controller = m_controller;
    const QString folder = m_folder;
    const int answer = prompts->runAlert(
        {QString(), tr("Are you sure you want to remove the extension?"), {}, {tr("No"), tr("Yes")}});
    // Answers count from 0 in the order of the buttons, so 1 is "Yes". With any other answer, or
    // with the manager closed during the question, nothing is removed.
    if (answer != 1 || !controller)
        return;
    // The manager is the sender here, not the row as in switchExtension, because the row may have
    // been deleted during the question.
    NotificationCenter::defaultCenter()->postNotificationName(
        QStringLiteral("SwitchExtension"), controller.data(),
        {{QStringLiteral("path"), folder}, {QStringLiteral("on"), false}});
    // Only a plain folder directly inside the add-on folder is deleted.
    const QFileInfo info(folder);
    // Links are resolved on both sides before comparing. With the root at /a/addons, the folder
    // /a/addons/x has the parent /a/addons and matches, while /a/addons/x/y has the parent
    // /a/addons/x and does not.
    const QString root = QFileInfo(AddonLoader::addonFolder()).canonicalFilePath();
    // The link test is needed beside isDir(), which follows links and would answer true for a link
    // to a folder.
    if (!info.isSymLink() && info.isDir() && QFileInfo(info.canonicalPath()).canonicalFilePath() == root &&
        AddonLoader::isValidAddonId(info.fileName())) {
        QDir(folder).removeRecursively();
        // A newer version waiting for the next start goes too, or it would bring the
        // removed add-on back then.
        const QFileInfo pending(root + QStringLiteral("/.pending-") + info.fileName());
        // Again the link is tested first: the link itself is removed, and the folder it points to
        // is left alone.
        if (pending.isSymLink())
            QFile::remove(pending.filePath());
        else if (pending.isDir())
            QDir(pending.filePath()).removeRecursively();
    }
    if (controller)
        controller->refreshExtensions(); // this row is gone after it
}

// ---- list ----

QlUIExtensionsController::QlUIExtensionsController(UIKitBridgeAppDelegate *window, QWidget *parent)
    : QDialog(parent), m_window(window)
{
    setWindowTitle(tr("Extensions"));
    setAccessibleName(tr("Extensions"));
    resize(600, 600);
    const QString theme = themeName();
    setAutoFillBackground(true);
    setPalette(QlTheme::windowPalette(palette(), QlTheme::color(QlTheme::Role::Notebook, theme)));
    auto *column = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    auto *close = new QPushButton(tr("Close"));
    close->setAccessibleName(tr("Close"));
    auto *title = new QLabel(tr("Extensions"));
    QFont f = title->font();
    f.setBold(true);
    f.setPixelSize(17);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    auto *import = new QPushButton(tr("Import"));
    import->setAccessibleName(tr("Import"));
    bar->addWidget(close);
    bar->addWidget(title, 1);
    bar->addWidget(import);
    column->addLayout(bar);
    m_list = makeRowColumn(tr("Installed extensions"));
    // refreshExtensions relies on this widget having a QVBoxLayout whose last item is a stretch.
    m_rows = m_list->widget();
    m_list->setFrameShape(QFrame::StyledPanel);   // the manager's list keeps its frame
    column->addWidget(m_list, 1);
    // An empty list says why it is empty and what to do, instead of showing a blank box.
    m_emptyNotice = new QLabel(tr("No extensions are installed. Import one, or get one from the "
                                  "forum."));
    m_emptyNotice->setObjectName(QStringLiteral("noExtensionsNotice"));
    m_emptyNotice->setAlignment(Qt::AlignCenter);
    m_emptyNotice->setWordWrap(true);
    // Hidden until refreshExtensions knows whether there are rows. The list and this notice have
    // the same stretch, so whichever is visible fills the same space.
    m_emptyNotice->hide();
    column->addWidget(m_emptyNotice, 1);
    auto *forum = new QPushButton(tr("Download / Update extensions from forum"));
    forum->setAccessibleName(forum->text());
    forum->setFlat(true);
    // Certification rests on the publishers' keys the user trusts: set here, beside the list
    // it changes.
    m_keysButton = new QPushButton(tr("Trusted Keys…"));
    m_keysButton->setAccessibleName(tr("Trusted keys"));
    m_keysButton->setFlat(true);
    auto *tools = new QHBoxLayout;
    tools->addStretch();
    tools->addWidget(forum);
    tools->addWidget(m_keysButton);
    tools->addStretch();
    column->addLayout(tools);
    // QDialog::close() is qualified because the local button named close hides the member in this
    // lambda. Even with WA_DeleteOnClose the dialog is deleted through the event loop, so `this`
    // can still be the sender afterwards.
    connect(close, &QPushButton::clicked, this, [this] {
        QDialog::close();
        NotificationCenter::defaultCenter()->postNotificationName(
            QStringLiteral("RefreshStatusBarPos"), this);
    });
    connect(import, &QPushButton::clicked, this, [this] { importExtension(); });
    connect(forum, &QPushButton::clicked, this, [this] { addonForum(); });
    connect(m_keysButton, &QPushButton::clicked, this, [this] { keysDialog()->open(); });
}

// The dialog is a child of the manager and is held by a QPointer, so it is made again should it
// have been deleted in between. Without an application delegate it is given null defaults.
TrustedKeysDialog *QlUIExtensionsController::keysDialog()
{
    if (!m_keys) {
        AppDelegate *app = AppDelegate::sharedInstance();
        m_keys = new TrustedKeysDialog(app ? app->defaults() : nullptr, this);
        // The cache has to be emptied before the refresh, which would otherwise take the old
        // answers from verifiedFolder.
        connect(m_keys, &TrustedKeysDialog::keysChanged, this, [this] {
            m_fileKeyMap.clear(); // what is certified has changed
            refreshExtensions();
        });
    }
    return m_keys;
}

// The constructor reads nothing from disk: cells() and extensions() stay empty until the first
// show or an explicit refresh.
void QlUIExtensionsController::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    refreshExtensions();
}

// Asks the loader once per folder and keeps the answer, yes or no, so that repeated refreshes do
// not check the same package again. The map is emptied when the trusted keys change.
bool QlUIExtensionsController::verifiedFolder(const QString &folder)
{
    auto it = m_fileKeyMap.find(folder);
    if (it == m_fileKeyMap.end())
        it = m_fileKeyMap.insert(folder, AddonLoader::instance().isCertified(folder));
    return *it;
}

void QlUIExtensionsController::refreshExtensions()
{
    m_extensions.clear();
    // A row may be the one whose remove button asked for this refresh: it goes once its
    // press has ended.
    for (ExtensionCell *cell : cells()) {
        cell->hide();
        // Detached at once, since deletion comes later and cells() would still find the old row
        // beside the new ones.
        cell->setParent(nullptr);
        cell->deleteLater();
    }
    AppDelegate *app = AppDelegate::sharedInstance();
    UserDefaults *d = app ? app->defaults() : nullptr;
    // Off when there are no defaults, and then only certified add-ons are listed.
    const bool allowUnverified = d && d->boolForKey(QStringLiteral("quillon_allowuncertifiedext"));
    struct Row
    {
        QVariantMap manifest;
        QString folder;
        bool verified;
    };
    QList<Row> rows;
    const QDir dir(AddonLoader::addonFolder());
    // Hidden entries are not asked for, so on Unix-like systems the ".pending-" folders of waiting
    // versions stay out of the list.
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (entry.isSymLink() || !QFileInfo(entry.filePath() + QStringLiteral("/main.js")).isFile() ||
            !QFileInfo(entry.filePath() + QStringLiteral("/cvaddon.json")).isFile())
            continue;
        const QVariantMap manifest = readManifest(entry.filePath());
        if (!manifest.contains(QStringLiteral("addonid")))
            continue;
        const bool verified = verifiedFolder(entry.filePath());
        if (allowUnverified || verified)
            rows.append({manifest, entry.filePath(), verified});
    }
    // Titles compare by the locale's rules and without case. "Notes" and "notes" count as equal,
    // and the stable sort leaves them in the order of the folder listing.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(rows.begin(), rows.end(), [&](const Row &a, const Row &b) {
        return collator.compare(a.manifest.value(QStringLiteral("title")).toString(),
                                b.manifest.value(QStringLiteral("title")).toString()) < 0;
    });
    // Compared by folder name, not by whole path, so two spellings of the add-on folder's path
    // still match. The switch thus shows what is loaded for this window, not a stored setting.
    QSet<QString> loaded;
    for (const QString &path : AddonLoader::instance().loadedPaths(m_window))
        loaded.insert(QFileInfo(path).fileName());
    for (const Row &row : rows) {
        m_extensions << row.manifest;
        auto *cell = new ExtensionCell(this, row.manifest, row.folder, row.verified,
                                       loaded.contains(QFileInfo(row.folder).fileName()));
        // verifiedFolder answers only yes or no, so the reason is worked out here by verifyFolder.
        // If that gives none although the loader refused the folder, the text about the manifest's
        // name is used.
        if (!row.verified) {
            // Why it is uncertified, in the words the install prompt uses.
            QString why = verifyFolder(row.folder, addons::trustedKeys(d)).reason;
            if (why.isEmpty())
                why = tr("the manifest names another extension than its folder");
            cell->textLabel()->setToolTip(tr("Uncertified: %1").arg(why));
            cell->textLabel()->setAccessibleDescription(cell->textLabel()->toolTip());
        }
        // With three rows in place the layout counts four items, and the new row goes in at index
        // 3, before the stretch. Rows therefore keep the sorted order.
        auto *rowColumn = static_cast<QVBoxLayout *>(m_rows->layout());
        rowColumn->insertWidget(rowColumn->count() - 1, cell); // above the closing stretch
    }
    m_list->setVisible(!rows.isEmpty());
    m_emptyNotice->setVisible(rows.isEmpty());
}

// Reads the widget's children in the order they were added, which after a refresh is the order by
// title. The cast passes over the layout, which is a child as well.
QList<ExtensionCell *> QlUIExtensionsController::cells() const
{
    QList<ExtensionCell *> out;
    for (QObject *child : m_rows->children())
        if (auto *cell = qobject_cast<ExtensionCell *>(child))
            out << cell;
    return out;
}

// The chooser is shared by all managers and stays until it is replaced.
void QlUIExtensionsController::setFileChooser(std::function<QString()> chooser)
{
    fileChooser() = std::move(chooser);
}

// An empty path, as from a cancelled panel, ends the import with nothing posted or remembered.
void QlUIExtensionsController::importExtension()
{
    const QString path = fileChooser()
                             ? fileChooser()()
                             : QFileDialog::getOpenFileName(this, tr("Import"),
                                                            FilePanelFolder::start(),
                                                            tr("Extensions (*.cvaddon)"));
    if (path.isEmpty())
        return;
    FilePanelFolder::remember(path);
    // Only hands the file on; the package is not opened here. The cast gives both branches of the
    // conditional one pointer type.
    AppDocuments::post(QStringLiteral("OpenAddon"),
                       m_window ? static_cast<QObject *>(m_window->rootViewController()) : nullptr,
                       {{QStringLiteral("url"), QUrl::fromLocalFile(path)}});
    // No result comes back from the post, so the folder is read again 200 ms later. The timer has
    // the dialog as its context and is dropped with it.
    QPointer<QlUIExtensionsController> self(this);
    QTimer::singleShot(200, this, [self] {
        if (self)
            self->refreshExtensions();
    });
}

// The user's first interface language picks both the setting and the page: "zh-Hans-CN" begins
// with "zh" and takes the Chinese pair, "en-US" the other.
void QlUIExtensionsController::addonForum()
{
    AppDelegate *app = AppDelegate::sharedInstance();
    UserDefaults *d = app ? app->defaults() : nullptr;
    const QStringList languages = QLocale().uiLanguages();
    const bool chinese = (languages.isEmpty() ? QStringLiteral("en") : languages.first())
                             .left(2) == QLatin1String("zh");
    const QString base = d ? d->stringForKey(chinese ? QStringLiteral("quillon_addon_forum_cn")
                                                     : QStringLiteral("quillon_addon_forum"))
                           : QString();
    const QUrl url(base);
    if (!app || !app->prompts())
        return;
    // The address comes from a setting, so it is checked before it is opened: an empty one, or one
    // with another scheme such as "file", gets the alert.
    if (base.isEmpty() || !url.isValid() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        app->prompts()->runAlert({QString(), tr("The extension forum is not available."), {},
                                  {tr("OK")}});
        return;
    }
    // The leading slash replaces the whole path of the base: /a/b becomes /c/Script/Mod, on the
    // same host.
    app->prompts()->openUrl(url.resolved(QUrl(chinese ? QStringLiteral("/c/script/Mod")
                                                      : QStringLiteral("/c/Script/Mod"))));
}

// Returns at once, as show() runs no event loop; the manager deletes itself when closed. Modality
// is set before show() because it has no effect on a visible window.
void QlUIExtensionsController::present(UIKitBridgeAppDelegate *window, QWidget *over)
{
    auto *manager = new QlUIExtensionsController(window, over ? over->window() : nullptr);
    manager->setAttribute(Qt::WA_DeleteOnClose);
    manager->setModal(true);
    manager->show();
}

} // namespace addons
