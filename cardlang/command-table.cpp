// The table of card commands and lookups by mnemonic.
#include "cardlang/command-table.h"

#include <array>

namespace orvena::cardlang {
namespace {

// Entries are grouped by origin in the order command_table() promises. The labels are trace names
// only and play no part in lookup.
constexpr std::array kCommands{
    // Job stream, written by the graphics driver and interpreted by the monitor.
    CommandInfo{"pSTF", 1, 1, Framing::plain, Origin::job_stream, "SET_RIBBON"},
    CommandInfo{"pSMC", 1, 1, Framing::plain, Origin::job_stream, "MAGN_SET"},
    CommandInfo{"pSCc", 3, 3, Framing::plain, Origin::job_stream, "SET_SIDE_BRIGHT_CONTR"},
    CommandInfo{"pSBc", 2, 2, Framing::plain, Origin::job_stream, "SET_SIDE_K"},
    CommandInfo{"pSTO", 2, 2, Framing::plain, Origin::job_stream, "SET_SIDE_OV_KIND"},
    CommandInfo{"pSVc", 2, 2, Framing::plain, Origin::job_stream, "SET_SIDE_OV_CONTR"},
    CommandInfo{"pSCIO", 2, 2, Framing::plain, Origin::job_stream, "SET_INOUT"},
    CommandInfo{"pSPSC", 2, 2, Framing::plain, Origin::job_stream, "CHIP_ENABLE"},
    CommandInfo{"mCM", 2, 2, Framing::plain, Origin::job_stream, "MOVE_CARD"},
    CommandInfo{"mRp", 1, 1, Framing::plain, Origin::job_stream, "FLIP_OVER"},
    CommandInfo{"bGc", 6, 6, Framing::data_block, Origin::job_stream, "DWNLD_SIDE_PANEL"},
    CommandInfo{"bGm", 7, 7, Framing::data_block, Origin::job_stream, "DWNLD_SIDE_KOV"},
    CommandInfo{"bEm", 2, 2, Framing::plain, Origin::job_stream, "ERASE_KOV"},
    CommandInfo{"Prp", 2, 2, Framing::plain, Origin::job_stream, "PRINT_SIDE_PANEL"},
    CommandInfo{"eMb", 2, 2, Framing::plain, Origin::job_stream, "MAGN_DWNLD"},
    CommandInfo{"eMw", 1, 1, Framing::plain, Origin::job_stream, "MAGN_ENC"},
    // Sent by the monitor itself; the labels are the names its query traces use.
    CommandInfo{"STJOB", 0, 0, Framing::plain, Origin::monitor, ""},
    CommandInfo{"ENDJOB", 0, 0, Framing::plain, Origin::monitor, ""},
    CommandInfo{"St", 0, 0, Framing::plain, Origin::monitor, ""},
    CommandInfo{"CleanP", 0, 0, Framing::plain, Origin::monitor, ""},
    CommandInfo{"pGSM", 0, 0, Framing::plain, Origin::monitor, ""},
    CommandInfo{"pGTF", 0, 0, Framing::plain, Origin::monitor, "GET_RIBBON"},
    CommandInfo{"pGFCnt", 0, 0, Framing::plain, Origin::monitor, "GET_SUPPLIES"},
    CommandInfo{"pGSO", 0, 0, Framing::plain, Origin::monitor, "GET_OUTPUT_HOPPER"},
    CommandInfo{"Vers", 0, 1, Framing::plain, Origin::monitor, "GET_VERSION"},
    CommandInfo{"pGSN", 0, 0, Framing::plain, Origin::monitor, ""},
    CommandInfo{"pLSt", 0, 0, Framing::plain, Origin::monitor, "GET_LED_STATUS"},
    // The reply requests of the two connections.
    CommandInfo{"GUsb", 0, 0, Framing::plain, Origin::reply_request, ""},
    CommandInfo{"GTcp", 0, 0, Framing::plain, Origin::reply_request, ""},
    // Sent by the tray application over its direct USB channel.
    CommandInfo{"Clean", 1, 1, Framing::plain, Origin::tray, ""},
    CommandInfo{"pGCP", 0, 0, Framing::plain, Origin::tray, ""},
    CommandInfo{"pGPST", 0, 0, Framing::plain, Origin::tray, ""},
    CommandInfo{"pSPST", 2, 2, Framing::plain, Origin::tray, ""},
    CommandInfo{"eMr", 1, 1, Framing::plain, Origin::tray, ""},
    CommandInfo{"DCODE", 0, 0, Framing::firmware, Origin::tray, ""},
};

// Open-addressing index over the table, so that a lookup costs one hash and
// usually one comparison: the reader looks up every command of a job.
class CommandIndex {
 public:
  CommandIndex() {
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
      // The hash mixes the first character, the second (the first again for a one-character
      // mnemonic, since 1 % 1 is 0), the last character and the length, modulo 128. For example,
      // "St" gives (83·7 + 116·31 + 116·3 + 2) % 128 = 47.
      std::size_t slot = hash(kCommands[i].mnemonic);
      while (slots_[slot] != kEmpty) slot = (slot + 1) % kSlots;
      // An occupied slot moves the entry to the next free slot, wrapping at 128. The table has far
      // fewer entries than slots, so a free slot is always found.
      slots_[slot] = static_cast<unsigned char>(i);
    }
  }

  const CommandInfo* find(std::string_view mnemonic) const {
    if (mnemonic.empty()) return nullptr;
    // The probe follows the same path as the insertion and stops at the first empty slot, which is
    // why lookups cannot loop forever.
    for (std::size_t slot = hash(mnemonic); slots_[slot] != kEmpty; slot = (slot + 1) % kSlots) {
      const CommandInfo& info = kCommands[slots_[slot]];
      if (info.mnemonic == mnemonic) return &info;
    }
    return nullptr;
  }

 private:
  static constexpr std::size_t kSlots = 128;
  static constexpr unsigned char kEmpty = 0xFF;

  static std::size_t hash(std::string_view m) {
    if (m.empty()) return 0;
    auto c = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(m[i])); };
    return (c(0) * 7 + c(1 % m.size()) * 31 + c(m.size() - 1) * 3 + m.size()) % kSlots;
  }

  // Every slot starts as kEmpty, because 0 is a valid entry number.
  std::array<unsigned char, kSlots> slots_ = [] {
    std::array<unsigned char, kSlots> empty{};
    empty.fill(kEmpty);
    return empty;
  }();
};

// Entry numbers must stay below 0xFF, so that no stored number can be mistaken for kEmpty.
static_assert(kCommands.size() < 0xFF, "slot numbers are bytes");

}  // namespace

const CommandInfo* find_command(std::string_view mnemonic) {
  // The index is built once, on the first call, and shared by all later lookups.
  static const CommandIndex index;
  return index.find(mnemonic);
}

std::span<const CommandInfo> command_table() { return kCommands; }

}  // namespace orvena::cardlang
