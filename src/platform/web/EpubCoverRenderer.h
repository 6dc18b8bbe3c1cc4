// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The one way the library has the cover page of an unpacked EPUB drawn into a picture. The
// EPUB chapter view implements it and registers it at start-up; until then the stand-in
// answers that covers are not available, and the library keeps an EPUB's title and author
// without a cover.
//
// No web engine here: any library may include this.

#include <QObject>
#include <QSize>
#include <QUrl>

#include <functional>
#include <memory>

class QImage;

struct EpubCoverRequest
{
    // A local file address inside the unpacked EPUB folder (the cover page, or the first page
    // when the book names no cover). The page reaches nothing outside that folder.
    QUrl page;
    // The size of the off-screen chapter view the page is laid out in, in points.
    QSize viewSize{768, 1024};
    // The picture's size: the whole view scaled into it.
    QSize imageSize{232, 320};
    // How long after the page reports loading (success or failure) the picture is taken.
    int settleMs = 500;
};

class EpubCoverRenderer
{
public:
    using Done = std::function<void(const QImage &image)>;
    virtual ~EpubCoverRenderer();

    // Main thread. Renders one cover off screen and calls `done` once, on the main thread,
    // with the picture: what the view drew, also when the page failed to load; a null image
    // when no view could be made. When `context` is destroyed first, `done` is never
    // called. False, with `done` never called, when covers are not available at all.
    virtual bool renderCover(const EpubCoverRequest &request, QObject *context, Done done) = 0;

    // The registered renderer, or the stand-in. setInstance at start-up, main thread.
    static EpubCoverRenderer &instance();
    static void setInstance(std::unique_ptr<EpubCoverRenderer> renderer);
};
