// SPDX-License-Identifier: AGPL-3.0-or-later
#include "MissingDocumentNotice.h"

#include <app/AppDelegate.h>
#include <app/DocumentImport.h>
#include <app/QlTheme.h>
#include <platform/foundation/NotificationCenter.h>

#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>

MissingDocumentNotice::MissingDocumentNotice(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("missingDocumentNotice"));
    setAccessibleName(tr("Document not on this computer"));
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("missingDocumentHeading"));
    m_heading->setWordWrap(true);
    m_heading->setAlignment(Qt::AlignCenter);
    QFont big = m_heading->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    m_heading->setFont(big);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("missingDocumentText"));
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    // The pane's own palette is made for the pages' backdrop: the words take the theme's text.
    if (AppDelegate *app = AppDelegate::sharedInstance()) {
        const QString words = QStringLiteral("color: %1;").arg(app->color(QlTheme::Role::Text).name());
        m_heading->setStyleSheet(words);
        m_text->setStyleSheet(words);
    }
    m_drive = new QPushButton(tr("Set Up the Document Drive…"), this);
    m_import = new QPushButton(tr("Import the Document…"), this);
    connect(m_drive, &QPushButton::clicked, this, [] {
        if (AppDelegate *app = AppDelegate::sharedInstance())
            app->openPreferences(QStringLiteral("syncServer"));
    });
    connect(m_import, &QPushButton::clicked, this, [this] { DocumentImport::importBooks(this); });

    hide();
}

void MissingDocumentNotice::showFor(const QString &title, bool driveSetUp)
{
    m_heading->setText(title.isEmpty() ? tr("This notebook's document is not on this computer")
                                       : tr("“%1” is not on this computer").arg(title));
    // Without a drive the document never comes by itself: say how to get it. With one it is on its
    // way (or not in the drive at all), and an import is the other way.
    m_text->setText(driveSetUp
        ? tr("The notebook's notes are here, but its document has not come from the document drive "
             "yet. It opens here once it has; or import the document from a file.")
        : tr("The notebook's notes are here, but not the document they were made on: documents reach "
             "this computer through the document drive, which is not set up. Set up the document drive "
             "in Preferences ▸ Sync Server, or import the document from a file."));
    m_drive->setText(driveSetUp ? tr("Document Drive Settings…") : tr("Set Up the Document Drive…"));
    setAccessibleDescription(m_heading->text() + QLatin1Char(' ') + m_text->text());
    place();
    show();
    raise();
}

void MissingDocumentNotice::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    place();
}

void MissingDocumentNotice::place()
{
    // A column of readable width, a little above the middle, where the page would start.
    const int w = std::min(width() - 48, 460);
    if (w <= 0)
        return;
    const int x = (width() - w) / 2;
    const int headingH = m_heading->heightForWidth(w);
    const int textH = m_text->heightForWidth(w);
    const QSize drive = m_drive->sizeHint(), import = m_import->sizeHint();
    const int buttonsH = std::max(drive.height(), import.height());
    const int total = headingH + 14 + textH + 18 + buttonsH;
    int y = std::max(24, (height() - total) * 2 / 5);
    m_heading->setGeometry(x, y, w, headingH);
    y += headingH + 14;
    m_text->setGeometry(x, y, w, textH);
    y += textH + 18;
    const int bw = drive.width() + 12 + import.width();
    const int bx = (width() - bw) / 2;
    m_drive->setGeometry(bx, y, drive.width(), buttonsH);
    m_import->setGeometry(bx + drive.width() + 12, y, import.width(), buttonsH);
}

QString MissingDocumentNotice::heading() const
{
    return m_heading->text();
}

QString MissingDocumentNotice::explanation() const
{
    return m_text->text();
}
