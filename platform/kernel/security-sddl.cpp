// Security descriptors: the SDDL subset our objects use, the null-DACL idiom, and the
// file mode a descriptor gives a named object's segment.
#include <cstring>
#include <string_view>

#include "platform/base/wide-string.h"
#include "platform/kernel/kernel-private.h"
#include "platform/kernel/security.h"

namespace {

// Pair holds one SDDL rights code and the mask bits it adds.
struct Pair {
  const char* name;
  DWORD mask;
};

// parse_rights searches this table linearly; a pair missing from it makes the whole string fail.
constexpr Pair kRights[] = {
    {"GA", 0x10000000}, {"GR", 0x80000000}, {"GW", 0x40000000}, {"GX", 0x20000000},
    {"RC", 0x00020000}, {"SD", 0x00010000}, {"WD", 0x00040000}, {"WO", 0x00080000},
    {"RP", 0x00000010}, {"WP", 0x00000020}, {"CC", 0x00000001}, {"DC", 0x00000002},
    {"LC", 0x00000004}, {"SW", 0x00000008}, {"LO", 0x00000080}, {"DT", 0x00000040},
    {"CR", 0x00000100}, {"FA", 0x001F01FF}, {"FR", 0x00120089}, {"FW", 0x00120116},
    {"FX", 0x001200A0}, {"KA", 0x000F003F}, {"KR", 0x00020019}, {"KW", 0x00020006},
    {"KX", 0x00020019}, {"NR", 0x00000002}, {"NW", 0x00000001}, {"NX", 0x00000004}};

// These flags are checked only for form; no flag changes the descriptor.
constexpr const char* kAceFlags[] = {"CI", "OI", "NP", "IO", "ID", "SA", "FA", "TP", "CR"};

// Two-letter SIDs are accepted only from this list, and is_everyone is the only check that gives
// one of them any effect.
constexpr const char* kSidAliases[] = {
    "AA", "AC", "AN", "AO", "AP", "AU", "BA", "BG", "BO", "BU", "CA", "CD", "CG",
    "CN", "CO", "CY", "DA", "DC", "DD", "DG", "DU", "EA", "ED", "EK", "ER", "ES",
    "HA", "HI", "IS", "IU", "KA", "LA", "LG", "LS", "LU", "LW", "ME", "MP", "MS",
    "MU", "NO", "NS", "NU", "OW", "PA", "PO", "PS", "PU", "RA", "RC", "RD", "RE",
    "RM", "RO", "RS", "RU", "SA", "SI", "SO", "SS", "SU", "SY", "UD", "WD", "WR"};

// Only these two spellings count as Everyone; every other valid SID is parsed and then ignored.
bool is_everyone(std::string_view sid) { return sid == "WD" || sid == "S-1-1-0"; }

bool valid_sid(std::string_view sid) {
  if (sid.size() == 2) {
    for (const char* alias : kSidAliases)
      if (sid == alias) return true;
    return false;
  }
  // S-1-<authority>(-<sub authority>)*, decimal numbers.
  if (sid.substr(0, 4) != "S-1-" || sid.size() == 4) return false;
  // Each dash must follow at least one digit and the string must end in a digit. "S-1-5-32"
  // passes, "S-1--5" fails at the second dash, and "S-1-5-" ends with digit_seen false.
  bool digit_seen = false;
  for (char c : sid.substr(4)) {
    if (c >= '0' && c <= '9') {
      digit_seen = true;
    } else if (c == '-' && digit_seen) {
      digit_seen = false;
    } else {
      return false;
    }
  }
  return digit_seen;
}

std::optional<DWORD> parse_rights(std::string_view text) {
  if (text.substr(0, 2) == "0x" || text.substr(0, 2) == "0X") {
    text.remove_prefix(2);
    // At most eight hex digits, so the value fits a DWORD; "0x" alone fails. "0x1F" shifts in 1
    // and then F to give 31.
    if (text.empty() || text.size() > 8) return std::nullopt;
    DWORD mask = 0;
    for (char c : text) {
      int digit = (c >= '0' && c <= '9')   ? c - '0'
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                           : -1;
      if (digit < 0) return std::nullopt;
      mask = mask << 4 | static_cast<DWORD>(digit);
    }
    return mask;
  }
  // The letter form is a run of pairs whose masks are ORed together, so "GRGW" gives both masks.
  // An odd length or an unknown pair fails, and an empty field gives mask 0.
  if (text.size() % 2) return std::nullopt;
  DWORD mask = 0;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    bool known = false;
    for (const Pair& right : kRights) {
      if (text.substr(i, 2) == right.name) {
        mask |= right.mask;
        known = true;
        break;
      }
    }
    if (!known) return std::nullopt;
  }
  return mask;
}

