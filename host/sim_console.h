// The simulated console and the host console beneath it.
#pragma once

#include <atomic>

#include "framework/sim_records.h"

// Set by SIGTERM and SIGHUP: the command loop ends the program through the
// normal shutdown, so attached files are detached and nothing is lost.
extern std::atomic<bool> termination_requested;

// Console initialisation at start-up: registers CON-TELNET, installs the
// console's control handler and records the host console's modes.
sim_status sim_ttinit();
// Closes the console at shutdown.
void sim_ttclose();

// Whether standard input is the host's interactive console.
bool host_stdin_is_console();

// Installs the handler by which Ctrl-C (SIGINT) sets stop_requested, without
// SA_RESTART so a blocked read from a pipe ends; SIGPIPE is ignored.
void host_install_interrupt_handler();
// Installs the SIGTERM / SIGHUP handlers that end the program at the prompt.
void host_install_termination_handlers();
