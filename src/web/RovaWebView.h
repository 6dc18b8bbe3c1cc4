// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The in-app browser's page view on the browsing profile, with a few additions any caller may
// use: the page's viewport read through scripts (answered by callbacks: the page's script
// engine answers asynchronously), and load events handled by blocks instead of a delegate.
// Our scripts run in the application world, out of reach of the page's own scripts.
// Main thread.

#include "WebProfiles.h"

#include <QElapsedTimer>
#include <QPointF>
#include <QSizeF>
#include <QUrl>
#include <QWebEngineView>

#include <functional>
#include <optional>

class QWebEngineContextMenuRequest;
class RovaWebView;

// The page: navigation decisions go to the view's should-start block (or its navigation
// delegate, when one is set) after the browsing profile's own rules.
class RovaWebPage final : public BrowsingPage
{
    Q_OBJECT
public:
    explicit RovaWebPage(RovaWebView *view);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    RovaWebView *m_view;
};

class RovaWebView : public QWebEngineView
{
    Q_OBJECT
public:
    using FinishBlock = std::function<void(RovaWebView *)>;
    using FailBlock = std::function<void(RovaWebView *, const QString &error)>;
    using ShouldStartBlock = std::function<bool(RovaWebView *, const QUrl &url)>;
    // What a delegate answers for a navigation (main frame or not).
    using NavigationDelegate =
        std::function<bool(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame)>;

    explicit RovaWebView(QWidget *parent = nullptr);

    // window.innerWidth / innerHeight and window.pageXOffset / pageYOffset; 0 where the page
    // answers no number (or its script engine is not ready).
    void windowSize(std::function<void(QSizeF)> done);
    void scrollOffset(std::function<void(QPointF)> done);

    // Setting a block makes the view answer its own load events through the blocks (and drops
    // a navigation delegate set before); an empty block changes nothing.
    void setFinishLoadBlock(FinishBlock block);
    void setFailLoadBlock(FailBlock block);
    void setShouldStartLoadBlock(ShouldStartBlock block);
    FinishBlock finishLoadBlock() const { return m_finish; }
    FailBlock failLoadBlock() const { return m_fail; }
    ShouldStartBlock shouldStartLoadBlock() const { return m_shouldStart; }
    // A delegate silences all three blocks while it is set.
    void setNavigationDelegate(NavigationDelegate delegate);
    bool blocksActive() const { return m_ownDelegate; }

    // Runs a script of ours in the application world.
    void runOwnScript(const QString &script, std::function<void(const QVariant &)> done = {});

    bool acceptNavigation(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame);
    // Whether the view's navigation delegate may be asked about a page on this computer (the
    // in-app browser, where the user types addresses); off, such pages are refused outright.
    // On, the engine lets such a page show its own files, which the browsing profile keeps to
    // the page's folder.
    void setOpensLocalPages(bool on);
    bool opensLocalPages() const { return m_opensLocalPages && m_delegate != nullptr; }
    // Whether the user clicked or pressed Return or Space on the page a moment ago: a link the
    // user follows comes right after, where the page's own script moves on by itself. The
    // engine reports both as a link clicked.
    bool userJustActed() const;
    // The address of the link that the user's last click (or key press, on the focused link)
    // was on, as the page holds it now; empty when that gesture was on no link, has been used,
    // or is older than a moment. A script's move within that moment is known from the click's
    // own link by its address. `done` runs later, on the main thread.
    void linkOfLastGesture(std::function<void(const QUrl &link)> done);
    // The gesture has led to its page: a second move it would allow is the page's own.
    void useGesture() { m_gestureUsed = true; }

public slots:
    // The Edit menu's commands on the page, which holds the keyboard focus through its view.
    void copy() { page()->triggerAction(QWebEnginePage::Copy); }
    void cut() { page()->triggerAction(QWebEnginePage::Cut); }
    void paste() { page()->triggerAction(QWebEnginePage::Paste); }
    void selectAll() { page()->triggerAction(QWebEnginePage::SelectAll); }

signals:
    // A press for the page's menu (right button, long press): the request says what is under it.
    void contextMenuAsked(const QPoint &position);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startGesture();
    QElapsedTimer m_userActed;
    // Where the last click let go (in the view, device-independent pixels), or none for a key.
    std::optional<QPointF> m_gesturePoint;
    quint64 m_gesture = 0;
    bool m_gestureUsed = false;
    FinishBlock m_finish;
    FailBlock m_fail;
    ShouldStartBlock m_shouldStart;
    NavigationDelegate m_delegate;
    bool m_ownDelegate = false;
    bool m_opensLocalPages = false;
};
