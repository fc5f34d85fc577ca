// `orvena query`, `get-data` and `set-data`: printer data of a queue, and the
// printer's own status values through its monitor.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/win32-errors.h"
#include "platform/registry/registry.h"
#include "platform/spooler/winspool.h"
#include "tools/orvena/orvena.h"

namespace orvena::cli {

namespace {

// Refuses control characters other than tab, CR and LF, and refuses DEL. Bytes of 0x80 and above
// pass, so UTF-8 text counts as printable.
bool printable(const std::string& bytes) {
  for (unsigned char c : bytes)
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) return false;
  return true;
}

// The value as text: strings decoded, numbers in decimal, the rest as text when
// printable, else hex.
std::string describe(DWORD type, const std::string& bytes) {
  // String values hold UTF-16 units, so an odd byte count cannot be one and falls through to the
  // generic case. Trailing NULs are dropped: "ab" stored with its terminator prints as "ab".
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && bytes.size() % 2 == 0) {
    std::u16string wide(bytes.size() / 2, u'\0');
    std::memcpy(wide.data(), bytes.data(), bytes.size());
    while (!wide.empty() && wide.back() == u'\0') wide.pop_back();
    return to_utf8(wide);
  }
  // A DWORD is shown as a number only when it is exactly four bytes.
  if (type == REG_DWORD && bytes.size() == 4) {
    DWORD v;
    std::memcpy(&v, bytes.data(), 4);
    return std::to_string(v);
  }
  // Trailing NULs are ignored for the printable test, but the hex form shows every byte.
  std::string trimmed = bytes;
  while (!trimmed.empty() && trimmed.back() == '\0') trimmed.pop_back();
  return printable(trimmed) ? trimmed : hex_bytes(bytes);
}

// Any type not named here, REG_BINARY included, is reported as "binary".
const char* type_name(DWORD type) {
  switch (type) {
    case REG_SZ: return "sz";
    case REG_EXPAND_SZ: return "expand_sz";
    case REG_DWORD: return "dword";
    case REG_MULTI_SZ: return "multi_sz";
    case REG_QWORD: return "qword";
    default: return "binary";
  }
}

// memcpy reads four bytes in native order without needing an aligned pointer.
DWORD read_u32(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}

// The printer's answer to a status query, in words. `reported` is the length the
// monitor gave (0: the printer did not answer).
std::string decode_status_value(const std::string& name, const BYTE* data, DWORD reported) {
  // A zero length is checked before any name, so no decoder reads an empty answer.
  if (reported == 0) return "no answer";
  if (name == "Version") return std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), 64));
  if (name == "SerialNumber") {
    // The serial is at most seven characters, cut at the first NUL.
    std::string serial(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), 7));
    if (serial == "FFFFFFF") return serial + " (printer off line)";
    if (serial == "FFFFFFE") return serial + " (printer busy)";
    return serial;
  }
  // The specific decodings apply only when enough bytes came back; a shorter answer falls through
  // to hex.
  if (name == "RFID" && reported >= 3)
    return "tag " + std::string(data[0] ? "present" : "absent") + ", ribbon " + std::to_string(data[1]) + ", type " +
           std::to_string(data[2]);
  if (name == "RFID_supplies" && reported >= 8)
    return "remaining " + std::to_string(read_u32(data)) + ", printed " + std::to_string(read_u32(data + 4));
  if (name == "Status" && reported >= 4) return "LED status " + std::to_string(read_u32(data));
  if (name == "Configuration" && reported >= 4) {
    DWORD flags = read_u32(data);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", flags);
    std::string out = std::string("flags ") + hex;
    static const struct {
      DWORD bit;
      const char* name;
    } kOptions[] = {{0x10, "Magnetic"}, {0x80, "Smart"}, {0x01, "Manual Feeder"}, {0x08, "Flipover"}};
    for (const auto& o : kOptions)
      if (flags & o.bit) out += std::string(", ") + o.name;
    return out;
  }
  return hex_bytes(std::string(reinterpret_cast<const char*>(data), reported));
}

// Asks once with a fixed 256-byte buffer and no retry. The JSON hex is capped at the buffer size
// even when the reported length is larger.
int query_value(const Options& options, const std::string& printer, const std::string& name) {
  std::u16string p = to_utf16(printer), n = to_utf16(name);
  HANDLE h = nullptr;
  if (!OpenPrinterW(p.c_str(), &h, nullptr)) return report_error("opening \"" + printer + "\"", GetLastError());
  BYTE buffer[256] = {};
  DWORD type = 0, reported = 0;
  DWORD error = GetPrinterDataW(h, n.c_str(), &type, buffer, sizeof buffer, &reported);
  // The handle is closed before the error test, so no path leaves it open.
  ClosePrinter(h);
  if (error) return report_error("asking \"" + printer + "\" for " + name, error);
  std::string text = decode_status_value(name, buffer, reported);
  if (options.json)
    std::printf("{\"printer\":%s,\"name\":%s,\"reported\":%u,\"value\":%s,\"hex\":\"%s\"}\n",
                json_string(printer).c_str(), json_string(name).c_str(), reported, json_string(text).c_str(),
                hex_bytes(std::string(reinterpret_cast<const char*>(buffer), std::min<DWORD>(reported, sizeof buffer))).c_str());
  else
    std::printf("%s: %s\n", name.c_str(), text.c_str());
  return 0;
}

