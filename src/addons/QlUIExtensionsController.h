// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QVariantMap>

#include <functional>

class QCheckBox;
class QLabel;
class QScrollArea;
class QPushButton;
class QToolButton;
#include <app/UIKitBridgeAppDelegate.h>

namespace addons {

class QlUIExtensionsController;
class TrustedKeysDialog;

// One row of the manager: the add-on's title, author and version, its switch and its remove
// button. A row acts on the folder it was read from.
class ExtensionCell final : public QWidget
{
    Q_OBJECT
public:
    ExtensionCell(QlUIExtensionsController *controller, const QVariantMap &addonInfo,
                  const QString &folder, bool verified, bool on, QWidget *parent = nullptr);
    QVariantMap addonInfo() const { return m_addonInfo; }
    QString folder() const { return m_folder; }
    QCheckBox *switchCtrl() const { return m_switch; }
    QToolButton *menuBtn() const { return m_menuBtn; }
    QLabel *textLabel() const { return m_title; }

    void switchExtension();
    void menu();

private:
    QPointer<QlUIExtensionsController> m_controller;
    QVariantMap m_addonInfo;
    QString m_folder;
    QLabel *m_title = nullptr;
    QLabel *m_authorLabel = nullptr;
    QLabel *m_versionLabel = nullptr;
    QCheckBox *m_switch = nullptr;
    QToolButton *m_menuBtn = nullptr;
};

// The list of installed add-ons: import a package, switch each on or off, remove one, open the
// add-on forum. It changes nothing itself but deleting a removed add-on's folder: it posts
// "OpenAddon" and "SwitchExtension" for the loader.
class QlUIExtensionsController final : public QDialog
{
    Q_OBJECT
public:
    explicit QlUIExtensionsController(UIKitBridgeAppDelegate *window, QWidget *parent = nullptr);

    UIKitBridgeAppDelegate *sceneWindow() const { return m_window; }
    // The manifests listed, sorted by title.
    QList<QVariantMap> extensions() const { return m_extensions; }
    QList<ExtensionCell *> cells() const;
    void refreshExtensions();
    void importExtension();
    void addonForum();
    // The trusted keys, opened from the manager's "Trusted Keys…" button; made on first use.
    TrustedKeysDialog *keysDialog();
    QPushButton *trustedKeysButton() const { return m_keysButton; }
    // Tests answer the file panel; nullptr restores it.
    static void setFileChooser(std::function<QString()> chooser);
    // Opens the manager over the window's library.
    static void present(UIKitBridgeAppDelegate *window, QWidget *over);

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool verifiedFolder(const QString &folder);
    QPointer<UIKitBridgeAppDelegate> m_window;
    // The rows stand in a plain column, so that each row's title, switch and remove button
    // are reachable by a screen reader as by the keyboard.
    QScrollArea *m_list = nullptr;
    QWidget *m_rows = nullptr;
    QLabel *m_emptyNotice = nullptr;
    QList<QVariantMap> m_extensions;
    QHash<QString, bool> m_fileKeyMap; // folder → verified, for as long as the manager is open
    QPushButton *m_keysButton = nullptr;
    QPointer<TrustedKeysDialog> m_keys;
};

} // namespace addons
