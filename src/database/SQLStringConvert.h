// Turns a text value into a string expression of a destination's SQL dialect, for the
// statements the error review shows and runs with their values written out. The text
// is cut at every quote and control character; such a character becomes a
// character-code expression of the dialect (chr(39), char(10), ...), the ordinary runs
// between them are quoted, and the pieces are joined by the dialect's concatenation.
// A quote therefore never appears inside a quoted run and nothing is doubled.
// Builders are stateless and may be used from any thread.
#pragma once

#include <QString>

#include <memory>

namespace kelvane {

class TQxStrings;

class TSQLStringConvert {
public:
    virtual ~TSQLStringConvert() = default;
    // The expression that yields the character with this 16-bit code.
    virtual QString CharExpression(int code) const = 0;
    // The concatenation of the pieces in order; no pieces give empty text.
    virtual QString Join(const TQxStrings& pieces) const = 0;
    QString QuoteChar() const { return QStringLiteral("'"); }

    // Beside the codes 1 to 31, the double and the single quote: whether this dialect
    // also writes `code` as a character expression.
    virtual bool IsCodedChar(char16_t code) const;
    // Whether the dialect's text values can hold the character with code 0. Where they
    // can, it is written as a character expression; where not, the text ends there.
    virtual bool HoldsNulChar() const { return true; }

    // The literal of `text`; an empty text gives an empty quoted string ('').
    QString TextToSqlLiteral(const QString& text) const;

protected:
    static QString JoinWith(const TQxStrings& pieces, const QString& separator);
};

// chr(n), joined by "||".
class TSQLStringConvert_Oracle : public TSQLStringConvert {
public:
    QString CharExpression(int code) const override;
    QString Join(const TQxStrings& pieces) const override;
};

// char(n), joined inside concat(...) when there are two pieces or more. A backslash is
// coded too: MySQL reads it as an escape inside a quoted string.
class TSQLStringConvert_Mysql : public TSQLStringConvert {
public:
    QString CharExpression(int code) const override;
    QString Join(const TQxStrings& pieces) const override;
    bool IsCodedChar(char16_t code) const override;
};

// char(n), joined by "+".
class TSQLStringConvert_MSSQL : public TSQLStringConvert {
public:
    QString CharExpression(int code) const override;
    QString Join(const TQxStrings& pieces) const override;
};

// chr(n), joined by "+".
class TSQLStringConvert_Access : public TSQLStringConvert {
public:
    QString CharExpression(int code) const override;
    QString Join(const TQxStrings& pieces) const override;
};

// chr(n), joined by "||". A backslash is coded so that the literal means the same
// whether or not the server reads strings in the standard way
// (standard_conforming_strings). PostgreSQL text cannot hold code 0.
class TSQLStringConvert_PostgreSQL : public TSQLStringConvert {
public:
    QString CharExpression(int code) const override;
    QString Join(const TQxStrings& pieces) const override;
    bool IsCodedChar(char16_t code) const override;
    bool HoldsNulChar() const override { return false; }
};

// char(n), joined by "||".
class TSQLStringConvert_SQLite : public TSQLStringConvert {
public:
    QString CharExpression(int code) const override;
    QString Join(const TQxStrings& pieces) const override;
};

// The builder of a database kind (TDBKind code); none for kinds that are not
// destinations (DB2, Firebird, Excel, unknown).
std::unique_ptr<TSQLStringConvert> CreateSQLStringConvert(int kind);

// The literal of `text` for the kind; empty text for a kind without a builder.
QString TextToSqlLiteral(int kind, const QString& text);

} // namespace kelvane
