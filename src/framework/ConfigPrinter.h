// Prints what a saved configuration holds: one line "[section]" per section of the
// payload followed by its lines, every MainProperty_Password value masked.
#pragma once

#include <QString>

class QTextStream;

namespace kelvane {

// Exit code 0 when printed; 2 when the file is missing or unreadable, after one line on
// `err` that names the file and the reason.
int PrintConfigFile(const QString& path, QTextStream& out, QTextStream& err);

} // namespace kelvane
