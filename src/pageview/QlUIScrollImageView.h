// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// An image in a scroll view with the theme's highlight tint multiplied over it, the way
// excerpts sit on pages. The tint is taken from the theme when an image is set.

#include <platform/ui/ZoomingScrollView.h>

#include <QColor>
#include <QImage>

class QlUIScrollImageView : public ZoomingScrollView
{
    Q_OBJECT
public:
    explicit QlUIScrollImageView(QWidget *parent = nullptr);

    QImage image() const;
    // Sets the image (or none) and takes the current theme's highlight blend colour.
    void setImage(const QImage &image);
    QColor blendColor() const;
    // The content size; both layers get the frame (0, 0, size).
    QSizeF size() const { return contentSize(); }
    void setSize(QSizeF size);

    // The image layer and the multiplied colour layer above it; neither takes pointer input.
    QWidget *imageView() const { return m_imageView; }
    QWidget *blendView() const { return m_blendView; }
    // The colour layer multiplies (false only in tests that compare against it).
    bool blendMultiplies() const { return true; }

private:
    QWidget *m_imageView;
    QWidget *m_blendView;
};
