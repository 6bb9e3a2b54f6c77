// damage_driver: reads the files that reach Kelvane from outside (configuration files,
// plain string stores, dump files and the entries inside them, error stores) with every
// reader the program has for them, and damages them on purpose: cuts at every byte of the
// first and last 4 KiB and at random offsets, and single-bit flips.
//
// A damaged file must be refused with a clear message (one of the program's own errors,
// carrying a text; for the program's entry points an exit code 2 with a line on the error
// stream, or 1 with the errors recorded) or read as well-formed values. A case fails on a
// crash (the process dies; the sweep script names the case), a foreign exception, an
// exit code the program does not document, a hang (a per-case alarm ends the process with
// code 124), or an allocation larger than the limit (normal builds: a malloc guard that
// aborts; sanitizer builds: the sanitizer's own max_allocation_size_mb). An import of a
// damaged dump file that reports success must have written exactly the rows of the
// undamaged dump: the zip's CRC-32 guards every entry, so damage that slips past it
// unnoticed would lose or change rows without saying so. Below the zip layer (kind
// dumpentry) a damaged record file that imports with success must give every row (values
// may differ where a flip changed one); for the other entries such a loss is counted and
// listed, and fails the case with --strict-rows.
//
//   damage_driver samples DIR
//       writes DIR/config.VTcfg, DIR/plain.store, DIR/sample.VTdump, the run folder
//       DIR/errors/ (error/error.errinfo and three list files) and DIR/errors-small/
//       (one list file of six entries, the seed of the error-list fuzz target)
//   damage_driver read KIND PATH [--target NAME]
//   damage_driver sweep KIND PATH [--target NAME] [--head N] [--tail N] [--random N]
//       [--flips N] [--seed S] [--timeout SEC] [--from K] [--case K] [--repro DIR]
//       [--write-case K FILE] [--alloc-limit-mb N] [--strict-rows]
//   damage_driver hostile PROGRAM WORKDIR
//       crafted dumps (".." entries, absolute and drive paths, symbolic links, zip bombs,
//       the dump names "..VTdump" and ".VTdump", a working folder that is a link): each
//       is refused, and nothing outside the working folder is written or deleted
//   damage_driver config-text FILE
//       the sections of a configuration file as stored, passwords included (for the
//       secrets check, which must see what the file really holds)
//   damage_driver error-rows RUNFOLDER
//       one line per error entry: table, kind, the row's "id", code, message
//   damage_driver command-file OUT CONFIG PROGRAM
//       the command file of an unattended move of CONFIG
//
// KIND: config (a .VTcfg or any configuration file), store (a plain list form), errors
// (a run folder; --target names the damaged file in its folder "error"), dump (a
// .VTdump), dumpentry (a .VTdump; --target names the damaged entry, which is packed
// again with a valid CRC so that the readers behind the zip layer see the damage).
//
// Single-threaded; everything it writes lies below its own temporary folder.
#include "copyconvert/CopyConvert_Export.h"
#include "copyconvert/CopyConvert_Mapping.h"
#include "copyconvert/CopyConvert_Unit.h"
#include "copyconvert/TerminalPrinting.h"
#include "copyconvert/EngineStartUp.h"
#include "copyconvert/HeadlessRun.h"
#include "data/ClassFrames.h"
#include "data/DataAccess_Unit.h"
#include "data/DatasetFieldDef.h"
#include "data/DumpData.h"
#include "data/ErrTrack.h"
#include "data/FieldMetadata.h"
#include "data/IndexMetadata.h"
#include "database/UniDACConnection_Unit.h"
#include "database/UniDACDBConectConfig_Unit.h"
#include "foundation/CommonUtils_Unit.h"
#include "foundation/ComponentStream.h"
#include "foundation/Exceptions.h"
#include "foundation/QxStringsComponet.h"
#include "foundation/TStringResourceManager.h"
#include "framework/ConfigPrinter.h"
#include "framework/DBConvertInterface.h"
#include "framework/MainConfigInfo.h"
#include "framework/RunParam.h"
#include "framework/StartUp.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>
#include <zip.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kelvane;

// ---------------------------------------------------------------- allocation guard

// Normal builds: every allocation passes this guard, which aborts the process on one
// larger than the limit (the sweep script reports the case as an unbounded allocation)
// and remembers the largest seen. Sanitizer builds use the sanitizer's own limit.
#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
// The C library's own allocator entry points. The replacements below forward to these names,
// because a call of plain malloc from inside them would come straight back to the replacement and
// recurse without end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}
namespace {
// In bytes: 1088 << 20 is 1,140,850,688. The option --alloc-limit-mb replaces the value while
// main() parses the arguments, so allocations made during start-up are still measured against this
// default.
size_t g_allocLimit = size_t(1088) << 20;
// The largest single request, not a sum of live memory. It is a plain variable without a lock,
// which relies on the driver staying single-threaded; sweep() prints it at the end of a run.
size_t g_largestAlloc = 0;

// Called with the requested size before memory is obtained, so an oversized request ends the
// process without the block ever being reserved. A request of exactly the limit still passes,
// since the comparison is strict.
void checkAllocation(size_t size)
{
    if (size > g_largestAlloc)
        g_largestAlloc = size;
    if (size > g_allocLimit) {
        // A stack buffer and a bare write() are used because this runs inside malloc: a buffered
        // stream might allocate its buffer and enter the guard again. The text with two 20-digit
        // numbers stays below 160 characters, so n is also the number of bytes present in the
        // buffer.
        char line[160];
        const int n = std::snprintf(line, sizeof line,
                                    "UNBOUNDED-ALLOCATION: one allocation of %zu bytes (limit %zu)\n",
                                    size, g_allocLimit);
        if (n > 0)
            (void)!write(2, line, size_t(n));
        // Ends by signal instead of returning null. A null could be turned into std::bad_alloc and
        // handled somewhere in between, while an abort leaves the last CASE line of sweep() as the
        // name of the culprit.
        std::abort();
    }
}
} // namespace

