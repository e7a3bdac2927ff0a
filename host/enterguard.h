#pragma once

#include <QObject>

// Keeps Enter from pressing a button: in every window of the program but
// Qt's own standard dialogs (a message box, an input or file dialog, where
// Enter accepts), no push button is a default or auto-default button. A
// write goes out only when the user clicks its button (or presses Space on
// it), never because Enter was pressed in a field of a frame.
//
// One guard for the whole application, made by the main window and by
// every module frame; installing it again does nothing more.
class EnterGuard : public QObject
{
    Q_OBJECT

public:
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    EnterGuard() = default;
};
