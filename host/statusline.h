#pragma once

#include <QLabel>

// A status line: shows what a window last did or why it failed, at
// whatever length, and never widens its window for it. It takes the room
// its layout gives it and MaxLines lines of height (or as many as
// setLineCount() gives it); its text wraps onto them, what does not fit
// ends in "…" (or, with setKeepEnd(), the last line shows "…" and the
// text's end, where a failure says why) and the whole text then shows as
// the tool tip. text() is always the whole text.
class StatusLine : public QLabel
{
    Q_OBJECT

public:
    static constexpr int MaxLines = 2;

    explicit StatusLine(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    // Whether the whole text does not fit and is cut short with "…".
    bool isElided() const;
    // The lines of height it takes, MaxLines unless set.
    int lineCount() const { return m_lines; }
    void setLineCount(int lines);
    // A text cut short keeps its end rather than its last lines' start.
    void setKeepEnd(bool keep);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int heightOfLines(int lines) const;
    QStringList shownLines(bool *elided) const;

    int m_lines = MaxLines;
    bool m_keepEnd = false;
};
