// Timer library: calibrated clocks, idling and throttling.
#pragma once

#include "framework/sim_records.h"

// Brings up the timer library at start-up.
sim_status sim_timer_init();
