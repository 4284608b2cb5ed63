// The table of the protocols a terminal simulator can play, by the name --protocol gives.
#include <string>

#include "sim/lib/ba_terminal.h"
#include "sim/lib/cepa_terminal.h"
#include "sim/lib/czech_terminal.h"
#include "sim/lib/danish_terminal.h"
#include "sim/lib/dtc_terminal.h"
#include "sim/lib/dutch_terminal.h"
#include "sim/lib/ebs_terminal.h"
#include "sim/lib/fpos_terminal.h"
#include "sim/lib/french_terminal.h"
#include "sim/lib/legic_reader.h"
#include "sim/lib/loyalty_reader.h"
#include "sim/lib/nets_terminal.h"
#include "sim/lib/pinpad_terminal.h"
#include "sim/lib/terminal_sim.h"
#include "sim/lib/tyro_terminal.h"
#include "sim/lib/vcmd_terminal.h"
#include "sim/lib/zvt_terminal.h"

namespace {

// Turns a protocol name into a terminal protocol object. MakeTerminalProtocol walks a constant
// table and calls the factory of the row whose name matches, so each call hands the caller an
// object to own. TerminalProtocolNames walks the same table, so a new row is found by name and
// listed in the usage text at once.
struct ProtocolRow {
  const char* name;
  std::unique_ptr<TerminalProtocol> (*make)();
};

constexpr ProtocolRow PROTOCOLS[] = {
    {"zvt", &MakeZvtTerminal},
    {"loyalty", &MakeLoyaltyReader},
    {"dk71", &MakeDanishPacketTerminal},
    {"dk72", &MakeDanishFieldTerminal},
    {"ccv", &MakeCcvTerminal},
    {"mc", &MakeMcReader},
    {"sep", &MakeSepReader},
    {"xa", &MakeXaWriter},
    {"cs", &MakeCsTerminal},
    {"al", &MakeAlTerminal},
    {"tyro", &MakeTyroTerminal},
    {"ebs", &MakeEbsTerminal},
    {"ba", &MakeBaTerminal},
    {"cz", &MakeCzechTerminal},
    {"fr", &MakeFrenchTerminal},
    {"vcmd", &MakeVcmdTerminal},
    {"cepa", &MakeCepaTerminal},
    {"nets", &MakeNetsTerminal},
    {"fpos", &MakeFposTerminal},
    {"legic", &MakeLegicReader},
    {"dtc", &MakeDtcTerminal},
    {"pinpad", &MakePinPad},
};

}  // namespace

// The comparison is exact, case included: "zvt" finds its row, "ZVT" gives nullptr, which
// RunTerminalSim reports with exit status 2.
std::unique_ptr<TerminalProtocol> MakeTerminalProtocol(const std::string& name) {
  for (const ProtocolRow& row : PROTOCOLS)
    if (name == row.name) return row.make();
  return nullptr;
}

std::string TerminalProtocolNames() {
  std::string names;
  // The separator goes in front of each name but the first: "zvt, loyalty, dk71", in table order.
  for (const ProtocolRow& row : PROTOCOLS)
    names += (names.empty() ? "" : ", ") + std::string(row.name);
  return names;
}