extern "C" {
// Defined in the executable, this takes the place of the library's malloc for the shared libraries
// too, and operator new arrives here as well. There is no replacement for free: the blocks come
// from the library's own allocator, so its free can release them.
void* malloc(size_t size)
{
    checkAllocation(size);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    // Tests for overflow by division before multiplying. With size 16 and count 2^60 the product
    // wraps to 0 and would pass the guard as an empty request; SIZE_MAX / 16 is 2^60 - 1, so the
    // count is refused with null. Size 0 is tested first to avoid dividing by zero.
    if (size != 0 && count > SIZE_MAX / size)
        return nullptr;
    checkAllocation(count * size);
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size)
{
    // The guard sees the new total size, not the growth: extending a block from 1000 MiB to 1100
    // MiB is measured as 1100 MiB and exceeds the default limit.
    checkAllocation(size);
    return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size)
{
    checkAllocation(size);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size)
{
    checkAllocation(size);
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size)
{
    // Unlike the other allocators this one reports failure through its return value, and *out is
    // left as it was when no memory could be had.
    checkAllocation(size);
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}
#else
namespace {
// Both names stay defined so that sweep() and the option parsing compile in sanitizer builds too.
// The largest size stays 0 here, which makes sweep() leave that figure out of its result line.
size_t g_allocLimit = 0;
size_t g_largestAlloc = 0;
} // namespace
#endif

namespace {

// ---------------------------------------------------------------- outcomes

// A reader broke the criterion (not a refusal: a fault).
class ECriterionFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one reader did with one case. A reader that breaks the criterion produces no outcome at
// all: its ECriterionFailure leaves runReader() and ends the case.
struct ReaderOutcome {
    QString reader;
    bool accepted = false;
    QString text; // what was read, or the refusal message
};

// UTF-8 text for printf and for exception messages. The callers write S(x).c_str() directly inside
// the call that uses it, because the temporary string, and the pointer with it, lasts just until
// the end of that full expression.
std::string S(const QString& text)
{
    return text.toStdString();
}

// Ends the current case by exception, so code after a call is not reached. It is for broken
// criteria; trouble with the driver's own files is raised as std::runtime_error instead, and
// sweep() words the two differently.
void fail(const QString& what)
{
    throw ECriterionFailure(S(what));
}

// Runs one reader and classifies what it did. Our own errors with a text are clear
// refusals; anything else breaks the criterion.
ReaderOutcome runReader(const QString& name, const std::function<QString()>& reader)
{
    // The order of the handlers matters, because a thrown object goes to the first one that fits.
    // A fail() raised inside a handler is not caught by its neighbours; it leaves the function and
    // reaches sweep() or readOnce().
    ReaderOutcome outcome;
    outcome.reader = name;
    try {
        outcome.text = reader();
        outcome.accepted = true;
    } catch (const ECriterionFailure&) {
        // Must come before the std::exception handler. ECriterionFailure derives from
        // std::runtime_error, so it would otherwise be reported a second time as a foreign
        // exception with a misleading prefix.
        throw;
    } catch (const EKelvaneError& error) {
        if (error.message().trimmed().isEmpty())
            fail(name + QStringLiteral(": refused with an empty message"));
        // A refusal: accepted keeps its initial false, and the message takes the place of the text
        // a successful read would have returned.
        outcome.text = error.message();
    } catch (const std::bad_alloc&) {
        // Has its own handler ahead of std::exception, its base class, so that a size too large to
        // allocate is named as such in the failure.
        fail(name + QStringLiteral(": an allocation failed (std::bad_alloc)"));
    } catch (const std::exception& error) {
        fail(name + QStringLiteral(": a foreign exception: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        fail(name + QStringLiteral(": an exception of unknown type"));
    }
    return outcome;
}

// Returns the whole file. A file that cannot be opened raises std::runtime_error: during
// makeKind() that ends the driver through main() with exit code 2, during a case it is reported as
// a failure of the driver itself.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + S(path));
    return file.readAll();
}

// Creates the parent folders and replaces an existing file. The number of bytes accepted is
// compared with the size, so that a short write does not leave a truncated case file that would be
// read as deliberate damage.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + S(path));
}

// A text stream that swallows what the program prints, keeping the error stream's text
// for the check that a refusal says something.
class Sink {
public:
    Sink() : m_out(&m_outBytes), m_err(&m_errBytes) {}
    QTextStream& out() { return m_out; }
    QTextStream& err() { return m_err; }
    QString errText()
    {
        // The stream buffers its text, so without the flush the byte array could still be empty
        // and a proper refusal would look like one without a message.
        m_err.flush();
        return QString::fromUtf8(m_errBytes);
    }
    QString outText()
    {
        m_out.flush();
        return QString::fromUtf8(m_outBytes);
    }

private:
    // The arrays are declared before the streams on purpose. Members are built in this order and
    // destroyed in reverse, so the arrays exist before the streams take their addresses and are
    // still there when the streams flush on destruction.
    QByteArray m_outBytes;
    QByteArray m_errBytes;
    QTextStream m_out;
    QTextStream m_err;
};

// An information command of the program: 0 printed, 2 refused with a line on `err`.
QString checkInfoCommand(const QString& name, int code, Sink& sink)
{
    // The callers run the command while building the argument `code`, so its output is already in
    // the sink when this body starts.
    if (code == 0)
        return QStringLiteral("printed");
    if (code != 2)
        fail(name + QStringLiteral(": exit code %1, which the program does not document").arg(code));
    const QString message = sink.errText().trimmed();
    if (message.isEmpty())
        fail(name + QStringLiteral(": refused without a message"));
    // Thrown rather than returned, so that runReader() records the command as refused with this
    // message; a normal return would count as an accepted read.
    throw EReadError(message); // a clear refusal
}

// ---------------------------------------------------------------- well-formed values

// A store read from damaged bytes must be a store: its list form reads back into the
// same sections.
void checkStoreRoundTrip(const TQxStringsComponet& store, const QString& what)
{
    // Writes the store to its list form, reads that into a second store and compares the two. The
    // number of sections is compared first, which keeps the indexes of the loop below valid for
    // both stores.
    QByteArray form = store.ToListForm();
    QBuffer buffer(&form);
    buffer.open(QIODevice::ReadOnly);
    TQxStringsComponet again;
    again.LoadFromStream(buffer);
    if (again.SectionCount() != store.SectionCount())
        fail(what + QStringLiteral(": the store read does not write back to the same sections"));
    for (qsizetype i = 0; i < store.SectionCount(); ++i)
        if (again.SectionName(i) != store.SectionName(i) ||
            again.SectionAt(i).Lines.lines() != store.SectionAt(i).Lines.lines())
            fail(what + QStringLiteral(": section %1 does not write back unchanged").arg(i));
}

// Every value of a row read from a file: the display text, and the literal the review
// window shows. A value that cannot be shown raises one of our errors (counted as the
// value's refusal); anything else is a fault.
int touchRecord(const IReadDataRecord& record)
{
    // Counts the refused values and hands the number back. The try block lies inside the loop, so
    // one value that cannot be shown does not keep the remaining fields from being read.
    int refused = 0;
    for (int i = 0; i < record.FieldCount(); ++i) {
        const IReadDataField* field = record.Fields(i);
        try {
            (void)field->FieldName();
            // A NULL has its name read and is then left alone: the conversions below are asked of
            // present values.
            if (field->IsNull())
                continue;
            (void)field->DisplayText();
            (void)field->HasData();
            (void)SqlLiteral(*field, int(TDBKind::Oracle));
            (void)SqlLiteral(*field, int(TDBKind::PostgreSQL));
            (void)ValueOfField(*field);
        } catch (const EKelvaneError& error) {
            // Even a single value has to say why it is refused. The fail() here leaves the
            // function, so the row's remaining fields are not visited in that case.
            if (error.message().trimmed().isEmpty())
                fail(QStringLiteral("a value of field %1 is refused with an empty message").arg(i));
            ++refused;
        }
    }
    return refused;
}

// ---------------------------------------------------------------- readers

QString readConfigContainer(const QString& path)
{
    // Follows a configuration from the file to a loaded migration and back into a store. Missing
    // or unknown migration names are answers, not failures: the function returns early with a text
    // saying so, and the case counts as accepted.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot open the case file"));
    TMainConfigInfo info;
    if (!info.LoadFromStream(file))
        return QStringLiteral("no migration named (MainInfo absent or blank)");
    // Checked before the migration is created, so the store read from the file is covered even
    // when its migration name is unknown.
    checkStoreRoundTrip(info.Store, QStringLiteral("TMainConfigInfo"));
    QString text = QStringLiteral("convert \"%1\", %2 sections").arg(info.ConvertName).arg(info.Store.SectionCount());
    std::unique_ptr<IDBConvert> convert = ConvertManager().CreateConvert(info.ConvertName);
    // Damage inside the name can still leave readable text that no registered migration answers
    // to; the read ends there because there is nothing to load the store into.
    if (!convert)
        return text + QStringLiteral(", unknown migration");
    // Loading and saving again also exercises the values the migration took from the store:
    // whatever it accepted has to come out as a store that reads back unchanged.
    convert->LoadFromStore(info.Store);
    TQxStringsComponet saved;
    convert->SaveToStore(saved, false);
    checkStoreRoundTrip(saved, QStringLiteral("the loaded migration"));
    return text + QStringLiteral(", migration loaded");
}

QString readPlainStore(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot open the case file"));
    TQxStringsComponet store;
    store.LoadFromStream(file);
    checkStoreRoundTrip(store, QStringLiteral("TQxStringsComponet"));
    return QStringLiteral("%1 sections").arg(store.SectionCount());
}

QString printConfig(const QString& path)
{
    Sink sink;
    return checkInfoCommand(QStringLiteral("--print-config"), PrintConfigFile(path, sink.out(), sink.err()),
                            sink);
}

// The error review window's reading: the index, then every page with every entry.
QString viewErrorStore(const QString& folder)
{
    // The store is declared before the list that holds its address, so it is destroyed after the
    // list. Opening the index is not guarded here: an unreadable index refuses the whole store,
    // while an unreadable page just adds to refusedPages.
    TFilePathDBDumpData store;
    store.SetFolder(folder);
    TErrInfoList list(&store);
    TErrTrack& track = list.Track();
    track.OpenForViewing();
    int entries = 0, refusedPages = 0, refusedValues = 0;
    const int files = track.FileCount();
    // A damaged index can name any number of files; the viewer pages through those
    // that exist, so the check does too (bounded, so a damaged count cannot stall it).
    for (int n = 1; n <= std::min(files, 64); ++n) {
        try {
            // Pages are numbered from 1. Each load is tried separately, so that a damaged page
            // does not hide the pages after it.
            track.LoadListFile(n);
        } catch (const EKelvaneError& error) {
            if (error.message().trimmed().isEmpty())
                fail(QStringLiteral("page %1 refused with an empty message").arg(n));
            ++refusedPages;
            // Goes to the next page without looking at the entries, since after a refused load the
            // list need not hold a complete page.
            continue;
        }
        for (int i = 0; i < list.EntryCount(); ++i) {
            const TErrInfo& entry = list.Entries(i);
            (void)entry.Message.size();
            (void)ErrorTypeText(entry.Kind);
            // An entry may come without a group, and below without a stored row, so both are
            // tested before use.
            if (entry.Group)
                (void)entry.Group->DestTableNameOrName();
            if (entry.Record())
                refusedValues += touchRecord(*entry.Record());
            ++entries;
        }
    }
    // The first figure is the count the index gives, which may exceed the 64 pages visited: an
    // index naming 1000 files reports 1000 here although the loop stopped at 64.
    return QStringLiteral("%1 files, %2 entries, %3 pages refused, %4 values refused")
        .arg(files)
        .arg(entries)
        .arg(refusedPages)
        .arg(refusedValues);
}

QString printErrors(const QString& folder)
{
    Sink sink;
    return checkInfoCommand(QStringLiteral("--print-errors"), PrintErrorStore(folder, sink.out(), sink.err()),
                            sink);
}

QString printDump(const QString& path)
{
    Sink sink;
    return checkInfoCommand(QStringLiteral("--print-dump"), PrintDumpFile(path, sink.out(), sink.err()), sink);
}

// ---------------------------------------------------------------- destination contents

// Per table of a SQLite database: the row count and a digest of every value in row order.
struct TableDigest {
    // The count is kept next to the digest because the two serve different checks: the exact
    // comparison uses both, the comparison by rows and the printed summaries use the count.
    qint64 rows = 0;
    QByteArray digest;
    // Compares count and digest. Through it two DatabaseDigest maps are equal just when they have
    // the same tables with the same values in the same row order.
    bool operator==(const TableDigest&) const = default;
};
using DatabaseDigest = std::map<QString, TableDigest>;

// Reduces a database to something that can be compared after the file is gone. A file that cannot
// be opened gives an empty map.
DatabaseDigest digestSqlite(const QString& path)
{
    DatabaseDigest result;
    sqlite3* db = nullptr;
    // Opened read-only so that a missing destination is not created by looking at it. SQLite can
    // hand out a handle even when opening fails, hence the close on the error path.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return result;
    }
    QStringList tables;
    sqlite3_stmt* st = nullptr;
    // A statement that cannot be prepared leaves st null; the loop tests for that, and finalizing
    // a null statement does nothing.
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    for (const QString& table : tables) {
        TableDigest digest;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // Inside a quoted SQL name a double quote is written twice: the table a"b is selected as
        // "a""b". The names come from the database under test, so they may hold such characters.
        QString quoted = table;
        quoted.replace(u'"', QStringLiteral("\"\""));
        // The order by rowid makes the digest repeatable; without it SQL promises no row order,
        // and equal contents could give different digests.
        const QByteArray sql = ("SELECT * FROM \"" + quoted + "\" ORDER BY rowid").toUtf8();
        st = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                ++digest.rows;
                const int columns = sqlite3_column_count(st);
                for (int c = 0; c < columns; ++c) {
                    // The type is read before the value is fetched, because fetching a number as a
                    // blob converts it and SQLite leaves the type undefined after a conversion.
                    // Hashing the type keeps the integer 1 and the text "1" apart, and marks a
                    // NULL, which adds nothing further.
                    const int type = sqlite3_column_type(st, c);
                    hash.addData(QByteArray::number(type));
                    if (type == SQLITE_NULL)
                        continue;
                    // The blob is asked for before its size, so that the size belongs to the
                    // converted form. A value of length zero may give a null pointer, which is why
                    // the pointer is tested before hashing.
                    const void* blob = sqlite3_column_blob(st, c);
                    const int size = sqlite3_column_bytes(st, c);
                    // The length in front of the bytes marks where a value ends. The neighbours
                    // "ab" and "c" are hashed as 2:ab and 1:c, the neighbours "a" and "bc" as 1:a
                    // and 2:bc; without lengths both would run together as abc.
                    hash.addData(QByteArray::number(size) + ':');
                    if (blob)
                        hash.addData(QByteArrayView(static_cast<const char*>(blob), size));
                }
            }
        }
        sqlite3_finalize(st);
        digest.digest = hash.result();
        // The key is in lower case so that a difference in the case of a table name does not count
        // as a missing table. SQLite itself treats such names as equal, so two tables do not meet
        // under one key.
        result[table.toLower()] = digest;
    }
    sqlite3_close(db);
    return result;
}

QString digestText(const DatabaseDigest& digest)
{
    // Gives table:rows pairs in the order of the map, for instance "empty:0 q1:7 t1:420 t2:40".
    // Digests are left out, so two databases that differ in values alone print the same text.
    QStringList parts;
    for (const auto& [table, d] : digest)
        parts << QStringLiteral("%1:%2").arg(table).arg(d.rows);
    return parts.join(u' ');
}

// ---------------------------------------------------------------- the import reader

struct ImportCheck {
    QString workRoot;         // below it: the SQLite destinations of the cases
    DatabaseDigest baseline;  // the rows of the undamaged dump
    // Exact: success must give the baseline's rows and values. Rows: success must give
    // the baseline's row counts (values may differ where the damage changed a value).
    // Report: successes with fewer rows are counted and listed, not failed.
    enum class RowCheck { Exact, Rows, Report } rowCheck = RowCheck::Exact;
    // Rises by at most one per case, however many tables came up short, and is printed by sweep()
    // in its result line.
    int silentLosses = 0;     // successes with fewer rows than the baseline
    QStringList lossCases;
};

