/*
 * Runs a register together with a simulated handheld base station and a kitchen printer, and
 * checks what reaches the tickets and the saved totals. StartHandheld sets parameters before the
 * cold start, patches the saved files after it, and has both simulators answering before the
 * register starts. Sales then go in through the serial keyboard, and results are read back from
 * transcripts, logs and control sockets. The saved memory is loaded into the test's own process
 * only while no register runs, and is freed again afterwards.
 */
#include "tests/support/handheld_register.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/datamem.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/engine/depart.h"
#include "app/guest/balf.h"
#include "app/guest/guest.h"
#include "sim/lib/board_client.h"
#include "sim/lib/control.h"
#include "sim/lib/serial_printer.h"
#include "tests/support/bcd_text.h"
#include "tests/support/fixtures.h"
#include "tests/support/keys.h"
#include "tests/support/levels.h"
#include "tests/support/sale.h"

namespace {

constexpr u16 PLU_1 = 10001, CASH = 701, MULTIPLY = 2, VOID_LINE = 1101;
constexpr int BASE_READY_MS = 90000;
// The factory correction file: records of 36 bytes at 21842, their totals (flag, counter,
// amount) at 20.
constexpr u32 CORR_BASE = 21842, CORR_SIZE = 36, CORR_TOTALS = 20;
constexpr u8 COUNTER_AND_AMOUNT = 0x05;

}  // namespace

std::unique_ptr<Program> StartBaseStation(const TempRoot& root, const std::string& sim) {
  auto base =
      std::make_unique<Program>(root, sim, std::vector<std::string>{"--device", HANDHELD_DEVICE});
  // Without an answer the program's log goes into the failure and base destroys its Program on
  // return, so a caller only has to test for null.
  if (SimReady(BaseStationSocket(root, sim), BASE_READY_MS)) return base;
  ADD_FAILURE() << sim << " does not answer\n" << base->Log();
  return nullptr;
}

std::string BaseStationSocket(const TempRoot& root, const std::string& sim) {
  // The ttyS2 in the name is the end of HANDHELD_DEVICE, so the two have to change together.
  return (root.path() / ("sim/" + sim + "-ttyS2.sock")).string();
}

void HandheldRegister::StartHandheld(u8 type, const std::string& sim,
                                     const std::function<void()>& settings,
                                     const std::function<void()>& sim_ready,
                                     const std::vector<u16>& keys) {
  sim_name_ = sim;
  std::vector<u16> codes{PLU_1, CASH};
  codes.insert(codes.end(), keys.begin(), keys.end());
  Start(
      [&] {
        SetFileParam(root_, P_HANDHELD_PORT, 3);
        SetFileParam(root_, P_HANDHELD_TYPE, type);
        SetFileParam(root_, P_KITCHEN_TYPE, 12);
        SetFileParam(root_, P_KITCHEN_PORT, 4);
        // Runs last, so a test can override the four parameters above.
        if (settings) settings();
      },
      codes,
      [&] {
        ApplyToFiles(root_,
                     {PluPrices(1, {250}), PluDept(1, 1), PluPrices(2, {150}), PluDept(2, 1)});
        // Department 1's items go to kitchen printer 1.
        LoadSavedMemories(root_);
        WM_DeptNo.set(1);
        ASSERT_NE(ReadDept(), 0);
        WM_DeptFlags.set(0x01);
        ASSERT_NE(WriteDept(), 0);
        // The bill's balance function prints the bill (or marks it in a sale).
        WM_BalFNo.set(BILL_FUNCTION);
        ASSERT_NE(ReadBalF(), 0);
        WM_BalFFuncType.set(BFT_PRINT_OR_MARK);
        ASSERT_NE(WriteBalF(), 0);
        // Opening the stream truncates the file, so the whole image is written back, not just the
        // changed records.
        std::ofstream(DataFile(), std::ios::binary)
            .write(reinterpret_cast<const char*>(MemPtr), DATA_MEM_SIZE);
        DataMemoryFree();
        kitchen_ = std::make_unique<Program>(root_, "serialprinter",
                                             std::vector<std::string>{"--device", KITCHEN_DEVICE});
        ASSERT_TRUE(SimReady(SerialPrinterSocket(KITCHEN_DEVICE), TIMEOUT_MS)) << kitchen_->Log();
        sim_ = StartBaseStation(root_, sim);
        ASSERT_NE(sim_, nullptr);
        if (sim_ready) sim_ready();
      },
      "jpos_sale");
  // Start returns at the power-up ticket; this also waits until the program's output has a line
  // ending in "loop".
  ASSERT_TRUE(
      WaitFor([&] { return jpos_->Log().find("loop\n") != std::string::npos; }, TIMEOUT_MS));
}

std::string HandheldRegister::Socket() const {
  return BaseStationSocket(root_, sim_name_);
}

std::string HandheldRegister::Sim(const std::string& command) const {
  return SimControl(Socket(), command, TIMEOUT_MS);
}

