// The FTP upload job in the test process: the file names of every format and entered number,
// the entered dates, a server address that cannot be resolved, and the day walk of format 11
// against a scripted server.
#include "app/comm/ftpjob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/comm/comm.h"
#include "app/comm/ftpclient.h"
#include "app/comm/ftpstore.h"
#include "app/comm/netaddr.h"
#include "app/core/am.h"
#include "app/core/datetime.h"
#include "app/core/ftprec.h"
#include "app/core/messages.h"
#include "app/core/options.h"
#include "app/core/params.h"
#include "app/core/tm.h"
#include "app/core/wm.h"
#include "app/engine/error.h"
#include "tests/comm/ftp_script.h"
#include "tests/support/sale.h"

namespace {

constexpr u32 STORE_BASE = 50992;  // behind the factory files
constexpr u16 CAPACITY = 24;
// 2026-12-13 00:00:00 in seconds since 2000-01-01 (as in the store's tests).
constexpr u32 DAY0 = 850435200, DAY = 86400;
constexpr u32 NOW = DAY0 + 14 * 3600 + 7 * 60 + 9;  // 14:07:09

class FtpJob : public SaleMemories {
 protected:
  void SetUp() override {
    SaleMemories::SetUp();
    script_.Install();
    MakeDate(NOW, WM_NowTimeDate.ptr());
    FTP_date = 0;
    FTP_count = 0;
    ErrorNumber.set(0);
  }
  void TearDown() override {
    script_.Remove();
    SaleMemories::TearDown();
  }
  // A store of 24 records with sequence numbers, its file sequence `sequence`.
  static void Store(int format, u16 sequence = 0) {
    AM_FileBase.set(FILE_FTP_STORE - FIRST_FILE_NUMBER, STORE_BASE);
    AM_DataMemSize.set(STORE_BASE + 0x10000);
    AM_FtpStoreCount.set(CAPACITY);
    AM_FtpRecSize.set(FTPREC_HEAD_SIZE + FTPREC_NUMBERS_SIZE);
    AM_FtpTaxMask.set(static_cast<u16>(FTP_LAYOUT_NUMBERS << 8));
    SetParam(P_FISCAL_TYPE, static_cast<u8>(format));
    ASSERT_EQ(FtpStoreUsable(), 1);
    FtpStoreHead h;
    h.sequence = sequence;
    FtpWriteHead(h);
  }
  static void Message(int k, const char* text) {
    u8* r = TmRecord(TextKind::Message, k);
    std::memset(r, 0, TmRecordSize(TextKind::Message));
    std::memcpy(r, text, std::strlen(text));
  }
  // Report 120 uploaded in passive mode to profile 2 (user "shop", template `t`), the store
  // of `format` in lock `lock`.
  static void StoreUpload(int format, u8 lock, const char* t, u16 sequence = 0) {
    JNetStatus |= JNET_LINK_UP;
    Store(format, sequence);
    SetOption(OPT_FTP_PASSIVE, true);
    SetParam(P_FTP_REPORT2, 120);
    LockPosition.set(lock);
    Message(FTP_PROFILE_2, "10.77.0.1");
    Message(FTP_PROFILE_2 + 1, "shop");
    Message(FTP_PROFILE_2 + 2, "secret");
    Message(FTP_PROFILE_2 + 3, t);
  }
  static void Enter(u32 n) {
    Bcd b;
    DWordBcd(b, n);
    StoreBcd(WM_ItemQtyBcd.ptr(), b);
    WM_MultiplyCount.set(1);
  }
  FtpScript script_;
};

TEST_F(FtpJob, FileNamesOfTheFormats) {
  struct Case {
    int format;
    const char* t;
    u32 report;
    bool entered;
    char mode;
    const char* name;
  } cases[] = {
      {0, "FTP_Report.csv", 1, false, 'Z', "FTP_Report_261213_140709.csv"},
      {0, "FTP_Report", 65535, true, 'X', "FTP_Report_261213_140709"},
      {1, "a,b,c.csv", 1, false, 'Z', "ab261213140709.csv"},
      {3, "FTP_Report.csv", 1, false, 'Z', "FTP_Report_20261213_140709.csv"},
      {5, "FTP_Report", 1, false, 'Z', "FTP_Report261213140709"},
      {7, "FTP_Report.csv", 1, false, 'Z', "FTP_Report_20261213.dat"},
      {10, "FTP_Report", 1, false, 'Z', "TH_20261213.txt"},
      {11, "Shop 12", 1, false, 'Z', "HShop_20261213.txt"},
      {0, "FTP_Report.csv", 700, true, 'X', "D00700_261213_140709.csv"},
      {0, "out/FTP_Report.csv", 700, true, 'X', "out/D00700_261213_140709.csv"},
      {0, "FTP_Report.csv", 12, true, 'Z', "RUZ012_261213_140709.csv"},
      {0, "", 1, false, 'X', "RUX001_261213_140709.csv"},
      {0, "out/x", 1, false, 'Z', "out/RUZ001_261213_140709.csv"},
      {0, "FTP_Report", 121, false, 'Z', "202650FTP_Rep.txt"},
  };
  for (const Case& c : cases) {
    SetParam(P_FISCAL_TYPE, static_cast<u8>(c.format));
    Message(MSG_FTP_TEMPLATE, "FTP_Report");
    EXPECT_EQ(FtpFileName(c.t, c.report, c.entered, c.mode), c.name) << c.format << " " << c.t;
  }
  // A day of the store gives its date; format 0 keeps today's.
  FTP_date = DAY0 - 2 * DAY;
  SetParam(P_FISCAL_TYPE, 3);
  EXPECT_EQ(FtpFileName("R.csv", 1, false, 'Z'), "R_20261211_140709.csv");
  SetParam(P_FISCAL_TYPE, 0);
  EXPECT_EQ(FtpFileName("R.csv", 1, false, 'Z'), "R_261213_140709.csv");
}

TEST_F(FtpJob, FormatsEightAndNineNumberTheirFilesByTheStoresSequence) {
  Store(8, 1234);
  EXPECT_EQ(FtpFileName("FTP_Report", 120, false, 'Z'), "DFTP_Rep.234");
  SetParam(P_FISCAL_TYPE, 9);
  EXPECT_EQ(FtpFileName("FTP_Report", 120, false, 'Z'), "FTP_Rep234.txt");
}

// A long folder in the template leaves too little room for the file's name: the folder is
// cut to fit the name buffer, the file's name (with its extension) stays whole.
TEST_F(FtpJob, ALongFolderIsCutAndTheFileNameKeptWhole) {
  struct Case {
    const char* t;
    u32 report;
    bool entered;
    const char* name;
  } cases[] = {
      {"abcdefghijklmnopqrstuvwx/", 1, false, "abcdefghijklmnopqrstuv/RUZ001_261213_140709.csv"},
      {"abcdefghijklmnopqrstuvw/", 12, true, "abcdefghijklmnopqrstuv/RUZ012_261213_140709.csv"},
      {"abcdefghijklmnopqrstuvw/", 700, true, "abcdefghijklmnopqrstuv/D00700_261213_140709.csv"},
      {"abcdefghijklmnopqrstu/", 700, true, "abcdefghijklmnopqrstu/D00700_261213_140709.csv"},
  };
  for (const Case& c : cases) {
    const std::string name = FtpFileName(c.t, c.report, c.entered, 'Z');
    EXPECT_EQ(name, c.name) << c.t << " " << c.report;
    EXPECT_LE(name.size(), FTP_NAME_SIZE - 1);
  }
}

// The number entered before programs 122 and 123: 120 all stored records, a date DDMMYY
// that day, a smaller number none, an impossible date error 1.
TEST_F(FtpJob, EnteredDatesAreChecked) {
  LockPosition.set(LOCK_P);
  SetParam(P_FISCAL_TYPE, 1);
  SetParam(P_FTP_REPORT1, 1);
  struct Case {
    u32 entered;
    int result;
    u32 date;
    u16 error;
  } cases[] = {{120, 1, 1, 0},
               {131226, 1, DAY0, 0},
               {290224, 1, DAY0 - 1018 * DAY, 0},
               {290225, 1, 0, ERR_INVALID_ENTRY},
               {999999, 1, 0, ERR_INVALID_ENTRY},
               {320126, 1, 0, ERR_INVALID_ENTRY},
               {10013, 0, 0, 0},
               {700, 0, 0, 0}};
  for (const Case& c : cases) {
    ErrorNumber.set(0);
    FTP_date = 0;
    Enter(c.entered);
    EXPECT_EQ(FTP_ReportCheck(), c.result) << c.entered;
    EXPECT_EQ(FTP_date, c.date) << c.entered;
    EXPECT_EQ(ErrorNumber.get(), c.error) << c.entered;
  }
  // Outside locks P and Z, or without a report number, nothing is selected.
  LockPosition.set(LOCK_X);
  Enter(120);
  EXPECT_EQ(FTP_ReportCheck(), 0);
}

// A server address that cannot be resolved: "DNS ERROR" and no connection at all (not to
// 0.0.0.0, the register itself).
TEST_F(FtpJob, AnUnresolvedServerIsNotConnected) {
  JNetStatus |= JNET_LINK_UP;
  Message(FTP_PROFILE_1, "");
  script_.Serve([](const std::string&) { return std::string("220 Ready\r\n"); });
  FTP_Transfer(123);
  EXPECT_EQ(script_.Connects(), 0);
  EXPECT_EQ(script_.Sent(FTP_CMD_SLOT), "");
  JNetStatus = static_cast<u8>(JNetStatus & ~JNET_LINK_UP);
}

// A whole upload to a server that accepts everything.
std::string Accepting(const std::string& line) {
  if (line.empty()) return "220 Ready\r\n";
  const std::string command = line.substr(0, 4);
  if (command == "USER") return "331 Password\r\n";
  if (command == "PASS") return "230 Welcome\r\n";
  if (command == "TYPE") return "200 Binary\r\n";
  if (command == "PASV") return "227 Passive (10,77,0,1,19,137)\r\n";
  if (command == "STOR") return "150 Go ahead\r\n";
  if (line == FtpScript::DATA_CLOSED) return "226 Done\r\n";
  if (command == "QUIT") return "221 Bye\r\n";
  return "500 What\r\n";
}

int Stores(const std::string& sent) {
  int n = 0;
  for (std::size_t at = sent.find("STOR "); at != std::string::npos; at = sent.find("STOR ", at + 1))
    ++n;
  return n;
}

// Report 120 of format 8 uploaded to profile 2 in lock Z, the store's one record still open
// with a sale: a server that refuses the file after its data (451) leaves the record closed
// but unsent and the data connection closed; the next upload sends it once, as DFTP_Rep.234
// with the day of its closing, and marks it sent; a third upload sends nothing.
TEST_F(FtpJob, AStoredRecordCountsAsSentOnlyWhenTheServerHasIt) {
  StoreUpload(8, LOCK_Z, "FTP_Report", 1234);
  const u32 at = FtpRecordOffset(1);
  FtpWriteU16(at + FTPREC_COUNT, 1);
  FtpWriteU32(at + FTPREC_AMOUNT, 123);
  FtpStoreHead h;
  FtpReadHead(h);
  h.head = h.tail = 1;
  FtpWriteHead(h);
  const auto record_sent = [&] { return (FtpReadU16(at + FTPREC_COUNT) & FTPREC_SENT) != 0; };

  script_.Serve([](const std::string& line) {
    return line == FtpScript::DATA_CLOSED ? std::string("451 Failure writing\r\n")
                                          : Accepting(line);
  });
  FTP_Transfer(1);
  EXPECT_EQ(Stores(script_.Sent(FTP_CMD_SLOT)), 1);
  EXPECT_FALSE(record_sent());
  EXPECT_EQ(FtpReadU32(at + FTPREC_TIME), NOW);
  EXPECT_FALSE(script_.IsOpen(FTP_DATA_SLOT));

  script_.Clear();
  script_.Serve(Accepting);
  ErrorNumber.set(0);
  FTP_Transfer(1);
  const std::string sent = script_.Sent(FTP_CMD_SLOT);
  EXPECT_EQ(Stores(sent), 1) << sent;
  EXPECT_NE(sent.find("STOR DFTP_Rep.234\r\n"), std::string::npos) << sent;
  // The record's line alone among the report's lines, dated the day of its closing.
  const std::string data = script_.Sent(FTP_DATA_SLOT);
  EXPECT_NE(data.find("\nDFTP_Rep2026121300000001.23\r\n"), std::string::npos) << data;
  EXPECT_EQ(data.find("DFTP_Rep"), data.rfind("DFTP_Rep")) << data;
  EXPECT_TRUE(record_sent());

  script_.Clear();
  script_.Serve(Accepting);
  FTP_Transfer(1);
  EXPECT_EQ(Stores(script_.Sent(FTP_CMD_SLOT)), 0) << script_.Sent(FTP_CMD_SLOT);
  JNetStatus = static_cast<u8>(JNetStatus & ~JNET_LINK_UP);
}

// A STOR refused after PASV: the data connection opened for it is closed with the session.
TEST_F(FtpJob, ARefusedStorLeavesNoDataConnection) {
  JNetStatus |= JNET_LINK_UP;
  SetOption(OPT_FTP_PASSIVE, true);
  Message(FTP_PROFILE_1, "10.77.0.1");
  Message(FTP_PROFILE_1 + 3, "FTP_Report.csv");
  script_.Serve([](const std::string& line) {
    return line.rfind("STOR", 0) == 0 ? std::string("550 Permission denied\r\n") : Accepting(line);
  });
  LockPosition.set(LOCK_P);
  Enter(700);
  FTP_Transfer(123);
  EXPECT_EQ(Stores(script_.Sent(FTP_CMD_SLOT)), 1);
  EXPECT_FALSE(script_.IsOpen(FTP_DATA_SLOT));
  JNetStatus = static_cast<u8>(JNetStatus & ~JNET_LINK_UP);
}

// Format 11 walks day by day: the records of two days that never get their sent bit (an X
// run from program 122) send each day, and the walk ends after at most one restart per
// record of the store.
TEST_F(FtpJob, TheDayWalkEnds) {
  StoreUpload(11, LOCK_P, "Shop");
  for (u16 n : {1, 2}) {
    const u32 at = FtpRecordOffset(n);
    FtpWriteU32(at + FTPREC_TIME, DAY0 - (3 - n) * DAY + 36000);
    FtpWriteU16(at + FTPREC_COUNT, 1);
  }
  FtpStoreHead h;
  h.tail = 1;
  h.head = 2;
  FtpWriteHead(h);
  script_.Serve(Accepting);
  Enter(111226);
  FTP_Transfer(122);
  const int stores = Stores(script_.Sent(FTP_CMD_SLOT));
  EXPECT_GE(stores, 2);
  EXPECT_LE(stores, CAPACITY + 2);
  EXPECT_NE(script_.Sent(FTP_CMD_SLOT).find("STOR HShop_20261211.txt"), std::string::npos);
  EXPECT_NE(script_.Sent(FTP_CMD_SLOT).find("STOR HShop_20261212.txt"), std::string::npos);
  JNetStatus = static_cast<u8>(JNetStatus & ~JNET_LINK_UP);
}

}  // namespace
