// SPDX-License-Identifier: AGPL-3.0-or-later
// The parser of predicate format strings. Placeholders are replaced by the arguments while
// the text is split into tokens, so an argument is always one value token: whatever a string
// argument holds (quotes, "%", "and 1=1"), it cannot change the predicate's shape.

#include "Predicate.h"
#include "Predicate_p.h"

#include <QDateTime>
#include <QStringList>

#include <limits>

namespace store {

using pred::Expr;
using pred::ExprPtr;

namespace {

// The default type is End, which makes a fresh Token a ready terminator. Tokenizer also relies on
// it: after trying its symbols, a type other than Symbol means that none matched.
struct Token
{
    enum class Type { Ident, Value, KeyArg, Symbol, End };
    Type type = Type::End;
    QString text;   // Ident, KeyArg, Symbol
    QVariant value; // Value: a literal or an argument
    int pos = 0;    // offset in the format string, for messages
};

// A digit is refused here but allowed by isIdentPart, so a word can hold digits but not begin with
// one: "a1" is a name, "1a" is not.
bool isIdentStart(QChar c)
{
    return c.isLetter() || c == u'_' || c == u'$';
}

// Tokenizer::number() uses this too, to spot a number that runs straight into a word.
bool isIdentPart(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$';
}

// Names joined by dots. Checked in place: every word of every format passes here.
bool isKeyPath(QStringView s)
{
    // True while the next character has to begin a part. "a.b" passes; "a..b" fails at its second
    // dot, and "a.1" at the digit.
    bool partStart = true;
    for (const QChar c : s) {
        if (c == u'.') {
            if (partStart)
                return false; // an empty part
            partStart = true;
        } else if (partStart ? !isIdentStart(c) : !isIdentPart(c)) {
            return false;
        } else {
            partStart = false;
        }
    }
    // Still true at the end for empty text and for a trailing dot such as "a.", so both are
    // refused.
    return !partStart;
}

// Reads the format once, from left to right. It keeps references to the text and the arguments, so
// both must outlive it, and its two cursors are not rewound, so an object serves a single run().
class Tokenizer
{
public:
    Tokenizer(const QString &text, const QVariantList &args)
        : m_s(text)
        , m_args(args)
    {}

    // Returns the tokens closed by one End token, or the first error met. The parser needs that
    // last token: it stops there instead of checking for the end of the list.
    Result<QList<Token>> run()
    {
        QList<Token> out;
        // About one token for every few characters: the list grows once or not at all.
        out.reserve(m_s.size() / 4 + 2);
        while (true) {
            skipSpace();
            if (m_i >= m_s.size())
                break;
            Token t;
            t.pos = int(m_i);
            const QChar c = m_s.at(m_i);
            if (c == u'%') {
                if (auto err = placeholder(t))
                    return *err;
            } else if (c == u'"' || c == u'\'') {
                if (auto err = stringLiteral(t))
                    return *err;
            } else if (c.isDigit() ||
                       (c == u'.' && m_i + 1 < m_s.size() && m_s.at(m_i + 1).isDigit())) {
                // A dot begins a number only before a digit, as in ".5". A sign is not part of the
                // number: "a-5" must give a name, "-" and 5, or the subtraction would be lost.
                // Parser::unary() handles a leading minus.
                if (auto err = number(t))
                    return *err;
            } else if (isIdentStart(c) || c == u'#') {
                const qsizetype start = m_i;
                if (c == u'#')
                    ++m_i;
                const qsizetype nameStart = m_i;
                // Dots are taken without judging them, so that "a..b" is seen as one bad name
                // rather than split into pieces. A lone "#" leaves an empty name, which
                // isKeyPath() refuses as well.
                while (m_i < m_s.size() && (isIdentPart(m_s.at(m_i)) || m_s.at(m_i) == u'.'))
                    ++m_i;
                t.text = m_s.mid(nameStart, m_i - nameStart);
                if (!isKeyPath(t.text))
                    return Error(QStringLiteral("bad name at %1").arg(start));
                // "#name" is always a key, even when the name is a reserved word.
                t.type = c == u'#' ? Token::Type::KeyArg : Token::Type::Ident;
            } else {
                // The first match wins, so each two-character symbol must stand before the single
                // character it begins with. With "<" ahead of "<=", the text "a <= 1" would give
                // "<" and "=" and the parser would fail at the second.
                static const char *const symbols[] = {
                    "&&", "||", "==", "!=", "<>", "<=", "=<", ">=", "=>", "=", "<", ">",
                    "!",  "&",  "+",  "-",  "*",  "(",  ")",  "{",  "}",  "[", "]", ","};
                // Past the end this is a null character, which is the second character of no
                // symbol, so only the one-character forms can match there.
                const char16_t next = m_i + 1 < m_s.size() ? m_s.at(m_i + 1).unicode() : u'\0';
                for (const char *sym : symbols) {
                    if (c.unicode() != char16_t(sym[0]) || (sym[1] && next != char16_t(sym[1])))
                        continue;
                    t.type = Token::Type::Symbol;
                    t.text = QLatin1String(sym);
                    m_i += sym[1] ? 2 : 1;
                    break;
                }
                if (t.type != Token::Type::Symbol)
                    return Error(QStringLiteral("unexpected character '%1' at %2").arg(c).arg(m_i));
            }
            out << t;
        }
        Token end;
        // Placed just behind the text, so an error at the end counts as further along than one at
        // an earlier token when Parser::fail() compares positions.
        end.pos = int(m_s.size());
        out << end;
        return out;
    }

private:
    void skipSpace()
    {
        while (m_i < m_s.size() && m_s.at(m_i).isSpace())
            ++m_i;
    }

