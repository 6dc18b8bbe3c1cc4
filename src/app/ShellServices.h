// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QVariantList>

#include <functional>

class QWidget;

#include <model/QlAppServices.h>

#include <QString>
#include <QVariantMap>

// Usage analytics, crash reports and store reviews: facades that record nothing. Nothing in
// the application reads what they would collect.
class AnalyticsClient
{
public:
    virtual ~AnalyticsClient();
    virtual void start() {}
    virtual void event(const QString &name, const QVariantMap &properties)
    {
        Q_UNUSED(name)
        Q_UNUSED(properties)
    }
    // A property of the user's profile, set by name (the guidance's milestones).
    virtual void setUserProperty(const QString &name, const QVariant &value)
    {
        Q_UNUSED(name)
        Q_UNUSED(value)
    }
    virtual void requestStoreReview() {}
};

// The note-service and cloud sync managers as the shell sees them. Until those subsystems
// exist nobody is signed in and there is no status to keep.
class SyncServices
{
public:
    virtual ~SyncServices();
    // Whether signing in can work at all; until the note service exists it cannot, and the
    // controls that would sign in are disabled.
    virtual bool isAvailable() const { return false; }
    virtual bool isAuthenticated() const { return false; }
    virtual QString userName() const { return {}; }
    virtual void authenticate() {}
    // Signs in and tells `done` whether it worked (on the main thread); without a note
    // service it fails at once.
    virtual void authenticateWithBlock(std::function<void(bool ok)> done)
    {
        if (done)
            done(false);
    }
    virtual void logout() {}
    // The preferences chose a check interval in seconds (0: never); already in the defaults.
    virtual void setSyncInterval(double seconds) { Q_UNUSED(seconds) }
    virtual void saveStatus() {}
    // Shares a notebook through the cloud, anchored at a control (nullptr: none); nothing
    // while nobody is signed in.
    virtual void shareTopic(const QString &topicid, QWidget *anchor)
    {
        if (cloudSharing().shareTopic)
            cloudSharing().shareTopic(topicid, anchor);
    }
    // Accepts a typed share link of the cloud (the cloud sync checks it).
    virtual void acceptShareURL(const QString &link)
    {
        if (cloudSharing().acceptShareURL)
            cloudSharing().acceptShareURL(link);
    }
    // The people a shared notebook is shared with (dictionaries with "id", "name", "email",
    // "phone"), handed to `completion` on the main thread. Until cloud sync exists no notebook
    // is shared and nothing is answered.
    virtual void fetchShareParticipants(const QString &topicid,
                                        std::function<void(const QVariantList &)> completion)
    {
        if (cloudSharing().participants)
            cloudSharing().participants(topicid, std::move(completion));
    }
    // Whether the cloud sync has a signed-in account (not the note service's sign-in).
    virtual bool isCloudAuthenticated() const { return cloudSharing().signedIn && cloudSharing().signedIn(); }
    // Whether a notebook is shared (by us or with us), handed to `completion` on the main
    // thread. Until cloud sync exists nothing is shared and nothing is answered.
    virtual void isTopicShare(const QString &topicid, std::function<void(bool shared)> completion)
    {
        if (cloudSharing().isTopicShare)
            cloudSharing().isTopicShare(topicid, std::move(completion));
    }
    // The cloud sync's sharing, installed once it starts; unset parts are not available.
    struct CloudSharing
    {
        std::function<void(const QString &topicid, QWidget *anchor)> shareTopic;
        std::function<void(const QString &link)> acceptShareURL;
        std::function<void(const QString &topicid, std::function<void(const QVariantList &)>)> participants;
        std::function<void(const QString &topicid, std::function<void(bool)>)> isTopicShare;
        std::function<bool()> signedIn;
        // Tells the user why the cloud needs an account and how to sign in.
        std::function<void()> warnAboutAccount;
        // Whether the document drive, through which synced notebooks' documents arrive, is set up.
        std::function<bool()> documentDriveSetUp;
    };
    static CloudSharing &cloudSharing();
    // The cloud sync's force sync of one notebook, installed once it starts; unset: not available.
    struct CloudForceSync
    {
        std::function<bool(const QString &topicid)> canSyncTopic;
        std::function<void(const QString &topicid, QWidget *view)> syncTopic;
        // Whether a notebook waits for the user to settle a sync conflict, and the settling
        // itself (compare, then ask which copy wins), asked over `view`'s window.
        std::function<bool(const QString &topicid)> isConflicted;
        std::function<void(const QString &topicid, QWidget *view)> solveConflict;
    };
    static CloudForceSync &cloudForceSync();
};

// The shell's answers to the records' questions (identities, folders, refresh requests).
class ShellAppServices final : public QlAppServices
{
public:
    QString GetUUID() override;
    QString documentPath() override;
    QString dbPath() override;
    void refreshTopic(const QString &topicid) override;
    // The application's theme (a worker's own theme on a worker thread), so note texts take
    // the colours of the theme the user chose.
    QString currentTheme() override;
    // The application delegate's flag, which the panes consult.
    bool inRunLoop() override;
    void setInRunLoop(bool on) override;
};
