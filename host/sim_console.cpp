// The simulated console and the host console beneath it.

#include "sim_console.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

#include "framework/scp.h"

std::atomic<bool> termination_requested{false};

static UNIT con_telnet_units[2] = {};

static DEVICE con_telnet_dev = {
    .name = "CON-TELNET",
    .units = con_telnet_units,
    .unit_count = 2,
    .addr_radix = 10,
    .addr_width = 31,
    .addr_step = 1,
    .data_radix = 8,
    .data_width = 8,
    .flags = DEVF_NOT_SAVED,
};

sim_status sim_ttinit()
{
    register_internal_device(&con_telnet_dev);
    return SCPE_OK;
}

void sim_ttclose()
{
}

bool host_stdin_is_console()
{
    return isatty(STDIN_FILENO) != 0;
}

static void interrupt_handler(int)
{
    stop_requested = true;
}

static void termination_handler(int)
{
    termination_requested = true;
    stop_requested = true;
}

static void install(int sig, void (*handler)(int))
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;   // no SA_RESTART: a blocked read returns
    sigaction(sig, &sa, nullptr);
}

void host_install_interrupt_handler()
{
    install(SIGINT, interrupt_handler);
    signal(SIGPIPE, SIG_IGN);
}

void host_install_termination_handlers()
{
    install(SIGTERM, termination_handler);
    install(SIGHUP, termination_handler);
}