    // Fills the token from the next argument and returns nullopt, or returns the error. The
    // argument is taken before the conversion letter is looked at, so "%y" with no arguments left
    // is reported as a missing argument, not as an unknown placeholder.
    std::optional<Error> placeholder(Token &t)
    {
        ++m_i; // '%'
        // Length modifiers are accepted and ignored: every integer becomes a qint64.
        qsizetype j = m_i;
        // For "%lld" this steps over both "l" and leaves "d" as the conversion. The modifiers are
        // ignored only for the number conversions: "%l@" and "%lK" end as unknown placeholders.
        while (j < m_s.size() && QStringLiteral("hlqzj").contains(m_s.at(j)))
            ++j;
        if (j >= m_s.size())
            return Error(QStringLiteral("incomplete placeholder at %1").arg(t.pos));
        const QChar conv = m_s.at(j);
        const bool modified = j > m_i;
        m_i = j + 1;
        if (conv == u'%' && !modified) {
            return Error(
                QStringLiteral("a literal '%' is only allowed inside quotes (at %1)").arg(t.pos));
        }
        if (m_next >= m_args.size())
            return Error(QStringLiteral("missing argument %1 for the placeholder at %2")
                             .arg(m_next + 1)
                             .arg(t.pos));
        const QVariant arg = m_args.at(m_next++);
        if (conv == u'@' && !modified) {
            t.type = Token::Type::Value;
            // Parser::isList() accepts exactly the QVariantList type, so a string list has to be
            // converted here or IN would refuse it.
            if (arg.typeId() == QMetaType::QStringList)
                t.value = arg.toList();
            else
                t.value = arg;
            return std::nullopt;
        }
        if (conv == u'K' && !modified) {
            // The name must pass the same test as one written in the format, so an argument cannot
            // bring in spaces, quotes or operators as part of a key. A reserved word is fine,
            // since keywords are matched against Ident tokens only.
            if (arg.typeId() != QMetaType::QString || !isKeyPath(arg.toString()))
                return Error(QStringLiteral("%K at %1 needs an attribute name").arg(t.pos));
            t.type = Token::Type::KeyArg;
            t.text = arg.toString();
            return std::nullopt;
        }
        if (conv == u'd' || conv == u'i' || conv == u'u') {
            std::optional<QVariant> n;
            // A date is turned away before the conversion is tried, so it ends in the error below
            // instead of passing as a number.
            if (arg.typeId() != QMetaType::QDateTime)
                n = pred::coerce(arg, pred::ColumnKind::Number);
            // A double is taken when it is whole: 3.0 becomes the integer 3, while 3.5 empties n
            // and ends in the error.
            if (n && n->typeId() == QMetaType::Double) {
                const double d = n->toDouble();
                if (d == double(qint64(d)) && d < 9223372036854775808.0)
                    n = QVariant(qint64(d));
                else
                    n.reset();
            }
            if (!n)
                return Error(QStringLiteral("%%%1 at %2 needs an integer, not %3")
                                 .arg(conv)
                                 .arg(t.pos)
                                 .arg(QString::fromLatin1(arg.typeName())));
            t.type = Token::Type::Value;
            t.value = *n;
            return std::nullopt;
        }
        if (conv == u'f' || conv == u'g' || conv == u'e') {
            std::optional<QVariant> n;
            if (arg.typeId() != QMetaType::QDateTime)
                n = pred::coerce(arg, pred::ColumnKind::Number);
            if (!n)
                return Error(QStringLiteral("%%%1 at %2 needs a number").arg(conv).arg(t.pos));
            t.type = Token::Type::Value;
            // An integer argument is widened too, so 3 given for "%f" is stored as the double 3.0.
            t.value = QVariant(n->toDouble());
            return std::nullopt;
        }
        return Error(QStringLiteral("unknown placeholder %%%1 at %2").arg(conv).arg(t.pos));
    }

