// Status codes and the message routines that accompany them.
//
// 0 is success, 1..63 are stop codes of the simulated machine (texts from the
// machine's stop-message table), 64..111 are the framework's own codes.  Bit 30
// marks a status whose message was already printed.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "sim_records.h"

constexpr sim_status SCPE_OK = 0;
constexpr sim_status SCPE_BASE = 64;
constexpr sim_status SCPE_NXM = 64;
constexpr sim_status SCPE_UNATT = 65;
constexpr sim_status SCPE_IOERR = 66;
constexpr sim_status SCPE_CSUM = 67;
constexpr sim_status SCPE_FMT = 68;
constexpr sim_status SCPE_NOATT = 69;
constexpr sim_status SCPE_OPENERR = 70;
constexpr sim_status SCPE_MEM = 71;
constexpr sim_status SCPE_ARG = 72;
constexpr sim_status SCPE_STEP = 73;
constexpr sim_status SCPE_UNK = 74;
constexpr sim_status SCPE_RO = 75;
constexpr sim_status SCPE_INCOMP = 76;
constexpr sim_status SCPE_STOP = 77;
constexpr sim_status SCPE_EXIT = 78;
constexpr sim_status SCPE_TTIERR = 79;
constexpr sim_status SCPE_TTOERR = 80;
constexpr sim_status SCPE_EOF = 81;
constexpr sim_status SCPE_REL = 82;
constexpr sim_status SCPE_NOPARAM = 83;
constexpr sim_status SCPE_ALATT = 84;
constexpr sim_status SCPE_TIMER = 85;
constexpr sim_status SCPE_SIGERR = 86;
constexpr sim_status SCPE_TTYERR = 87;
constexpr sim_status SCPE_SUB = 88;
constexpr sim_status SCPE_NOFNC = 89;
constexpr sim_status SCPE_UDIS = 90;
constexpr sim_status SCPE_NORO = 91;
constexpr sim_status SCPE_INVSW = 92;
constexpr sim_status SCPE_MISVAL = 93;
constexpr sim_status SCPE_2FARG = 94;
constexpr sim_status SCPE_2MARG = 95;
constexpr sim_status SCPE_NXDEV = 96;
constexpr sim_status SCPE_NXUN = 97;
constexpr sim_status SCPE_NXREG = 98;
constexpr sim_status SCPE_NXPAR = 99;
constexpr sim_status SCPE_NEST = 100;
constexpr sim_status SCPE_IERR = 101;
constexpr sim_status SCPE_MTRLNT = 102;
constexpr sim_status SCPE_LOST = 103;
constexpr sim_status SCPE_TTMO = 104;
constexpr sim_status SCPE_STALL = 105;
constexpr sim_status SCPE_AFAIL = 106;
constexpr sim_status SCPE_INVREM = 107;
constexpr sim_status SCPE_EXPECT = 108;
constexpr sim_status SCPE_AMBREG = 109;
constexpr sim_status SCPE_REMOTE = 110;
constexpr sim_status SCPE_INVEXPR = 111;
constexpr sim_status SCPE_MAX_ERR = 111;

constexpr sim_status SCPE_REPORTED = 0x40000000;   // message already printed
constexpr sim_status SCPE_BARE_MASK = static_cast<sim_status>(0x8FFFFFFFu);

inline sim_status bare_status(sim_status st)
{
    return st & SCPE_BARE_MASK;
}

// "No Error", the table text, or "Error %d" (static buffer).
const char *status_text(sim_status status);
// Parses a status name (with or without SCPE_), "OK" or a number.
sim_status status_parse(const char *text, sim_status *code);
// Name of a framework code without its prefix ("ARG"), or NULL.
const char *status_name(sim_status status);

// Plain output to the console, the log and the debug output.
void con_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void con_vprintf(const char *fmt, va_list args);
// Message that accompanies a returned status; returns status | SCPE_REPORTED.
sim_status msg_status(sim_status status, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));
