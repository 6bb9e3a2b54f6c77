// Binds TParam values to the "?" markers of a prepared statement (binary protocol).
//
// Every data type of Params.h has its wire form: text as UTF-8 strings, binary values
// as BLOBs (every byte, 0x00 included), integers as 64-bit integers (unsigned when the
// value is a quint64), floats as doubles, exact decimals as decimal text (every digit),
// booleans as TINYINT, dates, times and date-times as MYSQL_TIME. A time whose
// date-time lies within 838:59:59 of date-time 0 (1899-12-30 00:00) is sent as that
// signed duration, so negative and long TIME values survive a round trip; any other
// time value sends its time of day.
// The binder owns the buffers the binds point to until the next Bind. One thread.
#pragma once

#include "database/pack/Params.h"

#include <QByteArray>
#include <QStringList>

#include <mysql.h>

#include <vector>

namespace kelvane::pack::mysql {

class MysqlParamBinder {
public:
    // `names` and `occurrences` describe the markers in text order (TParsedSQL); every
    // marker takes the value of the parameter of that name in `params`. Raises DBError
    // naming a parameter without a value or of a type that has no MySQL form.
    void Bind(MYSQL_STMT* statement, const QStringList& names, const std::vector<int>& occurrences,
              const TParams& params);

private:
    struct Slot {
        QByteArray bytes;
        long long integer = 0;
        double real = 0;
        signed char tiny = 0;
        MYSQL_TIME time{};
        unsigned long length = 0;
        my_bool isNull = 0;
    };
    void fill(const TParam& param, Slot& slot, MYSQL_BIND& bind);

    std::vector<Slot> m_slots;
    std::vector<MYSQL_BIND> m_binds;
};

} // namespace kelvane::pack::mysql
