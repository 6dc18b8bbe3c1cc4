// SPDX-License-Identifier: AGPL-3.0-or-later
// Every predicate format written into the program's sources parses and names attributes that
// exist: a format is fixed text, parsed only when its query runs, and a typo there would
// otherwise show up as a logged warning and a query that finds nothing.
//
// The sources are read as text. A format is a run of adjacent string literals (each possibly
// inside QStringLiteral or QLatin1String) that reads as a predicate: it starts with an
// attribute and an operator, or holds a placeholder next to an operator. Runs joined to other
// text with "+" or filled with arg() are built at run time and are left out. Placeholders get
// stand-in values (a list after "in"), and the predicate must compile against at least one
// entity of the notebook model (or of the cloud cache's model), against an empty store.
#ifdef CORVANELLE_WITH_CLOUD_CACHE
#include <cloudsync/CloudCache.h>
#endif
#include <db/QlModelTool.h>
#include <model/QlDataModel.h>
#include <platform/store/Context.h>
#include <platform/store/FetchRequest.h>
#include <platform/store/Model.h>
#include <platform/store/Predicate.h>
#include <platform/store/Store.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Format
{
    QString text;
    QString where; // file:line
};

// The value of a C string literal's body (the escapes the sources use).
QString unescape(const QString &body)
{
    QString out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body.at(i) == QLatin1Char('\\') && i + 1 < body.size()) {
            const QChar next = body.at(++i);
            out += next == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : next;
        } else {
            out += body.at(i);
        }
    }
    return out;
}

// The source with its comments blanked (line breaks kept, so line numbers stay right).
QString withoutComments(const QString &text)
{
    QString out = text;
    enum { Code, Line, Block, Str, Chr } state = Code;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        const QChar next = i + 1 < out.size() ? out.at(i + 1) : QChar();
        switch (state) {
        case Code:
            if (c == QLatin1Char('/') && next == QLatin1Char('/'))
                state = Line;
            else if (c == QLatin1Char('/') && next == QLatin1Char('*'))
                state = Block;
            else if (c == QLatin1Char('"'))
                state = Str;
            else if (c == QLatin1Char('\''))
                state = Chr;
            if (state == Line || state == Block)
                out[i] = QLatin1Char(' ');
            break;
        case Line:
            if (c == QLatin1Char('\n'))
                state = Code;
            else
                out[i] = QLatin1Char(' ');
            break;
        case Block:
            if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                out[i] = out[i + 1] = QLatin1Char(' ');
                ++i;
                state = Code;
            } else if (c != QLatin1Char('\n')) {
                out[i] = QLatin1Char(' ');
            }
            break;
        case Str:
        case Chr:
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char(state == Str ? '"' : '\''))
                state = Code;
            break;
        }
    }
    return out;
}

// A piece of a larger condition: starts or ends with a connective, ends with an operator
// (a key of a "Key=value" line is one too), or leaves a parenthesis open.
bool isFragment(const QString &text)
{
    static const QRegularExpression edge(
        QStringLiteral(R"re(^\s*(?:and|or|&&|\|\|)\b|(?:\b(?:and|or|not)|&&|\|\||\(|==|=|!=|<=|>=|<|>)\s*$)re"),
        QRegularExpression::CaseInsensitiveOption);
    return edge.match(text).hasMatch() || text.count(QLatin1Char('(')) != text.count(QLatin1Char(')'));
}

