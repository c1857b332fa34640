#pragma once

#include "MockHttpServer.h"
#include "TestEnvironment.h"

// A test case's own settings and folders, and a mock server every engine points at: fixed
// hosts, stored addresses, a key for each engine that takes one ("key-<id>"), a model where
// the catalogue has none. Make one in init() and drop it in cleanup().
class EngineTestBed
{
public:
    EngineTestBed();
    ~EngineTestBed();

    MockHttpServer &server() { return m_server; }

private:
    TestEnvironment m_env;
    MockHttpServer m_server;
};