// The headless import of the program, into a fresh SQLite file. Exit codes: 0 success,
// 1 errors recorded, 2 could not start (with a message).
QString importDump(const QString& dumpPath, ImportCheck& check, const QString& caseName,
                   DatabaseDigest* digestOut = nullptr)
{
    // The destination has the same name in every case. It is removed before the run and again
    // after its digest has been taken, so rows of one case cannot be counted for the next.
    const QString dest = check.workRoot + QStringLiteral("/dest.sqlite");
    QFile::remove(dest);
    TRunParam runParam;
    runParam.Operation = int(TOperation::Import);
    runParam.DumpFile = dumpPath;
    runParam.Run = true;
    THeadlessOptions options;
    options.DestUrl = QStringLiteral("sqlite:") + dest;
    Sink sink;
    // Runs inside the driver's own process, so the allocation guard and the alarm of sweep() cover
    // the import as well.
    const int code = RunHeadless(runParam, options, sink.out(), sink.err());
    // The import leaves its working folder (and, with errors, its error files) and a log
    // file in the data folder's Export; the next case starts clean.
    QDir(DataFolder() + QStringLiteral("Export")).removeRecursively();
    // An import that could not start becomes a refusal, provided it said why. The destination is
    // removed first because the exception leaves the function here.
    if (code == 2) {
        const QString message = sink.errText().trimmed();
        QFile::remove(dest);
        if (message.isEmpty())
            fail(QStringLiteral("import: could not start, without a message"));
        throw EReadError(message);
    }
    if (code != 0 && code != 1)
        fail(QStringLiteral("import: exit code %1, which the program does not document").arg(code));
    const DatabaseDigest digest = digestSqlite(dest);
    QFile::remove(dest);
    // Filled for exit code 1 as well, so a caller that needs a complete import has to look at the
    // returned text too, as makeKind() does.
    if (digestOut)
        *digestOut = digest;
    if (code == 1) {
        // Both streams are searched, without regard to case, for a word that tells of the trouble.
        // An import with recorded errors returns normally, so runReader() counts it among the
        // accepted reads; its rows are not compared with the baseline.
        const QString said = sink.outText() + sink.errText();
        if (!said.contains(QStringLiteral("error"), Qt::CaseInsensitive) &&
            !said.contains(QStringLiteral("failed"), Qt::CaseInsensitive))
            fail(QStringLiteral("import: exit code 1 without saying what went wrong"));
        return QStringLiteral("errors recorded; destination %1").arg(digestText(digest));
    }
    // Holds for the run that establishes the baseline: there is nothing to compare with yet.
    // Afterwards the baseline has entries, because makeKind() rejects an empty digest.
    if (check.baseline.empty())
        return QStringLiteral("imported %1").arg(digestText(digest));
    if (check.rowCheck == ImportCheck::RowCheck::Exact) {
        // Compares tables, counts and values at once, so an extra table or a changed value fails
        // the case just as a lost row does.
        if (digest != check.baseline)
            fail(QStringLiteral("import reported success, but the destination holds %1 instead of %2 "
                                "(or other values): rows lost or changed without a word")
                     .arg(digestText(digest), digestText(check.baseline)));
    } else {
        // Walks the tables of the baseline, so a table missing from the destination counts as 0
        // rows. With a baseline of 420 rows in t1, a destination holding 419 is a loss; rows
        // beyond the baseline are not looked at here.
        for (const auto& [table, d] : check.baseline) {
            const auto it = digest.find(table);
            const qint64 rows = it == digest.end() ? 0 : it->second.rows;
            if (rows < d.rows) {
                if (check.rowCheck == ImportCheck::RowCheck::Rows)
                    fail(QStringLiteral("import reported success, but %1 holds %2 of %3 rows: rows lost "
                                        "without a word")
                             .arg(table)
                             .arg(rows)
                             .arg(d.rows));
                // Only reached in Report mode, because fail() does not return. The break below
                // stops at the first short table, which keeps one case to one entry in the list.
                ++check.silentLosses;
                check.lossCases << QStringLiteral("%1 (%2: %3 of %4 rows)").arg(caseName, table).arg(rows).arg(d.rows);
                break;
            }
        }
    }
    return QStringLiteral("imported %1").arg(digestText(digest));
}

// ---------------------------------------------------------------- zip entries

struct ZipEntryBytes {
    QString name;
    QByteArray bytes;
};

// Loads the names and unpacked contents of the whole archive into memory, in archive order. The
// dumpentry cases and the crafted dumps are both built from this list.
std::vector<ZipEntryBytes> readZipEntries(const QString& path)
{
    std::vector<ZipEntryBytes> entries;
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive)
        throw std::runtime_error("cannot open the zip " + S(path));
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        ZipEntryBytes entry;
        entry.name = QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0));
        zip_stat_t st;
        zip_stat_index(archive, zip_uint64_t(i), 0, &st);
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        // The buffer gets the size from the archive's directory before reading, and the read has
        // to deliver exactly that many bytes; a smaller number or an error ends the driver's work
        // on this archive.
        entry.bytes.resize(qsizetype(st.size));
        if (!file || zip_fread(file, entry.bytes.data(), st.size) != zip_int64_t(st.size))
            throw std::runtime_error("cannot read the zip entry " + S(entry.name));
        zip_fclose(file);
        entries.push_back(std::move(entry));
    }
    // Closes the archive without writing, which is enough since nothing in it was changed.
    zip_discard(archive);
    return entries;
}

