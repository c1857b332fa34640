#pragma once

#include "platform/KeyPoster.h"

#include <QList>

#include <functional>
#include <utility>

// Records posted keys; `onPost` plays the program that receives them.
class FakeKeyPoster final : public KeyPoster
{
public:
    QCoro::Task<bool> post(quint32 keysym, quint32 modifiers) override
    {
        posted.append({keysym, modifiers});
        if (onPost)
            onPost();
        co_return keysUp;
    }

    QList<std::pair<quint32, quint32>> posted;
    std::function<void()> onPost;
    // False plays a user who never lets go of the hot key: nothing is posted.
    bool keysUp = true;
};
