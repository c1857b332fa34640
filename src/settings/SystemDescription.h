#pragma once

#include <QByteArray>
#include <QString>

// The "system" a feedback message names: the distribution's pretty name and the kernel release,
// e.g. "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64".
class SystemDescription
{
public:
    static QString current();

    // PRETTY_NAME of an os-release file (shell-style quoting undone); NAME when it has none;
    // empty when it has neither.
    static QString prettyName(const QByteArray &osRelease);
};
