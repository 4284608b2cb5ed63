// The ports of the service program: the table of serial devices, the port records that every
// link uses, and the uniform port operations by port number. Ports 4 and 5 are the two
// serial ports of the subcontroller board: they have no device file and are reached through
// subcontroller commands ("SI", "SO", "SC", "SS", "SR", "ST"; data byte 0 is the port
// number minus 4) on the command target (drv_lib.h).
//
// Port numbers: 0-3 the on-board serial ports COM1 to COM4, 4 and 5 the board's ports (COM5,
// COM6), 6-13 the subcontroller board "/dev/ttyACM0" to "/dev/ttyACM7", 16 and 17 the USB
// device ports "/dev/ttyGS0" and "/dev/ttyGS1", 20-23 the USB serial adapters "/dev/ttyUSB0"
// to "/dev/ttyUSB3".
#pragma once

#include "service/hal_dalvex.h"

namespace dvs {

inline constexpr int PORT_COUNT = 32;
inline constexpr int PORT_NAME_SIZE = 30;

// Device names by port number. PORT_NAME (kernel release "2.6.32") names COM1-COM4
// "/dev/ttyS0" to "/dev/ttyS3"; PORT_NAME2 (other kernels) names ports 0-4 "/dev/ttyO0" to
// "/dev/ttyO4"; both name the ACM, GS and USB devices; every other entry is " ", which no
// open succeeds on.
extern char PORT_NAME[PORT_COUNT][PORT_NAME_SIZE];
extern char PORT_NAME2[PORT_COUNT][PORT_NAME_SIZE];
// The device name of a port in the table of the running kernel (the first line of
// "/proc/sys/kernel/osrelease" reads exactly "2.6.32": PORT_NAME, else PORT_NAME2; chosen
// by COM_Reset_Porttab). " " for numbers outside 0-31.
const char* COM_Port_Name(int port);

// The descriptor of each port, -1 while closed.
extern i32 porttab[PORT_COUNT];
// Marks every port closed and chooses the device-name table of the running kernel.
void COM_Reset_Porttab();

// Flags of a link (PortRecord::flags): run packing and the one check value its frames
// carry (drv_lib.h).
inline constexpr u8 PORT_PACKING = 0x01;
inline constexpr u8 PORT_CRC8 = 0x02;
inline constexpr u8 PORT_CRC16 = 0x04;
inline constexpr u8 PORT_CRC32 = 0x08;

// The descriptor that marks the UDP record port (the UDP record service's record).
inline constexpr i32 UDP_HANDLE = 32;

// The record of one link: its receive state, buffer and counters, its port and line
// setting. A program structure, never stored or sent.
struct PortRecord {
  u8 rx_state = 0;   // receive state of the frame reader (drv_lib.h)
  u16 rx_count = 0;  // bytes stored of the frame being received
  u8 in_frame = 0;   // DLE STX seen, DLE ETX not yet
  u8 refused = 0;    // the peer sent DLE NAK
  u16 rx_crc16 = 0;  // check bytes received
  u32 rx_crc32 = 0;
  u16 timeout = 5000;     // ms an answer is waited for
  u8 tries = 2;           // sends of one command
  u8* rx_buff = nullptr;  // receive buffer (not owned)
  u16 rx_size = 0;        // its size
  i32 handle = -1;        // descriptor; -1 closed; UDP_HANDLE the UDP record port
  u8 flags = 0;           // PORT_PACKING | one of PORT_CRC8, PORT_CRC16, PORT_CRC32
  u8 port = 0;            // port number 0-31
  u8 setting = 0;         // line setting (common/serial_line.h)
  u32 received = 0;       // good records received
  u32 sent = 0;           // records sent
};

// The receive buffers of the program's links.
inline constexpr u16 PORT_RX_SIZE = 1088;

// The program's links: the remote-command ports COM1 to COM4 and the USB device port, the
// USB serial adapter (no receive buffer), the subcontroller board, the UDP record port and
// a target terminal of the development tests.
extern PortRecord comport1, comport2, comport3, comport4, comusb, comusb0, subcon, ethernet, ext_cr;

// Receive rings of the board's ports 4 and 5 (index 0 and 1): bytes fetched by "SR" wait
// here. The indices wrap at COM_RING_SIZE; one place stays free (at most 1023 bytes wait).
inline constexpr u16 COM_RING_SIZE = 1024;
extern u8 com_rxbuff[2][COM_RING_SIZE];
extern u16 com_rxwr[2];
extern u16 com_rxrd[2];

// Port operations by port number. On a closed port they do nothing and give 0 (the send
// operations the negative descriptor).
// Ports 4, 5: "SI" [port, setting]; on an acknowledged answer the port's ring is emptied
// and bits 8-15 of the status in the answer are returned (0 when refused). Other ports: no
// action, 0.
int COM_Uart_Init(int port, int setting);
// "SO" / "SC" on ports 4, 5 (1 when acknowledged); DTR and RTS on / off on the others (1 when
// the port is open; on a pseudo-terminal the state is noted in "<device>.rts" beside the link,
// common/serial_line.h).
int COM_Uart_Open(int port);
int COM_Uart_Close(int port);
// Ports 4, 5: "SS" [port], the first 16-bit word of the answer; others HAL_Uart_Status x 256.
int COM_Uart_Status(int port);
// Ports 4, 5: when the port's ring is empty, one "SR" [port, 0, 0] fetches what the board
// holds (a 16-bit count and that many bytes; at most what the answer carries and the ring has
// room for is taken); then 0x100 + the next byte of the ring, or 0 when it is still empty.
// Other ports: HAL_Uart_ReadByte (the byte, or NO_BYTE).
u16 COM_Uart_Receive(int port);
// Ports 4, 5: 0. Others HAL_Uart_ReadBlock.
int COM_Uart_ReceiveBlock(int port, u8* buf, int len);
// Ports 4, 5: "ST" [port, count low, count high, bytes]; `len` (1 for a byte) when
// acknowledged, else 0. Others HAL_Uart_SendByte / HAL_Uart_SendBlock.
int COM_Uart_Transmit(int port, u8 byte);
int COM_Uart_TransmitBlock(int port, const u8* data, int len);

// Opens (mode 0), closes (mode 1) or asks about (mode 2) the link of `rec`. Port numbers
// above 31 give 0.
// Mode 0: an open record gives 1; else the device is opened read-write, no controlling
// terminal, non-blocking, its descriptor kept in the record and porttab, and set up with the
// record's line setting; prints the port's name and "OK" (1), "open failed" (0) or "init
// failed" (0; the descriptor is closed and the record reset).
// Mode 1: a closed record gives 0; else the device is closed, the name and "closed" printed,
// the record reset (LIB_Protocol_Reset) and porttab -1; 1.
// Mode 2: 1 when open, else 0.
int COM_Init232(PortRecord* rec, int mode);
// Prints the port's name: "Serial COM%i - %s " (ports 0-5, number + 1 and the device),
// "Serial ACM%i ", "Serial GS%i ", "Serial USB%i " (counted from 0 in each group), else
// "unkown serial %i ".
void COM_Print_Name(const PortRecord* rec);
// 0 when closed. Else looks, without waiting, for a hang-up or error on the line; after a
// hang-up (a USB host that went away and came back) the link is closed and opened again.
// 1 when the link is open afterwards.
int COM_Check232(PortRecord* rec);

}  // namespace dvs
