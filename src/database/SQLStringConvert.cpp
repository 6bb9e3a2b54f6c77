/*
 * Builds one SQL string expression from a text, in the dialect of the database kind asked for. The
 * base class walks the text once and collects pieces, either quoted runs or character codes, and
 * each dialect supplies how a code is written, how pieces are joined and which further characters
 * are coded. For it's, Oracle gives 'it'||chr(39)||'s' and MySQL gives concat('it',char(39),'s').
 */
#include "SQLStringConvert.h"

#include "foundation/CommonUtils_Unit.h"
#include "foundation/QxStringsComponet.h"

namespace kelvane {

namespace {

constexpr char16_t kDoubleQuote = 34;
constexpr char16_t kSingleQuote = 39;
constexpr char16_t kBackslash = 92;

QString Call(const char* function, int code)
{
    return QLatin1String(function) + u'(' + QString::number(code) + u')';
}

} // namespace

// ---------------------------------------------------------------- TSQLStringConvert

bool TSQLStringConvert::IsCodedChar(char16_t) const
{
    // No extra characters by default; the dialects that read a backslash as an escape override
    // this.
    return false;
}

QString TSQLStringConvert::JoinWith(const TQxStrings& pieces, const QString& separator)
{
    QString out;
    // The separator goes before every piece but the first, so a single piece comes back unchanged.
    for (qsizetype i = 0; i < pieces.Count(); ++i) {
        if (i > 0)
            out += separator;
        out += pieces.FragmentText(i);
    }
    return out;
}

QString TSQLStringConvert::TextToSqlLiteral(const QString& text) const
{
    TQxStrings pieces;
    QString run;
    // The running count serves as a distinct name for each piece; only the piece's text is used
    // when joining.
    const auto addPiece = [&pieces](const QString& piece) {
        pieces.Add(QString::number(pieces.Count()), piece);
    };
    // An empty run adds nothing, so two coded characters in a row do not get an empty '' between
    // them.
    const auto flushRun = [&] {
        if (!run.isEmpty()) {
            addPiece(QuoteChar() + run + QuoteChar());
            run.clear();
        }
    };
    // UTF-16 code units: surrogate halves are never coded, so a character beyond the
    // basic plane stays whole inside its quoted run.
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // Leaving the loop still reaches the last flushRun, so the text before the code 0 is kept:
        // ab, code 0, cd gives 'ab'.
        if (c == 0 && !HoldsNulChar())
            break;
        if (c < 32 || c == kDoubleQuote || c == kSingleQuote || IsCodedChar(c)) {
            // The run has to be flushed before the code is added, or the pieces would change their
            // order.
            flushRun();
            addPiece(CharExpression(c));
        } else {
            run += ch;
        }
    }
    flushRun();
    // Reached by an empty text, and by one that ends at a leading code 0.
    if (pieces.Count() == 0)
        return QuoteChar() + QuoteChar();
    return Join(pieces);
}

// ---------------------------------------------------------------- dialects

QString TSQLStringConvert_Oracle::CharExpression(int code) const
{
    return Call("chr", code);
}

QString TSQLStringConvert_Oracle::Join(const TQxStrings& pieces) const
{
    return JoinWith(pieces, QStringLiteral("||"));
}

QString TSQLStringConvert_Mysql::CharExpression(int code) const
{
    return Call("char", code);
}

QString TSQLStringConvert_Mysql::Join(const TQxStrings& pieces) const
{
    // One piece needs no concat, so a plain abc stays 'abc'.
    if (pieces.Count() < 2)
        return JoinWith(pieces, QString());
    return QStringLiteral("concat(") + JoinWith(pieces, QStringLiteral(",")) + u')';
}

bool TSQLStringConvert_Mysql::IsCodedChar(char16_t code) const
{
    return code == kBackslash;
}

QString TSQLStringConvert_MSSQL::CharExpression(int code) const
{
    return Call("char", code);
}

QString TSQLStringConvert_MSSQL::Join(const TQxStrings& pieces) const
{
    return JoinWith(pieces, QStringLiteral("+"));
}

QString TSQLStringConvert_Access::CharExpression(int code) const
{
    return Call("chr", code);
}

QString TSQLStringConvert_Access::Join(const TQxStrings& pieces) const
{
    return JoinWith(pieces, QStringLiteral("+"));
}

QString TSQLStringConvert_PostgreSQL::CharExpression(int code) const
{
    return Call("chr", code);
}

QString TSQLStringConvert_PostgreSQL::Join(const TQxStrings& pieces) const
{
    return JoinWith(pieces, QStringLiteral("||"));
}

bool TSQLStringConvert_PostgreSQL::IsCodedChar(char16_t code) const
{
    return code == kBackslash;
}

QString TSQLStringConvert_SQLite::CharExpression(int code) const
{
    return Call("char", code);
}

QString TSQLStringConvert_SQLite::Join(const TQxStrings& pieces) const
{
    return JoinWith(pieces, QStringLiteral("||"));
}

// ---------------------------------------------------------------- by kind

std::unique_ptr<TSQLStringConvert> CreateSQLStringConvert(int kind)
{
    // Compared as numbers: a code outside the enumeration must not wrap onto a kind.
    switch (kind) {
    case int(TDBKind::MySQL):
        return std::make_unique<TSQLStringConvert_Mysql>();
    case int(TDBKind::Oracle):
        return std::make_unique<TSQLStringConvert_Oracle>();
    case int(TDBKind::Access):
        return std::make_unique<TSQLStringConvert_Access>();
    case int(TDBKind::MSSQL):
        return std::make_unique<TSQLStringConvert_MSSQL>();
    case int(TDBKind::PostgreSQL):
        return std::make_unique<TSQLStringConvert_PostgreSQL>();
    case int(TDBKind::SQLite):
        return std::make_unique<TSQLStringConvert_SQLite>();
    default:
        return nullptr;
    }
}

QString TextToSqlLiteral(int kind, const QString& text)
{
    const std::unique_ptr<TSQLStringConvert> convert = CreateSQLStringConvert(kind);
    // A null builder means a kind without a dialect here, which gives empty text, unlike the '' of
    // an empty value.
    return convert ? convert->TextToSqlLiteral(text) : QString();
}

} // namespace kelvane
