// Printing what a dump file and an error store hold, for the terminal:
//
// PrintDumpFile: the dump's configuration (no password: the dump carries none, and any
// password line would be masked), its head list, and per source its table list, row
// count, columns with their types and its indexes. Read from the archive in memory;
// nothing is extracted.
//
// PrintErrorStore: the index of an error store, then per list file each group (source
// table, destination table, field matching) and each entry with its running number,
// kind, database kind, code, state, message, statement and the values of its row.
//
// Both answer the exit code: 0 printed, 2 with one line on `err` naming the file or
// folder and the reason. Main thread.
#pragma once

#include <QString>

class QTextStream;

namespace kelvane {

int PrintDumpFile(const QString& path, QTextStream& out, QTextStream& err);

// `path` is a run's working folder, its folder "error", or the file error.errinfo.
int PrintErrorStore(const QString& path, QTextStream& out, QTextStream& err);

} // namespace kelvane
