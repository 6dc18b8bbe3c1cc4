// SPDX-License-Identifier: AGPL-3.0-or-later
#include "EnglishTexts.h"
#include "InputWords.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTranslator>

#include <mutex>

namespace {

struct Tables
{
    std::mutex lock;
    QHash<QByteArray, QHash<QString, QString>> byContext;
    QPointer<QTranslator> installed; // gone with the application that owned it
};

Tables &tables()
{
    static Tables t;
    return t;
}

// The English text of `key` in `context`; empty when none is listed or the key is its own text.
// Every text of the application is looked up here: a context without a table costs no
// conversion of the key.
QString textOf(const char *context, const char *key)
{
    Tables &t = tables();
    const std::lock_guard<std::mutex> guard(t.lock);
    const auto found = t.byContext.constFind(QByteArray::fromRawData(context, qstrlen(context)));
    // Keys are names, not English: a key its context does not list takes the text of the
    // table every context shares, so no key is ever shown as it stands.
    if (found == t.byContext.cend())
        return englishtexts::sharedKeyText(key);
    const QString wanted = QString::fromUtf8(key);
    const QString text = found->value(wanted);
    if (text.isEmpty())
        return englishtexts::sharedKeyText(key);
    return text == wanted ? QString() : text;
}

// A counted text names its noun once with "(s)" ("%n note(s)"): English takes the bare noun
// for one and the "s" for any other count. Null when the text has no such noun.
QString countedForm(const QString &text, int n)
{
    static const QLatin1String marker("(s)");
    if (n < 0 || !text.contains(marker))
        return {};
    QString form = text;
    form.replace(marker, n == 1 ? QString() : QStringLiteral("s"));
    return form;
}

// Answers the contexts that have a table; everything else is left to other translators.
class EnglishTextTranslator final : public QTranslator
{
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int n) const override
    {
        if (!context || !sourceText)
            return {};
        // A hint naming a touch gesture takes the mouse and keyboard words where no touch
        // screen is attached, in every context.
        if (QString words = inputwords::forThisMachine(sourceText); !words.isEmpty())
            return words;
        const QString text = textOf(context, sourceText);
        // Counted texts are answered in every context: the source itself is English.
        if (QString counted = countedForm(text.isEmpty() ? QString::fromUtf8(sourceText) : text, n);
            !counted.isNull())
            return counted;
        return text;
    }
};

} // namespace

void englishtexts::addTable(const char *context, QHash<QString, QString> table)
{
    Tables &t = tables();
    QTranslator *install = nullptr;
    {
        const std::lock_guard<std::mutex> guard(t.lock);
        t.byContext.insert(QByteArray(context), std::move(table));
        if (!t.installed && QCoreApplication::instance())
            t.installed = install = new EnglishTextTranslator(QCoreApplication::instance());
    }
    // Outside the lock: installing sends a language change that may look texts up again.
    if (install)
        QCoreApplication::installTranslator(install);
}