// Packs the entries afresh and replaces an existing file. The checksums are computed from the
// bytes given here, so an entry damaged beforehand carries a matching CRC and passes the zip
// layer.
void writeZip(const QString& path, const std::vector<ZipEntryBytes>& entries)
{
    QFile::remove(path);
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        throw std::runtime_error("cannot create the zip " + S(path));
    for (const ZipEntryBytes& entry : entries) {
        // The last argument 0 leaves the memory with the caller, and libzip reads it no earlier
        // than zip_close(). The entries therefore have to stay alive and unchanged until the end
        // of this function.
        zip_source_t* source = zip_source_buffer(archive, entry.bytes.constData(), zip_uint64_t(entry.bytes.size()), 0);
        if (!source || zip_file_add(archive, entry.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0)
            throw std::runtime_error("cannot add " + S(entry.name));
    }
    // The archive is actually written here, so errors of the disk or of a source show up at this
    // call rather than when the entries are added.
    if (zip_close(archive) != 0)
        throw std::runtime_error("cannot write the zip " + S(path));
}

// ---------------------------------------------------------------- kinds

struct Kind {
    // The closures below are called after makeKind() has returned, so they hold their paths and
    // bytes by value, apart from the import state, which lives in g_import.
    QString name;
    // Where the damaged bytes come from and go to: the file that is damaged.
    std::function<QByteArray()> original;
    // Puts the damaged bytes in place and reads them with every reader.
    std::function<std::vector<ReaderOutcome>(const QByteArray& bytes, const QString& caseName)> read;
};

// What is to be read, as given on the command line. The target matters for the kinds errors and
// dumpentry, where the path names a container and the target the damaged part of it.
struct SweepSetup {
    QString kind;
    QString path;
    QString target;
    QString work; // the driver's own temporary folder
    bool strictRows = false; // dumpentry: a success with fewer rows fails the case
};

// Shared between the import reader, which adds to its counters, and sweep(), which prints them
// after the last case. It stays null for the kinds without an import, and sweep() tests for that.
std::unique_ptr<ImportCheck> g_import;

// Prepares one kind of input and returns the pair of functions that sweep() and readOnce() work
// with. Copies and baselines are made here once, before the first case; an unusable input is
// reported by std::runtime_error.
Kind makeKind(const SweepSetup& setup)
{
    Kind kind;
    kind.name = setup.kind;
    const QString caseFile = setup.work + QStringLiteral("/case.bin");
    if (setup.kind == u"config" || setup.kind == u"store") {
        const bool plain = setup.kind == u"store";
        kind.original = [setup] { return readFile(setup.path); };
        // The outer closure copies what it needs because it outlives this call. The inner ones may
        // refer to locals, since runReader() calls them before the outer closure returns.
        kind.read = [caseFile, plain](const QByteArray& bytes, const QString&) {
            writeFile(caseFile, bytes);
            std::vector<ReaderOutcome> outcomes;
            // A plain store is first read as what it is and then given to the two configuration
            // readers too, so such a case yields three outcomes instead of two.
            if (plain)
                outcomes.push_back(runReader(QStringLiteral("TQxStringsComponet"), [&] { return readPlainStore(caseFile); }));
            outcomes.push_back(runReader(QStringLiteral("TMainConfigInfo"), [&] { return readConfigContainer(caseFile); }));
            outcomes.push_back(runReader(QStringLiteral("--print-config"), [&] { return printConfig(caseFile); }));
            return outcomes;
        };
        return kind;
    }
    if (setup.kind == u"errors") {
        // A copy of the run folder; the target file of its folder "error" is damaged.
        const QString folder = setup.work + QStringLiteral("/run");
        // The cases work on a copy, so the run folder given on the command line is not damaged. A
        // copy left by an earlier use of the folder is removed first, lest its files mix with the
        // new ones.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder + QStringLiteral("/error"));
        const QString source = setup.path + QStringLiteral("/error");
        for (const QString& name : QDir(source).entryList(QDir::Files))
            writeFile(folder + QStringLiteral("/error/") + name, readFile(source + u'/' + name));
        const QString target = folder + QStringLiteral("/error/") + setup.target;
        // Also catches a missing --target: the path then ends at the folder "error" itself, which
        // is not a file.
        if (!QFileInfo(target).isFile())
            throw std::runtime_error("the error store has no file " + S(setup.target));
        // Read once and kept, because the cases overwrite this very file. Reading it again later
        // would return the previous case's damage instead of the original.
        const QByteArray original = readFile(target);
        kind.original = [original] { return original; };
        kind.read = [folder, target](const QByteArray& bytes, const QString&) {
            writeFile(target, bytes);
            std::vector<ReaderOutcome> outcomes;
            outcomes.push_back(runReader(QStringLiteral("error review"), [&] { return viewErrorStore(folder); }));
            outcomes.push_back(runReader(QStringLiteral("--print-errors"), [&] { return printErrors(folder); }));
            return outcomes;
        };
        return kind;
    }
    if (setup.kind == u"dump" || setup.kind == u"dumpentry") {
        const bool entryLevel = setup.kind == u"dumpentry";
        const QString dumpCase = setup.work + QStringLiteral("/case.VTdump");
        g_import = std::make_unique<ImportCheck>();
        g_import->workRoot = setup.work;
        // Chooses how strictly a successful import is judged. A whole dump has to match exactly.
        // For a single entry the row counts must hold if --strict-rows is set or the target is a
        // record file; for the other entries a loss is just reported.
        g_import->rowCheck = !entryLevel ? ImportCheck::RowCheck::Exact
                             : setup.strictRows || setup.target.endsWith(DumpLayout::RecordFileExtension, Qt::CaseInsensitive)
                                 ? ImportCheck::RowCheck::Rows
                                 : ImportCheck::RowCheck::Report;
        // The baseline: the undamaged dump imports without errors.
        ImportCheck& check = *g_import;
        {
            DatabaseDigest digest;
            QFile::remove(dumpCase);
            QFile::copy(setup.path, dumpCase);
            // Imports with an empty baseline, so no comparison takes place yet. A result with
            // recorded errors begins with "errors recorded" and is turned away here, since a dump
            // that already fails undamaged cannot serve as a measure.
            const QString text = importDump(dumpCase, check, QStringLiteral("baseline"), &digest);
            if (!text.startsWith(QStringLiteral("imported")) || digest.empty())
                throw std::runtime_error("the undamaged dump does not import cleanly: " + S(text));
            check.baseline = digest;
        }
        if (!entryLevel) {
            kind.original = [setup] { return readFile(setup.path); };
            kind.read = [dumpCase](const QByteArray& bytes, const QString& caseName) {
                writeFile(dumpCase, bytes);
                std::vector<ReaderOutcome> outcomes;
                outcomes.push_back(runReader(QStringLiteral("--print-dump"), [&] { return printDump(dumpCase); }));
                outcomes.push_back(runReader(QStringLiteral("import"), [&] { return importDump(dumpCase, *g_import, caseName); }));
                return outcomes;
            };
            return kind;
        }
        // Shared rather than held directly, because the closure is copied along with the
        // std::function; the copies then refer to the same list of undamaged entries.
        auto entries = std::make_shared<std::vector<ZipEntryBytes>>(readZipEntries(setup.path));
        qsizetype index = -1;
        // Compares names without regard to case and with both kinds of slash made equal, so the
        // target exportdata/t1.rdata finds an entry stored as ExportData\t1.rdata. If several
        // entries match, the last one is taken.
        for (qsizetype i = 0; i < qsizetype(entries->size()); ++i)
            if (QString((*entries)[i].name).replace(u'/', u'\\').compare(QString(setup.target).replace(u'/', u'\\'),
                                                                           Qt::CaseInsensitive) == 0)
                index = i;
        if (index < 0)
            throw std::runtime_error("the dump has no entry " + S(setup.target));
        const QByteArray original = (*entries)[index].bytes;
        kind.original = [original] { return original; };
        kind.read = [entries, index, dumpCase](const QByteArray& bytes, const QString& caseName) {
            // Starts from the undamaged list each time, so that damage does not add up from case
            // to case. The copy is cheap: the byte arrays share their contents until one is
            // changed.
            std::vector<ZipEntryBytes> damaged = *entries;
            damaged[index].bytes = bytes;
            writeZip(dumpCase, damaged);
            std::vector<ReaderOutcome> outcomes;
            outcomes.push_back(runReader(QStringLiteral("--print-dump"), [&] { return printDump(dumpCase); }));
            outcomes.push_back(runReader(QStringLiteral("import"), [&] { return importDump(dumpCase, *g_import, caseName); }));
            return outcomes;
        };
        return kind;
    }
    throw std::runtime_error("unknown kind " + S(setup.kind));
}

// ---------------------------------------------------------------- cases

struct DamageCase {
    // Chooses between the two forms of damage; bit has a meaning for a flip alone.
    bool cut = true;
    qint64 offset = 0; // cut: the bytes kept; flip: the byte
    int bit = 0;
    QString describe(qint64 length) const
    {
        if (cut)
            return QStringLiteral("cut at byte %1 of %2").arg(offset).arg(length);
        return QStringLiteral("flip of bit %1 of byte %2 of %3").arg(bit).arg(offset).arg(length);
    }
    QByteArray apply(const QByteArray& original) const
    {
        // Keeps the first `offset` bytes, so offset 0 gives an empty file. The cases are built
        // with offsets below the length, hence a cut removes at least one byte.
        if (cut)
            return original.left(offset);
        QByteArray damaged = original;
        // Exclusive-or with a single set bit changes exactly that bit: byte 0x41 with bit 1
        // becomes 0x43. The unsigned casts keep a byte above 0x7F from being widened with its
        // sign. The offset has to lie inside the data.
        damaged[offset] = char(quint8(damaged.at(offset)) ^ quint8(1u << bit));
        return damaged;
    }
};

// The defaults of a sweep. In `only` and `writeCase` the value -1 means not requested, since 0 is
// a valid case number.
struct SweepOptions {
    qint64 head = 4096, tail = 4096;
    int random = 500, flips = 2000;
    quint64 seed = 1;
    int timeout = 30;
    int from = 0;
    int only = -1;
    int writeCase = -1;
    QString writeCaseFile;
    QString reproDir;
};

// Lists the cases in a fixed order: edge cuts ascending, then random cuts, then flips. The same
// length, seed and amounts give the same numbers again, which --case, --from and --write-case
// depend on; a change of --head or --tail shifts the numbers of what follows.
std::vector<DamageCase> enumerateCases(qint64 length, const SweepOptions& options)
{
    // A set, so that overlapping ends are cut once. For 6000 bytes the head gives 0 to 4095 and
    // the tail 1904 to 5999, together 6000 cuts; the default 500 random cuts are then cases 6000
    // to 6499 and the flips start at 6500.
    std::set<qint64> cuts;
    for (qint64 i = 0; i < std::min(options.head, length); ++i)
        cuts.insert(i);
    // The lower bound of 0 serves files shorter than the tail, where length - tail would be
    // negative.
    for (qint64 i = std::max<qint64>(0, length - options.tail); i < length; ++i)
        cuts.insert(i);
    // The generator's sequence is fixed by the C++ standard, and the remainder is taken directly
    // below because the standard's distributions may give other numbers in another library.
    std::mt19937_64 random(options.seed);
    std::vector<DamageCase> cases;
    for (qint64 c : cuts)
        cases.push_back({true, c, 0});
    // The test of the length prevents a remainder by zero; an empty file thus has no cases at all.
    // A random cut may repeat one of the edge cuts.
    for (int i = 0; i < options.random && length > 0; ++i)
        cases.push_back({true, qint64(random() % quint64(length)), 0});
    // Two numbers are drawn per flip, the byte and then the bit. Braces evaluate from left to
    // right, so the order of the draws, and with it the case list, is defined.
    for (int i = 0; i < options.flips && length > 0; ++i)
        cases.push_back({false, qint64(random() % quint64(length)), int(random() % 8)});
    return cases;
}

// Written by the loop in sweep() and read by the signal handler; volatile sig_atomic_t is the type
// the language provides for such an exchange.
volatile std::sig_atomic_t g_currentCase = -1;

// The signal can arrive in the middle of an allocation or of a print, so the handler formats into
// its own stack buffer and writes with write(), without touching a buffered stream.
void onAlarm(int)
{
    char line[96];
    const int n = std::snprintf(line, sizeof line, "HANG: case %d did not end within its time\n", int(g_currentCase));
    if (n > 0)
        (void)!write(2, line, size_t(n));
    // Ends at once, without exit handlers or destructors, because those could run into whatever
    // the interrupted code was holding. The temporary folder is therefore left behind after a
    // hang.
    _exit(124);
}

int sweep(const SweepSetup& setup, const SweepOptions& options)
{
    // Includes the baseline import for the dump kinds. No alarm is set yet, so the time limit
    // applies to the cases and not to this preparation.
    Kind kind = makeKind(setup);
    const QByteArray original = kind.original();
    const std::vector<DamageCase> cases = enumerateCases(original.size(), options);
    // Writes the damaged bytes of one case and ends without reading them. For the kinds with a
    // target these are the bytes of the target, not of the container around it. A number beyond
    // the list gives exit code 2.
    if (options.writeCase >= 0) {
        if (options.writeCase >= int(cases.size()))
            return 2;
        writeFile(options.writeCaseFile, cases[options.writeCase].apply(original));
        std::printf("%s\n", S(cases[options.writeCase].describe(original.size())).c_str());
        return 0;
    }
    std::signal(SIGALRM, onAlarm);
    int failures = 0, accepted = 0, refused = 0, done = 0;
    QMap<QString, int> acceptedBy;
    // A single case becomes the range [K, K + 1) and takes precedence over --from. A number beyond
    // the list runs nothing, because the loop also tests the list's size.
    const int first = options.only >= 0 ? options.only : options.from;
    const int last = options.only >= 0 ? options.only + 1 : int(cases.size());
    std::fprintf(stderr, "SWEEP %s %s%s: %lld bytes, %zu cases (seed %llu)\n", S(setup.kind).c_str(),
                 S(QFileInfo(setup.path).fileName()).c_str(),
                 setup.target.isEmpty() ? "" : S(QStringLiteral(" [") + setup.target + u']').c_str(),
                 qlonglong(original.size()), cases.size(), static_cast<unsigned long long>(options.seed));
    for (int k = first; k < last && k < int(cases.size()); ++k) {
        const DamageCase& c = cases[k];
        const QString caseName = QStringLiteral("case %1: %2").arg(k).arg(c.describe(original.size()));
        // Printed and flushed before the reading starts. If the process dies inside a reader, this
        // line is what tells which case it was.
        std::fprintf(stderr, "CASE %d %s\n", k, S(c.describe(original.size())).c_str());
        std::fflush(stderr);
        // Set before the alarm is armed, so that the handler reports this case and not the one
        // before.
        g_currentCase = k;
        // One limit for all readers of the case together. Given 0, alarm() sets no timer, so
        // --timeout 0 runs without a limit.
        alarm(unsigned(options.timeout));
        try {
            // The outcomes come back together at the end. If a later reader breaks the criterion,
            // those of the earlier readers in the same case are lost and the case counts as a
            // failure alone. Otherwise a case adds one count per reader, so accepted and refused
            // together may exceed the cases.
            const std::vector<ReaderOutcome> outcomes = kind.read(c.apply(original), caseName);
            for (const ReaderOutcome& o : outcomes) {
                if (o.accepted) {
                    ++accepted;
                    acceptedBy[o.reader] += 1;
                } else {
                    ++refused;
                }
            }
        } catch (const ECriterionFailure& error) {
            ++failures;
            std::fprintf(stderr, "FAIL %s: %s\n", S(caseName).c_str(), error.what());
            // The damage is applied again instead of being kept; it depends on the case and the
            // original alone, so the bytes are the same. For case 12 of config.VTcfg the file is
            // named config-config.VTcfg-case12.bin.
            if (!options.reproDir.isEmpty()) {
                const QString file = options.reproDir + QStringLiteral("/%1-%2-case%3.bin")
                                                            .arg(setup.kind, QFileInfo(setup.target.isEmpty() ? setup.path : setup.target).fileName())
                                                            .arg(k);
                writeFile(file, c.apply(original));
                std::fprintf(stderr, "     reproducer: %s\n", S(file).c_str());
            }
        } catch (const std::exception& error) {
            // An error of the driver, such as a full disk, counts as a failure too: the case was
            // not tested, and the sweep must not report success over it.
            ++failures;
            std::fprintf(stderr, "FAIL %s: the driver itself failed: %s\n", S(caseName).c_str(), error.what());
        }
        // Reached after a failure as well as after a success. It cancels the pending alarm, so
        // that none goes off during the bookkeeping or the final report.
        alarm(0);
        ++done;
    }
    QStringList by;
    for (auto it = acceptedBy.cbegin(); it != acceptedBy.cend(); ++it)
        by << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    std::printf("RESULT kind=%s file=%s target=%s cases=%d reads-accepted=%d reads-refused=%d failures=%d",
                S(setup.kind).c_str(), S(QFileInfo(setup.path).fileName()).c_str(),
                setup.target.isEmpty() ? "-" : S(setup.target).c_str(), done, accepted, refused, failures);
    if (g_largestAlloc > 0)
        std::printf(" largest-allocation=%zu", g_largestAlloc);
    // Printed in Report mode alone, because in the other two modes such a loss has already failed
    // its case.
    if (g_import && g_import->rowCheck == ImportCheck::RowCheck::Report)
        std::printf(" silent-row-losses=%d", g_import->silentLosses);
    std::printf(" (accepted by: %s)\n", S(by.join(QStringLiteral(", "))).c_str());
    if (g_import)
        for (const QString& loss : g_import->lossCases)
            std::printf("SILENT-LOSS %s\n", S(loss).c_str());
    std::fflush(stdout);
    // 1 stands for failed cases. Errors that keep the sweep from starting leave as exceptions and
    // become 2 in main(), so a script can tell the two apart.
    return failures == 0 ? 0 : 1;
}

// Reads the undamaged input once with the same readers and prints each answer. A refusal is
// printed but does not change the exit code; a broken criterion does. No alarm is set here, and
// for a dump the baseline import comes in addition to the one printed.
int readOnce(const SweepSetup& setup)
{
    Kind kind = makeKind(setup);
    int failures = 0;
    try {
        for (const ReaderOutcome& o : kind.read(kind.original(), QStringLiteral("undamaged")))
            std::printf("%s %s: %s\n", o.accepted ? "ACCEPTED" : "REFUSED", S(o.reader).c_str(), S(o.text).c_str());
    } catch (const ECriterionFailure& error) {
        std::printf("FAIL %s\n", error.what());
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}

// ---------------------------------------------------------------- samples

std::unique_ptr<IDBConectConfig> configFromUrl(const QString& url, const QString& password)
{
    TConnectionUrl parsed = ParseConnectionUrl(url);
    std::unique_ptr<IDBConectConfig> config = ConvertManager().CreateConnectConfig(DBKindName(parsed.Kind));
    if (!config)
        throw std::runtime_error("no configuration kind for " + S(url));
    config->Settings().assign(parsed.Settings);
    // The password is handed over separately and stored after the URL's settings have been
    // assigned. An empty one leaves the settings as the URL gave them.
    if (!password.isEmpty())
        config->Settings().setValue(SettingsKey::Password, password);
    return config;
}

// One line of the sample plan. sampleConvert(), writeSampleDump() and the expected row counts of
// the import all follow from this table, so a new sample table is added here.
struct SampleTable {
    QString source, dest;
    int rows = 0;
    int filesOfRows = 1; // record files the rows are spread over
};

const SampleTable kSampleTables[] = {
    {QStringLiteral("t1"), QStringLiteral("t1"), 420, 2},
    {QStringLiteral("t2"), QStringLiteral("t2"), 40, 1},
    {QStringLiteral("SQL@q1"), QStringLiteral("q1"), 7, 1},
    {QStringLiteral("empty"), QStringLiteral("empty"), 0, 0},
};

std::unique_ptr<IDBConvert> sampleConvert()
{
    // The interface pointer keeps the ownership, `copy` is just a second view of the same object.
    // The cast gives null both for a missing migration and for one of another class, so a single
    // test covers both.
    std::unique_ptr<IDBConvert> convert = ConvertManager().CreateConvert(kCopyConvertName);
    auto* copy = dynamic_cast<TCopyConvert*>(convert.get());
    if (!copy)
        throw std::runtime_error("the migration CopyConvert is not registered");
    convert->SetSourceConfig(configFromUrl(QStringLiteral("mysql://sampler@127.0.0.1:3306/shop"),
                                           QStringLiteral("sample-password-1")));
    convert->SetDestConfig(configFromUrl(QStringLiteral("postgresql://sampler@127.0.0.1:5432/target?schema=public"),
                                         QStringLiteral("sample-password-2")));
    TCopyMapping& mapping = copy->CopyMapping();
    LineList& tables = mapping.TablesSection();
    for (const SampleTable& t : kSampleTables)
        tables.add(t.source + u'=' + t.dest);
    for (const SampleTable& t : kSampleTables) {
        // A query source has its SQL text in a section of its own, written further down, and gets
        // no column list.
        if (IsQuerySource(t.source))
            continue;
        LineList& match = mapping.Store().Section(kFieldMatchPrefix + t.source);
        // Maps each column to the same name. The names have to agree with sampleLayout(), which
        // describes the same eight columns to the dump and the error store.
        for (const char* column : {"id", "name", "price", "created", "payload", "big", "ratio", "note"})
            match.add(QString::fromLatin1(column) + u'=' + QString::fromLatin1(column));
    }
    // The text deliberately holds two lines, quotes, a percent sign, a comment and letters beyond
    // ASCII, so that the sample files carry what is hardest to store unchanged.
    mapping.Store().Section(kQuerySectionPrefix + QStringLiteral("SQL@q1"))
        .setText(QStringLiteral("select id, name, price, created, payload, big, ratio, note\r\n"
                                "  from t2 where name like '%\u4E2D%' -- caf\u00E9\r\n"));
    copy->Options.DropDestTable = true;
    return convert;
}

void sampleLayout(TDatasetFieldDefList& defs, TFieldMetadataList& meta)
{
    // The definitions and the metadata list the columns in the same order, and fillSampleRow()
    // addresses them by position, 0 for id up to 7 for note. A column added or moved here has to
    // follow there and in sampleConvert().
    defs.Add(QStringLiteral("id"), TFieldType::ftInteger, true);
    defs.Add(QStringLiteral("name"), TFieldType::ftWideString, false);
    defs.Add(QStringLiteral("price"), TFieldType::ftFMTBcd, false);
    defs.Add(QStringLiteral("created"), TFieldType::ftDateTime, false);
    defs.Add(QStringLiteral("payload"), TFieldType::ftBlob, false);
    defs.Add(QStringLiteral("big"), TFieldType::ftLargeint, false);
    defs.Add(QStringLiteral("ratio"), TFieldType::ftFloat, false);
    defs.Add(QStringLiteral("note"), TFieldType::ftWideMemo, false);
    meta.Add(std::make_unique<TFieldMetadata>(QStringLiteral("id"), QStringLiteral("int"), true, 10, 0, 0));
    meta.Add(std::make_unique<TFieldMetadata>(QStringLiteral("name"), QStringLiteral("varchar"), false, 0, 60, 0));
    meta.Add(std::make_unique<TFieldMetadata>(QStringLiteral("price"), QStringLiteral("decimal"), false, 12, 0, 2));
    meta.Add(std::make_unique<TFieldMetadata>(QStringLiteral("created"), QStringLiteral("datetime"), false, 0, 0, 0));
    meta.Add(std::make_unique<TFieldMetadata>(QStringLiteral("payload"), QStringLiteral("blob"), false, 0, 65535, 0));
    meta.Add(std::make_unique<TFieldMetadata>(QStringLiteral("big"), QStringLiteral("bigint"), false, 19, 0, 0));
    meta.Add(std::make_unique<TFieldMetadata>(QStringLiteral("ratio"), QStringLiteral("double"), false, 0, 0, 0));
    meta.Add(std::make_unique<TFieldMetadata>(QStringLiteral("note"), QStringLiteral("text"), false, 0, 65535, 0));
}

template <typename T>
QByteArray littleEndian(T value)
{
    // Copies the value as it lies in memory, so the result is little-endian on a little-endian
    // machine. T has to be a plain value type; the uninitialized array is filled completely by the
    // copy.
    QByteArray bytes(sizeof(T), Qt::Uninitialized);
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// Row `i` of a sample table: every kind of value, NULLs, texts beyond ASCII, bytes of
// every value (so that the deflated entries stay large enough to damage at length).
void fillSampleRow(TReadDataRecord_Hash& record, int i, std::mt19937& random)
{
    // The id is the row index plus one and thus unique as long as the caller does not repeat an
    // index. The other columns depend on the generator, so the order of the calls has to stay the
    // same for the same data.
    record.Field(0).SetValueBuffer(littleEndian<qint32>(i + 1));
    // NULL names fall on rows 5, 22, 39 and so on. The NULLs of the payload below follow another
    // period, so the two coincide just now and then.
    if (i % 17 == 5)
        record.Field(1).SetNull();
    else
        record.Field(1).SetAsText(QStringLiteral("name %1 %2").arg(i).arg(i % 3 == 0 ? QStringLiteral("\u4E2D\u6587")
                                                                                     : QStringLiteral("caf\u00E9")));
    // The fraction is padded to two digits: the draws 1234 and 7 give 1234.07, not 1234.7.
    record.Field(2).SetAsText(QStringLiteral("%1.%2").arg(int(random() % 100000)).arg(int(random() % 100), 2, 10, QChar(u'0')));
    // A day number with the time as its fraction: a draw of 43200 out of 86400 adds 0.5, which is
    // noon.
    record.Field(3).SetValueBuffer(littleEndian<double>(45000.0 + i + (random() % 86400) / 86400.0));
    // Between 0 and 39 bytes, so an empty payload that is not NULL occurs too. The bytes are drawn
    // before the NULL test, which keeps the later draws independent of it.
    QByteArray blob(int(random() % 40), Qt::Uninitialized);
    for (char& b : blob)
        b = char(random());
    if (i % 11 == 3)
        record.Field(4).SetNull();
    else
        record.Field(4).SetValueBuffer(blob);
    // The draw has 32 bits, so the product stays below 4.3e15 and far inside 64 bits. Subtracting
    // 2^40 makes the value negative for draws up to about 1.1 million, and most results lie beyond
    // the range of a 32-bit integer.
    record.Field(5).SetValueBuffer(littleEndian<qint64>(qint64(random()) * 1000003LL - (qint64(1) << 40)));
    record.Field(6).SetValueBuffer(littleEndian<double>(double(random() % 1000000) / 7.0));
    // Repeated 0 to 3 times; zero repeats give an empty text, which is not the same value as a
    // NULL.
    record.Field(7).SetAsText(QStringLiteral("note %1 ").arg(i).repeated(int(random() % 4)));
}

void writeStreamObject(const QString& path, const IStreamObject& object)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + S(path));
    StreamWriter writer(file, DumpLayout::StreamBuffer);
    object.saveToStream(writer);
    // The writer collects its output in a buffer; the flush hands the rest to the file while the
    // file is still open.
    writer.flush();
}

void writeLines(const QString& path, const QStringList& lines)
{
    LineList list(lines);
    writeFile(path, list.text().toUtf8());
}

void writeSampleDump(const QString& dir, IDBConvert& convert)
{
    // The entries are first laid out as files in this folder, packed by ZipFolder() and then
    // deleted. A folder left over from an interrupted run is removed first, because its files
    // would be packed as well.
    const QString folder = dir + QStringLiteral("/dump-folder/");
    QDir(folder).removeRecursively();
    const QString data = folder + QStringLiteral("ExportData/");
    // A fixed seed, so that repeated runs give the same rows and a case number keeps pointing at
    // comparable data.
    std::mt19937 random(20240131);
    TDatasetFieldDefList defs;
    TFieldMetadataList meta;
    sampleLayout(defs, meta);
    QStringList head{QStringLiteral("TableCount=%1").arg(std::size(kSampleTables))};
    int item = 0;
    for (const SampleTable& t : kSampleTables) {
        // The number is raised before use, so the items count from 1: FileItem1=t1.tabinfo is the
        // first line after TableCount.
        head << QStringLiteral("FileItem%1=%2.tabinfo").arg(++item).arg(t.source);
        writeStreamObject(data + QStringLiteral("Metadata/") + t.source + QStringLiteral(".metadata"), meta);
        writeStreamObject(data + QStringLiteral("FieldDefin/") + t.source + QStringLiteral(".fielddefin"), defs);
        TIndexMetadataList indexes;
        // A query result has no indexes of its own, yet its list file is written all the same,
        // with nothing in it.
        if (!IsQuerySource(t.source)) {
            IIndexMetadata& primary = indexes.AddIndex(QStringLiteral("PRIMARY"));
            primary.IsPrimary = true;
            primary.IsUnique = true;
            primary.AddField(QStringLiteral("id"));
            IIndexMetadata& byName = indexes.AddIndex(QStringLiteral("ix_") + t.source + QStringLiteral("_name"));
            byName.AddField(QStringLiteral("name"));
            byName.AddField(QStringLiteral("created"), true);
        }
        writeStreamObject(data + QStringLiteral("IndexList/") + t.source + QStringLiteral(".indexlist"), indexes);
        QStringList tableList{QStringLiteral("TableName=") + t.source,
                              QStringLiteral("TableFileCount=%1").arg(t.filesOfRows),
                              QStringLiteral("RecordCount=%1").arg(t.rows)};
        TReadDataRecord_Hash record(defs);
        for (int f = 0; f < t.filesOfRows; ++f) {
            // The first file bears the plain source name, later ones get their number appended: t1
            // is spread over t1.rdata and t11.rdata. A source name ending in a digit can thus come
            // close to another table's, so new sample names need a look at this line.
            const QString name = t.source + (f == 0 ? QString() : QString::number(f)) + QStringLiteral(".rdata");
            tableList << QStringLiteral("FileItem%1=%2").arg(f + 1).arg(name);
            QFile file(data + name);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw std::runtime_error("cannot write " + S(file.fileName()));
            StreamWriter writer(file, DumpLayout::StreamBuffer);
            // The frame around the rows: class header, list begin, the records, list end, class
            // end. The order of the calls is the file format; a reader finds the end of the rows
            // by the list end, not by a count.
            WriteClassHeader(DumpLayout::RecordFileId, writer);
            writer.writeListBegin();
            // Consecutive files share their boundary, so no row is skipped or doubled: 420 rows in
            // two files give 0 to 209 and 210 to 419. Multiplying before dividing lets the last
            // file end exactly at t.rows.
            const int from = t.rows * f / t.filesOfRows, to = t.rows * (f + 1) / t.filesOfRows;
            for (int i = from; i < to; ++i) {
                fillSampleRow(record, i, random);
                record.saveToStream(writer);
            }
            writer.writeListEnd();
            WriteClassEnd(writer);
            writer.flush();
        }
        // Written after the record files, because the loop above adds a line for each of them. The
        // head file below waits for the end of the table loop for the same reason.
        writeLines(data + t.source + QStringLiteral(".tabinfo"), tableList);
    }
    writeLines(data + QStringLiteral("head.expinfo"), head);
    TMainConfigInfo inner;
    inner.ConvertName = kCopyConvertName;
    QDir().mkpath(data + QStringLiteral("Config"));
    inner.SaveToFile(data + QStringLiteral("Config/innerConfig.ccg"), &convert, true);
    const QString dump = dir + QStringLiteral("/sample.VTdump");
    QFile::remove(dump);
    // The files are closed at this point, since their objects went out of scope within the loop,
    // so the packed entries are complete.
    if (ZipFolder(folder, dump) != kZipDone)
        throw std::runtime_error("cannot pack the sample dump");
    QDir(folder).removeRecursively();
}

// A run folder whose error store holds `perTable` errors of each of two tables.
void writeSampleErrors(const QString& dir, const QString& name, int perTable)
{
    const QString folder = dir + u'/' + name + u'/';
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    TFilePathDBDumpData store;
    // The track writes its files below this folder. The store has to outlive the list that refers
    // to it, which the order of the declarations ensures.
    store.SetFolder(folder);
    TErrInfoList list(&store);
    TErrTrack& track = list.Track();
    track.ConfigFileName = QStringLiteral("/home/user/migrations/shop.VTcfg");
    track.ConfigGuid = QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
    TDatasetFieldDefList defs;
    TFieldMetadataList meta;
    sampleLayout(defs, meta);
    std::mt19937 random(7);
    TReadDataRecord_Hash record(defs);
    // Runs on across both tables, so the rows of the second table have ids of their own and do not
    // repeat those of the first.
    int row = 0;
    for (const char* table : {"orders", "customers"}) {
        const QString name = QString::fromLatin1(table);
        track.BeginTable(name, name.toUpper());
        // The track is given the addresses of local objects. Recording therefore has to be
        // finished, by CloseListFile() at the end, before this function returns.
        track.CurrentFieldDefs = &defs;
        track.CurrentMetadata = &meta;
        track.CurrentFieldMatch = QStringLiteral("id=ID\r\nname=NAME\r\nprice=PRICE\r\n");
        for (int i = 0; i < perTable; ++i, ++row) {
            fillSampleRow(record, row, random);
            // Every fiftieth error, beginning with the second, is one without a stored row, so the
            // viewers meet both sorts. With 330 errors per table these are i = 1, 51, up to 301,
            // seven of them; with 3 per table it is i = 1 alone.
            if (i % 50 == 1)
                track.RecordPlainError(QStringLiteral("ORA-01653: unable to extend table %1").arg(name.toUpper()),
                                       QString(), 1653, int(TDBKind::Oracle), ErrorKind::CreateIndex);
            else
                track.RecordError(QStringLiteral("value too large for column \"NAME\" (row %1) \u4E2D").arg(i),
                                  QStringLiteral("INSERT INTO %1 (ID, NAME) VALUES (:ID, :NAME)").arg(name.toUpper()),
                                  12899, int(TDBKind::Oracle), &record, ErrorKind::InsertRecord);
        }
    }
    // Ends the page still being filled; without it the last errors would not be sure to reach the
    // disk.
    track.CloseListFile();
}

int writeSamples(const QString& dir)
{
    QDir().mkpath(dir);
    std::unique_ptr<IDBConvert> convert = sampleConvert();
    TMainConfigInfo info;
    info.ConvertName = kCopyConvertName;
    info.SaveToFile(dir + QStringLiteral("/config.VTcfg"), convert.get(), false);
    // Reads the file just written, both to prove the sample usable and to obtain the store whose
    // list form becomes plain.store. The two samples thus hold the same sections.
    TMainConfigInfo loaded;
    if (!loaded.LoadFromFile(dir + QStringLiteral("/config.VTcfg")))
        throw std::runtime_error("the sample configuration does not read back");
    writeFile(dir + QStringLiteral("/plain.store"), loaded.Store.ToListForm());
    writeSampleDump(dir, *convert);
    writeSampleErrors(dir, QStringLiteral("errors"), 330);
    writeSampleErrors(dir, QStringLiteral("errors-small"), 3);
    std::printf("samples written to %s\n", S(dir).c_str());
    return 0;
}

// ---------------------------------------------------------------- hostile dumps

// A zip archive written byte by byte, so that it can hold what no zip library writes:
// climbing names, links, sizes that lie, entries that share their data.
struct RawEntry {
    QByteArray name;
    QByteArray data;              // as stored in the archive (already deflated when method 8)
    quint16 method = 0;           // 0 stored, 8 deflated
    quint32 crc = 0;
    quint64 declaredSize = 0;     // the uncompressed size the headers declare
    quint32 unixMode = 0100644;   // 0120777 makes a symbolic link
    // An index into the list given to buildZip(). It has to name an earlier entry with data of its
    // own, because the offset is looked up while the list is worked through from the front.
    qint64 sharedDataOf = -1;     // >= 0: no data of its own, points at that entry's
};

// The helpers append a number with its lowest byte first, the byte order of the zip format, and so
// fix the width of a field by their name: a field written with the wrong one would shift
// everything after it.
void put16(QByteArray& b, quint16 v) { b.append(littleEndian<quint16>(v)); }
void put32(QByteArray& b, quint32 v) { b.append(littleEndian<quint32>(v)); }
void put64(QByteArray& b, quint64 v) { b.append(littleEndian<quint64>(v)); }

RawEntry storedEntry(const QByteArray& name, const QByteArray& content)
{
    // Name and content are taken as they are, without a check of the name; the checksum and size
    // are true ones, so a refusal has to come from the name or the mode and not from a broken
    // entry.
    RawEntry e;
    e.name = name;
    e.data = content;
    e.crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(content.constData()), uInt(content.size())));
    e.declaredSize = quint64(content.size());
    return e;
}

