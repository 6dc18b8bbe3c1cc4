// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Renders an HTML comment of a note to a picture for the outline rows. The web subsystem
// renders through the window's rich-note renderer and installs its renderer at start-up;
// until then the stand-in answers that no picture is available (a null image).

#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QVariantMap>

#include <memory>

class HtmlCommentRenderer
{
public:
    virtual ~HtmlCommentRenderer() = default;
    // The comment's "html" drawn into a picture of the size (pixels); a null image when it
    // cannot be rendered. Called on the list's render queue, one render at a time, or on the
    // main thread when the list draws at once.
    virtual QImage render(const QVariantMap &comment, QSizeF size, const QColor &textColor) = 0;

    static HtmlCommentRenderer &instance();
    static void install(std::unique_ptr<HtmlCommentRenderer> renderer);
};
