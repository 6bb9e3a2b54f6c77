// The convert manager and the type mapping.
//
// TDBConvertManager is the one IDBConvertManager of the program: the registry of the
// convert and connection-configuration creators (the registry half comes from
// TAbsDBConvertManager), the source of the run's progress display, and the owner of the
// type mapping: which type a column of one database kind becomes in another kind, which
// size part ("(50)", "(10,2)") such a type takes, and the bounds that keep precision
// and scale inside what the destination accepts. The mapping is data: the built-in
// stores "FieldMapping", "creatTableFieldScopeDef" and "AutoDetectLen" of the main data
// module, one section per database kind name. The manager borrows the store module
// (the main data module unless a test gives another) and owns the creators.
//
// Registration runs on the user-interface thread at start-up; afterwards the manager is
// only read, from any thread (the tables are read-only).
#pragma once

#include "framework/DBConvertImpl.h"

#include "foundation/QxStringsComponet.h"

#include <QString>

#include <memory>

namespace kelvane {

class IFieldMetadata;
class IShowProcess;
class ITitled;
class IUIFrame;
class TFieldMetadata;
class TFrameModule;
class TStoreModule;

// Size form codes of the store "creatTableFieldScopeDef" (the value texts "type",
// "length", "integer", "scope", "AutoDetect"; any other text is kSizeFormOther).
inline constexpr int kSizeFormOther = 0;
inline constexpr int kSizeFormType = 1;
inline constexpr int kSizeFormLength = 2;
inline constexpr int kSizeFormInteger = 3;
inline constexpr int kSizeFormScope = 4;
inline constexpr int kSizeFormAutoDetect = 5;

// Names of the built-in stores of the type mapping and of the DDL templates.
inline const QString kFieldMappingStore = QStringLiteral("FieldMapping");
inline const QString kSizeFormStore = QStringLiteral("creatTableFieldScopeDef");
inline const QString kAutoDetectLenStore = QStringLiteral("AutoDetectLen");
inline const QString kDefaultSection = QStringLiteral("Default");

// The code of a size-form text, compared ignoring case.
int SizeFormCode(const QString& formText);

// Evaluates one bound expression of "AutoDetectLen": every occurrence of `maxWord`
// (ignoring case) is replaced by the decimal text of `maxValue`, then every occurrence
// of `word` by that of `value`; a result holding "-" is the integer before the first
// "-" minus the integer after it, otherwise the result read as an integer; a part that
// is not an integer counts 0.
int EvaluateBoundExpression(const QString& expression, const QString& maxWord, int maxValue,
                            const QString& word, int value);

class TDBConvertManager : public TAbsDBConvertManager {
public:
    // Reads the type mapping from the main data module.
    TDBConvertManager();
    // Reads it from `tables` (borrowed; outlives the manager).
    explicit TDBConvertManager(const TStoreModule& tables);

    // The code of the type name's line in the kind's section of "creatTableFieldScopeDef",
    // else of its line in "Default", else kSizeFormType.
    int SizeForm(int dbKind, const QString& typeName) const override;
    // The value of the field type's name in the kind's section of "FieldMapping" when not
    // blank, else in "Default" when not blank, else "varchar".
    QString MapFieldType(int dbKind, TFieldType fieldType) const override;
    // Clamps precision and scale to the kind's "AutoDetectLen" bounds of the type; no
    // bounds leave them unchanged.
    void FitPrecisionScale(int dbKind, const QString& typeName, int& scale,
                           int& precision) const override;

    // The run's progress display: the current display when one is set (no step is made
    // and the module is freed); otherwise the display that the progress-display factory
    // makes with its run step for `module` and `stepOwnerObject`, which then becomes the
    // current display. `step` receives the step (none when no step was made). None when
    // no display can be made.
    virtual IShowProcess* ProgressDisplay(ITitled* owner, std::unique_ptr<TFrameModule> module,
                                          std::unique_ptr<IUIFrame>& step,
                                          ITitled* stepOwnerObject);

    const TStoreModule& Tables() const { return m_tables; }

private:
    const TQxStringsComponet* store(const QString& name) const;

    const TStoreModule& m_tables; // borrowed
};

// Installs the factory that makes a TDBConvertManager as the program's one convert
// manager (start-up does this before the registrations run).
void InstallDBConvertManager();

// ---------------------------------------------------------------- column types

// The size part of a column's type for a destination kind, by SizeForm(kind, TypeName):
// "length" "(Length)", "integer" "(Precision)", "scope" "(Precision,Scale)", and
// "AutoDetect" the precision and scale fitted by FitPrecisionScale ("(Length)" when the
// column has no precision). A size the source did not give (-1) is never written: the
// part is left out and the type takes its own unconstrained form, so "NUMBER(-1)" or a
// scale-0 "NUMBER(22)" for a floating-point column cannot arise.
QString ColumnSizePart(const IDBConvertManager& mapping, int destKind, const IFieldMetadata& field);
// TypeName followed by ColumnSizePart.
QString ColumnTypeText(const IDBConvertManager& mapping, int destKind, const IFieldMetadata& field);

// A MySQL full column type taken apart: "bigint(20) unsigned" is Base "bigint", Size
// 20, Unsigned; "enum('a','b')" is Base "enum" with Members. Lower case; Size -1 when
// the type has no number in parentheses.
struct TMySQLColumnType {
    QString Base;
    int Size = -1;
    bool Unsigned = false;
    bool Members = false; // enum or set
};
TMySQLColumnType ParseMySQLColumnType(const QString& columnType);

// The destination column made from a source column: named `destName`, with the source's
// sizes and NotNull, and the source's TypeName when both kinds are the same, else
// MapFieldType(destKind, sourceType). A MySQL source column with its full type
// (NativeType) refines this: into MySQL the full type itself is the type name whenever
// the name and sizes would not spell it exactly (unsigned, bit(n), datetime(6),
// enum/set members); into other kinds BIGINT UNSIGNED and BIT(64) become an exact
// decimal of 20 digits (ftFMTBcd). LossNote then says what the destination cannot
// hold of the column (fraction digits beyond milliseconds, bit widths, enum and set
// members, TIME durations on PostgreSQL, Oracle's limits), empty when nothing:
// column "C" (source type) becomes <destination type>: <what is lost>.
std::unique_ptr<TFieldMetadata> DestColumnFromSource(const IDBConvertManager& mapping,
                                                     const QString& destName,
                                                     const IFieldMetadata& source,
                                                     TFieldType sourceType, int sourceKind,
                                                     int destKind);

// ---------------------------------------------------------------- built-in table lookups

// The "Default" section of `storeName` with every name=value line of the kind's section
// set over it by name (a line of the kind with an empty value removes the name).
LineList MergedSections(const TStoreModule& tables, const QString& storeName, int dbKind);
// MergedSections of "FieldMapping" / "creatTableFieldScopeDef" in the main data module.
LineList MergedFieldMapping(int dbKind);
LineList MergedSizeForms(int dbKind);

// The statement kept in a section: its lines joined by CR LF (no final line break);
// empty when the store or the section is missing.
QString SectionStatement(const TStoreModule& tables, const QString& storeName,
                         const QString& section);
// The statement of the kind's section of a template store, or of its "Default" section
// when the kind's is blank. `fromDefault` tells which one answered.
QString KindStatement(const TStoreModule& tables, const QString& storeName, int dbKind,
                      bool* fromDefault = nullptr);
// The statement of the kind's section only (no fallback).
QString KindOnlyStatement(const TStoreModule& tables, const QString& storeName, int dbKind);

} // namespace kelvane
