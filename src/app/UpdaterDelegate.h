#pragma once

#include "app/UpdateChecker.h"

#include <QString>

#include <optional>

// What the update checker asks of the feed directory: the feed to read, and which failures
// move the directory on to its next feed.
class UpdaterDelegate
{
public:
    std::optional<QString> feedURLString() const;
    // A feed that could not be reached or read (network, a status other than 200, not an
    // appcast) is skipped next time. "No update" and a refused download never get here.
    void didAbortWithError(UpdateChecker::CheckError error);
};
