// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The rich-note renderings of one window (its root controller owns one map): one
// RichViewController per request hash, so equal requests share one page load and one picture;
// and the note editor's implementation of the rich-note renderer interface, which hands each
// request to the window's root controller as "RenderRichView" / "OpenRichView". Main thread.

#include <platform/web/RichNoteRenderer.h>

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QWidget;
class RichViewController;

class RichRenderMap final : public QObject
{
    Q_OBJECT
public:
    // Renderers' views go to the very back of rootView (null: they stay off screen).
    explicit RichRenderMap(QWidget *rootView, QObject *parent = nullptr);
    ~RichRenderMap() override;

    // A "RenderRichView" request (its user info; "lock" a RichRenderReply): joins the renderer
    // of an equal request or starts a new one.
    void renderRichView(const QVariantMap &info);

    RichViewController *controller(const QString &hash) const;
    QStringList keys() const;
    // Requests of the key that wait for its rendering to end (they want another picture).
    int waitingCount(const QString &hash) const;
    // Called once by a renderer when it ends; the renderer is deleted later.
    void removeController(const QString &hash, RichViewController *controller);

    // Applied to every renderer started from now on (tests shorten the wait).
    void setRenderTimeout(int ms) { m_renderTimeoutMs = ms; }
    // The wait after loading of every renderer started from now on, for pages with or
    // without "delay" alike; negative: their own 0.5 s or 2 s (tests shorten it).
    void setLoadWait(int ms) { m_loadWaitMs = ms; }
    void setSnapshotter(std::function<void(RichViewController *, QSize,
                                           std::function<void(const QImage &)>)> snapshotter)
    {
        m_snapshotter = std::move(snapshotter);
    }

    // The renderer's web view: the wanted size, laid out 768 wide (height scaled alike) when
    // the wanted width is 100 points or less, plus 50 for the bar.
    static QSize webViewSize(const QSizeF &outputSize);
    // Whether the HTML holds a math-tex span or TeX formulas that MathJax typesets.
    static bool hasMath(const QString &html);
    // The page of a rich comment: its HTML made safe (no scripts, event attributes, frames or
    // script addresses) inside our template in the given text colour. A page to read (the
    // panel) gets a margin and scrolls; a page to picture takes neither.
    static QString buildPage(const QString &html, const QColor &textColor, bool forReading = false);
    // The page of a request: its media written into "respath" and named by file, then the
    // HTML of the add-on editor registered for "commentTag" when it renders one (fromAddon
    // set), else the comment's own; made safe and wrapped as buildPage does (typesets set
    // when the page has formulas for MathJax).
    static QString pageForRequest(const QVariantMap &info, const QColor &textColor,
                                  bool *fromAddon = nullptr, bool forReading = false,
                                  bool *typesets = nullptr);

signals:
    void controllerRemoved(const QString &hash);

private:
    QPointer<QWidget> m_rootView;
    QHash<QString, QPointer<RichViewController>> m_map;
    QHash<QString, QString> m_shapes; // the requestShape each running rendering makes
    QHash<QString, QList<QVariantMap>> m_waiting;
    int m_renderTimeoutMs;
    int m_loadWaitMs = -1;
    std::function<void(RichViewController *, QSize, std::function<void(const QImage &)>)>
        m_snapshotter;
};

// The note editor's rich-note renderer: requests go to the root controller of the requester's
// window ("RenderRichView", "OpenRichView"); a request no window takes is released at once
// without a picture.
class RichViewRenderer final : public RichNoteRenderer
{
public:
    QFuture<QImage> render(QObject *context, const QVariantMap &request) override;
    bool openRichView(QObject *context, const QVariantMap &request) override;
};

// Registers RichViewRenderer as the application's rich-note renderer.
void installRichViewRenderer();
