// Shared set-up of the fuzz targets: a QCoreApplication, the program's start-up with the
// engine registrations (payload key, catalogues, stream classes, converts), and a
// private data folder. Each target reads one kind of file that comes from outside and
// checks that a read that succeeds yields well-formed values; the program's own errors
// are expected answers to damaged input, anything else ends the run as a finding.
#pragma once

#include "copyconvert/EngineStartUp.h"
#include "foundation/Exceptions.h"
#include "framework/StartUp.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Started once and never torn down: the program's singletons are static objects whose
// destruction order against ours is not defined, and libFuzzer may end the process
// without running exit handlers. The data and settings folders are one fixed folder
// that every target process shares (nothing is written there), so no run leaves a
// folder behind.
inline void StartProgram()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    const QString home = QDir::tempPath() + QStringLiteral("/kelvane-fuzz-home");
    QDir().mkpath(home);
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/config")).toUtf8());
    static int argc = 1;
    static char name[] = "kelvane-fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
    QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvane"));
    static kelvane::TStartUp* startUp = new kelvane::TStartUp();
    kelvane::AddEngineRegistrations(*startUp);
    startUp->Run();
    startUp->PrepareMainWindow({});
}

// A property of a successful read does not hold: a finding.
[[noreturn]] inline void Finding(const char* what)
{
    std::fprintf(stderr, "FINDING: %s\n", what);
    std::abort();
}

// A read-only device over the fuzzer's bytes (copied: QBuffer wants a QByteArray).
class InputDevice {
public:
    InputDevice(const uint8_t* data, size_t size)
        : m_bytes(reinterpret_cast<const char*>(data), qsizetype(size)), m_buffer(&m_bytes)
    {
        m_buffer.open(QIODevice::ReadOnly);
    }
    QBuffer& device() { return m_buffer; }
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
};

} // namespace fuzz
