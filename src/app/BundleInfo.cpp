#include "app/BundleInfo.h"

#include "app/BundleInfoValues.h"

namespace {
std::optional<BundleInfo::Values> s_override;

std::optional<QString> nonEmpty(const char *text)
{
    const QString value = QString::fromUtf8(text).trimmed();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}
} // namespace

BundleInfo::Values BundleInfo::current()
{
    if (s_override)
        return *s_override;
    return Values{nonEmpty(BundleInfoValues::kShortVersion),
                  nonEmpty(BundleInfoValues::kBuildNumber), nonEmpty(BundleInfoValues::kUpdateFeed),
                  nonEmpty(BundleInfoValues::kUpdatePublicKey)};
}

void BundleInfo::overrideForTesting(std::optional<Values> values)
{
    s_override = std::move(values);
}
