#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Every format the clipboard offered, in the owner's order, with its bytes.
struct ClipboardContents
{
    struct Format
    {
        QByteArray target;
        QByteArray data;
        // The property type and item size (8, 16, 32) the owner answered with.
        QByteArray type;
        int itemSize = 8;
        bool operator==(const Format &) const = default;
    };
    QList<Format> formats;
    // False when no program owned the clipboard.
    bool owned = false;
    // False when some format could not be saved in full: such a save must never replace the
    // clipboard.
    bool complete = true;
    bool operator==(const ClipboardContents &) const = default;
};

// The active window, as far as choosing a copy key goes.
struct FrontWindow
{
    // WM_CLASS: class and instance name.
    QString className;
    QString instance;
    // Its process runs on this machine and holds a pseudo-terminal master.
    bool holdsPty = false;
};

// The CLIPBOARD and PRIMARY selections as the selection reader needs them. Every read has a
// short deadline: a hung owner never blocks the program.
class ClipboardAccess
{
public:
    virtual ~ClipboardAccess() = default;
    virtual QCoro::Task<ClipboardContents> save() = 0;
    virtual void restore(const ClipboardContents &contents) = 0;
    // Makes the clipboard hold this text only.
    virtual void setText(const QString &text) = 0;
    virtual QCoro::Task<std::optional<QString>> text() = 0;
    // The PRIMARY selection's text when its owner belongs to the client of the active window.
    virtual QCoro::Task<std::optional<QString>> activeClientSelection() = 0;
    // The active window's WM_CLASS class; empty when there is none.
    virtual QString frontAppClass() = 0;
    virtual FrontWindow frontWindow() = 0;

    // Called when another program has fetched the content of what we serve (asking for the
    // list of formats does not count), with the window that asked. Transfers are asynchronous:
    // this is how a paste knows that its text has been taken.
    std::function<void(unsigned long requestor)> onFetched;
    // Called for every request we answer (a list of formats too) and every piece of a transfer
    // in pieces we send, with the window that asked: a paste may still be reading.
    std::function<void(unsigned long requestor)> onServed;
};
