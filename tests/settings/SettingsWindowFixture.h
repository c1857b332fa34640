#pragma once

#include "TestEnvironment.h"
#include "app/ShortcutCenter.h"
#include "app/Updater.h"

#include <memory>

// What the settings window and its tabs are built on, fresh for each test.
class SettingsWindowFixture
{
protected:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<ShortcutCenter> m_center;
    std::unique_ptr<Updater> m_updater;

    void setUpWindowParts()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_center = std::make_unique<ShortcutCenter>();
        m_updater = std::make_unique<Updater>();
    }
    void tearDownWindowParts()
    {
        m_updater.reset();
        m_center.reset();
        m_env.reset();
    }
};
