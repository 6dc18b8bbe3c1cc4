// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

class QWidget;
class QlModelTool;
class SharingSession;

// The library's home page (our home, shelf and nearby devices, or the paired device's home), a
// web view: it comes with the web views, whose module installs its maker as it loads.
class HomePage
{
public:
    struct Handlers
    {
        std::function<void(const QString &identity)> openBook;
        std::function<void(int index)> connectToFriend;
        std::function<void(const QString &query)> localSearch;
        // A document of the paired device is being fetched into the library.
        std::function<void(const QString &identity)> documentRequested;
    };
    using Maker = std::function<HomePage *(SharingSession *session, std::function<QlModelTool *()> tool,
                                           QWidget *parent)>;

    virtual ~HomePage();
    // The view (it owns this page: the page goes with it).
    virtual QWidget *pageView() = 0;
    virtual void showOwnHome() = 0;
    // The paired device's home page, else the list of nearby devices.
    virtual void showFriendsHome() = 0;
    virtual bool ownPageShown() const = 0;
    virtual void setHandlers(Handlers handlers) = 0;

    // A new home page, the web views loaded first; nullptr when they cannot be.
    static HomePage *create(SharingSession *session, std::function<QlModelTool *()> tool, QWidget *parent);
    static void setMaker(Maker maker);
};
