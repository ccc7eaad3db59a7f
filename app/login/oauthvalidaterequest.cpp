#include "oauthvalidaterequest.h"

namespace VelmoApp {

OAuthValidateRequest::OAuthValidateRequest(QObject* parent)
    : SimpleNet::JSONRequest(nullptr, parent)
{
    setName(QStringLiteral("OAuthValidateRequest"));
    setType(Get);
    setResponseRequired(true);
    setKeepResponse(true);
    // Registered last, so the bearer token and the 401 handling apply to it too.
    registerWithGlobalHandler();
}

void OAuthValidateRequest::setSecondAttempt(bool secondAttempt)
{
    if (m_secondAttempt == secondAttempt)
        return;
    m_secondAttempt = secondAttempt;
    emit secondAttemptChanged();
}

} // namespace VelmoApp
