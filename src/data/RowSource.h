// An abstract source of rows with named columns: a catalogue answer, a query cursor
// of the data-access layer, or an in-memory table in tests. Used by the metadata
// readers and by the live record. Borrowed by its readers; one thread at a time.
#pragma once

#include "FieldTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace kelvane {

// Description of one column of a row source.
struct TRowColumn {
    QString Name;
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;       // characters or bytes; 0 when not given
    int Precision = 0;  // digits of exact numbers
    int Scale = 0;
    bool Required = false;
    QString NativeType; // the server's own type name, where the source has one
};

class IRowSource {
public:
    virtual ~IRowSource() = default;
    // True while the source is open (a closed source has no columns and no rows).
    virtual bool IsOpen() const = 0;
    virtual int ColumnCount() const = 0;
    virtual const TRowColumn& Column(int index) const = 0;
    // Index of the column whose name equals `name` ignoring case, -1 when none.
    virtual int ColumnIndex(const QString& name) const;
    // Moves to the next row; false after the last one. The first call moves to row 1.
    virtual bool Next() = 0;
    // Values of the current row. An exact decimal is given as its decimal text in a
    // QString (never through a double); integers as qint64/quint64; floats as double;
    // dates, times and date-times as QDate/QTime/QDateTime; bytes as QByteArray.
    virtual bool IsNull(int column) const = 0;
    virtual QVariant Value(int column) const = 0;
    // Size in bytes of the current value (the data size of the data-access layer).
    virtual qint64 DataSize(int column) const;
};

inline int IRowSource::ColumnIndex(const QString& name) const
{
    for (int i = 0; i < ColumnCount(); ++i)
        if (Column(i).Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

inline qint64 IRowSource::DataSize(int column) const
{
    if (IsNull(column))
        return 0;
    const QVariant v = Value(column);
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray().size();
    if (v.typeId() == QMetaType::QString)
        return v.toString().size() * 2;
    return 8;
}

} // namespace kelvane
