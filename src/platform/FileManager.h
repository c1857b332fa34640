#pragma once

#include <QString>

// The user's file manager.
class FileManager
{
public:
    // Shows the file in its folder, selected where the file manager offers that
    // (org.freedesktop.FileManager1); otherwise opens the folder.
    static void reveal(const QString &path);
};
