#pragma once

#include <QLabel>

// A display-only lamp: green when on (state 0), orange when off (state 1),
// gray for state 2 or any other number. Starts gray.
class QLedPasive : public QLabel
{
    Q_OBJECT
public:
    enum State { StateOn = 0, StateOff = 1, StateDisabled = 2 };

    explicit QLedPasive(QWidget *parent = nullptr);
    explicit QLedPasive(int size, QWidget *parent = nullptr);
    explicit QLedPasive(int width, int height, QWidget *parent = nullptr);

    void setId(int id);
    int id() const { return m_id; }
    // Off becomes on, anything else becomes off: a poll indicator blinks
    // by being toggled on every poll.
    void toggle();
    bool isOn() const;
    int state() const;

public slots:
    void setState(QLedPasive::State state);
    void setState(bool state);

private:
    int m_id = 0;
    int m_state = StateDisabled;
};
