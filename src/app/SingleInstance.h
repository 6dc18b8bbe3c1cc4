// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QObject>
#include <QStringList>

// One application per user session. The first start owns the session-bus name
// "com.ambrex.Corvanelle" and serves Open(arguments) at "/Application"; a later start hands its
// app links and files to it and ends. Without a session bus a start runs on its own, unless
// another process holds the same notebooks (DataFolderLock).
// Arguments arrive from other programs: they are only ever interpreted as app links (which ask
// before changing data) or as files to open.
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.ambrex.Corvanelle.Application")
public:
    enum class Role { Primary, HandedOver, Alone };

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // Claims the name, or hands `arguments` to the instance that holds it.
    Role claimOrHandOver(const QStringList &arguments);

    // Files become absolute paths of the caller's folder; links stay as written.
    static QStringList normalizedArguments(const QStringList &arguments);
    // Whether normalized arguments name something to show: a file, or a note or notebook
    // link. The main window then reopens nothing of its own at start, which would replace it.
    static bool opensSomething(const QStringList &normalized);
    // Posts "appCallFromUrl" {"url", "external": true} for each app link and "OpenMultipleFiles"
    // {"files"} for the files, on the main thread.
    static void dispatch(const QStringList &arguments);

public slots:
    Q_SCRIPTABLE void Open(const QStringList &arguments);
    // A page was shared into the hand-over list: look at it as at an activation. The call
    // carries nothing, so a caller on the bus can only make the program read its own list.
    Q_SCRIPTABLE void WebPagesShared();

private:
    bool m_registered = false;
};