bool valid_ace_flags(std::string_view text) {
  if (text.size() % 2) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    bool known = false;
    for (const char* flag : kAceFlags) known = known || text.substr(i, 2) == flag;
    if (!known) return false;
  }
  return true;
}

// One "(type;flags;rights;object guid;inherit guid;sid)" entry. In the DACL only
// allow and deny entries are understood; the SACL's audit and label entries are checked
// for form and otherwise ignored.
bool parse_ace(std::string_view ace, bool in_dacl, SECURITY_DESCRIPTOR& sd) {
  std::string_view fields[6];
  // Exactly five semicolons are needed: each of the first five fields must end at one, and the
  // last must contain none. "A;;GA;;;WD" splits into A, "", GA, "", "" and WD.
  for (int i = 0; i < 6; ++i) {
    std::size_t end = ace.find(';');
    if ((i < 5) != (end != std::string_view::npos)) return false;
    fields[i] = ace.substr(0, end);
    if (i < 5) ace.remove_prefix(end + 1);
  }
  std::string_view type = fields[0];
  bool allow = type == "A", deny = type == "D";
  if (in_dacl ? !(allow || deny) : !(type == "AU" || type == "AL" || type == "ML")) return false;
  auto rights = parse_rights(fields[2]);
  // Both GUID fields must be empty; object entries are not supported.
  if (!valid_ace_flags(fields[1]) || !rights || !fields[3].empty() || !fields[4].empty() ||
      !valid_sid(fields[5]))
    return false;
  // Allow and deny masks for Everyone build up separately, and segment_mode weighs them against
  // each other later.
  if (in_dacl && is_everyone(fields[5])) {
    if (allow) sd.everyone_allowed |= *rights;
    if (deny) sd.everyone_denied |= *rights;
  }
  return true;
}

// "D:" or "S:" flags and entries, up to the next part.
bool parse_acl(std::string_view& text, bool in_dacl, SECURITY_DESCRIPTOR& sd) {
  // has_dacl is set even when no entries follow, so "D:" alone is a DACL that grants nothing,
  // which gives mode 0600.
  if (in_dacl) sd.has_dacl = TRUE;
  // The flag loop stops at the first entry or at the letter-colon of the next part;
  // NO_ACCESS_CONTROL marks a null DACL only in the DACL.
  while (!text.empty() && text[0] != '(' && !(text.size() > 1 && text[1] == ':')) {
    if (text.substr(0, 17) == "NO_ACCESS_CONTROL") {
      if (in_dacl) sd.null_dacl = TRUE;
      text.remove_prefix(17);
    } else if (text.substr(0, 2) == "AI" || text.substr(0, 2) == "AR") {
      text.remove_prefix(2);
    } else if (text[0] == 'P') {
      text.remove_prefix(1);
    } else {
      return false;
    }
  }
  while (!text.empty() && text[0] == '(') {
    std::size_t end = text.find(')');
    // Each entry ends at the first ')', and whatever follows the last entry is left in text for
    // parse_sddl.
    if (end == std::string_view::npos || !parse_ace(text.substr(1, end - 1), in_dacl, sd))
      return false;
    text.remove_prefix(end + 1);
  }
  return true;
}

