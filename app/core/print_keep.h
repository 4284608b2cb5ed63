// The print queue kept across a stop: what the register has finished (a paid sale, a
// report's clear) is saved with the lines it queued for the board's printer, so that a power
// cut before they are printed does not lose them; they are printed after the next start.
//
// Every job of the spooler gets a number (one more than the job before it, across starts).
// Each save of the data memory carries the jobs still waiting to be printed as the image
// jpos.spl, in the same step of the save journal as the data memory (save_journal.h): the
// card never holds the totals of a finished sale without its unprinted lines, nor the other
// way round. The controller thread writes into jpos.spp, for each job it hands to the board,
// the number of the job in hand and the board's job count before it, and the number of the
// last job the board took (a small write in place, not synced: it survives the end of the
// program, a power cut may lose its last steps). The start prints again the jobs of jpos.spl
// that the board did not take: none is printed twice, unless a power cut took the last
// steps of jpos.spp with it (then the lines since the last save may be printed once more).
//
// File formats (must not change; little-endian):
//   jpos.spl   0 "JSPL", 4 u32 n, then n jobs: u64 number, u16 type ('P', 'E'), u16 length,
//              the bytes; then u32 CRC-32 (zlib) of every byte before it
//   jpos.spp   0 "JSPP", 4 u64 the last job the board took, 12 u64 the job in hand (0:
//              none), 20 u8 the board's job count before it, 21 u8 1 when that count is
//              known, 22 two bytes 0, 24 u32 CRC-32 of bytes 0-23
#pragma once

#include <cstdint>
#include <vector>

#include "app/core/memory.h"

// Largest jpos.spl: every byte and job of the spooler (49152 bytes, 2457 jobs).
inline constexpr std::size_t PRINT_KEEP_IMAGE_MAX = 8 + 49152 + 2457 * 12 + 4;

// --- Main thread ---------------------------------------------------------------------------

// A job that entered the spooler; its number.
std::uint64_t PrintKeepAdd(const u8* data, int length, int type);
// The print queue's image as it is now, and whether the next save of the data memory carries
// it (after the start's PrintKeepRestore, while it holds jobs or the last image saved held
// some).
std::vector<u8> PrintKeepImage();
bool PrintKeepDue(const std::vector<u8>& image);
// The image given was saved.
void PrintKeepSaved(const std::vector<u8>& image);
// At the start, once the memory files are loaded and the board's link runs: the jobs of
// jpos.spl that the board did not take are queued again (their numbers kept), and the
// progress file is opened for the controller thread. `board_jobs`/`known`: the board's job
// count as the link read it at its start, once the board had printed what it held.
void PrintKeepRestore(u8 board_jobs, bool known);
// Closes the progress file (end of the program).
void PrintKeepClose();
// The number of the last job the board took, and whether it took every job queued.
std::uint64_t PrintKeepLastTaken();
bool PrintKeepAllTaken();

// --- Controller thread ---------------------------------------------------------------------

// Job `number` goes to the board, whose job count is `board_jobs` (`known`) before it.
void PrintKeepSending(std::uint64_t number, u8 board_jobs, bool known);
// The board took job `number` (or it was dropped: no printer).
void PrintKeepTaken(std::uint64_t number);
