// SPDX-License-Identifier: AGPL-3.0-or-later
#include "BrowserResearch.h"

#include "Research.h"
#include "ResearchHooks.h"

#include <app/AppDelegate.h>
#include <board/QlUIZizidozevuController.h>
#include <platform/foundation/UserDefaults.h>
#include <web/RovaBrowserViewController.h>
#include <web/RovaWebView.h>

#include <QPointer>

namespace {

// Connects the two sides through callbacks that are filled in once and run later. The research
// side receives a description of the browser in a board's window together with a function to load
// a URL there; the browser side asks the window's board for its research mode, its view and the
// translator hosts. Neither side keeps a pointer to the other: each call looks up the board or
// browser again from the window, so one that has opened or closed since is noticed at the next
// call.
QlUIZizidozevuController *boardOfWindow(const QWidget *window)
{
    AppDelegate *app = AppDelegate::sharedInstance();
    if (!app)
        return nullptr;
    // Without a window the app's own choice of board is used; a controller of another type gives
    // nullptr.
    return dynamic_cast<QlUIZizidozevuController *>(window ? app->zizidozevuController(window)
                                                           : app->zizidozevuController());
}

} // namespace

void installBrowserResearch()
{
    researchhooks::Environment research;
    research.browser = [](QlUIZizidozevuController *board) {
        researchhooks::Browser out;
        QWidget *v = board ? board->view() : nullptr;
        RovaBrowserViewController *b = v ? RovaBrowserViewController::browserOfWindow(v->window()) : nullptr;
        if (!b)
            return out;
        out.present = true;
        out.onScreen = b->view()->isVisible();
        out.locked = b->lockMode();
        out.mode = b->browserMode();
        out.host = b->webView() ? b->webView()->url().host() : QString();
        // The load function can be kept longer than the browser lives, so it holds a guarded
        // pointer and does nothing once the browser is gone.
        QPointer<RovaBrowserViewController> guard = b;
        out.load = [guard](const QUrl &url) {
            if (guard)
                guard->loadURL(url);
        };
        return out;
    };
    researchhooks::setEnvironment(std::move(research));

    BrowserEnvironment &env = RovaBrowserViewController::environment();
    env.researchMode = [](QWidget *window) {
        QlUIZizidozevuController *board = boardOfWindow(window);
        // A window without a board reports mode 0.
        return board ? researchhooks::snapshot(*board).mode : 0;
    };
    env.setResearchMode = [](QWidget *window, int mode) {
        if (QlUIZizidozevuController *board = boardOfWindow(window))
            researchhooks::setResearchMode(*board, mode);
    };
    env.boardView = [](QWidget *window) -> QWidget * {
        QlUIZizidozevuController *board = boardOfWindow(window);
        return board ? board->view() : nullptr;
    };
    env.translatorHosts = [] {
        AppDelegate *app = AppDelegate::sharedInstance();
        // Worked out on each call, not at installation, and with null defaults while there is no
        // app object.
        const research::Hosts h = research::Hosts::from(app ? app->defaults() : nullptr);
        return browserrules::TranslatorHosts{h.googleTranslate, h.googleTranslateChina, h.baiduTranslate, h.deepl};
    };
}
