// SPDX-License-Identifier: AGPL-3.0-or-later
#include "OnlineVideoPreferences.h"

#include <app/ui/QlPreferenceHost.h>
#include <app/ui/QlPreferencesWindow.h>
#include <platform/foundation/UserDefaults.h>
#include <platform/foundation/WebAddress.h>

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QUrl>

namespace media {

// Builds the pane where the user names the two video sites and the script player's address. One
// table of fields drives the form: each row ties a user defaults key to the check its text must
// pass, and the handlers for typing, leaving and refreshing all work from that key. Acceptable
// text goes to the defaults at each change, while other text stays in the field only until the
// field is left.
OnlineVideoPreferences::OnlineVideoPreferences(QlPreferenceHost *host, QObject *parent)
    : QlPreferencePane(host, parent)
{
    setTitle(QStringLiteral("Online Videos"));
}

QIcon OnlineVideoPreferences::toolbarImage() const
{
    return QApplication::style()->standardIcon(QStyle::SP_MediaPlay);
}

bool OnlineVideoPreferences::acceptableDomain(const QString &text)
{
    const QString t = text.trimmed();
    // Empty text is acceptable because the form takes it as a request to remove the stored entry.
    if (t.isEmpty())
        return true;
    // The lookahead limits the whole name to 253 characters; each label between dots has 1 to 63
    // and begins and ends with a letter or digit. So "a-b.example" and "localhost" match, while
    // "-a.com", "a..b" and "host:80" do not.
    static const QRegularExpression name(
        QStringLiteral("^(?=.{1,253}$)([a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?)(\\.[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?)*$"),
        QRegularExpression::CaseInsensitiveOption);
    return name.match(t).hasMatch();
}

bool OnlineVideoPreferences::acceptableOrigin(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return true;
    const QUrl url(t, QUrl::StrictMode);
    if (!url.userInfo().isEmpty() || !url.query().isEmpty() || !url.fragment().isEmpty()
        || (!url.path().isEmpty() && url.path() != QLatin1String("/")))
        return false;
    // The player's page runs with this origin: plain http only from this computer.
    return WebAddress::isHttpsOrLocalHttp(url);
}

void OnlineVideoPreferences::loadView()
{
    QGridLayout *g = makeGrid();
    UserDefaults *d = host()->defaults();
    struct Field
    {
        const char *label;
        const char *key;
        const char *placeholder;
        bool (*acceptable)(const QString &);
    };
    const Field fields[] = {
        {"Video site", "onlineVideoElementDomain", "bilibili.com", &acceptableDomain},
        {"Video site with a script player", "onlineVideoApiDomain", "youtube.com", &acceptableDomain},
        {"Script player's address", "onlineVideoApiOrigin", "https://www.youtube.com", &acceptableOrigin},
    };
    for (const Field &f : fields) {
        auto *field = new QLineEdit;
        const QString key = QString::fromLatin1(f.key);
        field->setObjectName(key);
        field->setAccessibleName(localized(QString::fromLatin1(f.label)));
        field->setPlaceholderText(QString::fromLatin1(f.placeholder));
        // Read once before either widget is added, so that the label and its field share the row;
        // adding the label already raises rowCount().
        const int row = g->rowCount();
        g->addWidget(new QLabel(localized(QString::fromLatin1(f.label))), row, 0, Qt::AlignRight);
        g->addWidget(field, row, 1);
        const auto acceptable = f.acceptable;
        // Kept as it is typed whenever it is acceptable; left with a field that is not, the
        // field shows what is kept.
        connect(field, &QLineEdit::textChanged, field, [d, key, acceptable](const QString &typed) {
            const QString text = typed.trimmed();
            if (!acceptable(text))
                return;
            if (text.isEmpty())
                d->removeObjectForKey(key);
            else
                d->setObjectForKey(text, key);
            d->synchronize();
        });
        connect(field, &QLineEdit::editingFinished, field, [d, field, key, acceptable] {
            if (!acceptable(field->text())) {
                // Without the blocker, setText would emit textChanged and write the value just
                // read back to the defaults.
                const QSignalBlocker block(field);
                field->setText(d->stringForKey(key));
            }
        });
        addRefresh([d, field, key] {
            const QSignalBlocker block(field);
            field->setText(d->stringForKey(key));
        });
    }
    auto *note = new QLabel(localized(
        "Videos of these sites can be added from the web browser (Add Video) and are played by "
        "the site's own player inside the window. Leave a field empty for the usual site."));
    note->setWordWrap(true);
    g->addWidget(note, g->rowCount(), 1);
    // The empty row below the note takes the spare height, which keeps the rows above it together.
    g->setRowStretch(g->rowCount(), 1);
}

void OnlineVideoPreferences::install()
{
    // Shared by the whole process: a second call must not register a second maker, or the pane
    // would be added twice.
    static bool added = false;
    if (added)
        return;
    added = true;
    QlPreferencesWindow::addPaneMaker([](QlPreferenceHost *host, QObject *parent) -> QlPreferencePane * {
        return new OnlineVideoPreferences(host, parent);
    });
}

} // namespace media
