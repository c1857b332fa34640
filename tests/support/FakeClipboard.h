#pragma once

#include "platform/ClipboardAccess.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

// A clipboard in memory. A copy made by "the front program" arrives when the reader has polled
// the text `copyAtRead` times; saves take a turn of the event loop, as a real owner does.
class FakeClipboard final : public ClipboardAccess
{
public:
    QCoro::Task<ClipboardContents> save() override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // A named copy: GCC 12 moves from a member named in co_return.
        const ClipboardContents saved = contents;
        savedContents.append(saved);
        co_return saved;
    }
    void restore(const ClipboardContents &saved) override
    {
        contents = saved;
        ++restores;
    }
    void setText(const QString &text) override { contents = textOnly(text); }
    QCoro::Task<std::optional<QString>> text() override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        ++reads;
        if (copyAtRead > 0 && reads == copyAtRead)
            contents = textOnly(copyText);
        for (const ClipboardContents::Format &format : std::as_const(contents.formats)) {
            if (format.target == "UTF8_STRING")
                co_return QString::fromUtf8(format.data);
        }
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> activeClientSelection() override
    {
        const std::optional<QString> copy = selection;
        co_return copy;
    }
    QString frontAppClass() override { return frontApp; }
    FrontWindow frontWindow() override { return {frontApp, frontInstance, frontHoldsPty}; }

    static ClipboardContents textOnly(const QString &text)
    {
        return {{{"UTF8_STRING", text.toUtf8(), "UTF8_STRING", 8}}, true};
    }

    ClipboardContents contents;
    QList<ClipboardContents> savedContents;
    std::optional<QString> selection;
    QString frontApp = QStringLiteral("Gedit");
    QString frontInstance;
    bool frontHoldsPty = false;
    QString copyText = QStringLiteral("copied");
    // 0: the copy never comes.
    int copyAtRead = 0;
    int reads = 0;
    int restores = 0;
};
