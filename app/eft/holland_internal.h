// What the drivers of the Dutch terminal family share: the dispatch by terminal type with the
// helpers below (holland.cpp), one file per protocol (holland_ccv.cpp type 51, holland_mc.cpp
// 52, holland_cs.cpp 53, holland_sep.cpp 55, holland_xa.cpp 56, holland_al.cpp 57) and the
// line of the two stored-value card readers 52 and 55 (holland_reader.h). Only these files
// include it; see holland.h for the frames.
#pragma once

#include <cstddef>
#include <vector>

#include "app/core/jbcd.h"
#include "app/core/memory.h"
#include "app/eft/eft_frame.h"
#include "app/engine/error.h"

namespace holland {

constexpr u8 STX = 0x02, ETX = 0x03, ENQ = 0x05, ACK = 0x06, NAK = 0x15;
constexpr int MODE_SALE = 0, MODE_READ_CARD = 100;
constexpr u16 SEL_STYLE = 0x0F00;

// The waits of every protocol read the terminal's port as every driver does: the background
// work goes on and the clear key ends them with error 52.
constexpr EftFraming PLAIN = {.dle = false,
                              .check = EftCheck::Lrc,
                              .check_start = 0,
                              .sends = 1,
                              .ack_ms = 0,
                              .tries = 1,
                              .first_byte_ms = 0,
                              .byte_ms = 0,
                              .quiet_ms = 0,
                              .pause_ms = 0,
                              .head = 0,
                              .max_size = 0,
                              .length = nullptr,
                              .abort_error = ERR_EFT_NOT_ACCEPTED};

// Types 52 and 55.
constexpr int READER_SENDS = 5, READER_BUSY_READS = 400, READER_DROPPED_MAX = 1024;
constexpr u16 READER_START_MS = 300, READER_CHAR_MS = 250, READER_DRAIN_MS = 50;
constexpr std::size_t READER_ANSWER_MAX = 65;
constexpr u8 READER_BUSY = 0xE0;  // an answer from this status up is no answer yet
constexpr int CARD_WAIT_DEFAULT_PERIODS = 6;
constexpr u32 CARD_WAIT_PERIOD_MS = 10000;
constexpr u16 CARD_POLL_PAUSE_MS = 200;
constexpr u8 CMD_STATUS = 0x00, CMD_END = 0x01, CMD_POLL = 0x40, CMD_READ = 0x42, CMD_CREDIT = 0x60,
             CMD_DEBIT = 0x61;
constexpr u8 ANSWER_RESET = 0x80, ANSWER_OK = 0x81, ANSWER_CARD = 0x82;
constexpr u32 READER_AMOUNT_MAX = 0xFFFFFF;  // the 3 bytes of a booking
constexpr u32 SEP_AMOUNT_MAX = 9999999;
constexpr u8 SEP_ADDRESS = 0x00, SEP_START = '$', SEP_END = '#';
constexpr int SEP_PURSE_MODE_1 = 3, SEP_PURSE_MODE_2 = 4;

extern const char HEX[];

// The helpers of the frames, the amounts and the errors (holland.cpp).
int hex_value(u16 c);
void put_hex(std::vector<u8>& out, u8 b);
u32 big_endian(const std::vector<u8>& a, std::size_t at, std::size_t n);
bool refund_of(const Bcd* amount);
u32 comm_error(const EftLine& line);
u32 invalid();
u32 too_wide();
u8 byte_of(u32 v, int shift);
u16 tender_outputs();

// The dialogue of each protocol: 1 (in card-read mode the card's number) or 0 with the error
// set.
u32 ccv(int port, const Bcd* amount);
u32 mc(int mode, int port, const Bcd* amount);
u32 sep(int mode, int port, const Bcd* amount);
u32 xa(int mode, int port, const Bcd* amount);
u32 cs(const Bcd* amount);
u32 al(const Bcd* amount);

}  // namespace holland