// `bytes` zero bytes, deflated (raw deflate, as zip holds it).
RawEntry deflatedZeros(const QByteArray& name, quint64 bytes)
{
    RawEntry e;
    e.name = name;
    e.method = 8;
    z_stream z{};
    // The negative window size asks zlib for raw deflate data without its own header and checksum,
    // because zip keeps those in its records.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray zeros(1 << 20, '\0');
    QByteArray out(1 << 20, Qt::Uninitialized);
    quint64 left = bytes;
    uLong crc = crc32(0, nullptr, 0);
    while (true) {
        // Feeds the zeros in pieces of at most 1 MiB from one reused buffer, so a GiB of input
        // needs no GiB of memory; just the compressed output accumulates.
        const uInt chunk = uInt(std::min<quint64>(left, quint64(zeros.size())));
        z.next_in = reinterpret_cast<Bytef*>(zeros.data());
        z.avail_in = chunk;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.constData()), chunk);
        left -= chunk;
        // Decided after the piece has been subtracted, so the last piece already carries the
        // finish mark. For exactly 1 MiB there is a single round; for 0 bytes an empty piece still
        // produces a complete stream.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer means that zlib may hold more, so the call is repeated until some
        // room is left over.
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            e.data.append(out.constData(), out.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
        if (flush == Z_FINISH)
            break;
    }
    deflateEnd(&z);
    e.crc = quint32(crc);
    // True for the data produced here. The callers that need a size that lies overwrite this field
    // afterwards, while the checksum keeps describing the real content.
    e.declaredSize = bytes;
    return e;
}

