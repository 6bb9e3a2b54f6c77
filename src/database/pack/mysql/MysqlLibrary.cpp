#include "MysqlLibrary.h"

#include <mutex>

namespace kelvane::pack::mysql {

namespace {

// Connector/C keeps per-thread state; mysql_thread_end releases it when a thread that
// used the library ends (the worker thread of a wizard step, for example).
struct MysqlThreadScope {
    MysqlThreadScope() { mysql_thread_init(); }
    ~MysqlThreadScope() { mysql_thread_end(); }
    MysqlThreadScope(const MysqlThreadScope&) = delete;
    MysqlThreadScope& operator=(const MysqlThreadScope&) = delete;
};

} // namespace

void EnsureMysqlThread()
{
    // mysql_library_init is not thread-safe itself; mysql_init would call it implicitly
    // from whichever thread connects first, so it is done once here, under call_once.
    static std::once_flag libraryOnce;
    std::call_once(libraryOnce, [] { mysql_library_init(0, nullptr, nullptr); });
    thread_local MysqlThreadScope threadScope;
    (void)threadScope;
}

} // namespace kelvane::pack::mysql
