// SPDX-License-Identifier: AGPL-3.0-or-later
#include "UserGuideWindow.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// Screenshots are wider than the window: they are drawn at a readable width, in proportion.
void fitPictures(QTextDocument *document, int width)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            if (!image.isValid())
                continue;
            image.setWidth(width);
            QTextCursor cursor(document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
        }
    }
}

} // namespace

QString UserGuideWindow::guidePath()
{
    const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath()
                                         + QStringLiteral("/../share/doc/corvanelle/README.md"));
    return QFileInfo(path).isFile() ? path : QString();
}

bool UserGuideWindow::showGuide(QWidget *near)
{
    static QPointer<UserGuideWindow> shown;
    if (!shown) {
        const QString path = guidePath();
        if (path.isEmpty())
            return false;
        auto *window = new UserGuideWindow(path, near ? near->window() : nullptr);
        if (!window->loaded()) {
            delete window;
            return false;
        }
        window->setAttribute(Qt::WA_DeleteOnClose);
        shown = window;
    }
    shown->show();
    shown->raise();
    shown->activateWindow();
    return true;
}

UserGuideWindow::UserGuideWindow(const QString &path, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("User Guide"));
    setAccessibleName(tr("User Guide"));
    setModal(false);
    resize(760, 640);
    auto *layout = new QVBoxLayout(this);
    m_text = new QTextBrowser(this);
    m_text->setAccessibleName(tr("User guide text"));
    // Links leave for the browser; the guide's own text stays as it is.
    m_text->setOpenLinks(false);
    connect(m_text, &QTextBrowser::anchorClicked, this,
            [](const QUrl &url) { QDesktopServices::openUrl(url); });
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // Its pictures are named relative to its own folder.
        m_text->setSearchPaths({QFileInfo(path).absolutePath()});
        m_text->setMarkdown(QString::fromUtf8(file.readAll()));
        fitPictures(m_text->document(), 680);
        m_loaded = true;
    }
    layout->addWidget(m_text);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