    // Reads up to the quote that opened the string; the other kind of quote is plain text inside
    // it. Placeholders are not looked for here: "%@" in quotes stays two characters and uses up no
    // argument.
    std::optional<Error> stringLiteral(Token &t)
    {
        const QChar quote = m_s.at(m_i++);
        QString out;
        while (true) {
            if (m_i >= m_s.size())
                return Error(QStringLiteral("unterminated string starting at %1").arg(t.pos));
            const QChar c = m_s.at(m_i++);
            if (c == quote)
                break;
            if (c == u'%' && m_i < m_s.size() && m_s.at(m_i) == u'%') {
                // Format-level escape: "%%" is one percent sign, in quotes as anywhere.
                ++m_i;
                out += u'%';
                continue;
            }
            if (c != u'\\') {
                out += c;
                continue;
            }
            // A backslash as the very last character has nothing to escape, and the closing quote
            // is missing as well.
            if (m_i >= m_s.size())
                return Error(QStringLiteral("unterminated string starting at %1").arg(t.pos));
            const QChar e = m_s.at(m_i++);
            switch (e.unicode()) {
            case 'n':
                out += u'\n';
                break;
            case 't':
                out += u'\t';
                break;
            case 'r':
                out += u'\r';
                break;
            case '0':
                out += QChar(0);
                break;
            case 'u': {
                bool ok = false;
                // mid() returns fewer than four characters near the end of the text, and those
                // could still convert, hence the separate length test. On failure m_i - 2 is the
                // position of the backslash.
                const uint code = m_s.mid(m_i, 4).toUInt(&ok, 16);
                if (!ok || m_i + 4 > m_s.size())
                    return Error(QStringLiteral("bad \\u escape at %1").arg(m_i - 2));
                // Four hex digits fill exactly one UTF-16 unit. A character beyond that range
                // takes two escapes, one for each half of its surrogate pair.
                out += QChar(char16_t(code));
                m_i += 4;
                break;
            }
            default:
                out += e; // \\ \" \' and any other character stand for themselves
            }
        }
        t.type = Token::Type::Value;
        t.value = out;
        return std::nullopt;
    }

