#pragma once

#include <QString>

// Opening the program at login through the XDG autostart file
// $XDG_CONFIG_HOME/autostart/velmoranth.desktop, whose Exec line starts the program with the
// argument --autostart (files of earlier versions set VELMORANTH_AUTOSTART=1 instead).
class LoginItem
{
public:
    // `programPath`: the absolute path of the program to start.
    explicit LoginItem(QString programPath);
    // The running program.
    static LoginItem forThisProgram();

    static QString filePath();
    // `Exec=` value: "<program path>" --autostart, quoted and escaped as the freedesktop.org
    // Desktop Entry format asks.
    QString execValue() const;
    QByteArray fileContents() const;

    // The file is there, is a regular file, was written by us (its Exec is of our form) and
    // is not hidden.
    bool isEnabled() const;
    // Writes or removes the file; a file we did not write is neither replaced nor removed.
    // Empty on success, else the message to show.
    QString setEnabled(bool on) const;

    // A system error number as the user reads it: Italian, with its code after it.
    static QString systemError(int error);

    // One argument of an Exec value, in double quotes.
    static QString quoteArgument(const QString &argument);

private:
    // A regular file written by us, hidden or not.
    bool isOurs(bool *hidden = nullptr) const;

    QString m_programPath;
};
