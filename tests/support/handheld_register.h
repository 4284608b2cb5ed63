// Test support: the real register with a handheld base station on serial port 3
// (/dev/ttyS2, P101 = 3) and a kitchen printer on port 4 (type 12, sim/serialprinter on
// /dev/ttyS3): PLU 1 at 2,50 and PLU 2 at 1,50 in department 1, whose items go to kitchen
// printer 1, and balance function 4 (the bill) printing bills or marking them in a sale.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/memory.h"
#include "tests/support/keyed_register.h"
#include "tests/support/program.h"

// The handheld port's device (serial port 3, P101 = 3) under a test's root.
inline constexpr const char* HANDHELD_DEVICE = "/dev/ttyS2";
// Starts the base station `sim` (a simulator program taking --device) on HANDHELD_DEVICE
// of `root`; null (a failure added) when it does not answer on its control socket.
std::unique_ptr<Program> StartBaseStation(const TempRoot& root, const std::string& sim);
// The base station's control socket (sim/<sim>-ttyS2.sock).
std::string BaseStationSocket(const TempRoot& root, const std::string& sim);

class HandheldRegister : public KeyedRegister {
 protected:
  static constexpr const char* KITCHEN_DEVICE = "/dev/ttyS3";
  static constexpr u8 BILL_FUNCTION = 4;

  // Starts the kitchen printer, the base station `sim` (a simulator program taking
  // --device) and then the register (jpos_sale, keys PLU 1 and cash) with handheld kind
  // `type` (P113); `settings` changes more settings before the cold start, `sim_ready` runs
  // once the base station answers, before the register starts; `keys` are further key codes
  // of the serial keyboard.
  void StartHandheld(u8 type, const std::string& sim, const std::function<void()>& settings = {},
                     const std::function<void()>& sim_ready = {},
                     const std::vector<u16>& keys = {});
  // The base station's control socket (sim/<sim>-ttyS2.sock) and a command sent to it: its
  // reply, waited for as long as any wait of the tests (a base station that is slow to be
  // served on a busy machine still answers; one that is gone refuses the connection, "").
  std::string Socket() const;
  std::string Sim(const std::string& command) const;
  // What the kitchen printer printed.
  std::string KitchenText() const;
  // Once the kitchen printer has cut a ticket, what it printed with runs of blanks made one
  // ("" when no ticket came).
  std::string KitchenTicket() const;
  // Kitchen printer 1 goes off line and the operator gives it up: the operator's sale of
  // PLU 1 paid in cash waits for the printer, the soft mode lock (option 221, which the
  // settings must set; the multiply key among `keys`) is stepped to P and CLEAR ends the
  // wait. The register then holds the printer's error until it is on line again
  // (SerialPrinterControl(KITCHEN_DEVICE, "online on")); the lock is stepped back to R.
  // False when the register did not report the printer given up.
  bool GiveUpKitchenPrinter();
  // Waits until the register has read the board's status (drawers, iButton) twice more, so
  // that what the board shows now (a drawer just opened) is what the register sees. False
  // when it did not within the time-out.
  bool WaitBoardStatusRead();
  // The operator's sale of PLU 1 twice, the last line voided (key 1101, which `keys` of
  // StartHandheld must hold: correction 1 is then the correction read last), paid in cash;
  // the drawer it opens is shut. False when its ticket did not print.
  bool SaleWithALineVoid();
  // Ends the register (it saves) and checks a handheld's void on its tickets: the last line
  // holding `item` follows the name of correction `correction` ("Correc n"), and in the
  // saved totals that correction holds the void's `amount` (in cents, "-150").
  void ExpectVoidUnder(const std::string& item, int correction, const std::string& amount);
  void TearDown() override;

  std::string sim_name_;
  std::unique_ptr<Program> sim_, kitchen_;
};