    std::optional<Error> number(Token &t)
    {
        const qsizetype start = m_i;
        int base = 10;
        // A zero followed by x, b or o in either case selects the base, so "0x1F" is 31. A leading
        // zero alone means nothing: "012" is decimal 12.
        if (m_s.at(m_i) == u'0' && m_i + 1 < m_s.size()) {
            const QChar p = m_s.at(m_i + 1).toLower();
            base = p == u'x' ? 16 : p == u'b' ? 2 : p == u'o' ? 8 : 10;
        }
        if (base != 10) {
            m_i += 2;
            const qsizetype digits = m_i;
            // Takes every letter and digit, valid in the base or not, so "0b12" is one bad number
            // instead of 1 followed by 2. A bare "0x" leaves no digits and fails to convert.
            while (m_i < m_s.size() && m_s.at(m_i).isLetterOrNumber())
                ++m_i;
            bool ok = false;
            const qulonglong u = m_s.mid(digits, m_i - digits).toULongLong(&ok, base);
            // Integers are kept as qint64, so a larger value is an error here. Decimal literals
            // differ: they fall back to a double.
            if (!ok || u > qulonglong(std::numeric_limits<qint64>::max()))
                return Error(QStringLiteral("bad number at %1").arg(start));
            t.type = Token::Type::Value;
            t.value = qint64(u);
            return std::nullopt;
        }
        bool real = false;
        while (m_i < m_s.size() && m_s.at(m_i).isDigit())
            ++m_i;
        if (m_i < m_s.size() && m_s.at(m_i) == u'.') {
            real = true;
            ++m_i;
            while (m_i < m_s.size() && m_s.at(m_i).isDigit())
                ++m_i;
        }
        if (m_i < m_s.size() && m_s.at(m_i).toLower() == u'e') {
            // The exponent is looked at through k and consumed only once a digit is found. "2e3"
            // is real, 2000.0; in "1e" the "e" is left in place and the test after this block
            // rejects it.
            qsizetype k = m_i + 1;
            if (k < m_s.size() && (m_s.at(k) == u'+' || m_s.at(k) == u'-'))
                ++k;
            if (k < m_s.size() && m_s.at(k).isDigit()) {
                real = true;
                m_i = k;
                while (m_i < m_s.size() && m_s.at(m_i).isDigit())
                    ++m_i;
            }
        }
        // Without this, "12ab" would become the value 12 followed by the name "ab", and the parser
        // would give a less direct message.
        if (m_i < m_s.size() && isIdentPart(m_s.at(m_i)))
            return Error(QStringLiteral("bad number at %1").arg(start));
        const QString text = m_s.mid(start, m_i - start);
        bool ok = false;
        t.type = Token::Type::Value;
        if (!real) {
            const qint64 i = text.toLongLong(&ok);
            if (ok) {
                t.value = i;
                return std::nullopt;
            }
        }
        // Reached by real numbers and by whole numbers too large for a qint64: 9223372036854775808
        // is one past the limit, so it becomes a double.
        const double d = text.toDouble(&ok);
        if (!ok)
            return Error(QStringLiteral("bad number at %1").arg(start));
        t.value = d;
        return std::nullopt;
    }

    const QString &m_s;
    const QVariantList &m_args;
    qsizetype m_i = 0;
    // Index of the next unused argument. All placeholders share it, so arguments are matched
    // strictly from left to right.
    qsizetype m_next = 0;
};

// Recursive descent over the tokens. "(" may open a predicate or an operand, so a
// parenthesised predicate is tried first and the parser backs up when an operator follows.
class Parser
{
public:
    explicit Parser(QList<Token> tokens)
        : m_t(std::move(tokens))
    {}

    // Parses the whole text as one predicate. Anything left over is an error, so "a = 1 b" fails
    // at "b" rather than being cut short.
    Result<Predicate> run()
    {
        Result<Predicate> p = predicate();
        if (!p)
            return bestError(p.error());
        if (peek().type != Token::Type::End)
            return fail(QStringLiteral("unexpected %1").arg(describe(peek())));
        return p;
    }

private:
    // Deeper nesting than any real predicate; keeps hostile input from exhausting the stack.
    static constexpr int kMaxDepth = 200;

    // Looking past the end gives the End token again, and advance() stops on it, so the grammar
    // methods need no bounds checks. This holds only for a list with at least one token.
    const Token &peek(int ahead = 0) const
    {
        const qsizetype i = std::min(m_pos + ahead, m_t.size() - 1);
        return m_t.at(i);
    }
    void advance()
    {
        if (m_pos < m_t.size() - 1)
            ++m_pos;
    }

    // The type is compared as well as the text, so a string value holding "(" or "=" is not
    // mistaken for syntax.
    bool isSymbol(const Token &t, const char *s) const
    {
        return t.type == Token::Type::Symbol && t.text == QLatin1String(s);
    }
    // Each name is held against every keyword: the lengths rule out most before the letters.
    bool isWord(const Token &t, const char *w) const
    {
        const QLatin1String word(w);
        return t.type == Token::Type::Ident && t.text.size() == word.size()
               && t.text.compare(word, Qt::CaseInsensitive) == 0;
    }

    // A value is described by its position alone, so the content of an argument does not appear in
    // the message.
    static QString describe(const Token &t)
    {
        switch (t.type) {
        case Token::Type::End:
            return QStringLiteral("end of text");
        case Token::Type::Value:
            return QStringLiteral("value at %1").arg(t.pos);
        default:
            return QStringLiteral("'%1' at %2").arg(t.text).arg(t.pos);
        }
    }

