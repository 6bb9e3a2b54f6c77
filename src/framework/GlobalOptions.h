// The global options: one list of key=value lines with the user's defaults across runs,
// kept in "<program>.goption" in the data folder, with built-in defaults in the store
// "GlobalOption" (section "DefaultGlobalOption") of the main data module. The list is
// read from any thread and written only from the user-interface thread while no run is
// active.
//
// TDBOption: the run-wide naming options that the table builders and writers consult;
// the run copies its settings into the one global instance before it starts.
#pragma once

#include "foundation/QxStringsComponet.h"

#include <QDateTime>
#include <QString>

namespace kelvane {

// The one global options list.
LineList& GlobalOptions();
// The data folder followed by the program file's base name and ".goption".
QString GlobalOptionsFilePath();
// Reads the data-folder override, then replaces the list by the options file when it
// exists (a byte-order mark is skipped); an absent file leaves the list empty. Raises
// EFileError naming the file when it exists but cannot be read.
void LoadGlobalOptions();
// Writes the list, CR LF after every line, to the options file of the current data
// folder (created when missing). Raises EFileError naming the file on failure.
void SaveGlobalOptions();

// The value in the list; when missing or not convertible, the built-in default; when
// that fails too, false / 0. A boolean text is a number (0 false, else true) or "True" /
// "False" in any letter case.
bool GetBoolOption(const QString& key);
int GetIntOption(const QString& key);
// Writes "True" or "False" into the list (in memory only).
void SetBoolOption(const QString& key, bool value);

class TDBOption {
public:
    // TableSuffix := "_" + the current time as yyyyMMddhhmm when UseTimeSuffix is set,
    // else empty.
    void PrepareTableSuffix();
    void PrepareTableSuffix(const QDateTime& now);

    bool QuoteNames = false;     // names enclosed in the dialect's quote characters
    bool UpperCaseNames = false; // names converted to upper case
    bool UseTimeSuffix = false;  // TableSuffix appended; dropping/clearing skipped
    QString TableSuffix;         // "_yyyyMMddhhmm" or empty
};

// The one global instance (all flags false and an empty suffix until a run sets them).
TDBOption& DBOption();

} // namespace kelvane
