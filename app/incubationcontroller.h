#pragma once

#include <QEvent>
#include <QObject>
#include <QQmlIncubationController>

// Incubates asynchronous QML objects in slices of 5 ms between other events.
class IncubationController : public QObject, public QQmlIncubationController
{
    Q_OBJECT
public:
    static constexpr int IncubationTime = 5;
    static constexpr QEvent::Type IncubateEvent = QEvent::Type(1000);

    explicit IncubationController(QObject *parent = nullptr);

    bool event(QEvent *event) override;

protected:
    void incubatingObjectCountChanged(int count) override;

private:
    void incubate();
};
