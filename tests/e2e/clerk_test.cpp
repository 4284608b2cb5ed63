// Clerks and salespersons in the running register: the factory files written by the cold
// start, the clerk and salesperson of the power-up ticket, and keys typed on the serial
// keyboard that sign clerks on and off (with and without secret codes) and choose
// salespersons, read back from the board simulator's printer.
#include "app/files/clerk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/core/am.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "tests/support/fixtures.h"
#include "tests/support/keyed_register.h"
#include "tests/support/le_bytes.h"

namespace {

using Lines = std::vector<std::string>;

constexpr u16 CLEAR = 1, DEPT_1 = 5001;
constexpr u32 CLERK_BASE = 20542, SALPER_BASE = 20812;  // the factory files

// The register on the simulated terminal with its serial keyboard (KeyedRegister), and the
// clerk records' secret codes and status patched into its data memory.
class ClerkKeys : public KeyedRegister {
 protected:
  // A clerk's secret code in its record (records of `size` bytes, the code behind the name
  // and status).
  void Code(u16 clerk, u16 size, u32 code) {
    PatchFile(DataFile(), CLERK_BASE + size * (clerk - 1u) + 18, LeBytes(code, 4));
  }
  void Status(u16 clerk, u16 size, u16 status) {
    PatchFile(DataFile(), CLERK_BASE + size * (clerk - 1u) + 16, LeBytes(status, 2));
  }
  // Twelve clerks of 22 bytes with secret codes (the place of the factory file).
  void ClerksWithCodes() {
    PatchFile(root_ / "/media/mmcblk0p1/jpos.jap", AM_DESC_CLERKS, LeBytes(12, 2));
    PatchFile(root_ / "/media/mmcblk0p1/jpos.jap", AM_DESC_CLERKS + SDESC_RECSIZE, LeBytes(22, 2));
    PatchFile(root_ / "/media/mmcblk0p1/jpos.jap", AM_ClerkOption.offset, {CLERK_OPT_SECRET});
  }
};

// The cold start writes the clerk and salesperson files; the real register names clerk 1
// and salesperson 1 on its power-up ticket.
TEST_F(ClerkKeys, FactoryFilesAndThePowerUpTicket) {
  Start({}, {});
  const std::vector<unsigned char> d00 = ReadFileBytes(DataFile());
  auto text = [&](std::size_t at) {
    return std::string(d00.begin() + static_cast<long>(at),
                       d00.begin() + static_cast<long>(at + 9));
  };
  EXPECT_EQ(text(CLERK_BASE), std::string("Clerk  1\0", 9));
  EXPECT_EQ(text(CLERK_BASE + 14 * 18), std::string("Clerk 15\0", 9));
  EXPECT_EQ(text(SALPER_BASE), std::string("SPerson1\0", 9));
  EXPECT_EQ(text(SALPER_BASE + 4 * 18), std::string("SPerson5\0", 9));
  // The ticket's information lines follow its power-up line: waited for as well.
  EXPECT_TRUE(WaitForPrinted(root_, "Clerk  1 SPerson1", TIMEOUT_MS))
      << "no power-up line names the clerk and salesperson";
}

// On factory settings the default clerk and salesperson sell: the item prints.
TEST_F(ClerkKeys, AFactoryRegisterSells) {
  Start({}, {DEPT_1});
  keys_->Keys("150", {DEPT_1});
  const Lines lines = PrintedUpTo("1,50");
  EXPECT_EQ(Only(lines, {"Dept   1"}), Lines{"Dept   1"});
}

// With options 5 and 18 the ticket opens with the clerk signed on by "2" and the clerk key
// and with salesperson 1; inside the sale two salesperson keys print both names.
TEST_F(ClerkKeys, TheTicketNamesItsClerkAndSalesperson) {
  Start(
      [&] {
        SetFileOption(root_, OPT_CLERK_CHANGE_IN_SALE);
        SetFileOption(root_, OPT_SALPER_CHANGE_IN_SALE);
      },
      {DEPT_1, 2000, 3003, 3005});
  keys_->Keys("2", {2000});
  keys_->Keys("150", {DEPT_1, 3003, 3005});
  const Lines lines = PrintedUpTo("SPerson5");
  EXPECT_EQ(Only(lines, {"Clerk", "SPerson", "1,50"}),
            (Lines{"Clerk", "SPerson", "1,50", "SPerson", "SPerson"}));
  EXPECT_EQ(Only(lines, {"Clerk  2", "SPerson1", "SPerson3", "SPerson5"}),
            (Lines{"Clerk  2", "SPerson1", "SPerson3", "SPerson5"}));
}

// With option 4 no clerk is signed on at start: an item is refused until one is; the clerk's
// own key outside a sale signs it off again.
TEST_F(ClerkKeys, WithoutADefaultClerkItemsWaitForASignOn) {
  Start(
      [&] {
        SetFileOption(root_, OPT_CLERK_SIGN_OFF);
        SetFileOption(root_, OPT_CLERK_CHANGE_IN_SALE);
      },
      {DEPT_1, 2000, 2003});
  keys_->Keys("150", {DEPT_1, CLEAR});
  keys_->Keys("3", {2000, 2003, CLEAR});
  keys_->Keys("175", {DEPT_1, CLEAR});
  keys_->Keys("4", {2000});
  keys_->Keys("250", {DEPT_1});
  const Lines lines = PrintedUpTo("2,50");
  EXPECT_EQ(Only(lines, {"1,50", "1,75", "Clerk", "2,50"}), (Lines{"Clerk", "2,50"}));
  EXPECT_EQ(Only(lines, {"Clerk  4"}), Lines{"Clerk  4"});
}

// Secret codes asked in a second step: a wrong code signs nobody on (and CLEAR ends the
// wait), the right one does; a manager (option 189) signs a plain clerk on without its code.
TEST_F(ClerkKeys, SecretCodesInTwoSteps) {
  Start(
      [&] {
        ClerksWithCodes();
        SetFileOption(root_, OPT_CLERK_CHANGE_IN_SALE);
        SetFileOption(root_, OPT_MANAGER_SIGNS_ON);
      },
      {DEPT_1, 2002, 2003, 2004, 2005}, [&] { Status(3, 22, CLERK_MANAGER); });
  keys_->Keys("150", {DEPT_1});
  keys_->Keys("", {2002});
  keys_->Keys("5", {2002, CLEAR});  // the wrong code
  keys_->Keys("", {2005});
  keys_->Keys("5", {2005});
  keys_->Keys("", {2003});
  keys_->Keys("3", {2003});
  keys_->Keys("", {2004});  // by the manager, no code
  const Lines lines = PrintedUpTo("Clerk  4");
  EXPECT_EQ(Only(lines, {"Clerk"}), (Lines{"Clerk", "Clerk", "Clerk", "Clerk"}));
  EXPECT_EQ(Only(lines, {"Clerk  1", "Clerk  2", "Clerk  3", "Clerk  4", "Clerk  5"}),
            (Lines{"Clerk  1", "Clerk  5", "Clerk  3", "Clerk  4"}));
}

// With option 117 the code is keyed before the clerk key and finds its clerk: hexadecimal
// digits in either case, default codes that tell clerks 1, 10 and 12 apart; "G" and a code
// of nine digits (whose last eight are clerk 9's code) are no codes.
TEST_F(ClerkKeys, SecretCodesKeyedBefore) {
  Start(
      [&] {
        ClerksWithCodes();
        SetFileOption(root_, OPT_CLERK_CHANGE_IN_SALE);
        SetFileOption(root_, OPT_MASK_WITHOUT_CLERK);
      },
      {DEPT_1, 2000, 2005, 'a', 'B', 'G'},
      [&] {
        Code(11, 22, 0x1A2B);
        Code(9, 22, 0x23456789);
      });
  keys_->Keys("150", {DEPT_1});
  keys_->Keys("1a2B", {2000});
  keys_->Keys("G", {2000, CLEAR});
  keys_->Keys("123456789", {2000, CLEAR});
  keys_->Keys("10", {2000});
  keys_->Keys("12", {2000});
  keys_->Keys("4", {2005, CLEAR});
  keys_->Keys("5", {2005});
  const Lines lines = PrintedUpTo("Clerk  5");
  EXPECT_EQ(Only(lines, {"Clerk"}), (Lines{"Clerk", "Clerk", "Clerk", "Clerk", "Clerk"}));
  EXPECT_EQ(Only(lines, {"Clerk  1", "Clerk  9", "Clerk 10", "Clerk 11", "Clerk 12", "Clerk  5"}),
            (Lines{"Clerk  1", "Clerk 11", "Clerk 10", "Clerk 12", "Clerk  5"}));
}

}  // namespace
