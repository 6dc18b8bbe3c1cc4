// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// A web page of ours (note HTML, or a page of one of our folders) as the libraries that show
// one see it: they reach the web engine only through this, so a start need not load the
// engine. The provider (the engine's note web view) is installed by the program's
// composition; until then no page can be made. The page navigates only inside its folder and
// reaches no network. Main thread only.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class QColor;
class QPageLayout;
class QPageRanges;
class QWidget;

struct NotePageOptions
{
    // A clicked link is told to the owner (linkActivated) and the page stays; with this, a
    // link inside the page's folder is followed instead (and any other refused).
    bool followLinksInFolder = false;
    // Frames of about: and javascript: inside the page, as an editor makes them.
    bool blankFrames = false;
};

class NotePage : public QObject
{
    Q_OBJECT
public:
    using Options = NotePageOptions;

    // A new page whose view is a child of `parent` (none: the caller places it); the page
    // object goes with its view. Null when no provider is installed.
    static NotePage *create(QWidget *parent = nullptr, const Options &options = {});
    // The page of a view made by create(); null for any other widget.
    static NotePage *of(const QObject *view);

    using Maker = std::function<NotePage *(QWidget *parent, const Options &options)>;
    // Installed by the composition (and by test mains that show pages).
    static void setMaker(Maker maker);

    virtual QWidget *view() const = 0;
    // Shows the note HTML, made safe and wrapped in our template.
    virtual void setNoteHtml(const QString &html) = 0;
    // Shows `file` (a path inside `folder`, as a file name, not URL-encoded) and its
    // `fragment`, with the folder served alone for as long as the page shows it.
    virtual void loadPage(const QString &folder, const QString &file, const QString &fragment = {}) = 0;
    // The address the folder is served at ("corvanelle-note://<host>/"), empty before a load.
    virtual QString baseUrl() const = 0;
    virtual QUrl url() const = 0;
    // Runs a script in the page (or, `ownWorld`, in a script world of our own that the page's
    // scripts do not see); `done` hears its result.
    virtual void runScript(const QString &script, std::function<void(const QVariant &)> done = {},
                           bool ownWorld = false) = 0;
    // An object the page's scripts reach over the web channel by `name`, beside "bridge" (whose
    // call(name, args) is pageCall).
    virtual void registerObject(const QString &name, QObject *object) = 0;
    // The colour under the page's own (transparent by default).
    virtual void setBackgroundColor(const QColor &colour) = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual void back() = 0;
    virtual void forward() = 0;
    // The page as PDF (empty when printing fails).
    virtual void printToPdf(const QPageLayout &layout, const QPageRanges &ranges,
                            std::function<void(const QByteArray &)> done) = 0;

signals:
    // The page's calls to us: call(name, args) over the web channel, or a navigation to
    // ".../RenderView/FinishLoading" (name "RenderView/FinishLoading", no arguments).
    void pageCall(const QString &name, const QVariantMap &args);
    // A link the user clicked; the page stays where it is.
    void linkActivated(const QUrl &url);
    void loadStarted();
    void loadFinished(bool ok);
    void urlChanged(const QUrl &url);

protected:
    using QObject::QObject;
};
