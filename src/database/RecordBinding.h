// Binding record values to statement parameters: how the destination writer hands one
// field of a row to the parameter of its column, with the blank-text-as-NULL rule, the
// NOT NULL default for dates and Oracle's large objects. Also installs the dialect
// text-literal builder into the records' SqlLiteral. Stateless; the thread of the
// statement.
#pragma once

#include "data/DataAccess_Unit.h"
#include "data/FieldTypes.h"
#include "database/pack/Params.h"

namespace kelvane {

// Sets `param` from `field` for a destination column of value kind `target`.
// `blankIsNull`: a text source (rftString/rftMemo) that is blank (only characters up to
// code 32) binds NULL, except for rftString targets, where only the empty text does.
// `notNull`: a NULL source bound to a date, time or date-time target gets date-time 0
// (1899-12-30 00:00:00) instead. `lobType` is ftUnknown, or ftOraBlob / ftOraClob when
// the value is to be sent as an Oracle large object. Exceptions of the field's
// accessors (conversion errors) pass to the caller. rttTimeStamp and rftUnknown targets
// leave the parameter unchanged.
void BindParam(pack::TParam& param, TReadDataFieldType target, bool blankIsNull, bool notNull,
               const IReadDataField& field, TFieldType lobType);

// Makes SqlLiteral write texts through TextToSqlLiteral of the destination's dialect.
// Called once at start-up.
void InstallRecordLiteralBuilder();

} // namespace kelvane
