// What every payment-terminal driver shares: the terminal wait with the operator's break,
// the terminal's receipt lines on the receipt printer of this register, the refusal code
// in error text 52, and the two stub drivers that no terminal type reaches.
#include "app/eft/eft.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/core/jh_pos.h"
#include "app/core/keycodes.h"
#include "app/core/lineout.h"
#include "app/core/lineout_guard.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "app/engine/keyboard.h"
#include "app/files/drawer.h"
#include "app/output/print.h"

int EftOperatorAbort(u16 abort_error) {
  // At most one queue's worth of keys: keys typed faster than they are taken wait for the
  // next check.
  for (int n = 0; n < KEY_BUFFER_SIZE && KbHit() != 0; ++n) {
    if (GetKey(0, Getch()) == CODE_CLEAR) {
      ErrorNumber.set(abort_error);
      return 1;
    }
  }
  return 0;
}

u16 EftWaitByte(int port, u32 limit_ms, u16 abort_error) {
  u32 waited = 0;
  for (;;) {
    if (EftOperatorAbort(abort_error) != 0) return EFT_ABORTED;
    const u16 step = static_cast<u16>(std::min<u32>(EFT_READ_STEP_MS, limit_ms - waited));
    const u16 c = ReadPortChar(port, step);
    if (c < NO_DATA) return c;
    waited += step;
    if (waited >= limit_ms) return EFT_TIMED_OUT;
  }
}

EftReceiptGuard::EftReceiptGuard() : port_(Param(P_RECEIPT_PORT)), print_job_(WM_PrintJob.get()) {
  SetParam(P_RECEIPT_PORT, static_cast<u8>(port_ % 10));
}

EftReceiptGuard::~EftReceiptGuard() {
  SetParam(P_RECEIPT_PORT, port_);
  WM_PrintJob.set(print_job_);
}

int EftPrintReceipt(std::string_view text, int style, bool own_ticket) {
  EftReceiptGuard guard;
  PrinterSelectionGuard keep;
  const int width = GetPrintLength(Param(P_RECEIPT_TYPE), style);
  if (width <= 0) return 0;
  if (own_ticket) {
    PrinterSelection.set(PRN_RECEIPT);
    if (StartPrinters(0) == 0) return 0;
  }
  std::size_t at = 0;
  do {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // An empty line feeds one line; a long one goes on in the lines below.
    std::size_t from = 0;
    do {
      const std::string part(line.substr(from, static_cast<std::size_t>(width)));
      PrintLine(DEST_RECEIPT, style, part.c_str());
      from += static_cast<std::size_t>(width);
    } while (from < line.size());
    at = end + 1;
  } while (at < text.size());
  if (own_ticket) {
    PrinterSelection.set(PRN_RECEIPT);
    StopPrinters(0);
  }
  return 1;
}

int EftRefused(u32 code, int digits, bool hex) {
  EftWriteCode(code, digits, hex);
  ErrorNumber.set(ERR_EFT_NOT_ACCEPTED);
  return 0;
}

void EftWriteCode(u32 code, int digits, bool hex) {
  u8* text = TmRecord(TextKind::Error, ERR_EFT_NOT_ACCEPTED);
  const u32 base = hex ? 16 : 10;
  digits = std::clamp<int>(digits, 0, static_cast<int>(TM_ERROR_SIZE) - 1);
  for (int i = digits - 1; i >= 0 && text != nullptr; --i) {
    text[i] = static_cast<u8>("0123456789ABCDEF"[code % base]);
    code /= base;
  }
}

int EftFinland(int, Bcd*, Bcd*) {
  ErrorNumber.set(ERR_INVALID_FUNCTION);
  return 0;
}

int EftHost2T(int, Bcd*, Bcd*) {
  ErrorNumber.set(ERR_INVALID_FUNCTION);
  return 0;
}

void EftStoreText(std::string_view text, u16 code) {
  const std::size_t n = std::min<std::size_t>(text.size(), WM_ENTRY_SIZE);
  ClearEntry();
  std::memcpy(E_Buf.ptr() + (WM_ENTRY_SIZE - n), text.data(), n);
  WM_EntryLen.set(static_cast<u8>(n));
  WM_EntryAlpha.set(1);
  ProcessDNumber(0, code);
}
