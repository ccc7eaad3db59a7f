#pragma once

#include <QWidget>

// An invisible clickable region on the start picture; carries its hotspot index as Tag.
class THotSpot : public QWidget
{
    Q_OBJECT
public:
    explicit THotSpot(QWidget *parent = nullptr);
    int Tag = 0;

signals:
    void Click(QObject *Sender);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    bool FPressed = false;
};
