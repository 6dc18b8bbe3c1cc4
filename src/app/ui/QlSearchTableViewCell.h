// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <widgets/BadgeView.h>

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;

// One result of the document search grid: the thumbnail with a thin border (thicker while
// selected), a page badge at its lower right and, for page skims, a note-count badge at the
// top right. A double click runs the double-tap action (the panel closes the study board's
// popover). Cells are reused; the panel gives each fill a new tag.
class QlSearchTableViewCell final : public QWidget
{
    Q_OBJECT
public:
    explicit QlSearchTableViewCell(QWidget *parent = nullptr);

    qint64 tag() const { return m_tag; }
    void setTag(qint64 tag) { m_tag = tag; }
    QLabel *imageView() const { return m_image; }
    BadgeView *pageBadge() const { return m_pageBadge; }
    BadgeView *noteBadge() const { return m_noteBadge; }
    // Replaces the page badge; nullptr removes it.
    void setPageBadge(BadgeView *badge);
    void setNoteBadge(BadgeView *badge);
    void setThumbnail(const QImage &image);
    bool hasThumbnail() const { return m_hasThumbnail; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool on);
    void setDoubleTapAction(std::function<void()> action) { m_doubleTap = std::move(action); }
    void setClickAction(std::function<void()> action) { m_click = std::move(action); }
    void innerLayoutSubviews();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void applyBorder();

    qint64 m_tag = 0;
    QLabel *m_image;
    QPointer<BadgeView> m_pageBadge;
    QPointer<BadgeView> m_noteBadge;
    bool m_selected = false;
    bool m_hasThumbnail = false;
    std::function<void()> m_doubleTap;
    std::function<void()> m_click;
};

// The header of one document's results: its title, centred, in one line cut in the middle.
class ContentsSearchHeaderView final : public QWidget
{
    Q_OBJECT
public:
    explicit ContentsSearchHeaderView(QWidget *parent = nullptr);
    QLabel *label() const { return m_label; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_label;
};
