// The virtual serial printer's decoder: turns the bytes a register sends to a serial printer
// (the ESC/POS subset of the register's printer types and the tag language of its label
// printers) into a readable transcript, and answers status requests.
//
// Transcript lines (a file format that tests compare):
//   [styles ]|text|          one printed line; styles are "wide", "tall", "small", "bold",
//                            "underline" as set; characters outside 32-126 as \xNN
//   [feed n]                 n empty lines fed (LF without text, ESC d n)
//   [cut full] [cut partial] [form feed] [label end]
//   [logo] [logo n]          the stored logo (GS / m), stored logo n (FS p n m)
//   [logo store x y]         a logo of x byte columns and y vertical bytes stored (GS * x y
//                            or FS q 1 x 0 y 0 with its data; the picture in `logo`)
//   [barcode t digits]       a barcode of system t (GS k t ... NUL); GS h, H, w, f silent
//   [qr store n data]        GS ( k storing QR data: n = pL + 256 pH, the data bytes
//                            escaped as in text (kept in `qr_data`)
//   [qr print]               GS ( k printing the stored QR symbol
//   [station receipt|journal|receipt+journal|slip]   on a change of the station (ESC c 0 n)
//   [align left|center|right], [character set n], [code table n], [parallel on|off],
//   [right to left]          on a change of that setting
//   [slip sensors n]         ESC c 4 n
//   [status n]               a status request DLE EOT n (answered unless silent)
//   [unknown XX XX ...]      a command the decoder does not know
// Status answers (one byte): DLE EOT 4 0x12 ready, 0x1E paper near its end, 0x7E paper out;
// DLE EOT 5 0x12 a slip inserted, 0x72 none; other requests 0x12.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class PaperState { Ready, NearEnd, Out, Silent };

class PrinterDecoder {
 public:
  // Takes one byte from the register; the printer's answer bytes are appended to `reply`.
  void Feed(std::uint8_t byte, std::string& reply);
  // Writes out a pending run of empty lines (the printer has gone quiet).
  void FlushFeed();
  // The transcript lines made since the last call.
  std::vector<std::string> TakeLines();

  PaperState paper = PaperState::Ready;
  bool slip_in = false;

  // What the printer is set to (changed by commands).
  struct Settings {
    int mode = 0;  // ESC ! bits: 0x01 small, 0x08 bold, 0x10 tall, 0x20 wide, 0x80 underline
    bool tag_tall = false, tag_wide = false, tag_small = false;
    int station = -1;  // ESC c 0 n; -1 none selected yet
    int align = 0;     // 0 left, 1 center, 2 right
    int charset = 0, table = 0;
    bool parallel = false, right_to_left = false;
  };
  Settings settings;

  // The last stored logo: width x height dots, one byte per dot (1 dark), row after row;
  // logo_count counts the logos stored.
  struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> dots;
  };
  Picture logo;
  int logo_count = 0;
  // The data of the last stored QR symbol.
  std::string qr_data;

  // Used by the command table.
  void Emit(const std::string& line);
  void EndLine();
  void AddFeed(int n) { feed_ += n; }
  void Answer(std::uint8_t request, std::string& reply);
  void StoreLogo(int x, int y, std::string_view data);

 private:
  void Text(std::uint8_t byte);
  std::string cmd_;   // the bytes of a command being collected
  std::string text_;  // the current line's characters
  int feed_ = 0;      // empty lines not yet written out
  std::vector<std::string> lines_;
};