    Error fail(const QString &message)
    {
        Error e(message);
        // Remembers the error if it lies at least as far along as the one kept; on a tie the later
        // one wins. For "(a = )" the predicate attempt fails at offset 5 and the operand attempt
        // at offset 3, so the first is kept, though the second is what the caller gets back.
        if (peek().pos >= m_errorPos) {
            m_errorPos = peek().pos;
            m_error = e;
        }
        return e;
    }

    // Of the alternatives tried, the one that got furthest says best what is wrong.
    Error bestError(const Error &fallback) const
    {
        return m_error.message.isEmpty() ? fallback : m_error;
    }

    // Entry point for the whole text and for each parenthesised group. The depth is lowered on
    // both ways out, so it measures nesting and not the number of groups standing side by side.
    Result<Predicate> predicate()
    {
        if (++m_depth > kMaxDepth) {
            --m_depth;
            return fail(QStringLiteral("predicate nested too deeply"));
        }
        Result<Predicate> r = orExpr();
        --m_depth;
        return r;
    }

    // Calls andExpr() for its parts, which makes "and" bind tighter: "a = 1 or b = 2 and c = 3"
    // groups the last two. A chain is gathered into one flat list, and a single part is returned
    // without a wrapper.
    Result<Predicate> orExpr()
    {
        Result<Predicate> first = andExpr();
        if (!first)
            return first;
        QList<Predicate> parts{*first};
        while (isWord(peek(), "or") || isSymbol(peek(), "||")) {
            advance();
            Result<Predicate> next = andExpr();
            if (!next)
                return next;
            parts << *next;
        }
        return parts.size() == 1 ? parts.first() : Predicate::orOf(parts);
    }

    Result<Predicate> andExpr()
    {
        Result<Predicate> first = notExpr();
        if (!first)
            return first;
        QList<Predicate> parts{*first};
        while (isWord(peek(), "and") || isSymbol(peek(), "&&")) {
            advance();
            Result<Predicate> next = notExpr();
            if (!next)
                return next;
            parts << *next;
        }
        return parts.size() == 1 ? parts.first() : Predicate::andOf(parts);
    }

    Result<Predicate> notExpr()
    {
        if (isWord(peek(), "not") || isSymbol(peek(), "!")) {
            advance();
            // "not not a = 1" recurses here without passing through predicate(), so this path has
            // to count its own depth. Calling notExpr() and not andExpr() makes "not" cover just
            // the next condition: "not a = 1 and b = 2" negates the first alone.
            if (++m_depth > kMaxDepth) {
                --m_depth;
                return fail(QStringLiteral("predicate nested too deeply"));
            }
            Result<Predicate> inner = notExpr();
            --m_depth;
            if (!inner)
                return inner;
            return Predicate::notOf(*inner);
        }
        return primary();
    }

    // True when the token continues an operand or starts a comparison, so a parenthesised
    // group before it was an operand, e.g. "(zindex & 16384) == 0".
    bool continuesOperand(const Token &t) const
    {
        // "&&" and "||" are absent, being whole tokens of their own, so "(a = 1) && b = 2" keeps
        // its group as a predicate.
        static const char *const ops[] = {"==", "!=", "<>", "<=", "=<", ">=", "=>",
                                          "=",  "<",  ">",  "&",  "+",  "-",  "*"};
        for (const char *op : ops)
            if (isSymbol(t, op))
                return true;
        for (const char *w :
             {"in", "contains", "beginswith", "endswith", "like", "matches", "between"})
            if (isWord(t, w))
                return true;
        return false;
    }

    Result<Predicate> primary()
    {
        if (isWord(peek(), "truepredicate")) {
            advance();
            return Predicate::truePredicate();
        }
        if (isWord(peek(), "falsepredicate")) {
            advance();
            return Predicate::falsePredicate();
        }
        if (isSymbol(peek(), "(")) {
            // Only the token position has to be put back for the second attempt: the depth is
            // already level again, and the error recorded by the first attempt must stay for
            // bestError() to choose from.
            const qsizetype start = m_pos;
            advance();
            Result<Predicate> inner = predicate();
            if (inner && isSymbol(peek(), ")")) {
                advance();
                // For "(a = 1)" the next token is End, so the group is the result. If an operator
                // follows, the inner result is dropped and the same tokens are read again as an
                // operand.
                if (!continuesOperand(peek()))
                    return inner;
            }
            m_pos = start; // an operand in parentheses: read it as a comparison
        }
        return comparison();
    }

