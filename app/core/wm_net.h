// The fields of the work memory WM (see wm.h) of the register network: the transmit and
// receive frames, the print frames, sequence numbers, the data record in flight and the
// printer ports. Modules of the network include this; new network fields go here.
#pragma once

#include "app/core/memory.h"

// Non-zero while a print job for a printer of another register is open.
inline constexpr WmU8<54807> WM_NetPrintJob;
// 1 while handheld order events run, 2 or 3 while the printer of destination 14 or 15
// stands in for the receipt printer; 0 otherwise.
inline constexpr WmU8<54863> WM_NetPrinter;
// --- Network frames and work areas (55938-57954) ------------------------------------------
// The register network's transmit slot begins with the header of its frame: destination
// register, then sequence number, type and sub-code.
inline constexpr WmU8<55938> WM_NetTxDest;
inline constexpr WmBytes<55939, 3> WM_NetTxHeader;
// The rest of the transmit slot: data length and data (at most 544 bytes), state (0 idle, 1
// to be sent, 2 sent and waiting for the answer), attempts left, start tick and time-out (ms)
// of the attempt, the failed flag (a frame given up) and the received flag (an answer record
// or other unserved frame waits in the receive frame for a request).
inline constexpr WmU16<55942> WM_NetTxLength;
inline constexpr WmBytes<55944, 544> WM_NetTxData;
inline constexpr WmU8<56488> WM_NetTxState;
inline constexpr WmU8<56489> WM_NetTxAttempts;
inline constexpr WmU16<56490> WM_NetTxStart;
inline constexpr WmU16<56492> WM_NetTxTimeout;
inline constexpr WmU8<56494> WM_NetTxFailed;
inline constexpr WmU8<56495> WM_NetRxReceived;
// A PC-link record received from another register is being served; the answer byte that
// its asking register's PC sent back for a relayed reply (0 none yet); the next relayed reply
// keeps the sequence number of the last one.
inline constexpr WmU8<56497> WM_NetPcServing;
inline constexpr WmU8<56498> WM_NetPcAnswer;
inline constexpr WmU8<56499> WM_NetPcRepeat;
// The network receive frame: its length (u16), a header byte, and the frame (at most 544
// bytes, NET_FRAME_MAX in app/core/lx_pkt.h).
inline constexpr WmU16<56512> WM_NetRxHeader;
inline constexpr WmU8<56516> WM_NetRxHeaderByte;
inline constexpr WmBytes<56517, 544> WM_NetRxFrame;
// The link state of the network frame: 1 a frame came on UDP port 2031, 2 one came on port
// 2029 and is answered to its sender, 3 the next frame goes to port 2029 of the peer, 4 a
// frame on port 2029 was refused. While it is set the PC-link reply goes out with the network
// header.
inline constexpr WmU8<57062> WM_NetReply;
// The header of a frame sent over UDP: the peer register, then (after the own register
// number) sequence number, type and sub-code.
inline constexpr WmU8<57070> WM_NetUdpPeer;
inline constexpr WmBytes<57071, 3> WM_NetUdpHeader;
// The network print frame: the time stamp of its last answer or TCP step, the TCP printer
// connection (state 0-6, failures counted, bytes of the frame already sent), and the byte
// of the print ring whose partner has not been read yet (32: a blank's count; above 249 a
// marker; 0 none).
inline constexpr WmU16<57074> WM_NetPrintStamp;
inline constexpr WmU8<57076> WM_TcpPrintState;
inline constexpr WmU8<57077> WM_TcpPrintRetry;
inline constexpr WmU16<57078> WM_TcpPrintSent;
inline constexpr WmU8<57080> WM_NetPrintPending;
// The clock's second (+ 1) at which the paper flags were last looked at for their message.
inline constexpr WmU8<57081> WM_NetPrintSecond;
// Per output 0-19 the paper flag: 1 when its printer reported paper end or was not ready.
inline constexpr u32 NET_PRINT_OUTPUTS = 20;
inline constexpr WmBytes<57095, NET_PRINT_OUTPUTS> WM_NetPaper;
// The destination register of the frame (port div 10; 25 a TCP printer), its sequence
// number, the job type (251 a job that goes on, 250 its last frame, 0 none) and the output
// code (output x 10 + port digit; a TCP printer's endpoint is message 106 + this mod 10).
inline constexpr WmU8<57116> WM_NetPrintSlot;
inline constexpr WmU8<57117> WM_NetPrintSeq;
inline constexpr WmU8<57118> WM_NetPrintMarker;
inline constexpr WmU8<57119> WM_NetPrintTcpSlot;
// The bytes of the frame and their count; the data-present flag (the frame came from the
// print ring: a 32 is followed by its blank count); the frame state (0 building, 1 ready to
// go, 2 waiting before it is sent again).
inline constexpr u32 WM_NET_PRINT_DATA_SIZE = 256;
inline constexpr WmBytes<57120, WM_NET_PRINT_DATA_SIZE> WM_NetPrintData;
inline constexpr WmU16<57376> WM_NetPrintCount;
inline constexpr WmU8<57378> WM_NetPrintSent;
inline constexpr WmU8<57379> WM_NetPrintRequest;
// Sequence numbers by kind (0 data records, 1 PC-link records, 2 print frames) and register
// 1-24 (index kind x 25 + register): the last sent to it, the last accepted from it.
inline constexpr u32 NET_SEQ_KINDS = 3;
inline constexpr u32 NET_SEQ_STRIDE = 25;
inline constexpr WmBytes<57380, NET_SEQ_KINDS * NET_SEQ_STRIDE> WM_NetTxSeq;
inline constexpr WmBytes<57455, NET_SEQ_KINDS * NET_SEQ_STRIDE> WM_NetRxSeq;
// The data record in flight: destination, sequence number, record type, data length, ready
// flag (it is being sent), keeper flag (its destination keeps the guest checks: no other
// register gets it), and its data (at most 256 bytes).
inline constexpr u32 NET_DATA_MAX = 256;
inline constexpr WmU8<57530> WM_NetDataDest;
inline constexpr WmU8<57531> WM_NetDataSeq;
inline constexpr WmU8<57532> WM_NetDataType;
inline constexpr WmU8<57533> WM_NetDataKeeper;
inline constexpr WmU16<57534> WM_NetDataLength;
inline constexpr WmU8<57536> WM_NetDataReady;
inline constexpr WmBytes<57537, NET_DATA_MAX> WM_NetData;
// Per register 1-24 (3 bytes from register x 3) the guest check it has in use: kind (249,
// 250, 251; 0 none) and number (u16, high byte first).
inline constexpr WmBytes<57793, 75> WM_NetBalInUse;
// The reader of the data ring inside a record: 1 once its start was read (a record the ring
// ends in the middle of is read on in the next pass), and the marker byte (above 249) whose
// second byte has not come yet (0 none).
inline constexpr WmU8<57868> WM_NetDataReading;
inline constexpr WmU8<57869> WM_NetDataMarker;
// The printer ports 0-6 of this register: the register that reserves each (0 none) and the
// tick of its last job there (u16, low byte first).
inline constexpr u32 NET_PRINT_PORTS = 7;
inline constexpr WmBytes<57870, NET_PRINT_PORTS> WM_NetPortOwner;
inline constexpr WmBytes<57877, 2 * NET_PRINT_PORTS> WM_NetPortTime;
