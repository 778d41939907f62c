// The test programs' shared headers: the standard ones and GoogleTest.
#pragma once
#include "std.h"
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
