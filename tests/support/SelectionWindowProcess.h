#pragma once

#include <QProcess>
#include <QString>

// A window of another process (the selection-window helper) with some text selected and the
// keyboard focus; the process ends with this object.
class SelectionWindowProcess
{
public:
    ~SelectionWindowProcess();

    // Starts it with `text` selected; its window once it is up, 0 if it never comes up.
    unsigned long start(const QString &text);
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};
