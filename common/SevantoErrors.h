#pragma once
// The exception classes that the system's own code raises. Each names itself, so an exception log can say
// "Exception Class Name = EConvertError" and so on. Messages are UTF-8.
#include <QString>
#include <stdexcept>
#include <string>

class ESevantoError : public std::runtime_error
{
public:
    explicit ESevantoError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
    virtual const char* className() const noexcept { return "ESevantoError"; }
};

// A text that is not a whole number: "'abc' is not a valid integer value".
class EConvertError : public ESevantoError
{
public:
    using ESevantoError::ESevantoError;
    const char* className() const noexcept override { return "EConvertError"; }
};

// A refused write of an INI file: "Unable to write to " + file name.
class EIniFileException : public ESevantoError
{
public:
    using ESevantoError::ESevantoError;
    const char* className() const noexcept override { return "EIniFileException"; }
};

// A failed operating-system call, with the system's own error text.
class EOSError : public ESevantoError
{
public:
    using ESevantoError::ESevantoError;
    const char* className() const noexcept override { return "EOSError"; }
};

// A failure of the database layer; the message is the engine's own text and never holds a password.
class EDatabaseError : public ESevantoError
{
public:
    using ESevantoError::ESevantoError;
    const char* className() const noexcept override { return "EDatabaseError"; }
};

// The console's silent abort: abandons the running operation without a further message.
class EAbort : public ESevantoError
{
public:
    EAbort() : ESevantoError(QStringLiteral("Operation aborted")) {}
    const char* className() const noexcept override { return "EAbort"; }
};

// The class name shown in an exception log: ours, else the demangled C++ type name.
QString ExceptionClassName(const std::exception& e);