std::string HandheldRegister::KitchenText() const {
  return ReadFileText(SerialPrinterTranscript(KITCHEN_DEVICE));
}

std::string HandheldRegister::KitchenTicket() const {
  if (!WaitFor([&] { return KitchenText().find("[cut") != std::string::npos; }, TIMEOUT_MS))
    return "";
  std::string kitchen;
  // A blank is dropped when the last kept character is one too: "1  x   Steak" becomes "1 x
  // Steak".
  for (char c : KitchenText())
    if (c != ' ' || kitchen.empty() || kitchen.back() != ' ') kitchen += c;
  return kitchen;
}

bool HandheldRegister::WaitBoardStatusRead() {
  // sim/board.log holds a line per command the board received, its two letters first; "YI"
  // is the status read, and the next one goes out only once the answer to the last is in.
  auto reads = [&] {
    std::ifstream in(root_.path() / "sim" / "board.log");
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind("YI ", 0) == 0 ? 1 : 0;
    return n;
  };
  const int from = reads();
  // With 5 reads logged at the call, the 6th may still be unanswered; the 7th shows that its
  // answer has arrived.
  return WaitFor([&] { return reads() >= from + 2; }, TIMEOUT_MS);
}

bool HandheldRegister::GiveUpKitchenPrinter() {
  if (SerialPrinterControl(KITCHEN_DEVICE, "online off") != "ok") return false;
  // In the printer's wait each multiply key steps the lock: R, X, Z, M, P.
  keys_->Keys("", {PLU_1, CASH, MULTIPLY, MULTIPLY, MULTIPLY, MULTIPLY});
  // Code 1 is CLEAR; the four multiply keys before it have taken the lock from R to P.
  keys_->Keys("", {1});
  if (!WaitForPrinted(root_, "KP Paper", TIMEOUT_MS)) return false;
  // Outside the wait the first multiply key shows the lock, the second steps it on to R.
  keys_->Keys("", {MULTIPLY, MULTIPLY});
  return true;
}

void HandheldRegister::TearDown() {
  // The register ends first, while its base station and kitchen printer still run.
  KeyedRegister::TearDown();
  sim_.reset();
  kitchen_.reset();
  // Memory is still loaded here when an ASSERT left a function between loading and freeing it.
  if (MemPtr != nullptr) DataMemoryFree();
}

bool HandheldRegister::SaleWithALineVoid() {
  keys_->Keys("", {PLU_1, PLU_1, VOID_LINE, CASH});
  // The order counts: the ticket is out, the drawer is open, and two status reads let the register
  // see it open before it is shut.
  if (!WaitForPrinted(root_, "Tender 1", TIMEOUT_MS) ||
      !WaitFor([] { return BoardState()["drawer1"] == "open"; }, TIMEOUT_MS) ||
      !WaitBoardStatusRead())
    return false;
  return BoardControl("drawer 1 closed") == "ok" && BoardControl("drawer 2 closed") == "ok";
}

void HandheldRegister::ExpectVoidUnder(const std::string& item, int correction,
                                       const std::string& amount) {
  // The void's lines may still be printing after its table was stored.
  EXPECT_TRUE(WaitFor(
      [&] {
        const Lines p = PrintedLines(root_);
        return std::any_of(p.begin(), p.end(),
                           [&](const std::string& l) { return l.find(item) != std::string::npos; });
      },
      TIMEOUT_MS))
      << jpos_->Log();
  // The totals checked below come from the saved files, which the register writes as it ends.
  jpos_->Signal(SIGTERM);
  ASSERT_EQ(jpos_->Wait(TIMEOUT_MS), 0) << jpos_->Log();
  const Lines printed = PrintedLines(root_);
  int named = 0;
  // Searches backwards for the last line with the item. The index stops at 1, so printed[i - 1]
  // exists; with fewer than two lines the loop is skipped and named stays 0.
  for (std::size_t i = printed.size(); i-- > 1;) {
    if (printed[i].find(item) == std::string::npos) continue;
    const std::size_t at = printed[i - 1].find("Correc ");
    ASSERT_NE(at, std::string::npos) << printed[i - 1] << "\n" << printed[i];
    named = std::stoi(printed[i - 1].substr(at + 7));
    break;
  }
  EXPECT_EQ(named, correction) << "the ticket's correction";
  LoadSavedMemories(root_);
  const auto total = [](int n) {
    // Corrections count from 1: for n = 2 the totals are at 21842 + 36 + 20 = 21898.
    const TotalBlock b = TotalBlockAt(CORR_BASE + CORR_SIZE * static_cast<u32>(n - 1) + CORR_TOTALS,
                                      0, COUNTER_AND_AMOUNT);
    return str(b.field[TOT_AMOUNT]);
  };
  EXPECT_EQ(total(correction), amount) << "correction " << correction;
  DataMemoryFree();
}
