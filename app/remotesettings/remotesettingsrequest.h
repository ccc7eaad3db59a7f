#pragma once

#include "jsonrequest.h"

namespace VelmoApp {

// Fetches the remotely published settings file of this platform.
class RemoteSettingsRequest : public SimpleNet::JSONRequest
{
    Q_OBJECT
public:
    // Platform codes; only the macOS build has a published file.
    static constexpr int DesktopPlatformCode = 4;
    static constexpr int MacPlatformCode = 5;

    explicit RemoteSettingsRequest(QObject *parent = nullptr);

    int platformCode() const { return m_platformCode; }
    void setPlatformCode(int code);

    // The file address for a platform code (empty when the platform has none).
    static QUrl addressFor(int platformCode);

public slots:
    bool request() override;
    // Only an object is a settings file.
    bool handleJson(const QJsonDocument &document) override;

private:
    int m_platformCode = DesktopPlatformCode;
};

} // namespace VelmoApp
