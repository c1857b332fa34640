/*
 * Gives the checker the directory's active feed and, when a check aborts, marks the failure there,
 * so the next lookup can choose differently.
 */
#include "app/UpdaterDelegate.h"

#include "app/FeedDirectory.h"

std::optional<QString> UpdaterDelegate::feedURLString() const
{
    return FeedDirectory::activeFeed(FeedDirectory::bakedFeed());
}

void UpdaterDelegate::didAbortWithError(UpdateChecker::CheckError error)
{
    switch (error) {
    case UpdateChecker::CheckError::Network:
    case UpdateChecker::CheckError::HttpStatus:
    case UpdateChecker::CheckError::BadFeed:
        FeedDirectory::markFailed(FeedDirectory::bakedFeed());
        break;
    }
}
