// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QObject>

#include <memory>

// The desktop's light or dark preference. The desktop portal's "color-scheme" setting
// (org.freedesktop.portal.Settings, namespace "org.freedesktop.appearance"; 1 = prefer dark)
// is read over the session bus when there is one; without a bus or a portal the desktop counts
// as light. changed() follows the portal's SettingChanged signal. Main thread only.
class SystemAppearance : public QObject
{
    Q_OBJECT
public:
    virtual bool isDark() const = 0;

    static std::shared_ptr<SystemAppearance> portal();

signals:
    void changed();
};