    // Reads operand, operator, operand. A lone attribute is not a predicate: "a" fails for want of
    // an operator. The left side is parsed once, and the operator then decides which kind of node
    // is built.
    Result<Predicate> comparison()
    {
        Result<ExprPtr> lhs = expression();
        if (!lhs)
            return lhs.error();
        const Token op = peek();
        static const struct
        {
            const char *sym;
            CompareOp op;
        } compareOps[] = {{"==", CompareOp::Equal},
                          {"=", CompareOp::Equal},
                          {"!=", CompareOp::NotEqual},
                          {"<>", CompareOp::NotEqual},
                          {"<=", CompareOp::LessOrEqual},
                          {"=<", CompareOp::LessOrEqual},
                          {">=", CompareOp::GreaterOrEqual},
                          {"=>", CompareOp::GreaterOrEqual},
                          {"<", CompareOp::Less},
                          {">", CompareOp::Greater}};
        // Tokens are compared by their whole text, so unlike the tokenizer's symbols the order of
        // this table does not matter.
        for (const auto &c : compareOps) {
            if (!isSymbol(op, c.sym))
                continue;
            advance();
            Result<ExprPtr> rhs = expression();
            if (!rhs)
                return rhs.error();
            if (isList(**lhs) || isList(**rhs) || isSubquery(**lhs) || isSubquery(**rhs))
                return fail(QStringLiteral("an array can only follow IN (at %1)").arg(op.pos));
            auto n = std::make_shared<Predicate::Node>();
            n->kind = Predicate::Node::Kind::Compare;
            n->op = c.op;
            n->lhs = *lhs;
            n->rhs = *rhs;
            return Predicate(n);
        }
        if (isWord(op, "in")) {
            advance();
            Result<ExprPtr> rhs = expression();
            if (!rhs)
                return rhs.error();
            // Must come before the isList() test below, since a subquery is a constant too but not
            // a list and would be refused there.
            if (isSubquery(**rhs)) {
                // The subquery node stores a key and not an expression, so a computed left side
                // such as "a + 1" cannot be represented.
                if ((*lhs)->kind != Expr::Kind::Key)
                    return fail(QStringLiteral("a subquery at %1 needs an attribute before IN").arg(op.pos));
                const auto sub = (*rhs)->value.value<Subquery>();
                if (sub.entity.isEmpty() || sub.key.isEmpty())
                    return fail(QStringLiteral("the subquery at %1 names no entity or attribute").arg(op.pos));
                return Predicate::inSubquery((*lhs)->key, sub);
            }
            if (!isList(**rhs))
                return fail(QStringLiteral("IN at %1 needs an array").arg(op.pos));
            if (isList(**lhs) || isSubquery(**lhs))
                return fail(QStringLiteral("an array can only follow IN (at %1)").arg(op.pos));
            auto n = std::make_shared<Predicate::Node>();
            n->kind = Predicate::Node::Kind::In;
            n->lhs = *lhs;
            n->rhs = *rhs;
            return Predicate(n);
        }
        static const struct
        {
            const char *word;
            StringOp op;
        } stringOps[] = {{"contains", StringOp::Contains},
                         {"beginswith", StringOp::BeginsWith},
                         {"endswith", StringOp::EndsWith}};
        for (const auto &s : stringOps) {
            if (!isWord(op, s.word))
                continue;
            advance();
            Result<unsigned> options = stringOptions();
            if (!options)
                return options.error();
            Result<ExprPtr> rhs = expression();
            if (!rhs)
                return rhs.error();
            if (isList(**lhs) || isList(**rhs) || isSubquery(**lhs) || isSubquery(**rhs))
                return fail(QStringLiteral("an array can only follow IN (at %1)").arg(op.pos));
            auto n = std::make_shared<Predicate::Node>();
            n->kind = Predicate::Node::Kind::StringMatch;
            n->stringOp = s.op;
            n->options = *options;
            n->lhs = *lhs;
            n->rhs = *rhs;
            return Predicate(n);
        }
        // "like", "matches" and "between" end here: they are known as words that follow an operand
        // but have no node, so "a like 'x'" is reported as an unsupported operator.
        if (op.type == Token::Type::Ident)
            return fail(QStringLiteral("unsupported operator '%1' at %2").arg(op.text).arg(op.pos));
        return fail(QStringLiteral("expected an operator, found %1").arg(describe(op)));
    }

