// Kelvane's own declarations of the part of Oracle's Call Interface (OCI) that the
// Oracle provider uses, written from Oracle's public documentation: the scalar types,
// the opaque handle types, the numeric constants and the function signatures. No
// Oracle file is needed to build; the client library (libclntsh.so / oci.dll from
// Oracle Instant Client) is loaded at run time by LoadOciLibrary, which resolves every
// function once for the whole process.
//
// Only the Oracle provider's own files include this header.
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>

class QLibrary;

namespace kelvane::pack::oracle {

// ---------------------------------------------------------------- scalar types

using sword = int32_t;   // return code of every OCI function
using ub1 = uint8_t;
using sb1 = int8_t;
using ub2 = uint16_t;
using sb2 = int16_t;
using ub4 = uint32_t;
using sb4 = int32_t;
using oraub8 = uint64_t;
using OciBoolean = int;  // OCI's "boolean"
using OraText = unsigned char; // OCI's "text": bytes in the environment's character set
using OCIInd = sb2;      // indicator: 0 a value, -1 NULL
using OCIDuration = ub2; // lifetime of a temporary LOB

// ---------------------------------------------------------------- opaque handles

// Handles and descriptors are pointers to structures that only the library knows.
struct OCIEnv;        // environment: memory, character sets, threading mode
struct OCIError;      // error handle: receives the diagnostics of a call
struct OCISvcCtx;     // service context: ties a server and a session together
struct OCIServer;     // server handle: the network attachment
struct OCISession;    // user session (authentication information)
struct OCIStmt;       // statement
struct OCIBind;       // one bind of a placeholder
struct OCIDefine;     // one define of a select-list column
struct OCIParam;      // parameter descriptor (column description)
struct OCILobLocator; // LOB locator descriptor
struct OCIDateTime;   // date-time descriptor (TIMESTAMP and its time-zone forms)

// ---------------------------------------------------------------- constants

// Return codes.
inline constexpr sword OCI_SUCCESS = 0;            // the call succeeded
inline constexpr sword OCI_SUCCESS_WITH_INFO = 1;  // succeeded; diagnostics are available
inline constexpr sword OCI_NEED_DATA = 99;         // piecewise data is needed
inline constexpr sword OCI_NO_DATA = 100;          // no (more) rows, no more error records
inline constexpr sword OCI_ERROR = -1;             // failed; details in the error handle
inline constexpr sword OCI_INVALID_HANDLE = -2;    // a handle passed was not valid
inline constexpr sword OCI_STILL_EXECUTING = -3123; // non-blocking call still running

// Modes and flags.
inline constexpr ub4 OCI_DEFAULT = 0;              // no special mode
inline constexpr ub4 OCI_THREADED = 1;             // environment used by several threads
inline constexpr ub4 OCI_OBJECT = 2;               // environment in object mode
inline constexpr ub4 OCI_NTV_SYNTAX = 1;           // statement language: the server's own
inline constexpr ub4 OCI_COMMIT_ON_SUCCESS = 0x20; // execute mode: commit when it succeeds
inline constexpr ub4 OCI_BATCH_ERRORS = 0x80;      // execute mode: array DML keeps going past
                                                   // failing rows and reports each of them
inline constexpr ub4 OCI_CRED_RDBMS = 1;           // session credentials: user and password
inline constexpr ub4 OCI_CRED_EXT = 2;             // session credentials: external (OS, wallet)
inline constexpr ub4 OCI_SYSDBA = 0x2;             // session mode: SYSDBA privilege
inline constexpr ub4 OCI_SYSOPER = 0x4;            // session mode: SYSOPER privilege
inline constexpr ub4 OCI_SYSASM = 0x8000;          // session mode: SYSASM privilege
inline constexpr ub2 OCI_FETCH_NEXT = 2;           // fetch orientation: the next rows
inline constexpr ub1 OCI_ONE_PIECE = 0;            // LOB read/write: the whole amount at once

// Handle types (OCIHandleAlloc / OCIAttrGet).
inline constexpr ub4 OCI_HTYPE_ENV = 1;     // environment
inline constexpr ub4 OCI_HTYPE_ERROR = 2;   // error
inline constexpr ub4 OCI_HTYPE_SVCCTX = 3;  // service context
inline constexpr ub4 OCI_HTYPE_STMT = 4;    // statement
inline constexpr ub4 OCI_HTYPE_BIND = 5;    // bind
inline constexpr ub4 OCI_HTYPE_DEFINE = 6;  // define
inline constexpr ub4 OCI_HTYPE_SERVER = 8;  // server
inline constexpr ub4 OCI_HTYPE_SESSION = 9; // user session

// Descriptor types (OCIDescriptorAlloc).
inline constexpr ub4 OCI_DTYPE_LOB = 50;           // LOB locator
inline constexpr ub4 OCI_DTYPE_PARAM = 53;         // parameter (column) descriptor
inline constexpr ub4 OCI_DTYPE_TIMESTAMP = 68;     // TIMESTAMP
inline constexpr ub4 OCI_DTYPE_TIMESTAMP_TZ = 69;  // TIMESTAMP WITH TIME ZONE
inline constexpr ub4 OCI_DTYPE_TIMESTAMP_LTZ = 70; // TIMESTAMP WITH LOCAL TIME ZONE

// Attributes.
inline constexpr ub4 OCI_ATTR_DATA_SIZE = 1;     // column: maximum size in bytes (ub2)
inline constexpr ub4 OCI_ATTR_DATA_TYPE = 2;     // column: SQLT type code (ub2)
inline constexpr ub4 OCI_ATTR_NAME = 4;          // column: name (text*, length in bytes)
inline constexpr ub4 OCI_ATTR_PRECISION = 5;     // column: precision (sb2)
inline constexpr ub4 OCI_ATTR_SCALE = 6;         // column: scale (sb1; -127 = FLOAT/unknown)
inline constexpr ub4 OCI_ATTR_IS_NULL = 7;       // column: NULL allowed (ub1)
inline constexpr ub4 OCI_ATTR_SERVER = 6;        // service context: its server handle
inline constexpr ub4 OCI_ATTR_SESSION = 7;       // service context: its session handle
inline constexpr ub4 OCI_ATTR_ROW_COUNT = 9;     // statement: rows processed (ub4)
inline constexpr ub4 OCI_ATTR_PREFETCH_ROWS = 11; // statement: rows prefetched (ub4)
inline constexpr ub4 OCI_ATTR_PARAM_COUNT = 18;  // statement: select-list columns (ub4)
inline constexpr ub4 OCI_ATTR_USERNAME = 22;     // session: user name (text*)
inline constexpr ub4 OCI_ATTR_PASSWORD = 23;     // session: password (text*)
inline constexpr ub4 OCI_ATTR_STMT_TYPE = 24;    // statement: kind of statement (ub2)
inline constexpr ub4 OCI_ATTR_CHARSET_FORM = 32; // column/define: 1 implicit, 2 national (ub1)
inline constexpr ub4 OCI_ATTR_NUM_DML_ERRORS = 73; // statement: failed rows of array DML (ub4)
inline constexpr ub4 OCI_ATTR_DML_ROW_OFFSET = 74; // row error: 0-based row of the error (ub4)
inline constexpr ub4 OCI_ATTR_ROWS_FETCHED = 197; // statement: rows of the last fetch (ub4)
inline constexpr ub4 OCI_ATTR_CHAR_USED = 285;   // column: 1 = character length semantics (ub1)
inline constexpr ub4 OCI_ATTR_CHAR_SIZE = 286;   // column: length in characters (ub2)
inline constexpr ub4 OCI_ATTR_LOBPREFETCH_SIZE = 439; // LOB define: bytes (BLOB) or characters
                                                      // (CLOB) sent along with each locator (ub4)
inline constexpr ub4 OCI_ATTR_LOBPREFETCH_LENGTH = 440; // LOB define: send the length with the
                                                        // locator (boolean)
inline constexpr ub4 OCI_ATTR_UB8_ROW_COUNT = 457; // statement: rows processed (oraub8, 12.1+)
inline constexpr ub4 OCI_ATTR_CALL_TIMEOUT = 531; // service context: per-call timeout in ms
                                                  // (ub4, client 18.1+)

// Statement kinds (OCI_ATTR_STMT_TYPE).
inline constexpr ub2 OCI_STMT_SELECT = 1;  // SELECT (and WITH ... SELECT)
inline constexpr ub2 OCI_STMT_UPDATE = 2;  // UPDATE
inline constexpr ub2 OCI_STMT_DELETE = 3;  // DELETE
inline constexpr ub2 OCI_STMT_INSERT = 4;  // INSERT
inline constexpr ub2 OCI_STMT_CREATE = 5;  // CREATE
inline constexpr ub2 OCI_STMT_DROP = 6;    // DROP
inline constexpr ub2 OCI_STMT_ALTER = 7;   // ALTER
inline constexpr ub2 OCI_STMT_BEGIN = 8;   // PL/SQL block starting with BEGIN
inline constexpr ub2 OCI_STMT_DECLARE = 9; // PL/SQL block starting with DECLARE
inline constexpr ub2 OCI_STMT_CALL = 10;   // CALL
inline constexpr ub2 OCI_STMT_MERGE = 16;  // MERGE

// Character set forms.
inline constexpr ub1 SQLCS_IMPLICIT = 1; // the database character set (CHAR, VARCHAR2, CLOB)
inline constexpr ub1 SQLCS_NCHAR = 2;    // the national character set (NCHAR, NCLOB)

// Character set ids.
inline constexpr ub2 kAL32UTF8 = 873; // UTF-8 with 4-byte characters

// Indicators.
inline constexpr OCIInd OCI_IND_NOTNULL = 0; // the value is present
inline constexpr OCIInd OCI_IND_NULL = -1;   // the value is NULL

// Temporary LOBs.
inline constexpr ub1 OCI_TEMP_BLOB = 1;               // a temporary BLOB
inline constexpr ub1 OCI_TEMP_CLOB = 2;               // a temporary CLOB
inline constexpr OCIDuration OCI_DURATION_SESSION = 10; // lives until freed or session end

// SQLT data type codes: external types of binds and defines, and the codes a column
// description gives.
inline constexpr ub2 SQLT_CHR = 1;     // VARCHAR2 / NVARCHAR2; bind: text with a length
inline constexpr ub2 SQLT_NUM = 2;     // NUMBER (internal form)
inline constexpr ub2 SQLT_INT = 3;     // signed integer of 1, 2, 4 or 8 bytes
inline constexpr ub2 SQLT_FLT = 4;     // floating point of 4 or 8 bytes
inline constexpr ub2 SQLT_STR = 5;     // NUL-terminated text
inline constexpr ub2 SQLT_VNU = 6;     // NUMBER with a leading length byte (22 bytes)
inline constexpr ub2 SQLT_LNG = 8;     // LONG
inline constexpr ub2 SQLT_VCS = 9;     // text with a 2-byte length prefix
inline constexpr ub2 SQLT_RID = 11;    // ROWID (old form)
inline constexpr ub2 SQLT_DAT = 12;    // DATE: 7 bytes (century, year, month, day, h, m, s)
inline constexpr ub2 SQLT_BFLOAT = 21; // native float
inline constexpr ub2 SQLT_BDOUBLE = 22; // native double
inline constexpr ub2 SQLT_BIN = 23;    // RAW
inline constexpr ub2 SQLT_LBI = 24;    // LONG RAW
inline constexpr ub2 SQLT_UIN = 68;    // unsigned integer
inline constexpr ub2 SQLT_LVC = 94;    // LONG VARCHAR: 4-byte length, then the text
inline constexpr ub2 SQLT_LVB = 95;    // LONG VARRAW: 4-byte length, then the bytes
inline constexpr ub2 SQLT_AFC = 96;    // CHAR / NCHAR
inline constexpr ub2 SQLT_IBFLOAT = 100; // BINARY_FLOAT column
inline constexpr ub2 SQLT_IBDOUBLE = 101; // BINARY_DOUBLE column
inline constexpr ub2 SQLT_RDD = 104;   // ROWID descriptor
inline constexpr ub2 SQLT_NTY = 108;   // named (object) type, XMLTYPE among them
inline constexpr ub2 SQLT_REF = 110;   // object reference
inline constexpr ub2 SQLT_CLOB = 112;  // CLOB / NCLOB locator
inline constexpr ub2 SQLT_BLOB = 113;  // BLOB locator
inline constexpr ub2 SQLT_BFILE = 114; // BFILE locator
inline constexpr ub2 SQLT_RSET = 116;  // cursor variable
inline constexpr ub2 SQLT_NCO = 122;   // named collection
inline constexpr ub2 SQLT_ODT = 156;   // OCIDate structure
inline constexpr ub2 SQLT_DATE = 184;  // ANSI DATE descriptor
inline constexpr ub2 SQLT_TIMESTAMP = 187;     // TIMESTAMP descriptor
inline constexpr ub2 SQLT_TIMESTAMP_TZ = 188;  // TIMESTAMP WITH TIME ZONE descriptor
inline constexpr ub2 SQLT_INTERVAL_YM = 189;   // INTERVAL YEAR TO MONTH
inline constexpr ub2 SQLT_INTERVAL_DS = 190;   // INTERVAL DAY TO SECOND
inline constexpr ub2 SQLT_TIMESTAMP_LTZ = 232; // TIMESTAMP WITH LOCAL TIME ZONE descriptor
inline constexpr ub2 SQLT_REC = 250;   // PL/SQL record
inline constexpr ub2 SQLT_BOL = 252;   // BOOLEAN

// ---------------------------------------------------------------- functions

// Every function returns an OCI return code except OCIClientVersion.
using OCIEnvNlsCreateFn = sword (*)(OCIEnv** envp, ub4 mode, void* ctxp,
                                    void* (*malocfp)(void*, size_t),
                                    void* (*ralocfp)(void*, void*, size_t),
                                    void (*mfreefp)(void*, void*), size_t xtramemSize,
                                    void** usrmempp, ub2 charset, ub2 ncharset);
using OCIHandleAllocFn = sword (*)(const void* parent, void** handle, ub4 type,
                                   size_t xtramemSize, void** usrmempp);
using OCIHandleFreeFn = sword (*)(void* handle, ub4 type);
using OCIDescriptorAllocFn = sword (*)(const void* parent, void** descriptor, ub4 type,
                                       size_t xtramemSize, void** usrmempp);
using OCIDescriptorFreeFn = sword (*)(void* descriptor, ub4 type);
using OCIErrorGetFn = sword (*)(void* handle, ub4 recordNumber, OraText* sqlState,
                                sb4* errorCode, OraText* buffer, ub4 bufferSize, ub4 type);
using OCIAttrGetFn = sword (*)(const void* handle, ub4 handleType, void* attribute,
                               ub4* size, ub4 attributeType, OCIError* error);
using OCIAttrSetFn = sword (*)(void* handle, ub4 handleType, void* attribute, ub4 size,
                               ub4 attributeType, OCIError* error);
using OCIServerAttachFn = sword (*)(OCIServer* server, OCIError* error, const OraText* dblink,
                                    sb4 dblinkLength, ub4 mode);
using OCIServerDetachFn = sword (*)(OCIServer* server, OCIError* error, ub4 mode);
using OCISessionBeginFn = sword (*)(OCISvcCtx* service, OCIError* error, OCISession* session,
                                    ub4 credentials, ub4 mode);
using OCISessionEndFn = sword (*)(OCISvcCtx* service, OCIError* error, OCISession* session,
                                  ub4 mode);
using OCIPingFn = sword (*)(OCISvcCtx* service, OCIError* error, ub4 mode);
using OCITransCommitFn = sword (*)(OCISvcCtx* service, OCIError* error, ub4 flags);
using OCITransRollbackFn = sword (*)(OCISvcCtx* service, OCIError* error, ub4 flags);
using OCIStmtPrepare2Fn = sword (*)(OCISvcCtx* service, OCIStmt** statement, OCIError* error,
                                    const OraText* sql, ub4 sqlLength, const OraText* key,
                                    ub4 keyLength, ub4 language, ub4 mode);
using OCIStmtReleaseFn = sword (*)(OCIStmt* statement, OCIError* error, const OraText* key,
                                   ub4 keyLength, ub4 mode);
using OCIStmtExecuteFn = sword (*)(OCISvcCtx* service, OCIStmt* statement, OCIError* error,
                                   ub4 iterations, ub4 rowOffset, const void* snapshotIn,
                                   void* snapshotOut, ub4 mode);
using OCIStmtFetch2Fn = sword (*)(OCIStmt* statement, OCIError* error, ub4 rows,
                                  ub2 orientation, sb4 fetchOffset, ub4 mode);
using OCIBindByNameFn = sword (*)(OCIStmt* statement, OCIBind** bind, OCIError* error,
                                  const OraText* placeholder, sb4 placeholderLength,
                                  void* value, sb4 valueSize, ub2 dataType, void* indicators,
                                  ub2* lengths, ub2* returnCodes, ub4 maxArrayLength,
                                  ub4* currentElements, ub4 mode);
using OCIDefineByPosFn = sword (*)(OCIStmt* statement, OCIDefine** define, OCIError* error,
                                   ub4 position, void* value, sb4 valueSize, ub2 dataType,
                                   void* indicators, ub2* lengths, ub2* returnCodes, ub4 mode);
using OCIParamGetFn = sword (*)(const void* handle, ub4 handleType, OCIError* error,
                                void** parameter, ub4 position);
using OCILobCreateTemporaryFn = sword (*)(OCISvcCtx* service, OCIError* error,
                                          OCILobLocator* locator, ub2 charsetId,
                                          ub1 charsetForm, ub1 lobType, OciBoolean cache,
                                          OCIDuration duration);
using OCILobFreeTemporaryFn = sword (*)(OCISvcCtx* service, OCIError* error,
                                        OCILobLocator* locator);
using OCILobWrite2Fn = sword (*)(OCISvcCtx* service, OCIError* error, OCILobLocator* locator,
                                 oraub8* byteAmount, oraub8* charAmount, oraub8 offset,
                                 void* buffer, oraub8 bufferLength, ub1 piece, void* context,
                                 void* callback, ub2 charsetId, ub1 charsetForm);
using OCILobRead2Fn = sword (*)(OCISvcCtx* service, OCIError* error, OCILobLocator* locator,
                                oraub8* byteAmount, oraub8* charAmount, oraub8 offset,
                                void* buffer, oraub8 bufferLength, ub1 piece, void* context,
                                void* callback, ub2 charsetId, ub1 charsetForm);
using OCILobGetLength2Fn = sword (*)(OCISvcCtx* service, OCIError* error,
                                     OCILobLocator* locator, oraub8* length);
using OCIDateTimeConstructFn = sword (*)(void* handle, OCIError* error, OCIDateTime* datetime,
                                         sb2 year, ub1 month, ub1 day, ub1 hour, ub1 minute,
                                         ub1 second, ub4 fractionNs, const OraText* timeZone,
                                         size_t timeZoneLength);
using OCIDateTimeGetDateFn = sword (*)(void* handle, OCIError* error,
                                       const OCIDateTime* datetime, sb2* year, ub1* month,
                                       ub1* day);
using OCIDateTimeGetTimeFn = sword (*)(void* handle, OCIError* error, OCIDateTime* datetime,
                                       ub1* hour, ub1* minute, ub1* second, ub4* fractionNs);
using OCIClientVersionFn = void (*)(sword* major, sword* minor, sword* update, sword* patch,
                                    sword* portUpdate);

// The resolved functions of one loaded client library. Filled once, then read-only, so
// it is shared by every thread.
struct OciApi {
    OCIEnvNlsCreateFn EnvNlsCreate = nullptr;
    OCIHandleAllocFn HandleAlloc = nullptr;
    OCIHandleFreeFn HandleFree = nullptr;
    OCIDescriptorAllocFn DescriptorAlloc = nullptr;
    OCIDescriptorFreeFn DescriptorFree = nullptr;
    OCIErrorGetFn ErrorGet = nullptr;
    OCIAttrGetFn AttrGet = nullptr;
    OCIAttrSetFn AttrSet = nullptr;
    OCIServerAttachFn ServerAttach = nullptr;
    OCIServerDetachFn ServerDetach = nullptr;
    OCISessionBeginFn SessionBegin = nullptr;
    OCISessionEndFn SessionEnd = nullptr;
    OCIPingFn Ping = nullptr;
    OCITransCommitFn TransCommit = nullptr;
    OCITransRollbackFn TransRollback = nullptr;
    OCIStmtPrepare2Fn StmtPrepare2 = nullptr;
    OCIStmtReleaseFn StmtRelease = nullptr;
    OCIStmtExecuteFn StmtExecute = nullptr;
    OCIStmtFetch2Fn StmtFetch2 = nullptr;
    OCIBindByNameFn BindByName = nullptr;
    OCIDefineByPosFn DefineByPos = nullptr;
    OCIParamGetFn ParamGet = nullptr;
    OCILobCreateTemporaryFn LobCreateTemporary = nullptr;
    OCILobFreeTemporaryFn LobFreeTemporary = nullptr;
    OCILobWrite2Fn LobWrite2 = nullptr;
    OCILobRead2Fn LobRead2 = nullptr;
    OCILobGetLength2Fn LobGetLength2 = nullptr;
    OCIDateTimeConstructFn DateTimeConstruct = nullptr;
    OCIDateTimeGetDateFn DateTimeGetDate = nullptr;
    OCIDateTimeGetTimeFn DateTimeGetTime = nullptr;
    OCIClientVersionFn ClientVersion = nullptr; // optional (client 10.2+)

