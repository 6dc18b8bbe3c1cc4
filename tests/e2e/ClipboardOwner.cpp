// SPDX-License-Identifier: AGPL-3.0-or-later
// Holds the display's clipboard as another program does after a copy: each file's bytes under
// the MIME type before it (a file manager's copy offers several), until another program takes
// the clipboard or this one is ended. It prints "ready" once it owns the clipboard. The
// journeys paste from it.
// Usage: e2e_clipboard_owner MIME-TYPE FILE [MIME-TYPE FILE]...
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QTextStream>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || args.size() % 2 == 0) {
        QTextStream(stderr) << "usage: e2e_clipboard_owner MIME-TYPE FILE [MIME-TYPE FILE]...\n";
        return 2;
    }
    auto *data = new QMimeData;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        QFile file(args.at(i + 1));
        if (!file.open(QIODevice::ReadOnly)) {
            QTextStream(stderr) << "cannot read " << args.at(i + 1) << "\n";
            return 2;
        }
        data->setData(args.at(i), file.readAll());
    }
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(data);
    // Another program's copy ends this one's part.
    QObject::connect(clipboard, &QClipboard::dataChanged, &app, [clipboard, &app] {
        if (!clipboard->ownsClipboard())
            app.quit();
    });
    QTextStream(stdout) << "ready\n" << Qt::flush;
    return app.exec();
}
