#pragma once

#include "jsonrequest.h"

namespace VelmoApp {

// The login's token check against the identity server's user information address.
class OAuthValidateRequest : public SimpleNet::JSONRequest
{
    Q_OBJECT
    Q_PROPERTY(bool secondAttempt READ secondAttempt WRITE setSecondAttempt NOTIFY secondAttemptChanged)

public:
    explicit OAuthValidateRequest(QObject* parent);

    bool secondAttempt() const { return m_secondAttempt; }
    void setSecondAttempt(bool secondAttempt);

signals:
    void secondAttemptChanged();

private:
    bool m_secondAttempt = false;
};

} // namespace VelmoApp
