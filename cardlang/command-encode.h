// Encoding of card commands, data-block headers and the firmware block.
//
// Every encoder refuses a mnemonic or parameter that is not a token (empty, or holding
// a blank, ESC or CR): such text would change where commands begin and end, so a
// user's track data can never smuggle in a command of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace orvena::cardlang {

inline constexpr char kEsc = '\x1b';
inline constexpr char kCr = '\r';
inline constexpr char kBlank = ' ';

// The bytes after the data of a block and of a firmware block.
inline constexpr std::string_view kBlockTrailer{"\r", 1};
inline constexpr std::string_view kFirmwareTrailer{"\xFF\r", 2};

// Size of a firmware block's header: ESC, "DCODE ", 4-byte length.
inline constexpr std::size_t kFirmwareHeaderSize = 11;

// One command parameter: text taken as it stands, or a number written in decimal
// without padding, as the graphics driver writes them.
class Param {
 public:
  Param(std::string_view text) : text_(text) {}
  Param(const char* text) : text_(text) {}
  Param(const std::string& text) : text_(text) {}
  Param(int value);

  std::string_view text() const { return text_.data() ? text_ : std::string_view(digits_, length_); }

 private:
  std::string_view text_{};
  char digits_[12]{};
  std::size_t length_ = 0;
};

using Params = std::initializer_list<Param>;

// True when the text is one or more bytes none of which is blank, ESC or CR.
bool is_token(std::string_view text);

// Writes ESC, mnemonic, each parameter behind one blank, CR into out when it fits.
// Returns the command's length (whether or not it fitted, like snprintf), or 0 when
// the mnemonic or a parameter is not a token.
std::size_t format_command(std::span<char> out, std::string_view mnemonic, std::span<const Param> params);
std::size_t format_command(std::span<char> out, std::string_view mnemonic, Params params);

// The same as a string; empty when refused.
std::string command_text(std::string_view mnemonic, Params params = {});
std::string command_text(std::string_view mnemonic, std::span<const Param> params);

// The header of a data block (bGc, bGm): the command without CR, one blank, and
// the 4-byte big-endian length of the data that follows. Same return rules as
// format_command. The caller then writes the data and kBlockTrailer, so that a
// large panel goes out without being copied.
std::size_t format_block_header(std::span<char> out, std::string_view mnemonic, Params params, std::uint32_t length);
std::string block_header(std::string_view mnemonic, Params params, std::uint32_t length);

// Appends a whole data block: header, data, CR. False (nothing appended) when the
// header is refused or the data is longer than a 4-byte length can announce.
bool append_data_block(std::string& out, std::string_view mnemonic, Params params,
                       std::span<const std::uint8_t> data);

// The firmware block header: ESC "DCODE " and the 4-byte big-endian length.
void format_firmware_header(std::span<char, kFirmwareHeaderSize> out, std::uint32_t length);

// Appends a whole firmware block: header, image, 0xFF 0x0D. False when the image
// is longer than a 4-byte length can announce.
bool append_firmware_block(std::string& out, std::span<const std::uint8_t> image);

}  // namespace orvena::cardlang
