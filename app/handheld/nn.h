// The NN Bluetooth handhelds (handheld kinds 30 and above): the binary frames of their base
// station on the handheld port, the register's answers to the base's table requests and
// orders, the status poll, and the service download of the article lists into the base.
//
// The frames and their records, as bytes, are in nn_codec.h.
#pragma once

#include <vector>

#include "app/core/memory.h"
#include "app/handheld/nn_codec.h"

// The base's OEM id once it has answered a status request.
inline constexpr u8 NN_IDENTIFIED = 22;

extern u16 NN_Version;  // the base's firmware version as a 4-digit decimal
extern u8 NN_OEM_Id;    // NN_IDENTIFIED once the base answered a status request
extern u16 NN_Timer;    // the tick of the last status poll

// Takes one received byte into the first half of OM_Buf (OM_RxCount bytes gathered; see
// NN_GatherByte): the frame length when the byte completes a frame with a good CRC, else 0.
u32 NN_Gather(u8 byte);
// Gathers the bytes waiting on the handheld port: the frame length when a complete frame
// with a good CRC is in OM_Buf, else 0.
u32 NN_Rxd();
// Sends `length` bytes of `frame` on the handheld port.
void NN_Txd(const u8* frame, u32 length);
// Sends a frame and waits (at most 16000 ms, serving the base, the spooler and the network)
// until the base acknowledges or refuses it: 0 ACK, 2 NAK, 1 no answer.
u16 NN_Transmit(const u8* frame, u32 length);
// The answer code into a frame.
void NN_Ack(u8* frame);
void NN_Nak(u8* frame);
// Runs the order frame in OM_Buf (code NN_ORDER or NN_DIRECT): its events into the queue.
void NN_Order(u16 code);
// Books a read order (a direct sale with `direct`): its events into the queue.
void NN_BookOrder(const NnOrder& order, bool direct);
// The answers to the table requests, built into `answer` (payload from NN_HEAD); each gives
// the payload length.
u32 NN_View(u8* answer, u16 table);
u32 NN_List(u8* answer, u16 clerk);
u32 NN_Move(u8* answer);
// The status payload of the base's last answer to a status request (16 bytes).
extern u8 NN_StatusData[NN_STATUS_RECORD];
// Prints the base's data from its answer to a status request.
void NN_Info();
// The service function (service code 9000): with no number entered, the database reset
// and the download of the ten lists; with 1-4 entered with the multiply key one command
// ("BT Info", "BT Visible", "BT InVisible", "DataBase Reset"). Each frame waits for the
// base's acknowledgement, a NAK repeats it up to three times; a time-out or a fourth NAK
// ends the download with the text of error 41.
void NN_Init(int mode);
// The records of the download's lists (step 1-10), from the register's files.
std::vector<u8> NN_Dept();
std::vector<u8> NN_Plu();
std::vector<u8> NN_Clerk();
std::vector<u8> NN_Tend();
std::vector<u8> NN_Disc();
std::vector<u8> NN_Condi();
std::vector<u8> NN_Modi();
std::vector<u8> NN_Flag();
std::vector<u8> NN_Docu();
std::vector<u8> NN_Cover();
