// SPDX-License-Identifier: AGPL-3.0-or-later
// Holds the display's clipboard as another program does after a copy: the file's bytes under
// the MIME type given, until another program takes the clipboard or this one is ended. It
// prints "ready" once it owns the clipboard. The journeys paste from it.
// Usage: e2e_clipboard_owner MIME-TYPE FILE
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QTextStream>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        QTextStream(stderr) << "usage: e2e_clipboard_owner MIME-TYPE FILE\n";
        return 2;
    }
    QFile file(args.at(2));
    if (!file.open(QIODevice::ReadOnly)) {
        QTextStream(stderr) << "cannot read " << args.at(2) << "\n";
        return 2;
    }
    auto *data = new QMimeData;
    data->setData(args.at(1), file.readAll());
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
