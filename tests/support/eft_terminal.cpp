// Test support: the running register with a payment terminal simulator (see eft_terminal.h).
#include "tests/support/eft_terminal.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "sim/lib/control.h"
#include "tests/support/keyed_register.h"
#include "tests/support/keys.h"
#include "tests/support/le_bytes.h"

namespace {

// The factory tender file in the data memory: 39-byte records at 20902, the status at 18.
constexpr u32 TENDER_BASE = 20902, TENDER_SIZE = 39;
constexpr u16 CARD_STATUS = 0x0041;  // a terminal tender opening drawer 1

// The card table behind the factory files (which end at 50992), five records of 12 bytes.
constexpr u32 TABLE_BASE = 50992, TABLE_RECORDS = 5, TABLE_SIZE = 12;

}  // namespace

void WithCardTable(PcRegister& r) {
  // The file bases are 4-byte entries counted from FIRST_FILE_NUMBER.
  r.PatchAm(AM_FileBase.offset + 4 * (FILE_CARD_TABLE - FIRST_FILE_NUMBER),
            LeBytes(TABLE_BASE, 4));
  r.PatchAm(AM_CardCount.offset, LeBytes(TABLE_RECORDS, 2));
  r.PatchAm(AM_CardRecSize.offset, LeBytes(TABLE_SIZE, 2));
  // The data memory is made to end with the table, at 50992 + 5 * 12 = 51052.
  r.PatchAm(AM_DataMemSize.offset, LeBytes(TABLE_BASE + TABLE_RECORDS * TABLE_SIZE, 4));
}

// Prepares the register's files and settings without starting it, then starts the simulator and
// waits for its control socket. The register itself runs only after Start, so a test can still
// patch r_ in between.
void EftTerminalTest::Setup(const std::string& protocol, u8 type, u8 port, int tcp_port,
                            const std::string& netns) {
  r_ = std::make_unique<PcRegister>(root_, "/dev/ttyGS0");
  r_->PatchAm(AM_ClerkCount.offset, {0, 0});
  r_->PatchAm(AM_SalPerCount.offset, {0, 0});
  r_->SetParam(P_RECEIPT_TYPE, 1);
  r_->SetParam(P_RECEIPT_PORT, 0);
  r_->SetParam(P_EFT_TYPE, type);
  r_->SetParam(P_EFT_PORT, port);
  SetFileOption(root_, OPT_OPEN_DRAWER_OK);
  // The status of the second tender record is at 20902 + 39 + 18 = 20959; the low byte 0x41 goes
  // first.
  PatchFile(root_.sd() / "jpos.d00", TENDER_BASE + TENDER_SIZE + 18,
            {CARD_STATUS & 0xFF, CARD_STATUS >> 8});
  const std::string device = port == 2 ? "/dev/ttyS1" : "/dev/ttyS2";
  // The socket is named after the line: substr(5) drops "/dev/", which gives eftsim-ttyS1.sock,
  // while TCP port 5000 gives eftsim-tcp5000.sock.
  const std::string line = tcp_port >= 0 ? "tcp" + std::to_string(tcp_port) : device.substr(5);
  socket_ = (root_.path() / ("sim/eftsim-" + line + ".sock")).string();
  std::vector<std::string> args = {"--protocol", protocol, "--device", device};
  if (tcp_port >= 0) args = {"--protocol", protocol, "--port", std::to_string(tcp_port)};
  terminal_ = std::make_unique<Program>(root_, "eftsim", args, false, netns);
  // Terminal commands go through this socket, so it has to answer before a test can use them.
  ASSERT_TRUE(SimReady(socket_, TIMEOUT_MS)) << terminal_->Log();
}

void EftTerminalTest::Start() {
  ASSERT_TRUE(r_->Start()) << Log();
  // Lines printed up to here, such as those of the start itself, are left out by Printed and by
  // the checks built on it.
  start_ = PrintedLines(root_).size();
}

std::string EftTerminalTest::Terminal(const std::string& command) {
  return SimControl(socket_, command);
}

std::map<std::string, std::string> EftTerminalTest::TerminalState() {
  return SimStateLines(Terminal("state"));
}

bool EftTerminalTest::WaitState(const std::string& key, const std::string& part) {
  // The state is asked for anew on each poll. A key the terminal does not report reads as "", so
  // an empty `part` matches even then.
  return WaitFor([&] { return TerminalState()[key].find(part) != std::string::npos; }, TIMEOUT_MS);
}

