// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// The progress shown over a window while a notebook or its documents come from the paired
// device: a dark panel in the lower half of the host view (the same width, from half its height
// down), following the host's size. It takes no input: the window stays usable beneath it. It
// starts indeterminate and becomes determinate once the length of the answer is known. Texts are
// plain text. Main thread only.
class TransferProgressOverlay final : public QWidget
{
    Q_OBJECT
public:
    explicit TransferProgressOverlay(QWidget *host);
    ~TransferProgressOverlay() override;

    void setLabelText(const QString &text);
    QString labelText() const;
    // `expected` of 0 or less: indeterminate.
    void setProgress(qint64 received, qint64 expected);
    bool isDeterminate() const;
    // 0 to 1; 0 while indeterminate.
    double fraction() const;
    QProgressBar *progressBar() const { return m_bar; }

    // The lower half of a host of this size.
    static QRect frameIn(const QSize &host);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRect panelRect() const;
    void relayout();

    QLabel *m_label = nullptr;
    QProgressBar *m_bar = nullptr;
};