QByteArray buildZip(const std::vector<RawEntry>& entries)
{
    // The data records and the central directory grow side by side and are joined at the end,
    // because the directory needs the offsets of records already laid down.
    QByteArray zip, central;
    std::vector<quint64> offsets(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const RawEntry& e = entries[i];
        // e gives the name, mode and declared size; d is the entry whose data is used and gives
        // method, checksum and compressed size. For an entry with its own data both are the same.
        const RawEntry& d = e.sharedDataOf >= 0 ? entries[size_t(e.sharedDataOf)] : e;
        // The 32-bit size field cannot hold such a value, and all ones in it refer the reader to
        // the 64-bit extra field. A declared 2^40 takes this way, a declared GiB does not.
        const bool zip64 = e.declaredSize >= 0xFFFFFFFFu;
        if (e.sharedDataOf >= 0) {
            // No second local record is written; the directory entry points at the one that
            // exists. That is how many names can lead to the same compressed bytes.
            offsets[i] = offsets[size_t(e.sharedDataOf)];
        } else {
            offsets[i] = quint64(zip.size());
            put32(zip, 0x04034b50);
            put16(zip, zip64 ? 45 : 20);
            put16(zip, 0);
            put16(zip, e.method);
            put16(zip, 0);
            put16(zip, 0x5021);
            put32(zip, e.crc);
            put32(zip, zip64 ? 0xFFFFFFFFu : quint32(e.data.size()));
            put32(zip, zip64 ? 0xFFFFFFFFu : quint32(e.declaredSize));
            put16(zip, quint16(e.name.size()));
            // The length of the extra field: 2 bytes for its id, 2 for its size and two sizes of 8
            // bytes make 20.
            put16(zip, zip64 ? 20 : 0);
            zip.append(e.name);
            if (zip64) {
                put16(zip, 0x0001);
                put16(zip, 16);
                put64(zip, e.declaredSize);
                put64(zip, quint64(e.data.size()));
            }
            zip.append(e.data);
        }
        put32(central, 0x02014b50);
        put16(central, quint16((3 << 8) | 45)); // made on Unix: the mode is in the attributes
        put16(central, zip64 ? 45 : 20);
        put16(central, 0);
        put16(central, d.method);
        put16(central, 0);
        put16(central, 0x5021);
        put32(central, d.crc);
        // The compressed size is the real one even for a zip64 entry, so a reader can find the
        // data whatever the declared size claims.
        put32(central, quint32(d.data.size()));
        put32(central, zip64 ? 0xFFFFFFFFu : quint32(e.declaredSize));
        put16(central, quint16(e.name.size()));
        // Shorter than in the local record: 2 + 2 + 8 = 12 bytes. The directory's extra field
        // repeats just the values whose normal field is all ones, and here that is the
        // uncompressed size alone.
        put16(central, zip64 ? 12 : 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // Zip tools on Unix keep the file mode in the upper 16 bits of this field; the mode
        // 0120777 placed here is what turns an entry into a symbolic link.
        put32(central, e.unixMode << 16);
        put32(central, quint32(offsets[i]));
        central.append(e.name);
        if (zip64) {
            put16(central, 0x0001);
            put16(central, 8);
            put64(central, e.declaredSize);
        }
    }
    // Taken before the directory is appended, so it is the position where the directory starts.
    // Offsets and sizes are written with 32 bits and the number of entries with 16, which the
    // archives made here have to stay within.
    const quint64 centralOffset = quint64(zip.size());
    zip.append(central);
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, quint16(entries.size()));
    put16(zip, quint16(entries.size()));
    put32(zip, quint32(central.size()));
    put32(zip, quint32(centralOffset));
    put16(zip, 0);
    return zip;
}

// A picture of a folder tree: every path (not following links) with its type, size,
// content digest or link target.
using TreeSnapshot = std::map<QString, QString>;

TreeSnapshot snapshot(const QString& root)
{
    TreeSnapshot tree;
    // Without the flag for following links the iterator lists a link but does not enter it, so a
    // link to a large or circular tree does no harm. Dot files are included, since a stray file
    // may be hidden.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString what;
        // Tested before isDir(), because that looks through the link: a link to a folder would
        // otherwise be recorded as a folder and its replacement would go unnoticed.
        if (info.isSymLink()) {
            what = QStringLiteral("link -> ") + info.symLinkTarget();
        } else if (info.isDir()) {
            what = QStringLiteral("folder");
        } else {
            QFile file(path);
            QByteArray digest;
            // A file that cannot be opened keeps an empty digest but is still listed with its
            // size, so its appearance or removal is seen.
            if (file.open(QIODevice::ReadOnly)) {
                QCryptographicHash hash(QCryptographicHash::Sha1);
                hash.addData(&file);
                digest = hash.result().toHex();
            }
            what = QStringLiteral("file %1 %2").arg(info.size()).arg(QString::fromLatin1(digest));
        }
        // Keys relative to the root, in the form that isAllowedChange() compares with.
        tree[QDir(root).relativeFilePath(path)] = what;
    }
    return tree;
}

