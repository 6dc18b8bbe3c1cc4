// SPDX-License-Identifier: AGPL-3.0-or-later
#include "UserGuideWindow.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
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
    // Built into the program, so it is there wherever the program runs from.
    const QString path = QStringLiteral(":/guide/user-guide.md");
    return QFileInfo(path).isFile() ? path : QString();
}

QString UserGuideWindow::readableMarkdown(const QString &markdown)
{
    static const QRegularExpression licence(QStringLiteral("^\\s*SPDX-License-Identifier:"));
    QStringList kept;
    QString fence; // the marker of the code block the line is inside, empty outside one
    bool inComment = false;
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    for (QString line : lines) {
        const QString trimmed = line.trimmed();
        if (!inComment && (trimmed.startsWith(QLatin1String("```")) || trimmed.startsWith(QLatin1String("~~~")))) {
            const QString marker = trimmed.left(3);
            if (fence.isEmpty())
                fence = marker;
            else if (marker == fence)
                fence.clear();
            kept << line;
            continue;
        }
        if (!fence.isEmpty()) {
            kept << line;
            continue;
        }
        // Comments are cut out of the line, also over several lines; what stands around
        // them stays.
        QString out;
        const bool startedInComment = inComment;
        qsizetype at = 0;
        while (at < line.size()) {
            if (inComment) {
                const qsizetype end = line.indexOf(QLatin1String("-->"), at);
                if (end < 0) {
                    at = line.size();
                    break;
                }
                inComment = false;
                at = end + 3;
            } else {
                const qsizetype start = line.indexOf(QLatin1String("<!--"), at);
                if (start < 0) {
                    out += line.mid(at);
                    break;
                }
                out += line.mid(at, start - at);
                inComment = true;
                at = start + 4;
            }
        }
        const bool hadComment = startedInComment || out.size() != line.size();
        if (licence.match(out).hasMatch())
            continue;
        // A line that held only a comment leaves no blank line behind it.
        if (hadComment && out.trimmed().isEmpty())
            continue;
        kept << out;
    }
    return kept.join(QLatin1Char('\n'));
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
        m_text->setMarkdown(readableMarkdown(QString::fromUtf8(file.readAll())));
        fitPictures(m_text->document(), 680);
        m_loaded = true;
    }
    layout->addWidget(m_text);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