QList<Format> formatsIn(const QString &path, const QString &name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString source = withoutComments(QString::fromUtf8(file.readAll()));
    // One literal, optionally wrapped; runs of them are joined below.
    static const QRegularExpression literal(QStringLiteral(
        R"re((?:(?:QStringLiteral|QLatin1String|QLatin1StringView|u)\s*\(\s*)?"((?:[^"\\\n]|\\.)*)"\s*\)?)re"));
    static const QRegularExpression predicateStart(QStringLiteral(
        R"re(^\s*(?:not\s+)?\(*\s*[A-Za-z_][A-Za-z0-9_]*(?:\s*(?:==|=|!=|<=|>=|<|>)|\s*&\s*\d|\s+(?:contains|beginswith|endswith|like|matches)\b|\s+in\s*[%{(]))re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression placeholderNearOperator(QStringLiteral(
        R"re((?:==|=|!=|<=|>=|<|>|contains(?:\[[cd]+\])?|beginswith(?:\[[cd]+\])?|endswith(?:\[[cd]+\])?|\bin)\s*%[@dK])re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression printfOnly(QStringLiteral("%[-+ #0-9.]*[pgGeEsxXco]"));
    QList<Format> found;
    qsizetype at = 0;
    while (true) {
        QRegularExpressionMatch m = literal.match(source, at);
        if (!m.hasMatch())
            break;
        const qsizetype start = m.capturedStart();
        QString text = unescape(m.captured(1));
        qsizetype end = m.capturedEnd();
        // Adjacent literals are one string.
        for (;;) {
            const QRegularExpressionMatch next = literal.match(source, end);
            if (!next.hasMatch() || !source.mid(end, next.capturedStart() - end).trimmed().isEmpty())
                break;
            text += unescape(next.captured(1));
            end = next.capturedEnd();
        }
        at = end;
        // Skip include lines, and text joined or filled at run time.
        const qsizetype lineStart = source.lastIndexOf(QLatin1Char('\n'), start) + 1;
        if (source.mid(lineStart, start - lineStart).trimmed().startsWith(QLatin1Char('#')))
            continue;
        qsizetype before = start - 1;
        while (before >= 0 && source.at(before).isSpace())
            --before;
        qsizetype after = end;
        while (after < source.size() && source.at(after).isSpace())
            ++after;
        if (isFragment(text) || (before >= 0 && source.at(before) == QLatin1Char('+')) ||
            (after < source.size() &&
             (source.at(after) == QLatin1Char('+') || source.mid(after, 5) == QLatin1String(".arg("))))
            continue;
        if (!predicateStart.match(text).hasMatch() && !placeholderNearOperator.match(text).hasMatch())
            continue;
        if (printfOnly.match(text).hasMatch())
            continue; // a description for logs (%p, %g, %s ... have no place in predicates)
        if (text.trimmed().endsWith(QLatin1Char(';')))
            continue; // a script statement for a web page, never a predicate
        if (text.contains(QLatin1String("%K")))
            continue; // the attribute itself comes at run time
        const int line = int(source.left(start).count(QLatin1Char('\n'))) + 1;
        found.append({text, QStringLiteral("%1:%2").arg(name).arg(line)});
    }
    return found;
}

// One stand-in per placeholder: a list after "in", an integer for %d and its kin, else text.
QVariantList standIns(const QString &format)
{
    static const QRegularExpression placeholder(
        QStringLiteral(R"re((\bin\s*)?%(@|d|i|ld|lld|u|f|lf))re"), QRegularExpression::CaseInsensitiveOption);
    QVariantList args;
    for (auto it = placeholder.globalMatch(format); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!m.captured(1).isEmpty())
            args << QVariant(QVariantList{QStringLiteral("a")});
        else if (m.captured(2) == QLatin1String("@"))
            args << QStringLiteral("a");
        else if (m.captured(2).endsWith(QLatin1Char('f')))
            args << 0.5;
        else
            args << 0;
    }
    return args;
}

TEST(PredicateFormats, EveryFormatInTheSourcesParsesAndCompilesAgainstTheModel)
{
    QList<Format> formats;
    const QString root = QStringLiteral(CORVANELLE_SOURCE_DIR "/src");
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(root).relativeFilePath(path);
        // The store's own parser and the document engine hold no formats of the model.
        if (name.startsWith(QLatin1String("platform/store/")) || name.startsWith(QLatin1String("engine/")))
            continue;
        formats += formatsIn(path, name);
    }
    ASSERT_FALSE(formats.isEmpty()) << "no formats found under " << root.toStdString();

    QTemporaryDir dir;
    QlModelTool::registerWithModel();
    const std::shared_ptr<const store::Model> model = QlDataModel::managedObjectModel();
    auto opened = store::Store::open(dir.filePath(QStringLiteral("empty.sqlite")), model,
                                     {store::JournalMode::Delete});
    ASSERT_TRUE(opened.ok()) << opened.error().message.toStdString();
    auto context = store::Context::create(opened.value()).value();
    std::vector<std::pair<store::Context *, QString>> entities;
    for (const QString &entity : model->entityNames())
        entities.emplace_back(context.get(), entity);
#ifdef CORVANELLE_WITH_CLOUD_CACHE
    auto cacheStore = store::Store::open(dir.filePath(QStringLiteral("cache.sqlite")), cloudsync::CloudCache::model(),
                                         {store::JournalMode::Delete});
    ASSERT_TRUE(cacheStore.ok());
    auto cacheContext = store::Context::create(cacheStore.value()).value();
    entities.emplace_back(cacheContext.get(), cloudsync::CloudCache::EntityName);
#endif

    for (const Format &f : std::as_const(formats)) {
        const QVariantList args = standIns(f.text);
        const Result<store::Predicate> parsed = store::Predicate::parse(f.text, args);
        if (!parsed) {
            ADD_FAILURE() << f.where.toStdString() << ": \"" << f.text.toStdString()
                          << "\" does not parse: " << parsed.error().message.toStdString();
            continue;
        }
        QStringList errors;
        bool compiles = false;
        for (const auto &[ctx, entity] : entities) {
            store::FetchRequest request(entity);
            request.setPredicate(*parsed);
            const Result<qint64> counted = ctx->count(request);
            if (counted) {
                compiles = true;
                break;
            }
            errors << entity + QStringLiteral(": ") + counted.error().message;
        }
        EXPECT_TRUE(compiles) << f.where.toStdString() << ": \"" << f.text.toStdString()
                              << "\" fits no entity:\n  "
                              << errors.join(QStringLiteral("\n  ")).toStdString();
    }
}

} // namespace
