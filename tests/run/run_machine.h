// A small machine for testing run control, the console and the timers
// without the VAX: a byte-coded toy CPU, a console terminal device, a 100 Hz
// clock and a bootable disk.
//
// Toy instructions (memory is 64 KB, little-endian operands):
//   00        HALT            stop code 1 ("HALT instruction")
//   01        NOP
//   02 lo hi  JMP addr        a jump to itself is an idle loop (sim_idle)
//   03 lo hi  CALL addr       return address pushed on an internal stack
//   04        RET
//   05 c      OUT c           writes c to the console (sim_putchar)
//   06        IN              polls the console into R0 (0: nothing)
// Anything else stops with code 14 ("Unknown abort code").
#pragma once

#include <cstdint>

#include "framework/scp.h"

constexpr uint32_t RUN_MEMORY_SIZE = 0x10000;
constexpr uint8_t TOY_HALT = 0x00;
constexpr uint8_t TOY_NOP = 0x01;
constexpr uint8_t TOY_JMP = 0x02;
constexpr uint8_t TOY_CALL = 0x03;
constexpr uint8_t TOY_RET = 0x04;
constexpr uint8_t TOY_OUT = 0x05;
constexpr uint8_t TOY_IN = 0x06;

extern uint8_t run_memory[RUN_MEMORY_SIZE];
extern uint32_t run_pc;
extern uint32_t run_r0;
extern uint32_t run_clock_ticks;    // ticks of CLK since its reset
extern uint32_t run_boots;          // calls of DSK's boot routine
extern uint32_t run_cpu_resets;     // calls of the CPU's reset
extern DEVICE run_cpu_dev, run_tty_dev, run_clk_dev, run_dsk_dev;
