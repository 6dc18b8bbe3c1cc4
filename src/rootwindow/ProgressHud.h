// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPropertyAnimation;
class QTimer;

// The window's progress display: a rounded dark panel with a spinner or a picture, a label and
// a details label, faded in and out. It covers its frame in the view it is added to; the panel
// sits in the middle of that frame. Texts are plain text always (they carry titles of notes and
// shared notebooks). Main thread only.
class ProgressHud final : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { Spinner, Custom };

    // Adds a display to `host` over `frame` (an empty frame: the whole host), fading in.
    ProgressHud(QWidget *host, const QRect &frame);
    ~ProgressHud() override;

    void setMode(Mode mode);
    Mode mode() const { return m_mode; }
    // The picture of the custom mode (null: an empty view, text only).
    void setImage(const QImage &image);
    void setLabelText(const QString &text);
    void setDetailsText(const QString &text);
    // Makes the details text a link: a click on its words calls `action` once and puts the
    // display away. Only the words take the pointer; the display around them lets it through to
    // the views below, and it still goes on time.
    void setDetailsAction(std::function<void()> action);
    bool hasDetailsAction() const { return bool(m_detailsAction); }
    // The widget over the link's words that takes its clicks (null without a link, or once the
    // display is going).
    QWidget *detailsLink() const { return m_link; }
    QString labelText() const;
    QString detailsText() const;
    QLabel *label() const { return m_label; }
    QLabel *detailsLabel() const { return m_details; }
    void setLabelFont(const QFont &font);
    // The panel's opacity, 0 to 1 (0.9 unless told).
    void setPanelOpacity(double opacity);
    double panelOpacity() const { return m_opacity; }
    // Whether the display takes pointer input itself (the views below then get none).
    void setTakesInput(bool on);
    bool takesInput() const { return !testAttribute(Qt::WA_TransparentForMouseEvents); }

    // Fades out after `seconds` (at once for 0 or less), then calls the hidden callback and
    // deletes itself.
    void hideAfter(double seconds);
    void hideAnimated() { hideAfter(0); }
    bool isHiding() const { return m_hiding; }
    void setHiddenCallback(std::function<void(ProgressHud *)> callback)
    {
        m_wasHidden = std::move(callback);
    }

    // The panel's rectangle inside the display.
    QRect panelRect() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    void relayout();
    // The widest a line of text may be in the panel.
    int textWidth() const;
    void fadeOut();
    // Puts the link's click area over the details' words, in the host, above the display.
    void placeLink();
    void dropLink();
    // The picture's size on screen: its points (pixels over its scale), at most 240 each way.
    QSize imageSize() const;

    Mode m_mode = Mode::Spinner;
    QImage m_image;
    QLabel *m_label = nullptr;
    QLabel *m_details = nullptr;
    // The texts as given; the labels show them with a word too wide for the panel made
    // breakable.
    QString m_labelText;
    QString m_detailsText;
    double m_opacity = 0.9;
    int m_angle = 0;
    QTimer *m_spin = nullptr;
    QTimer *m_hideTimer = nullptr;
    QPropertyAnimation *m_fade = nullptr;
    bool m_hiding = false;
    bool m_fixedFrame = false;
    std::function<void(ProgressHud *)> m_wasHidden;
    std::function<void()> m_detailsAction;
    // A sibling in the host, not a child: a child of a display that lets the pointer through
    // would never be reached.
    QPointer<QAbstractButton> m_link;
};
