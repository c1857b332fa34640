#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// Gives a test its own empty user defaults, data, config and cache folders: points the XDG
// variables at a fresh temporary folder and drops the process-wide stores so they reopen there.
// Make one in init() (or per case) and let it go in cleanup().
class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();

    QString root() const { return m_dir->path(); }
    QString configHome() const;
    QString dataHome() const;
    // Where the program keeps its secrets and history.
    QString supportDir() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};
