#pragma once

#include <QString>
#include <exception>

// The launcher reports its failures the way its original class library did: an error
// object with a readable message travels up to the caller that shows it.
class ELauncherError : public std::exception
{
public:
    explicit ELauncherError(const QString &message)
        : FMessage(message), FUtf8(message.toUtf8())
    {
    }
    QString Message() const { return FMessage; }
    const char *what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};
