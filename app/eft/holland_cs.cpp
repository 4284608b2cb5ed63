// The type-53 terminal of the Dutch family, which leads its own dialogue (see holland.h for
// its frame): the register answers its status messages with the time, the payment or the
// request of its totals, books the card it reports and prints the totals.
#include "app/eft/holland.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/core/datetime.h"
#include "app/core/jh_pos.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/eft/eft.h"
#include "app/eft/holland_internal.h"
#include "app/output/print.h"
#include "common/checksum.h"

using namespace holland;

namespace holland {

namespace {

// Type 53: the terminal leads, the register answers.
constexpr u8 ESC = 0x1B;
constexpr u8 CS_STATUS = 0x01, CS_CARD = 0x08, CS_END = 0x09, CS_TIME = 0x01, CS_TOTALS = 0x20,
             CS_PAY = 0x17, CS_BOOK = 0x18;
constexpr u8 CS_TIME_WANTED = 0x80, CS_CARD_IN = 0x01;
constexpr std::size_t CS_MESSAGE_MAX = 200, CS_CARD_ID_AT = 4, CS_CARD_ID_SIZE = 4,
                      CS_BALANCE_AT = 89, CS_BOOK_SIZE = 0x5F, CS_BOOK_AMOUNT_AT = 19,
                      CS_PAY_SIZE = 9;
// The totals message: per period its month and year (BCD) and the amount (low byte first).
constexpr std::size_t CS_TOTALS_ENTRY = 6, CS_TOTALS_LINES = 2;
constexpr int CS_TIMEOUTS = 11, CS_REQUESTS = 3;
constexpr u16 CS_FIRST_MS = 3000, CS_BYTE_MS = 250;
constexpr u32 CS_BALANCE_MAX = 50000;

// One message of the terminal: ESC STX (an ESC STX inside starts it again), the message with
// ESC doubled, ESC ETX; at most 200 bytes. The message is good when its length byte is the
// data's and its check the XOR of the data. false: nothing good came.
bool cs_receive(EftLine& line, std::vector<u8>& m) {
  m.clear();
  u16 c = line.NextByte(CS_FIRST_MS);
  if (c != ESC || line.NextByte(CS_BYTE_MS) != STX) return false;
  for (;;) {
    c = line.NextByte(CS_BYTE_MS);
    if (c == EFT_TIMED_OUT) return false;
    if (c == ESC) {
      c = line.NextByte(CS_BYTE_MS);
      if (c == ETX) break;
      if (c == STX) {
        m.clear();
        continue;
      }
      if (c != ESC) return false;
    }
    if (m.size() == CS_MESSAGE_MAX) return false;
    m.push_back(static_cast<u8>(c));
  }
  return m.size() >= 3 && m[1] == m.size() - 3 && m.back() == XorOf(m.data() + 2, m.size() - 3);
}

// The terminal's totals: the current tender's name, then a line per period (at most two)
// with the period as month "/" year and its amount, on the tender's outputs but the
// displays. A part of a period at the message's end is left out.
void cs_print_totals(const std::vector<u8>& data) {
  PrinterSelectionGuard keep;
  const u16 routing = tender_outputs();
  PrinterSelection.set(routing);
  const std::string name(
      reinterpret_cast<const char*>(WM_TenderName.ptr()),
      strnlen(reinterpret_cast<const char*>(WM_TenderName.ptr()), WM_TenderName.size));
  OutPut(nullptr, name.c_str(), nullptr);
  const auto two_digits = [](u8 bcd) {
    return std::string{static_cast<char>('0' + (bcd >> 4 & 0x0F)),
                       static_cast<char>('0' + (bcd & 0x0F))};
  };
  for (std::size_t i = 0; i < CS_TOTALS_LINES && (i + 1) * CS_TOTALS_ENTRY <= data.size(); ++i) {
    const u8* e = data.data() + i * CS_TOTALS_ENTRY;
    const std::string period = two_digits(e[0]) + "/" + two_digits(e[1]);
    Bcd total;
    DWordBcd(total, static_cast<u32>(e[2] | e[3] << 8 | e[4] << 16) | static_cast<u32>(e[5]) << 24);
    PrinterSelection.set(routing);
    OutPut(nullptr, period.c_str(), &total);
  }
}

void cs_send(EftLine& line, u8 command, const std::vector<u8>& data) {
  for (u8 b : CsFrame(command, data.data(), data.size())) line.SendByte(b);
}

}  // namespace

u32 cs(const Bcd* amount) {
  EftLine line(PLAIN);
  line.port = Param(P_EFT_PORT);
  Read232(line.port, 0);
  while (line.NextByte(READER_DRAIN_MS) != EFT_TIMED_OUT) {
  }
  if (u8* text = TmRecord(TextKind::Error, ERR_EFT_NOT_ACCEPTED); text != nullptr)
    text[0] = text[1] = ' ';
  const bool refund = refund_of(amount);
  const u32 value = amount == nullptr ? 0 : BcdDWord(*amount);
  bool started = false;
  int timeouts = 0, requests = 0;
  std::vector<u8> m;
  for (;;) {
    if (!cs_receive(line, m)) {
      if (line.aborted) return 0;
      if (++timeouts > CS_TIMEOUTS) {
        ErrorNumber.set(started ? ERR_EFT_NOT_ACCEPTED : ERR_EFT_COMM);
        return 0;
      }
      continue;
    }
    const u8 command = m[0];
    const std::vector<u8> data(m.begin() + 2, m.end() - 1);
    const u8 first = data.empty() ? 0 : data[0];
    if (command == CS_STATUS) {
      if ((first & CS_TIME_WANTED) != 0) {
        u8 now[8];
        ReadTimeDate(now);
        std::vector<u8> text;
        for (unsigned v :
             {unsigned{now[TD_DAY]}, unsigned{now[TD_MONTH]}, unsigned{TimeDateYear(now)},
              unsigned{now[TD_HOUR]}, unsigned{now[TD_MINUTE]}, unsigned{now[TD_SECOND]}}) {
          text.push_back(static_cast<u8>('0' + v / 10 % 10));
          text.push_back(static_cast<u8>('0' + v % 10));
        }
        cs_send(line, CS_TIME, text);
      } else if (amount == nullptr) {
        cs_send(line, CS_TOTALS, {});
      } else if ((first & CS_CARD_IN) != 0 && !started) {
        if (++requests > CS_REQUESTS) {
          ErrorNumber.set(ERR_EFT_COMM);
          return 0;
        }
        std::vector<u8> pay(CS_PAY_SIZE, 0);
        pay[0] = 0x09;
        cs_send(line, CS_PAY, pay);
      } else {
        cs_send(line, CS_STATUS, {});
      }
    } else if (command == CS_CARD && amount != nullptr) {
      if (first != 0) return static_cast<u32>(EftRefused(first, 2, false));
      // A message too short to hold the balance is refused, never read past.
      if (data.size() < CS_BALANCE_AT + 4) return static_cast<u32>(EftRefused(0, 0, false));
      u32 balance = 0;
      for (int i = 3; i >= 0; --i) balance = balance << 8 | data[CS_BALANCE_AT + i];
      if ((!refund && value > balance) ||
          (refund && (value > CS_BALANCE_MAX || balance > CS_BALANCE_MAX - value)))
        return static_cast<u32>(EftRefused(0, 0, false));
      std::vector<u8> book(CS_BOOK_SIZE, 0);
      std::copy_n(data.begin() + CS_CARD_ID_AT, CS_CARD_ID_SIZE, book.begin() + CS_CARD_ID_AT);
      const u32 signed_value = refund ? 0u - value : value;
      for (int i = 0; i < 4; ++i) book[CS_BOOK_AMOUNT_AT + i] = byte_of(signed_value, 8 * i);
      cs_send(line, CS_BOOK, book);
      started = true;
    } else if (command == CS_END && started) {
      if (first != 0) return static_cast<u32>(EftRefused(first, 2, false));
      return 1;
    } else if (command == CS_TOTALS && amount == nullptr) {
      cs_print_totals(data);
      return 1;
    }
  }
}

}  // namespace holland

std::vector<u8> CsFrame(u8 command, const u8* data, std::size_t n) {
  std::vector<u8> message{command, static_cast<u8>(n)};
  message.insert(message.end(), data, data + n);
  message.push_back(XorOf(data, n));
  std::vector<u8> f{ESC, STX};
  for (u8 b : message) {
    f.push_back(b);
    if (b == ESC) f.push_back(ESC);
  }
  f.push_back(ESC);
  f.push_back(ETX);
  return f;
}