bool parse_sddl(std::string_view text, SECURITY_DESCRIPTOR& sd) {
  // The parts may come in any order but each only once; an empty string succeeds with an all-zero
  // descriptor.
  bool seen[4] = {};
  while (!text.empty()) {
    if (text.size() < 2 || text[1] != ':') return false;
    const char part = text[0];
    const int slot = part == 'O' ? 0 : part == 'G' ? 1 : part == 'D' ? 2 : part == 'S' ? 3 : -1;
    if (slot < 0 || seen[slot]) return false;
    seen[slot] = true;
    text.remove_prefix(2);
    if (part == 'O' || part == 'G') {
      std::size_t end = 0;
      while (end < text.size() && !(end + 1 < text.size() && text[end + 1] == ':')) ++end;
      if (!valid_sid(text.substr(0, end))) return false;
      text.remove_prefix(end);
    } else if (!parse_acl(text, part == 'D', sd)) {
      return false;
    }
  }
  return true;
}

BOOL convert_sddl(std::string_view sddl, DWORD revision, PSECURITY_DESCRIPTOR* descriptor,
                  PULONG descriptorSize) {
  if (!descriptor || revision != SDDL_REVISION_1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SECURITY_DESCRIPTOR parsed{};
  if (!parse_sddl(sddl, parsed)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The descriptor is copied into LocalAlloc memory so the caller releases it with LocalFree.
  auto* sd = static_cast<PSECURITY_DESCRIPTOR>(LocalAlloc(LPTR, sizeof(SECURITY_DESCRIPTOR)));
  if (!sd) return FALSE;
  *sd = parsed;
  *descriptor = sd;
  if (descriptorSize) *descriptorSize = sizeof(SECURITY_DESCRIPTOR);
  return TRUE;
}

}  // namespace

BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR sddl, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor,
                                                          PULONG descriptorSize) {
  if (!sddl) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return orvena::kernel::no_throw<BOOL>(FALSE, [&]() -> BOOL {
    // Every character SDDL allows is ASCII; anything wider fails the parse.
    std::u16string_view wide(sddl, wide_length(sddl));
    std::string narrow;
    narrow.reserve(wide.size());
    // Non-ASCII characters become 0x7f, which no token contains. Simply truncating the high byte
    // could turn U+0141 into 'A'.
    for (char16_t c : wide) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '\x7f');
    return convert_sddl(narrow, revision, descriptor, descriptorSize);
  });
}

BOOL ConvertStringSecurityDescriptorToSecurityDescriptorA(LPCSTR sddl, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor,
                                                          PULONG descriptorSize) {
  if (!sddl) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return convert_sddl(sddl, revision, descriptor, descriptorSize);
}

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
  if (!descriptor || revision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *descriptor = SECURITY_DESCRIPTOR{};
  return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, void* dacl,
                               BOOL) {
  // Only the null DACL (everyone, everything) and "no DACL" are representable here.
  if (!descriptor || (daclPresent && dacl)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *descriptor = SECURITY_DESCRIPTOR{};
  descriptor->has_dacl = daclPresent ? TRUE : FALSE;
  descriptor->null_dacl = daclPresent ? TRUE : FALSE;
  return TRUE;
}

namespace orvena::kernel {

unsigned segment_mode(const SECURITY_ATTRIBUTES* attributes) {
  if (!attributes || !attributes->lpSecurityDescriptor) return 0600u;
  const auto* sd = static_cast<const SECURITY_DESCRIPTOR*>(attributes->lpSecurityDescriptor);
  // Everyone counts only when some allowed bit is not also denied. Allowing GA and denying GA
  // gives 0600; allowing GR and GW but denying GW leaves GR, which gives 0666.
  const bool everyone =
      sd->has_dacl && (sd->null_dacl || (sd->everyone_allowed & ~sd->everyone_denied) != 0);
  return everyone ? 0666u : 0600u;
}

}  // namespace orvena::kernel
