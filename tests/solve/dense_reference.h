// The dense reference of the tests moved to tests/support; this name is kept
// for the tests that still include it from here.
#pragma once

#include "support/dense_reference.h"