EftTerminalTest::Lines EftTerminalTest::Transcript() const {
  Lines out;
  // The transcript lies beside the socket under the same name; the 5 characters cut off are
  // ".sock".
  std::ifstream in(socket_.substr(0, socket_.size() - 5) + ".txt");
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string EftTerminalTest::Log() {
  std::string text = r_->Log() + "\n--- terminal ---\n" + Terminal("state") + "\n--- printed ---\n";
  const Lines p = Printed();
  // Only the last 30 lines are added, to keep a failure message readable.
  for (std::size_t i = p.size() > 30 ? p.size() - 30 : 0; i < p.size(); ++i) text += p[i] + "\n";
  text += "--- terminal transcript ---\n";
  const Lines t = Transcript();
  for (std::size_t i = t.size() > 30 ? t.size() - 30 : 0; i < t.size(); ++i) text += t[i] + "\n";
  return text;
}

int EftTerminalTest::Keys(std::initializer_list<unsigned> codes) {
  return r_->Keys(codes);
}

EftTerminalTest::Lines EftTerminalTest::Printed() const {
  const Lines all = PrintedLines(root_);
  // The start is capped at the number of lines, so a shorter print file gives an empty list
  // instead of an invalid range.
  return Lines(all.begin() + static_cast<long>(std::min(start_, all.size())), all.end());
}

long EftTerminalTest::CountPrinted(const std::string& text, const std::string& also) const {
  const Lines p = Printed();
  return std::count_if(p.begin(), p.end(), [&](const std::string& l) {
    // An empty `also` is found in every line, so by default only `text` decides.
    return l.find(text) != std::string::npos && l.find(also) != std::string::npos;
  });
}

// Nothing tells when the payment has ended, so both keys are typed again each round, with a second
// for the print to come. Clear goes first to remove an error or a leftover entry before cash.
bool EftTerminalTest::CashWhenFree(SerialKeys& keys, u16 cash, const std::string& printed) {
  constexpr u16 CLEAR = 1;
  return WaitFor(
      [&] {
        keys.Keys("", {CLEAR});
        keys.Keys("", {cash});
        return r_->WaitPrinted(printed, 1000);
      },
      TIMEOUT_MS);
}

bool EftTerminalTest::Commands(const std::string& list) {
  std::stringstream commands(list);
  // Stops at the first answer other than "ok"; the commands after it are not sent.
  for (std::string command; std::getline(commands, command, ';');)
    if (Terminal(command) != "ok") return false;
  return true;
}

bool EftTerminalTest::WaitPrinted(const std::string& text, const std::string& also) const {
  return WaitFor([&] { return CountPrinted(text, also) > 0; }, TIMEOUT_MS);
}

void EftTerminalTest::PayAndCheck(int error, const std::string& booked) {
  constexpr unsigned DEPT_1 = 5001, CASH = 701, CARD = 702, CLEAR = 1;
  // The digits 1250 before the department key are the price 12,50.
  ASSERT_EQ(Keys({'1', '2', '5', '0', DEPT_1}), 0) << Log();
  EXPECT_EQ(Keys({CARD}), error) << Log();
  if (error == 0) {
    EXPECT_TRUE(WaitPrinted(booked, "12,50")) << Log();
    return;
  }
  // The refused tender must not be on the receipt; the clear that follows takes away the error so
  // that cash can end the sale.
  EXPECT_EQ(CountPrinted("Tender 2"), 0);
  ASSERT_EQ(Keys({CLEAR}), 0);
  ASSERT_EQ(Keys({CASH}), 0) << Log();
  EXPECT_TRUE(WaitPrinted("Tender 1", "12,50")) << Log();
}

std::string EftTerminalTest::ErrorText52() {
  const std::vector<std::string> t = PcTexts(r_->Request("download 19 52 52"));
  // Exactly one text is expected for the range 52 to 52; any other number counts as unreadable.
  return t.size() == 1 ? t[0] : "";
}

std::string EftTerminalTest::TenderBooked(int n) {
  // The totals of a tender record: a flag byte, the counter in 2 and the amount in 4 BCD
  // bytes, least significant first.
  constexpr u32 TOTALS_AT = 23, TOTALS_SIZE = 7;
  // For tender 2 this is 20902 + 39 + 23 = 20964.
  const u32 at = TENDER_BASE + TENDER_SIZE * static_cast<u32>(n - 1) + TOTALS_AT;
  const std::vector<u8> a =
      r_->Answer("block R " + std::to_string(at) + " " + std::to_string(TOTALS_SIZE));
  // The answer carries 8 bytes ahead of the data, so a good one has 15; the data is read from a[8]
  // on.
  if (a.size() != 8u + TOTALS_SIZE) return "";
  auto bcd = [&](std::size_t from, std::size_t bytes) {
    unsigned long long v = 0;
    // Goes from the highest byte down, two digits a byte: 50 12 00 00 becomes 0, 0, 12 and then
    // 1250.
    for (std::size_t i = from + bytes; i > from; --i)
      v = v * 100 + (a[8 + i - 1] >> 4) * 10 + (a[8 + i - 1] & 0x0F);
    return std::to_string(v);
  };
  // Offset 0 is the flag byte, so the counter starts at 1 and the amount at 3.
  return bcd(1, 2) + " " + bcd(3, 4);
}