    static bool isList(const Expr &e)
    {
        return e.isConstant() && e.value.typeId() == QMetaType::QVariantList;
    }

    static bool isSubquery(const Expr &e)
    {
        return e.isConstant() && e.value.metaType() == QMetaType::fromType<Subquery>();
    }

    // Returns 0 when there is no bracket. The tokenizer knows nothing of options, so "[cd]"
    // arrives as "[", the name "cd" and "]". Empty brackets fail, because "]" is not a name.
    Result<unsigned> stringOptions()
    {
        if (!isSymbol(peek(), "["))
            return 0u;
        advance();
        const Token word = peek();
        if (word.type != Token::Type::Ident)
            return fail(QStringLiteral("expected options after '[' at %1").arg(word.pos));
        unsigned options = 0;
        // Flags are combined with OR, so order, case and repeats make no difference: "[dcC]"
        // equals "[cd]".
        for (QChar c : word.text) {
            const QChar l = c.toLower();
            if (l == u'c')
                options |= CaseInsensitive;
            else if (l == u'd')
                options |= DiacriticInsensitive;
            else
                return fail(QStringLiteral("unknown option '%1' at %2").arg(c).arg(word.pos));
        }
        advance();
        if (!isSymbol(peek(), "]"))
            return fail(QStringLiteral("expected ']' at %1").arg(peek().pos));
        advance();
        return options;
    }

    // Operand grammar, loosest first: a & b, a + b / a - b, a * b, -a, primary.
    Result<ExprPtr> expression()
    {
        // Parenthesised operands and array elements come back through here, so this bounds their
        // recursion; it shares its counter with predicate nesting.
        if (++m_depth > kMaxDepth) {
            --m_depth;
            return fail(QStringLiteral("expression nested too deeply"));
        }
        Result<ExprPtr> r = binaryLevel(0);
        --m_depth;
        return r;
    }

    // Each level first reads its operands from the next tighter one, then loops over its own
    // operators. "a & 4 + 1" therefore reads as a & (4 + 1), and the loop groups to the left: "a -
    // b - c" is (a - b) - c.
    Result<ExprPtr> binaryLevel(int level)
    {
        static const struct
        {
            const char *sym;
            Expr::Kind kind;
            int level;
        } ops[] = {{"&", Expr::Kind::BitAnd, 0},
                   {"+", Expr::Kind::Add, 1},
                   {"-", Expr::Kind::Subtract, 1},
                   {"*", Expr::Kind::Multiply, 2}};
        if (level > 2)
            return unary();
        Result<ExprPtr> left = binaryLevel(level + 1);
        if (!left)
            return left;
        while (true) {
            // An operator of another level is not matched, so it is left for the caller that
            // handles that level.
            const auto *match = std::find_if(std::begin(ops), std::end(ops), [&](const auto &o) {
                return o.level == level && isSymbol(peek(), o.sym);
            });
            if (match == std::end(ops))
                return left;
            const Token opToken = peek();
            advance();
            Result<ExprPtr> right = binaryLevel(level + 1);
            if (!right)
                return right;
            Result<ExprPtr> combined = pred::arithExpr(match->kind, *left, *right);
            if (!combined)
                return fail(combined.error().message + QStringLiteral(" (at %1)").arg(opToken.pos));
            // Each operator over an attribute adds a level that the back-ends walk recursively.
            if ((*combined)->isArithmetic() && ++m_arithmeticNodes > kMaxDepth)
                return fail(QStringLiteral("expression too long (at %1)").arg(opToken.pos));
            left = std::move(combined);
        }
    }

    Result<ExprPtr> unary()
    {
        if (isSymbol(peek(), "-")) {
            const Token opToken = peek();
            advance();
            // A run of minus signs recurses here without going through expression(), so it is
            // counted separately. Since unary() sits below the "*" level, "-a * b" negates a
            // before multiplying.
            if (++m_depth > kMaxDepth) {
                --m_depth;
                return fail(QStringLiteral("expression nested too deeply"));
            }
            Result<ExprPtr> inner = unary();
            --m_depth;
            if (!inner)
                return inner;
            Result<ExprPtr> neg = pred::arithExpr(Expr::Kind::Negate, *inner);
            if (!neg)
                return fail(neg.error().message + QStringLiteral(" (at %1)").arg(opToken.pos));
            return neg;
        }
        return operand();
    }

