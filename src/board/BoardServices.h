// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Services the board uses that later subsystems provide: the window's add-ons and the shared
// speech manager. Until those install themselves, the stand-ins load no add-on and speak
// nothing (every speech command is refused and the manager never reports a start).

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class QlWindow;

// One loaded add-on as the board sees it.
class BoardAddon
{
public:
    virtual ~BoardAddon();
    // The command button's state: {"image": file name in the add-on's folder or a QImage,
    // "object", "selector", "checked", "disabled"}; empty for an add-on without a command.
    virtual QVariantMap queryAddonCommandStatus() = 0;
    // The add-on's folder.
    virtual QString path() const = 0;
    // Extra titles for automatic links of a notebook (an array, or anything else for none).
    virtual QVariant additionalTitleLinksOfNotebook(const QString &topicid)
    {
        Q_UNUSED(topicid)
        return {};
    }
};

namespace BoardAddons {
using Provider = std::function<QList<BoardAddon *>(QlWindow *window)>;
// The add-ons of a window, in load order (none without a provider).
QList<BoardAddon *> extensionsOf(QlWindow *window);
void setProvider(Provider provider);
} // namespace BoardAddons


