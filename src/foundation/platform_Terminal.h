// The terminal as the headless runs use it: whether the standard streams are a
// terminal, how wide it is, and reading a secret (a password) without echo. This is the
// one place that calls the platform's terminal functions (termios on POSIX systems, the
// console API on Windows). Used by the user-interface thread of a headless run only.
#pragma once

#include <QString>

#include <optional>

namespace kelvane {

bool StdinIsTerminal();
bool StdoutIsTerminal();
bool StderrIsTerminal();

// Columns of the terminal on standard output; 80 when it cannot be told.
int TerminalColumns();

// Writes the prompt to standard error and reads one line from standard input with the
// echo switched off (restored afterwards, also when reading fails). The line end is not
// part of the answer. None when standard input is no terminal or the input ended.
std::optional<QString> ReadSecretFromTerminal(const QString& prompt);

} // namespace kelvane