// Reads with a 4096-byte buffer first. On ERROR_MORE_DATA it resizes to the reported need and asks
// again.
int get_value(const Options& options, const std::string& printer, const std::string& name) {
  std::u16string p = to_utf16(printer), n = to_utf16(name);
  HANDLE h = nullptr;
  if (!OpenPrinterW(p.c_str(), &h, nullptr)) return report_error("opening \"" + printer + "\"", GetLastError());
  DWORD type = 0, needed = 0;
  std::vector<BYTE> buffer(4096);
  DWORD error = GetPrinterDataW(h, n.c_str(), &type, buffer.data(), static_cast<DWORD>(buffer.size()), &needed);
  if (error == ERROR_MORE_DATA) {
    buffer.resize(needed);
    error = GetPrinterDataW(h, n.c_str(), &type, buffer.data(), needed, &needed);
  }
  ClosePrinter(h);
  if (error) return report_error("reading \"" + name + "\" of \"" + printer + "\"", error);
  // After a successful call `needed` is the byte count actually returned.
  std::string bytes(reinterpret_cast<const char*>(buffer.data()), needed);
  if (options.json)
    std::printf("{\"printer\":%s,\"name\":%s,\"type\":\"%s\",\"size\":%u,\"value\":%s,\"hex\":\"%s\"}\n",
                json_string(printer).c_str(), json_string(name).c_str(), type_name(type), needed,
                json_string(describe(type, bytes)).c_str(), hex_bytes(bytes).c_str());
  else
    std::printf("%s\n", describe(type, bytes).c_str());
  return 0;
}

// The value's bytes from its text form for the given type; false when it does not parse.
bool encode(const std::string& type, const std::string& text, DWORD& reg_type, std::string& bytes) {
  if (type == "sz") {
    reg_type = REG_SZ;
    std::u16string wide = to_utf16(text);
    bytes.assign(reinterpret_cast<const char*>(wide.c_str()), (wide.size() + 1) * sizeof(char16_t));
    return true;
  }
  if (type == "dword") {
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end || v > 0xFFFFFFFFull) return false;
    reg_type = REG_DWORD;
    DWORD d = static_cast<DWORD>(v);
    bytes.assign(reinterpret_cast<const char*>(&d), 4);
    return true;
  }
  if (type == "binary") {
    reg_type = REG_BINARY;
    bytes.clear();
    std::string digits;
    for (char c : text)
      if (!std::isspace(static_cast<unsigned char>(c)) && c != ',') digits += c;
    // An odd digit count would leave half a byte, so it is refused.
    if (digits.size() % 2) return false;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
      char* end = nullptr;
      std::string pair = digits.substr(i, 2);
      long v = std::strtol(pair.c_str(), &end, 16);
      if (*end) return false;
      bytes += static_cast<char>(v);
    }
    return true;
  }
  return false;
}

// The text is encoded first, so a bad value is refused before the printer is opened. The queue is
// then opened with full access, which SetPrinterDataW needs.
int set_value(const Options& options, const std::string& printer, const std::string& name, const std::string& type,
              const std::string& text) {
  DWORD reg_type = 0;
  std::string bytes;
  if (!encode(type, text, reg_type, bytes)) {
    std::fprintf(stderr, "orvena: \"%s\" is not a valid %s value\n", text.c_str(), type.c_str());
    return 1;
  }
  std::u16string p = to_utf16(printer), n = to_utf16(name);
  HANDLE h = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!OpenPrinterW(p.c_str(), &h, &admin)) return report_error("opening \"" + printer + "\"", GetLastError());
  DWORD error = SetPrinterDataW(h, n.c_str(), reg_type, reinterpret_cast<const BYTE*>(bytes.data()),
                                static_cast<DWORD>(bytes.size()));
  ClosePrinter(h);
  if (error) return report_error("setting \"" + name + "\" of \"" + printer + "\"", error);
  if (options.json) std::printf("{\"set\":%s,\"size\":%zu}\n", json_string(name).c_str(), bytes.size());
  else std::printf("\"%s\" set (%zu bytes)\n", name.c_str(), bytes.size());
  return 0;
}

}  // namespace

// The option variables are static because the callbacks run later, during parsing, and capture by
// reference. `options` and `exit_code` are captured by reference too and must outlive the parse.
void add_data_commands(CLI::App& app, const Options& options, int& exit_code) {
  auto* query = app.add_subcommand("query", "ask the printer for a status value through its monitor");
  static std::string q_printer, q_name;
  query->add_option("-P,--printer", q_printer, "printer queue")->required();
  // Only the names decode_status_value knows are accepted.
  query->add_option("NAME", q_name, "value to ask for")
      ->required()
      ->check(CLI::IsMember({"Version", "Configuration", "Status", "SerialNumber", "RFID", "RFID_supplies"}));
  query->callback([&] { exit_code = query_value(options, q_printer, q_name); });

  auto* get = app.add_subcommand("get-data", "read a printer-data value of a queue");
  static std::string g_printer, g_name;
  get->add_option("-P,--printer", g_printer, "printer queue")->required();
  get->add_option("NAME", g_name, "value name")->required();
  get->callback([&] { exit_code = get_value(options, g_printer, g_name); });

  auto* set = app.add_subcommand("set-data", "set a printer-data value of a queue (administrators)");
  static std::string s_printer, s_name, s_type = "sz", s_value;
  set->add_option("-P,--printer", s_printer, "printer queue")->required();
  set->add_option("NAME", s_name, "value name")->required();
  set->add_option("VALUE", s_value, "the value: text, a number, or hex bytes")->required();
  set->add_option("--type", s_type, "sz, dword or binary")
      ->check(CLI::IsMember({"sz", "dword", "binary"}))
      ->capture_default_str();
  set->callback([&] { exit_code = set_value(options, s_printer, s_name, s_type, s_value); });
}

}  // namespace orvena::cli
