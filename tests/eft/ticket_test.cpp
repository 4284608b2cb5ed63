// The terminal's tickets on the receipt: the card receipt printed after the sale from the
// terminal's records in the transaction buffer, per family of terminal types, and the
// separate ticket of a terminal function.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/lx_jctl.h"
#include "app/core/params.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/eft/eft_dispatch.h"
#include "app/engine/error.h"
#include "app/engine/tbuffer.h"
#include "app/files/drawer.h"
#include "app/files/files.h"
#include "app/files/tender.h"
#include "app/output/print.h"
#include "tests/support/bcd_text.h"
#include "tests/support/sale.h"
#include "tests/support/spooler.h"

namespace {

using Lines = std::vector<std::string>;

class EftTicket : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    InitTender();
    TenderStatus(TENDER_EFT | 1);
    // The sale's header records and, from index 3, what a terminal left: two terminal-data
    // records (text 4 printed by the terminal, and a text the receipt leaves out), a card
    // number, then the payment: 10,00 tendered on tender 1 for 3,03, change 6,97.
    WM_TBufCount.set(3);
    TicketInfoRecords(0, TBufRecord(1), TBufRecord(0));
    Store(74, "0", "0", {8, 1});
    Store(74, "0", "0", {8, 5});
    const std::string card = "4711000012345678";
    std::memcpy(E_Buf.ptr() + E_Buf.size - card.size(), card.data(), card.size());
    WM_EntryLen.set(static_cast<u8>(card.size()));
    PrinterSelection.set(0);
    ProcessDNumber(0, 84);
    Store(97, "0", "1000");
    Store(701, "0", "303");
    Store(98, "0", "697");
    EmptySpooler();
  }
  static void TenderStatus(u16 status) {
    WM_TenderNo.set(1);
    ASSERT_EQ(ReadTender(), 1);
    WM_TenderStatus.set(status);
    ASSERT_EQ(WriteTender(), 1);
  }
  static void Store(u16 code, const char* f1, const char* f2, std::vector<u8> data = {}) {
    const Bcd a = num(f1), b = num(f2);
    ASSERT_EQ(TBufStore(code, &a, &b), 1);
    u8* rec = TBufRecord(TBufCount() - 1);
    for (std::size_t i = 0; i < data.size(); ++i) rec[2 + i] = data[i];
  }
};

// The lines of the spooled ticket between the header and the date line.
Lines Body() {
  const Lines all = SpooledText();
  std::size_t from = 0, to = all.size();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].rfind(" -----", 0) == 0) from = i + 1;
    if (all[i].rfind("#000000", 0) == 0 && i > 0) {
      to = i - 1;
      break;
    }
  }
  return from <= to
             ? Lines(all.begin() + static_cast<long>(from), all.begin() + static_cast<long>(to))
             : all;
}

// The card receipt per family of terminal types (checked by eye against the rules of the
// receipt): the frame line ("=" but for the ZVT terminal, whose frame is its endorsement),
// the card number, the tendered amount, the tender line in the tender's print style (double
// width: fewer columns), the change, and one signature line, two, or none; the terminal
// texts' blank line for the types that keep texts; no card receipt for other types. The
// terminal-data record that leaves its text out prints nothing. The print-job word that
// the ticket sets with a clerk-interrupt table is put back.
TEST_F(EftTicket, TheCardReceiptPerTypeFamily) {
  const std::string frame(42, '='), dots(42, '.');
  const Lines payment = {"4711000012345678", "    Tendered                         10,00",
                         "Tender 1         3,03", "    Change                            6,97"};
  auto with = [](Lines head, const Lines& middle, const Lines& tail) {
    head.insert(head.end(), middle.begin(), middle.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Lines one_signature = {"", "Signature:", "", dots, "", ""};
  const Lines two_signatures = {"", "Signature:", "", dots, dots, "", ""};
  struct Case {
    u8 type;
    u16 status;
    int kind;
    Lines lines;
    u8 clerk_interrupt = 0;  // with a clerk-interrupt table the ticket prints on every printer
  } cases[] = {
      {1, TENDER_EFT | 1, 1, {}},
      {2, TENDER_EFT | 1, 1, with({""}, payment, one_signature)},
      {34, TENDER_EFT | 1, 1, with({frame, ""}, payment, two_signatures)},
      {81, TENDER_EFT | 1, 1,
       with({frame, "", "- K O R T R E T U R -", payment[0], "-S\xC4LJST\xC4LLETS EXEMPLAR-", ""},
            Lines(payment.begin() + 1, payment.end()), {""})},
      {101, TENDER_EFT | 1, 1, with({frame, ""}, payment, one_signature)},
      {101, TENDER_EFT | TENDER_DEBIT | 1, 1, with({frame, ""}, payment, {""})},
      {34, TENDER_EFT | 1, 2,
       with({frame, ""}, {payment[0], payment[1], "Tender 1        -3,03", payment[3]},
            two_signatures)},
      {34, TENDER_EFT | 1, 1, with({frame, ""}, payment, two_signatures), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " kind " + std::to_string(c.kind));
    SetParam(P_EFT_TYPE, c.type);
    TenderStatus(c.status);
    AM_ClerkIntSlots.set(c.clerk_interrupt);
    WM_PrintJob.set(0);
    PrintEftTicket(c.kind);
    EXPECT_EQ(Body(), c.lines);
    EXPECT_EQ(WM_PrintJob.get(), 0);
  }
}

// A terminal function of a Dutch terminal prints a ticket of its own around the driver: the
// frame line, the driver's lines, the frame line and the ticket information. When that
// ticket cannot start (no paper) the function does not run at all: what the terminal would
// print, a closing report say, would be lost.
TEST_F(EftTicket, TheTicketOfATerminalFunction) {
  std::vector<std::string> calls;
  static std::vector<std::string>* seen = &calls;
  EftTrace = [](const char* call) { seen->emplace_back(call); };
  SetParam(P_EFT_TYPE, 54);
  SetParam(P_EFT_PORT, 3);
  ErrorNumber.set(0);
  EXPECT_EQ(ProcessEft(1, nullptr, nullptr), 0);
  EXPECT_EQ(ErrorNumber.get(), ERR_INVALID_FUNCTION);  // the V-command driver is still to come
  EXPECT_EQ(calls, std::vector<std::string>{"EftHolland(1, none)"});
  EXPECT_EQ(Body(), (Lines{std::string(42, '='), std::string(42, '='), ""}));

  calls.clear();
  ErrorNumber.set(0);
  JCT_PrintStatus.store(1 | 4);
  EXPECT_EQ(ProcessEft(1, nullptr, nullptr), 0);
  EXPECT_TRUE(calls.empty());
  EXPECT_NE(WM_PaperProblem.get() & PRN_RECEIPT, 0);
  EXPECT_TRUE(SpooledText().empty());
  EftTrace = nullptr;
}

}  // namespace
