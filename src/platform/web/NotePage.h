// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A page of note HTML or of one of our folders, as the libraries that show one see it: they
// reach the web engine only through this, so a start need not load the engine. The provider
// (the engine's note web view) is installed by the program's composition; until then no page
// can be made. Main thread only.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class QUrl;
class QWidget;

class NotePage : public QObject
{
    Q_OBJECT
public:
    // A new page whose view is a child of `parent` (none: the caller places it); the page
    // object goes with its view. Null when no provider is installed.
    static NotePage *create(QWidget *parent = nullptr);
    // The page of a view made by create(); null for any other widget.
    static NotePage *of(const QObject *view);

    using Maker = std::function<NotePage *(QWidget *parent)>;
    // Installed by the composition (and by test mains that show pages).
    static void setMaker(Maker maker);

    virtual QWidget *view() const = 0;
    // Shows the note HTML, made safe and wrapped in our template.
    virtual void setNoteHtml(const QString &html) = 0;
    // Shows `file` (a path inside `folder`, as a file name, not URL-encoded) and its
    // `fragment`, with the folder served alone for as long as the page shows it.
    virtual void loadPage(const QString &folder, const QString &file, const QString &fragment = {}) = 0;
    // Runs a script in the page (or, `ownWorld`, in a script world of our own that the page's
    // scripts do not see); `done` hears its result.
    virtual void runScript(const QString &script, std::function<void(const QVariant &)> done = {},
                           bool ownWorld = false) = 0;

signals:
    // The page's calls to us: call(name, args) over the web channel.
    void pageCall(const QString &name, const QVariantMap &args);
    // A link the user clicked; the page stays where it is.
    void linkActivated(const QUrl &url);
    void loadFinished(bool ok);

protected:
    using QObject::QObject;
};