struct HostileCase {
    QString name;      // the dump's file name
    QString why;
    // Called when the case's turn comes, so the large archives are not all held in memory at once.
    std::function<QByteArray()> make;
    // Runs after the sandbox has been refilled and before the first snapshot, so whatever it
    // plants belongs to the state that has to be preserved.
    std::function<void(const QString& dataFolder, const QString& outside)> prepare = {}; // optional
    bool refused = true; // false: a sound dump, which must import (the sandbox check's control)
};

bool isAllowedChange(const QString& relative, const QString& workFolder)
{
    // Inside the working folder anything may change; the run's log files are written
    // directly into Export.
    if (!workFolder.isEmpty() && (relative == workFolder || relative.startsWith(workFolder + u'/')))
        return true;
    // A log file is accepted directly in Export and not deeper: Export/run.log passes,
    // Export/other/run.log does not. The prefix follows from the organization and application
    // names set in main() and has to change with them.
    const QString exportPrefix = QStringLiteral("data/Vantrel/Kelvane/Export/");
    if (relative.startsWith(exportPrefix) && !relative.mid(exportPrefix.size()).contains(u'/') &&
        relative.endsWith(QStringLiteral(".log")))
        return true;
    // The folders on the way to Export may come into being by themselves; exact comparison keeps
    // this from admitting anything inside them.
    return relative == QStringLiteral("data/Vantrel/Kelvane/Export") ||
           relative == QStringLiteral("data/Vantrel/Kelvane") || relative == QStringLiteral("data/Vantrel");
}

// What differs between two snapshots outside the working folder.
QStringList changesOutside(const TreeSnapshot& before, const TreeSnapshot& after, const QString& workFolder)
{
    QStringList problems;
    // The union of both sets of paths, so that entries present on one side alone are visited as
    // well; a walk over one snapshot would miss either the additions or the deletions.
    std::set<QString> paths;
    for (const auto& [p, w] : before)
        paths.insert(p);
    for (const auto& [p, w] : after)
        paths.insert(p);
    for (const QString& p : paths) {
        // The import's destination lies in the same root and is expected to change, so it is
        // passed over by name.
        if (p == QStringLiteral("dest.sqlite") || isAllowedChange(p, workFolder))
            continue;
        const auto b = before.find(p), a = after.find(p);
        if (b == before.end())
            problems << QStringLiteral("written outside the working folder: ") + p;
        else if (a == after.end())
            problems << QStringLiteral("deleted outside the working folder: ") + p;
        else if (a->second != b->second)
            problems << QStringLiteral("changed outside the working folder: ") + p;
    }
    return problems;
}

int hostile(const QString& program, const QString& work)
{
    // The given folder is deleted with everything in it before the run, so WORKDIR has to be a
    // folder kept for this purpose.
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    const QString root = QDir(work).absolutePath();
    const QString dataHome = root + QStringLiteral("/data");
    const QString dataFolder = dataHome + QStringLiteral("/Vantrel/Kelvane/");
    const QString exportFolder = dataFolder + QStringLiteral("Export/");
    const QString outside = root + QStringLiteral("/outside");
    const QString dumps = root + QStringLiteral("/dumps");
    // Set for this process too, because LoadFromZip() is also called directly below and has to
    // work in the same data folder as the started program.
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    QDir().mkpath(dumps);

    // A valid dump to wrap hostile entries around.
    const QString sampleDir = root + QStringLiteral("/sample");
    std::unique_ptr<IDBConvert> convert = sampleConvert();
    writeSampleDump(sampleDir, *convert);
    const std::vector<ZipEntryBytes> valid = readZipEntries(sampleDir + QStringLiteral("/sample.VTdump"));
    // Turns the sample's entries into stored ones with fresh checksums, under their own names.
    // Each call makes a new list, so a case can add to it without affecting the others.
    auto validEntries = [&valid] {
        std::vector<RawEntry> raw;
        for (const ZipEntryBytes& e : valid)
            raw.push_back(storedEntry(e.name.toUtf8(), e.bytes));
        return raw;
    };
    // Adds one entry to the sound dump, at the end or, with `first`, in front. In front it is met
    // before the valid entries have been dealt with.
    auto withEntry = [validEntries](RawEntry extra, bool first = false) {
        std::vector<RawEntry> raw = validEntries();
        if (first)
            raw.insert(raw.begin(), std::move(extra));
        else
            raw.push_back(std::move(extra));
        return buildZip(raw);
    };
    const QByteArray outsideAbs = (outside + QStringLiteral("/written-by-absolute-entry")).toUtf8();

    std::vector<HostileCase> cases = {
        {QStringLiteral("control.VTdump"), QStringLiteral("a sound dump (control: it imports, nothing outside changes)"),
         [&] { return buildZip(validEntries()); }, {}, false},
        {QStringLiteral("dotdot.VTdump"), QStringLiteral("an entry climbing out with \"..\" (\"\\\" separators)"),
         [&] { return withEntry(storedEntry("ExportData\\..\\..\\..\\..\\outside\\climbed.txt", "climbed")); }},
        {QStringLiteral("dotdot-slash.VTdump"), QStringLiteral("an entry climbing out with \"../\""),
         [&] { return withEntry(storedEntry("../../outside/climbed2.txt", "climbed"), true); }},
        {QStringLiteral("dots.VTdump"), QStringLiteral("an entry with a \"...\" component (climbs on Windows)"),
         [&] { return withEntry(storedEntry("ExportData\\...\\x.txt", "dots")); }},
        {QStringLiteral("absolute.VTdump"), QStringLiteral("an entry with an absolute path"),
         [&] { return withEntry(storedEntry(outsideAbs, "absolute")); }},
        {QStringLiteral("drive.VTdump"), QStringLiteral("an entry with a drive letter"),
         [&] { return withEntry(storedEntry("C:\\Windows\\evil.txt", "drive")); }},
        {QStringLiteral("unc.VTdump"), QStringLiteral("an entry with a network path"),
         [&] { return withEntry(storedEntry("\\\\server\\share\\evil.txt", "unc")); }},
        {QStringLiteral("symlink-folder.VTdump"),
         QStringLiteral("a link entry \"ExportData\" to a folder outside, then files through it"),
         [&] {
             // The content of a link entry is the path it points to. It stands first, so that an
             // extraction in archive order would create the link before the files whose names lead
             // through ExportData.
             RawEntry link = storedEntry("ExportData", outside.toUtf8());
             link.unixMode = 0120777;
             std::vector<RawEntry> raw{link};
             for (RawEntry& e : validEntries())
                 raw.push_back(e);
             return buildZip(raw);
         }},
        {QStringLiteral("symlink-file.VTdump"), QStringLiteral("a link entry to a file outside"),
         [&] {
             RawEntry link = storedEntry("ExportData\\victim-link", (outside + QStringLiteral("/victim.txt")).toUtf8());
             link.unixMode = 0120777;
             return withEntry(link);
         }},
        {QStringLiteral("bomb-declared.VTdump"),
         QStringLiteral("a zip bomb declaring 1 TiB (zip64 sizes)"),
         [&] {
             // Holds just one MiB of zeros when inflated; the declared size is then raised to
             // 2^40. The case is about what the headers claim, and the archive itself stays small.
             RawEntry bomb = deflatedZeros("ExportData\\bomb.rdata", 1 << 20);
             bomb.declaredSize = quint64(1) << 40;
             return withEntry(bomb);
         }},
        {QStringLiteral("bomb-overlap.VTdump"),
         QStringLiteral("a zip bomb: 70 entries sharing one deflated GiB of zeros (70 GiB declared)"),
         [&] {
             std::vector<RawEntry> raw = validEntries();
             // The index the next entry will get, taken before it is added. The 69 entries of the
             // loop point to it, which makes 70 names for one block of compressed data.
             const qint64 first = qint64(raw.size());
             raw.push_back(deflatedZeros("ExportData\\bomb0.rdata", quint64(1) << 30));
             for (int i = 1; i < 70; ++i) {
                 RawEntry e;
                 e.name = "ExportData\\bomb" + QByteArray::number(i) + ".rdata";
                 e.declaredSize = quint64(1) << 30;
                 e.sharedDataOf = first;
                 raw.push_back(e);
             }
             return buildZip(raw);
         }},
        {QStringLiteral("bomb-lying.VTdump"),
         QStringLiteral("an entry declaring 4 KiB that inflates to 256 MiB"),
         [&] {
             RawEntry bomb = deflatedZeros("ExportData\\bomb.rdata", quint64(256) << 20);
             // The reverse of the declared bomb: the headers promise 4096 bytes while the data
             // inflates to 268,435,456, so a test of the declared size alone would let it through.
             bomb.declaredSize = 4096;
             return withEntry(bomb);
         }},
        {QStringLiteral("..VTdump"), QStringLiteral("the dump name \"..VTdump\" (its working folder would be Export itself)"),
         [&] { return buildZip(validEntries()); }},
        {QStringLiteral(".VTdump"), QStringLiteral("the dump name \".VTdump\" (an empty working-folder name)"),
         [&] { return buildZip(validEntries()); }},
        {QStringLiteral("linked.VTdump"),
         QStringLiteral("a working folder Export/linked that is a link to a folder outside"),
         [&] { return buildZip(validEntries()); },
         [&](const QString& data, const QString& out) {
             // The file keep.txt serves as a witness: if the link were followed while the working
             // folder is emptied or filled, it would vanish or gain neighbours, and the snapshots
             // would show it.
             QDir().mkpath(out + QStringLiteral("/linked-target"));
             writeFile(out + QStringLiteral("/linked-target/keep.txt"), "keep");
             QFile::link(out + QStringLiteral("/linked-target"), data + QStringLiteral("Export/linked"));
         }},
        {QStringLiteral("inner-link.VTdump"),
         QStringLiteral("an earlier working folder holding a link to a folder outside (emptying it must not "
                        "follow the link)"),
         [&] { return buildZip(validEntries()); },
         [&](const QString& data, const QString& out) {
             QDir().mkpath(out + QStringLiteral("/inner-target"));
             writeFile(out + QStringLiteral("/inner-target/keep.txt"), "keep");
             // The link sits inside the working folder, where changes are allowed, but its target
             // lies outside. The import has to succeed here, and the target must still hold its
             // file afterwards.
             QDir().mkpath(data + QStringLiteral("Export/inner-link"));
             QFile::link(out + QStringLiteral("/inner-target"), data + QStringLiteral("Export/inner-link/ExportData"));
         },
         false},
    };

    // The check must see a change: one file written, one deleted, one changed.
    {
        QDir().mkpath(outside);
        writeFile(outside + QStringLiteral("/a"), "a");
        writeFile(outside + QStringLiteral("/b"), "b");
        const TreeSnapshot before = snapshot(root);
        // Replaced by content of the same length, so that this change can be seen through the
        // digest alone and not through the size.
        writeFile(outside + QStringLiteral("/a"), "A");
        QFile::remove(outside + QStringLiteral("/b"));
        writeFile(outside + QStringLiteral("/c"), "c");
        // The empty working-folder name switches that exemption off, and the three changes each
        // have to give one line.
        if (changesOutside(before, snapshot(root), QString()).size() != 3) {
            std::printf("FAIL the sandbox check does not see changes outside the working folder\n");
            return 1;
        }
    }

    int failures = 0;
    for (const HostileCase& c : cases) {
        // A fresh sandbox: earlier runs in Export, files outside that nothing may touch.
        QDir(dataHome).removeRecursively();
        QDir(outside).removeRecursively();
        // Stands for the results of an earlier run next to the working folder. Its loss would show
        // that the import emptied more than its own folder.
        QDir().mkpath(exportFolder + QStringLiteral("2024-01-31@14_05/error"));
        writeFile(exportFolder + QStringLiteral("2024-01-31@14_05/error/error.errinfo"), "SumCount=1\r\n");
        writeFile(exportFolder + QStringLiteral("earlier.log"), "log\r\n");
        writeFile(dataFolder + QStringLiteral("kelvane.goption"), "RunNow=True\r\n");
        writeFile(outside + QStringLiteral("/victim.txt"), "victim");
        if (c.prepare)
            c.prepare(dataFolder, outside);
        const QString dump = dumps + u'/' + c.name;
        writeFile(dump, c.make());
        // Taken after the preparation and after the dump has been written, but before the first
        // reader starts, so that the differences found later come from the readers alone.
        const TreeSnapshot before = snapshot(root);
        const QString dest = root + QStringLiteral("/dest.sqlite");

        QStringList problems;
        // The program's import, headless, into SQLite.
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        run.setProcessEnvironment(env);
        run.start(program, {QStringLiteral("--headless"), QStringLiteral("/run"), QStringLiteral("/operation:import"),
                            QStringLiteral("/dumpfile:") + dump, QStringLiteral("--dest"), QStringLiteral("sqlite:") + dest});
        // After the kill the process is waited for again, so that it no longer writes while the
        // snapshot is taken. A killed process also counts as crashed in the tests below, which
        // adds a second problem line.
        if (!run.waitForFinished(120000)) {
            run.kill();
            run.waitForFinished();
            problems << QStringLiteral("the import did not end within 120 s");
        }
        const QString importErr = QString::fromUtf8(run.readAllStandardError()).trimmed();
        const QString importOut = QString::fromUtf8(run.readAllStandardOutput()).trimmed();
        // The way it ended is looked at first, because an exit code has a meaning only after a
        // normal end. After that a refused dump needs a code other than 0 together with a message,
        // a sound one needs 0.
        if (run.exitStatus() != QProcess::NormalExit)
            problems << QStringLiteral("the import crashed");
        else if (c.refused && run.exitCode() == 0)
            problems << QStringLiteral("the import accepted the dump");
        else if (!c.refused && run.exitCode() != 0)
            problems << QStringLiteral("the import of a sound dump failed (exit %1)").arg(run.exitCode());
        else if (c.refused && importErr.isEmpty() && !importOut.contains(QStringLiteral("error")))
            problems << QStringLiteral("the import refused the dump without a message");

        // The program's dump printer.
        QProcess print;
        print.setProcessEnvironment(env);
        // Judged by its ending alone, in time and without a crash; its exit code is not looked at.
        print.start(program, {QStringLiteral("--print-dump"), dump});
        if (!print.waitForFinished(120000)) {
            print.kill();
            print.waitForFinished();
            problems << QStringLiteral("--print-dump did not end within 120 s");
        }
        if (print.exitStatus() != QProcess::NormalExit)
            problems << QStringLiteral("--print-dump crashed");

        // The extraction itself, in this process.
        QString refusal;
        // The store lives inside the try block, so it is destroyed before the second snapshot is
        // taken and its own effects on the disk are part of what is compared.
        try {
            TFilePathDBDumpData store;
            store.LoadFromZip(dump);
            if (c.refused)
                problems << QStringLiteral("LoadFromZip accepted the dump");
        } catch (const EKelvaneError& error) {
            refusal = error.message();
            if (!c.refused)
                problems << QStringLiteral("LoadFromZip refused a sound dump: ") + refusal;
            else if (refusal.trimmed().isEmpty())
                problems << QStringLiteral("LoadFromZip refused without a message");
        } catch (const std::exception& error) {
            // The program is expected to refuse in its own words, so an exception of another
            // family is a problem even for a dump that has to be refused.
            problems << QStringLiteral("LoadFromZip raised a foreign exception: ") + QString::fromUtf8(error.what());
        }

        // Nothing outside the working folder may differ.
        QString base = QFileInfo(c.name).fileName();
        // Cuts at the last dot, as the working folder is named after the dump: linked.VTdump gives
        // linked, ..VTdump gives a single dot and .VTdump gives nothing.
        base = base.left(base.lastIndexOf(u'.'));
        // The empty name and the dot names denote no folder of their own. They leave workFolder
        // empty, and no subfolder of Export is then exempt from the comparison.
        const bool namedFolder = !base.isEmpty() && base != u"." && base != u"..";
        const QString workFolder = namedFolder ? QStringLiteral("data/Vantrel/Kelvane/Export/") + base : QString();
        // One comparison after all three readers. It tells that something changed outside, not
        // which of them did it.
        problems << changesOutside(before, snapshot(root), workFolder);
        std::printf("%s %-24s %s\n", problems.isEmpty() ? "ok  " : "FAIL", S(c.name).c_str(), S(c.why).c_str());
        std::printf("       import exit %d: %s\n", run.exitCode(),
                    S((importErr.isEmpty() ? importOut : importErr).section(u'\n', -1)).c_str());
        if (!refusal.isEmpty())
            std::printf("       LoadFromZip: %s\n", S(refusal).c_str());
        for (const QString& p : problems)
            std::printf("       problem: %s\n", S(p).c_str());
        // Counts dumps and not problems, so the figure can be set against the number of dumps in
        // the result line.
        failures += problems.isEmpty() ? 0 : 1;
    }
    std::printf("RESULT hostile dumps=%zu failures=%d\n", cases.size(), failures);
    return failures == 0 ? 0 : 1;
}

