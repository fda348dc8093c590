// Texts of the stop codes with which the instruction loop ends a run.

#include "framework/sim_machine.h"

const char *const machine_stop_messages[] = {
    "Unknown error",
    "HALT instruction",
    "Breakpoint",
    "CHMx on interrupt stack",
    "Invalid SCB vector",
    "Exception in interrupt or exception",
    "Process PTE in P0 or P1 space",
    "Interrupt at undefined IPL",
    "Fatal RQDX3 error",
    "Infinite loop",
    "Sanity timer expired",
    "Software done",
    "Reboot request failed",
    "Unknown error",
    "Unknown abort code",
    "DECtape off reel",
};

const int machine_stop_message_count =
    static_cast<int>(sizeof machine_stop_messages / sizeof machine_stop_messages[0]);
