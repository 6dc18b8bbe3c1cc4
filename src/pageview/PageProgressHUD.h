// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// The progress display a page shows while its text is recognised: a translucent panel with a
// determinate ring and a label, taking no pointer events. Hiding it tells its delegate, which
// removes it.

#include <QWidget>

#include <functional>

class PageProgressHUD final : public QWidget
{
    Q_OBJECT
public:
    explicit PageProgressHUD(QWidget *parent = nullptr);

    QString labelText() const { return m_label; }
    void setLabelText(const QString &text);
    // 0..1.
    double progress() const { return m_progress; }
    void setProgress(double progress);
    // The delegate's was-hidden callback; cleared before the owner lets it go.
    void setWasHidden(std::function<void(PageProgressHUD *)> callback)
    {
        m_wasHidden = std::move(callback);
    }
    // Hides the display (no animation here) and reports it.
    void hideHUD();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    double m_progress = 0;
    std::function<void(PageProgressHUD *)> m_wasHidden;
};
