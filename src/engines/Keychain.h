#pragma once

#include <QString>

#include <optional>

// The store of API keys by account name ("deepl", "eng.<id>", "tts.<id>"): a JSON object of
// strings in "segreti.json" in the support folder, owner-only, held in memory after the first
// access. Safe to use from any thread.
class Keychain
{
public:
    static std::optional<QString> get(const QString &account);

    // Stores a non-empty value as it is, removes the account for an empty one, then writes the
    // whole store. False when the file could not be written; the value is kept in memory all
    // the same, so the rest of the session goes on with it.
    static bool set(const QString &account, const QString &value);

    static QString filePath();

    // Drops the in-memory copy so the next access reads the file again (tests use it to start
    // each case from their own folder).
    static void forgetCache();
};
