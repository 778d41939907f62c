// Linked into every test executable: each test process (ctest runs one test
// per process) gets a private loopback-only network namespace before its
// first test starts, so runs on one machine never collide on the fixed
// loopback aliases and ports the tests use.
#include <gtest/gtest.h>

#include "TestPrivateNet.h"

namespace {

class PrivateNetEnvironment : public ::testing::Environment {
public:
    void SetUp() override { QiroPrivateLoopback(); }
};

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new PrivateNetEnvironment);

} // namespace
