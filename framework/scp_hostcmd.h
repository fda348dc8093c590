// The framework's host commands ("!", DIR, TYPE, DELETE, COPY, SCREENSHOT),
// SET and SHOW ASYNCH, the pseudo-random number source and the start-up
// self-tests of the libraries.  The command handlers are declared in scp.h
// and scp_setshow.h with the other rows of their tables.
#pragma once

#include <cstdint>

#include "sim_records.h"

// Seed of random_park_miller (initially 2); the libraries that need their
// own sequences set or step it themselves.
extern int32_t random_seed;
// The minimal standard generator of Park and Miller: the next value, from 0
// to 2^31 - 3.
int32_t random_park_miller();

// The library self-tests of start-up switch -T.  Only devices of the tape
// and Ethernet types carry one and no deliverable has such a device, so the
// run visits every device and tests nothing; the result is 0, or the status
// of the first test that failed.
sim_status library_self_tests();

// A library's self-test for one device of its type; each library sets its
// own (NULL offers none).
using library_self_test_routine = sim_status (*)(DEVICE *dev);
extern library_self_test_routine eth_library_self_test;
extern library_self_test_routine tape_library_self_test;
