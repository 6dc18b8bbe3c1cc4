// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A window's one flashcard options panel, kept for the window's life so its template, fields
// and mappings stay between showings. Each showing puts it, inside its navigation controller
// with "Export" on the right and Cancel on the left of the bar, into a new arrow popover
// presented as a dialog over the host view.

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QVariantMap>

#include <functional>

class ExportAnkiViewController;
class NavigationController;
class QAction;
class QlUIPopoverController;
class QWidget;
class UserDefaults;

class AnkiOptionsPanel final : public QObject
{
    Q_OBJECT
public:
    // `settings`: where the options live (the application's settings when null).
    explicit AnkiOptionsPanel(UserDefaults *settings = nullptr, QObject *parent = nullptr);
    ~AnkiOptionsPanel() override;

    ExportAnkiViewController *controller() const { return m_controller; }
    NavigationController *navigation() const { return m_navigation; }
    QAction *exportAction() const { return m_export; }
    QAction *cancelAction() const { return m_cancel; }

    // The popover's size: 340 by 480, or the host's width by 360 on a small screen.
    static QSize preferredSize(bool tablet, int hostWidth);

    // Shows the panel over `host` with `config` as its user info. The popover belongs to
    // `owner`; Export hands the options to `confirmed` and Cancel calls `cancelled`: closing
    // the popover is theirs to do. Any earlier popover of the panel is closed first.
    QlUIPopoverController *present(QWidget *host, const QVariantMap &config, QSize size,
                                   QObject *owner,
                                   std::function<void(const QVariantMap &)> confirmed,
                                   std::function<void()> cancelled);

private:
    ExportAnkiViewController *m_controller = nullptr;
    NavigationController *m_navigation = nullptr;
    QAction *m_export = nullptr;
    QAction *m_cancel = nullptr;
    QPointer<QlUIPopoverController> m_popover;
    std::function<void(const QVariantMap &)> m_confirmed;
    std::function<void()> m_cancelled;
};
