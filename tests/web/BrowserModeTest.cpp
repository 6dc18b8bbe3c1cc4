// SPDX-License-Identifier: AGPL-3.0-or-later
// Note menus below the browser (page notes, the outline of the notebook pane, the video
// timeline) research when the browser of their own window does, and only then.
#include <app/Composition.h>
#include <media/VideoPlayer.h>
#include <media/VideoBookView.h>
#include <media/VideoTimelineHost.h>
#include <notebookpane/NoteSearchViewController.h>
#include <pageview/PageNoteHosts.h>
#include <platform/web/WebBrowsing.h>
#include <reader/BookViewController.h>
#include <web/RovaBrowserViewController.h>
#include <web/RovaBrowsing.h>

#include <gtest/gtest.h>

#include <QWidget>

namespace {

// Puts a browser into one of two windows, changes its mode, closes it, and after each step
// compares what the note menus of both windows report. seen() reads the modes anew through the
// hosts and expect() checks that snapshot against one mode. A menu is tied to a browser by the
// window its view sits in, so the views get their windows before anything is measured.
TEST(BrowserMode, NoteMenusFollowTheBrowserOfTheirWindow)
{
    installWebBrowsing();
    composePageNoteBrowsing();
    QWidget window;
    QWidget otherWindow;
    window.resize(900, 600);
    otherWindow.resize(900, 600);
    BookViewController reader;
    NoteSearchViewController pane;
    BookViewController otherReader;
    ASSERT_TRUE(reader.view() && pane.view() && otherReader.view());
    reader.view()->setParent(&window);
    pane.view()->setParent(&window);
    otherReader.view()->setParent(&otherWindow);
    // Declared after the readers they are made from, so these hosts are destroyed before them.
    const std::unique_ptr<media::VideoTimelineHost> video = media::makeReaderVideoHost(&reader);
    const std::unique_ptr<media::VideoTimelineHost> otherVideo =
        media::makeReaderVideoHost(&otherReader);

    struct Seen
    {
        int web, page, outline;
        bool video, otherVideo;
        int otherPage;
    };
    auto seen = [&] {
        return Seen{WebBrowsing::instance().browserModeOfWindow(&window),
                    PageNoteHosts::browserModeFor(reader.view()),
                    pane.browserMode(),
                    video->researchMode(),
                    otherVideo->researchMode(),
                    PageNoteHosts::browserModeFor(otherReader.view())};
    };
    auto expect = [](const Seen &s, int mode, const char *when) {
        EXPECT_EQ(s.web, mode) << when;
        EXPECT_EQ(s.page, mode) << when;
        EXPECT_EQ(s.outline, mode) << when;
        // The timeline knows just on and off: mode 2 must read as true, mode 0 as false.
        EXPECT_EQ(s.video, mode == 2) << when;
        // Another window's notes never research with this window's browser.
        EXPECT_FALSE(s.otherVideo) << when;
        EXPECT_EQ(s.otherPage, 0) << when;
    };

    expect(seen(), 0, "no browser");
    // An open browser in mode 0 must look the same as no browser. Mode 2 must then show in the
    // first window and be gone once reset() has destroyed the controller.
    for (int mode : {0, 2}) {
        auto browser = std::make_unique<RovaBrowserViewController>();
        browser->setBrowserMode(mode);
        browser->view()->setParent(&window);
        expect(seen(), mode, mode == 2 ? "researching" : "browsing");
        browser.reset();
        expect(seen(), 0, "browser closed");
    }
}

} // namespace
