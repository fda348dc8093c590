// EXPECT and SEND: matching the machine's output and injecting input, for the
// console and for every multiplexer line.
#pragma once

#include <cstdint>
#include <cstdio>

#include "sim_records.h"

struct EXPECT_RULE;

// The EXPECT state of one output stream.
struct EXPECT_CTX {
    DEVICE *debug_device;
    uint32_t debug_mask;
    EXPECT_RULE *rules;
    int32_t rule_count;
    uint8_t *buffer;           // match buffer, NUL-terminated at insert
    uint32_t insert;
    uint32_t buffer_size;
    uint32_t data_count;
};

// The queued input of one input stream.
struct SEND_CTX {
    uint32_t delay;            // instructions between two injected bytes
    DEVICE *debug_device;
    uint32_t debug_mask;
    uint32_t after;            // instructions before the first byte
    double next_time;          // simulated time of the next byte
    uint8_t *buffer;
    uint32_t buffer_size;
    int32_t insert;            // end of the queued bytes
    int32_t extract;           // next byte to inject
};

// Parses and adds one EXPECT rule (the EXPECT command's body).
sim_status expect_parse_rule(EXPECT_CTX *ctx, const char *text);
// Deletes every rule and the match buffer.
void expect_clear_all(EXPECT_CTX *ctx);
// Called for every byte the machine writes to the stream.
sim_status expect_check_byte(EXPECT_CTX *ctx, int32_t byte);
// SHOW EXPECT body; match is "" for every rule.
sim_status expect_show(FILE *st, EXPECT_CTX *ctx, const char *match);

// Appends bytes to the queued input; after and delay in instructions.
sim_status send_queue_input(SEND_CTX *ctx, const uint8_t *bytes, uint32_t length,
                            uint32_t after, uint32_t delay);
// True when the context answers a poll: *status is 0 (input pending but not
// yet due) or the byte with the keyboard-character mark 0x10000000.
bool send_poll_input(SEND_CTX *ctx, int32_t *status);
// Drops the queued input.
void send_clear(SEND_CTX *ctx);
// SHOW SEND body.
sim_status send_show(FILE *st, SEND_CTX *ctx);
