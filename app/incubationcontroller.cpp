/*
 * Runs QML incubation in 5 ms slices. While objects remain, each slice posts a custom event to
 * itself, so the next slice waits behind the events already queued.
 */
#include "incubationcontroller.h"

#include <QCoreApplication>

IncubationController::IncubationController(QObject *parent)
    : QObject(parent)
{
}

bool IncubationController::event(QEvent *event)
{
    if (event->type() == IncubateEvent) {
        incubate();
        return true;
    }
    return QObject::event(event);
}

void IncubationController::incubatingObjectCountChanged(int count)
{
    if (count > 0)
        incubate();
}

void IncubationController::incubate()
{
    incubateFor(IncubationTime);
    if (incubatingObjectCount() > 0)
        QCoreApplication::postEvent(this, new QEvent(IncubateEvent));
}
