// SPDX-License-Identifier: AGPL-3.0-or-later
// A small window that drags the files named on its command line, as a file manager does, or a
// plain text, as a text editor does: a press on it starts the drag, and the pointer carries it
// to wherever it is released. The journeys drive it with real pointer input to drop files or
// words onto the program's window.
// Usage: e2e_drag_source X Y FILE...   or   e2e_drag_source X Y --text WORDS
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextStream>
#include <QUrl>
#include <QWidget>

namespace {

class DragSource final : public QWidget
{
public:
    DragSource(QList<QUrl> urls, QString text) : m_urls(std::move(urls)), m_text(std::move(text))
    {
        setWindowTitle(QStringLiteral("Drag source"));
        setWindowFlag(Qt::FramelessWindowHint);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(255, 160, 0));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        auto *drag = new QDrag(this);
        auto *data = new QMimeData;
        if (m_urls.isEmpty())
            data->setText(m_text);
        else
            data->setUrls(m_urls);
        drag->setMimeData(data);
        const Qt::DropAction done = drag->exec(Qt::CopyAction);
        // The journey reads whether the drop was taken.
        QTextStream(stdout) << (done == Qt::IgnoreAction ? "ignored" : "dropped") << Qt::endl;
    }

private:
    QList<QUrl> m_urls;
    QString m_text;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    QList<QUrl> urls;
    QString text;
    if (args.at(3) == QLatin1String("--text"))
        text = args.mid(4).join(QLatin1Char(' '));
    else
        for (const QString &file : args.mid(3))
            urls << QUrl::fromLocalFile(file);
    DragSource source(urls, text);
    source.setGeometry(args.at(1).toInt(), args.at(2).toInt(), 60, 60);
    source.show();
    return app.exec();
}