    // Reads one value, attribute, parenthesised operand or array. Key tokens are taken as they
    // are, while a bare word is tested first as a literal and then as a reserved word: "yes" is
    // true, but "#yes" is an attribute.
    Result<ExprPtr> operand()
    {
        const Token t = peek();
        switch (t.type) {
        case Token::Type::Value:
            advance();
            return pred::constExpr(t.value);
        case Token::Type::KeyArg:
            advance();
            return pred::keyExpr(t.text);
        case Token::Type::Ident: {
            static const struct
            {
                const char *word;
                QVariant value;
            } literals[] = {{"yes", true},    {"true", true},      {"no", false},
                            {"false", false}, {"nil", QVariant()}, {"null", QVariant()}};
            for (const auto &l : literals) {
                if (isWord(t, l.word)) {
                    advance();
                    return pred::constExpr(l.value);
                }
            }
            static const char *const reserved[] = {
                "and",      "or",   "not",     "in",      "contains",      "beginswith",
                "endswith", "like", "matches", "between", "truepredicate", "falsepredicate",
                "any",      "all",  "some",    "none"};
            // A reserved word cannot name an attribute unless it is written with "#" or passed
            // through "%K". "any", "all", "some" and "none" have no grammar in this parser, so
            // "any x = 1" stops here with an error.
            for (const char *w : reserved)
                if (isWord(t, w))
                    return fail(QStringLiteral("unexpected '%1' at %2").arg(t.text).arg(t.pos));
            advance();
            return pred::keyExpr(t.text);
        }
        case Token::Type::Symbol:
            if (t.text == QLatin1String("(")) {
                advance();
                // Only an operand is accepted inside these parentheses; groups holding a predicate
                // are handled by primary().
                Result<ExprPtr> inner = expression();
                if (!inner)
                    return inner;
                if (!isSymbol(peek(), ")"))
                    return fail(QStringLiteral("expected ')', found %1").arg(describe(peek())));
                advance();
                return inner;
            }
            if (t.text == QLatin1String("{"))
                return arrayLiteral();
            break;
        case Token::Type::End:
            break;
        }
        return fail(QStringLiteral("expected a value or attribute, found %1").arg(describe(t)));
    }

    // Builds one constant holding a QVariantList, the same form that a list argument takes, so IN
    // treats both alike. "{}" is a valid empty list.
    Result<ExprPtr> arrayLiteral()
    {
        advance(); // '{'
        QVariantList items;
        if (isSymbol(peek(), "}")) {
            advance();
            return pred::constExpr(items);
        }
        while (true) {
            const Token start = peek();
            Result<ExprPtr> item = expression();
            if (!item)
                return item;
            if (!(*item)->isConstant() || isList(**item))
                return fail(
                    QStringLiteral("array elements must be plain values (at %1)").arg(start.pos));
            items << (*item)->value;
            if (isSymbol(peek(), ",")) {
                // A comma obliges another element to follow, so "{1,}" fails at the closing brace.
                advance();
                continue;
            }
            if (isSymbol(peek(), "}")) {
                advance();
                return pred::constExpr(items);
            }
            return fail(QStringLiteral("expected ',' or '}', found %1").arg(describe(peek())));
        }
    }

    QList<Token> m_t;
    qsizetype m_pos = 0;
    int m_depth = 0;
    // Counts over the whole text and is not lowered again. m_depth cannot stand in for it: a long
    // "a + 1 + 1 ..." is read by a loop, so the nesting of calls stays flat while the expression
    // tree grows deeper.
    int m_arithmeticNodes = 0;
    // Starts below every real offset, so the first error is always recorded.
    int m_errorPos = -1;
    Error m_error;
};

} // namespace

Result<Predicate> Predicate::parse(const QString &format, const QVariantList &args)
{
    // An error in the tokens ends the work before any parsing. The format and the detail are put
    // into the message by a single arg() call, which fills both at once; chained calls would take
    // a "%1" or "%2" inside the format text for a place to fill.
    Result<QList<Token>> tokens = Tokenizer(format, args).run();
    if (!tokens)
        return Error(QStringLiteral("predicate \"%1\": %2").arg(format, tokens.error().message));
    Result<Predicate> p = Parser(std::move(*tokens)).run();
    if (!p)
        return Error(QStringLiteral("predicate \"%1\": %2").arg(format, p.error().message));
    return p;
}

} // namespace store
