#pragma once

#include <QObject>

// Turns the "go back" inputs of the whole application into one signal: the mouse back
// button, the system back key and Alt+Left. The input is consumed.
class BackButton : public QObject
{
    Q_OBJECT
public:
    explicit BackButton(QObject *parent = nullptr);

signals:
    void pressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
