#pragma once

#include <QString>

class Edition
{
public:
    // $XDG_DATA_HOME/Velmoranth, home of the secrets, the history and the speech engine.
    // Every read creates the folder and any missing folder above it (mode 0700, whatever the
    // umask); a failure to create it is ignored and the path returned all the same.
    static QString supportDir();
};
