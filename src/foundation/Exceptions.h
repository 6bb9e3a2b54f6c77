// The exception types that stop a piece of work. Every message is a user-visible
// text (usually a catalogue text filled with the file, table or field concerned);
// what() gives its UTF-8 form for logs and the terminal.
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace kelvane {

class EKelvaneError : public std::exception {
public:
    explicit EKelvaneError(QString message)
        : m_message(std::move(message)), m_utf8(m_message.toUtf8())
    {
    }
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Damaged or truncated stream data ("Invalid property value", "Stream read error").
class EReadError : public EKelvaneError {
public:
    using EKelvaneError::EKelvaneError;
};

// A stream that accepts fewer bytes than asked ("Write stream error").
class EWriteError : public EKelvaneError {
public:
    using EKelvaneError::EKelvaneError;
};

// An index outside a list ("List index out of bounds (%d)").
class EListError : public EKelvaneError {
public:
    using EKelvaneError::EKelvaneError;
};

// Errors raised by number through the common-error catalogue.
class ECommonError : public EKelvaneError {
public:
    using EKelvaneError::EKelvaneError;
};

// Payload cipher input of a wrong length ("Buffer size is Invalid").
class EAESError : public EKelvaneError {
public:
    using EKelvaneError::EKelvaneError;
};

// A file that cannot be opened, read or written; the message names the file.
class EFileError : public EKelvaneError {
public:
    using EKelvaneError::EKelvaneError;
};

} // namespace kelvane
