/*
 * Runs the helper program and takes the window id from the first output it prints.
 */
#include "SelectionWindowProcess.h"

#include <QSignalSpy>

SelectionWindowProcess::~SelectionWindowProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

unsigned long SelectionWindowProcess::start(const QString &text)
{
    m_process.start(QStringLiteral(SELECTION_WINDOW), {text});
    QSignalSpy ready(&m_process, &QProcess::readyReadStandardOutput);
    if (!ready.wait(10000))
        return 0;
    // Output that is no decimal number also gives 0.
    return m_process.readAllStandardOutput().trimmed().toULong();
}
