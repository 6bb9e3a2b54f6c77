#include "platform_Terminal.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace kelvane {

namespace {

constexpr int kDefaultColumns = 80;

#ifdef _WIN32

bool isTerminal(int fd)
{
    return _isatty(fd) != 0;
}

// Switches the console echo off for its lifetime.
class EchoOff {
public:
    EchoOff() : m_handle(GetStdHandle(STD_INPUT_HANDLE))
    {
        if (m_handle != INVALID_HANDLE_VALUE && GetConsoleMode(m_handle, &m_mode))
            m_changed = SetConsoleMode(m_handle, m_mode & ~DWORD(ENABLE_ECHO_INPUT)) != 0;
    }
    ~EchoOff()
    {
        if (m_changed)
            SetConsoleMode(m_handle, m_mode);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    HANDLE m_handle;
    DWORD m_mode = 0;
    bool m_changed = false;
};

#else

bool isTerminal(int fd)
{
    return isatty(fd) == 1;
}

// Switches the terminal echo off for its lifetime; the line discipline (erase, kill,
// line end) stays, so the typed line is edited as usual.
class EchoOff {
public:
    EchoOff()
    {
        if (tcgetattr(STDIN_FILENO, &m_saved) != 0)
            return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= tcflag_t(ECHONL);
        m_changed = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff()
    {
        if (m_changed)
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios m_saved{};
    bool m_changed = false;
};

#endif

} // namespace

bool StdinIsTerminal()
{
    return isTerminal(0);
}

bool StdoutIsTerminal()
{
    return isTerminal(1);
}

bool StderrIsTerminal()
{
    return isTerminal(2);
}

int TerminalColumns()
{
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return int(info.srWindow.Right - info.srWindow.Left + 1);
#else
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return int(size.ws_col);
#endif
    return kDefaultColumns;
}

std::optional<QString> ReadSecretFromTerminal(const QString& prompt)
{
    if (!StdinIsTerminal())
        return std::nullopt;
    const QByteArray promptBytes = prompt.toLocal8Bit();
    std::fputs(promptBytes.constData(), stderr);
    std::fflush(stderr);

    std::string line;
    bool ended = false;
    {
        EchoOff echoOff;
        for (;;) {
            const int c = std::fgetc(stdin);
            if (c == EOF) {
                ended = line.empty();
                break;
            }
            if (c == '\n')
                break;
            line.push_back(char(c));
        }
    }
#ifdef _WIN32
    // The console does not echo the line end either when echo is off.
    std::fputs("\n", stderr);
#endif
    if (ended)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    QString secret = QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
    // The bytes of the typed secret do not stay in memory longer than needed.
    std::fill(line.begin(), line.end(), '\0');
    return secret;
}

} // namespace kelvane