    QString LibraryPath; // the file that was loaded
    int ClientMajor = 0; // major version of the client library; 0 when it cannot tell
    int ClientMinor = 0;
};

// The client library's file name on this platform: "libclntsh.so", "oci.dll" or
// "libclntsh.dylib".
QString OciLibraryFileName();
// The environment variable that the platform's loader searches: "LD_LIBRARY_PATH",
// "PATH" or "DYLD_LIBRARY_PATH".
QString OciLibraryPathVariable();
// The name of the global option that names the client library.
inline constexpr char kOracleClientLibraryOption[] = "OracleClientLibrary";

// The files tried, in order. `option` is the global option "OracleClientLibrary" (a file,
// a folder holding the library, or empty); `oracleHome` the ORACLE_HOME variable. With
// the option set only what it names is tried; otherwise the plain name first (found
// through the loader's search path), then the versioned names Instant Client installs,
// then ORACLE_HOME's library folder.
QStringList OciLibraryCandidates(const QString& option, const QString& oracleHome);

// The message of a connection that cannot load the client library, naming it and saying
// how to install Instant Client and point Kelvane at it. `option` is the value of the
// global option (empty when unset); `reason` the loader's own words.
QString MissingOciLibraryMessage(const QString& option, const QString& reason);
// The message of a library that loaded but lacks a function OCI must provide.
QString MissingOciFunctionMessage(const QString& libraryPath, const QString& function);

// Loads the client library on first use (thread-safe) and resolves every function. The
// global option "OracleClientLibrary" is read at that moment; a library once loaded
// stays for the life of the process. A failure is not remembered, so a later connection
// tries again (for example after the option was set). Raises DBError (code -1) with
// MissingOciLibraryMessage or MissingOciFunctionMessage.
const OciApi& LoadOciLibrary();

} // namespace kelvane::pack::oracle
