#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// Reads what a Debian package says about itself without running anything: the ar archive, its
// control member (control.tar, .tar.gz or .tar.xz) and the "Version" field of the control file
// in it. Every size is checked against the bytes there are, and what is unpacked is capped.
class DebianPackage
{
public:
    // The control member is small; anything that unpacks larger is no package of ours.
    static constexpr qsizetype kMaxControlBytes = 16 * 1024 * 1024;

    // None when the bytes are not a Debian binary package or its version cannot be read.
    static std::optional<QString> version(QByteArrayView package);
};
