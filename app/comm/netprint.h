// Network printing: print jobs for printers of other registers and for TCP printers, taken
// from the network print ring and sent frame by frame; the printers of this register serve
// the frames of the others. NetBufMarker, NetwPaperStatus and NetwPaperCheck are declared
// in comm.h for the print code.
#pragma once

#include "app/comm/comm.h"

// The markers of a job in the network print ring, also the job types of its frames: a job
// opens with NET_JOB_OPEN and its output number and ends with NET_JOB_END and a byte (0);
// every print path brackets output for a possibly remote printer with NetBufMarker of the two.
inline constexpr u8 NET_JOB_OPEN = 251, NET_JOB_END = 250;

// The output code by which another register asks whether this one may take the shared
// electronic journal: not a printer.
inline constexpr u8 NET_SHARED_JOURNAL_CODE = 199;

// One pass of the print side: build the next frame from the ring, send the frame that is
// ready (to its register, to this register's own printer, or to a TCP printer).
void NetworkPrint();
// The TCP printer path of NetworkPrint (TCP slot 0).
void JNetPrint();
// Every 5 s of the clock: the first output whose paper flag is set is shown on the operator
// display with the buzzer.
void NetworkPrintStatus();
// Prints `length` bytes of a frame on port `port` (0 the internal printer through the
// spooler, else a serial port), each 32 followed by a count printed as that many blanks.
void ProcessPrintData(int port, const u8* data, int length);
// Frees port `port` (0-6) from a foreign reservation: 0 while its last job is younger than
// 20 s, else the release sequence goes to the printer and 1.
int ReleaseNetPrinter(int port);

// --- Used by the link ------------------------------------------------------------------
// The status of a print frame or 'P' request of register `source` for output code `code`: 0
// well, 1 the printer is reserved for another register, 2 not ready or no such printer.
u8 NetPrintFrameStatus(int source, u8 type, u8 code);
// A print frame accepted with status 0 (not a repeat): reserve or free the port and print.
void NetPrintFrameTaken(int source, u8 type, u8 code, const u8* data, int length);
// The answer (`status`) of register `source` to the print frame in the transmit slot.
void NetPrintAnswered(int source, u8 status);
// The answer to a 'P' paper request for output code `code`.
void NetPrintPaperAnswer(u8 code, u8 status);
