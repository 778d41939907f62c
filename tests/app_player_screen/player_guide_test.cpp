#include "PlayerScreenTest.h"
