#pragma once

#include <QObject>

// Gives every QDoubleSpinBox of the program its DecimalPointValidator when
// the box is polished, shown or focused (and a locale that never reads a
// point as a group separator), so that a typed decimal comma is never
// lost in any panel, tab, tool or dialog; a box left with a text it cannot
// take keeps that text instead of putting its last value back.
//
// One guard for the whole application, installed with the Enter guard
// (EnterGuard::install()); installing it again does nothing more.
class DecimalGuard : public QObject
{
    Q_OBJECT

public:
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    DecimalGuard() = default;
};
