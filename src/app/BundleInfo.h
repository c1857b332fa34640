#pragma once

#include <QString>

#include <optional>

// What the program knows about itself: its version and build number, the built-in update feed
// address and the update signing public key, all fixed when the program is configured. A value
// left empty there reads as absent.
class BundleInfo
{
public:
    struct Values
    {
        std::optional<QString> shortVersion;
        std::optional<QString> buildNumber;
        std::optional<QString> updateFeed;
        std::optional<QString> updatePublicKey; // Base64 text
    };

    static Values current();

    // Tests stand in other values; none restores the compiled ones.
    static void overrideForTesting(std::optional<Values> values);
};
