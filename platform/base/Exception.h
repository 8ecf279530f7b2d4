#pragma once

#include <QString>
#include <exception>
#include <string>

namespace platform {

// The common exception of the programs: a message that the default handler shows to the user.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}
    const QString& Message() const { return m_message; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// A bad argument, such as a path that holds characters no path may hold.
class ArgumentError : public Exception {
public:
    using Exception::Exception;
};

// A settings file that could not be written.
class IniFileError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace platform