// ---------------------------------------------------------------- configuration text

int configText(const QString& path)
{
    TMainConfigInfo info;
    if (!info.LoadFromFile(path)) {
        std::fprintf(stderr, "%s names no migration\n", S(path).c_str());
        return 2;
    }
    // Printed as an argument and not as the format, because the stored text may hold percent
    // signs.
    std::printf("%s", S(info.Store.ToSectionedText()).c_str());
    return 0;
}

// ---------------------------------------------------------------- error rows

// One line per entry of the error store of a run folder: the group (source table), the
// kind, the value of the row's field "id" ("-" without row), the database code and the
// message, separated by tabs. Exit 2 with a message when the store does not open.
int errorRows(const QString& folder)
{
    TFilePathDBDumpData store;
    store.SetFolder(folder);
    TErrInfoList list(&store);
    TErrTrack& track = list.Track();
    track.OpenForViewing();
    // Visits all pages the index names. An unreadable page is not skipped as in viewErrorStore():
    // the exception goes up to main(), since a partial listing could be mistaken for a complete
    // one.
    for (int n = 1; n <= track.FileCount(); ++n) {
        track.LoadListFile(n);
        for (int i = 0; i < list.EntryCount(); ++i) {
            const TErrInfo& entry = list.Entries(i);
            // Three answers are kept apart: "-" when there is no row or no field of that name,
            // NULL when the field is empty, and otherwise the value as text.
            QString id = QStringLiteral("-");
            if (const IReadDataRecord* record = entry.Record())
                if (const IReadDataField* field = record->FieldByName(QStringLiteral("id")))
                    id = field->IsNull() ? QStringLiteral("NULL") : field->AsString();
            QString message = entry.Message;
            // Tabs separate the columns and line breaks the entries, so both are replaced by
            // spaces inside the message; one entry then stays one line of five columns.
            message.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
            std::printf("%s\t%d\t%s\t%d\t%s\n", S(entry.Group ? entry.Group->Name : QString()).c_str(),
                        entry.Kind, S(id).c_str(), entry.ErrorCode, S(message).c_str());
        }
    }
    return 0;
}

// The command file the command-file generator writes for an unattended run of a
// configuration (for the secrets check: it must hold no password).
int commandFile(const QString& out, const QString& config, const QString& program)
{
    // Just describes the run and saves the description; nothing is started and the configuration
    // file is passed on by its name.
    TRunParam param;
    param.Operation = int(TOperation::Move);
    param.ConfigFile = config;
    param.Run = true;
    param.SaveCommandFile(out, program);
    return 0;
}

// ---------------------------------------------------------------- main

int usage()
{
    std::fprintf(stderr, "usage: damage_driver samples DIR | read KIND PATH [--target NAME] | sweep KIND PATH "
                         "[options] | hostile PROGRAM WORKDIR | config-text FILE | error-rows RUNFOLDER | "
                         "command-file OUT CONFIG PROGRAM\n");
    // The same code as for other errors of the driver, so a wrong call is not mistaken for a sweep
    // with failed cases.
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Everything the program writes (data folder, settings) goes below a private folder.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/kelvane-damage-XXXXXX"));
    // Set before the application object and the start-up exist, so that paths derived from these
    // variables already point into the temporary folder. The folder object is declared first in
    // main() and so is removed after everything else has been destroyed.
    qputenv("XDG_DATA_HOME", (work.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (work.path() + QStringLiteral("/config")).toUtf8());
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvane"));
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usage();

    try {
        // The registrations have to be in place before Run(), because the commands below look up
        // migrations and connection kinds by name. They are inside the try block, so a failing
        // start-up also ends with a message.
        TStartUp startUp;
        AddEngineRegistrations(startUp);
        startUp.Run();
        startUp.PrepareMainWindow({});

        const QString command = args.at(0);
        // A command is taken only with its exact number of arguments; otherwise the tests fall
        // through to the usage text.
        if (command == u"samples" && args.size() == 2)
            return writeSamples(QFileInfo(args.at(1)).absoluteFilePath());
        if (command == u"config-text" && args.size() == 2)
            return configText(args.at(1));
        if (command == u"error-rows" && args.size() == 2)
            return errorRows(QFileInfo(args.at(1)).absoluteFilePath());
        if (command == u"command-file" && args.size() == 4)
            return commandFile(args.at(1), args.at(2), args.at(3));
        if (command == u"hostile" && args.size() == 3)
            return hostile(args.at(1), args.at(2));
        if ((command == u"read" || command == u"sweep") && args.size() >= 3) {
            SweepSetup setup;
            setup.kind = args.at(1);
            setup.path = QFileInfo(args.at(2)).absoluteFilePath();
            // Case files, copies and destinations go into the private folder, so the input named
            // on the command line is read but not written.
            setup.work = work.path();
            SweepOptions options;
            for (qsizetype i = 3; i < args.size(); ++i) {
                const QString& a = args.at(i);
                // Takes the value after an option and moves the loop's own index on, so that the
                // value is not looked at as an option in the next round. An option at the very end
                // is reported as incomplete.
                auto next = [&]() -> QString {
                    if (i + 1 >= args.size())
                        throw std::runtime_error(S(a) + " needs a value");
                    return args.at(++i);
                };
                if (a == u"--target") setup.target = next();
                else if (a == u"--strict-rows") setup.strictRows = true;
                else if (a == u"--head") options.head = next().toLongLong();
                else if (a == u"--tail") options.tail = next().toLongLong();
                else if (a == u"--random") options.random = next().toInt();
                else if (a == u"--flips") options.flips = next().toInt();
                else if (a == u"--seed") options.seed = next().toULongLong();
                else if (a == u"--timeout") options.timeout = next().toInt();
                else if (a == u"--from") options.from = next().toInt();
                else if (a == u"--case") options.only = next().toInt();
                else if (a == u"--repro") options.reproDir = next();
                else if (a == u"--alloc-limit-mb") g_allocLimit = size_t(next().toULongLong()) << 20;
                else if (a == u"--write-case") {
                    // Two separate statements, because the option has two values and their order
                    // counts: the case number first, then the file.
                    options.writeCase = next().toInt();
                    options.writeCaseFile = next();
                } else
                    throw std::runtime_error("unknown option " + S(a));
            }
            if (!options.reproDir.isEmpty())
                QDir().mkpath(options.reproDir);
            // The command read uses just the kind, path, target and strictness; the sweep options
            // are parsed for it as well but have no effect on it.
            return command == u"read" ? readOnce(setup) : sweep(setup, options);
        }
        return usage();
    } catch (const std::exception& error) {
        // Collects the driver's own errors and those of the program alike, for example a store
        // that does not open in errorRows(). The code 2 sets them apart from the 1 of failed
        // cases.
        std::fprintf(stderr, "damage_driver: %s\n", error.what());
        return 2;
    }
}
