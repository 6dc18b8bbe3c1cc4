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

class QObject;
class QlWindow;
class ViewController;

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
    // The add-on's own view for a clicked title link, or nullptr to leave it to the board.
    virtual ViewController *viewControllerForTitleLink(const QString &title)
    {
        Q_UNUSED(title)
        return nullptr;
    }
};

namespace BoardRecorder {
// Lets go of a board's detached voice recorder, storing its recording; the study tools install
// it. Without one a board holds no recorder and nothing happens.
using Release = std::function<void(QObject *board)>;
void setRelease(Release release);
void release(QObject *board);
} // namespace BoardRecorder

namespace BoardAddons {
using Provider = std::function<QList<BoardAddon *>(QlWindow *window)>;
// The add-ons of a window, in load order (none without a provider).
QList<BoardAddon *> extensionsOf(QlWindow *window);
void setProvider(Provider provider);
} // namespace BoardAddons


