// Panel payload decoders and the scan order they share.
#include "tools/vprinter/panel-decode.h"

#include <cstring>

namespace orvena::vprinter {

// Comparing width with kCardWidth - x, rather than adding x + width, keeps large values from
// overflowing int. At x = 1000, a width of 4 fits (4 <= 4) and a width of 5 does not.
bool PanelRect::fits_card() const {
  return x >= 0 && y >= 0 && width > 0 && height > 0 && width <= kCardWidth - x && height <= kCardHeight - y;
}

CardPoint card_point(const PanelRect& rect, std::size_t index) {
  std::size_t h = static_cast<std::size_t>(rect.height);
  return {rect.x + rect.width - 1 - static_cast<int>(index / h), rect.y + static_cast<int>(index % h)};
}

namespace {

// Appends values to a panel in scan order, never past its pixel count.
class ScanWriter {
 public:
  // The writer holds raw pointers into panel.values, so the vector must not be resized while the
  // writer is in use.
  ScanWriter(const PanelRect& rect, Panel& panel) : panel_(panel) {
    panel_.rect = rect;
    panel_.values.resize(rect.pixels());
    next_ = panel_.values.data();
    end_ = next_ + panel_.values.size();
  }

  std::size_t written() const { return static_cast<std::size_t>(next_ - panel_.values.data()); }
  bool full() const { return next_ == end_; }

  // One pixel; the caller has checked full() first.
  void put_one(std::uint8_t value) { *next_++ = value; }

  // A run that does not fit is refused whole, and nothing is written. A count of 0 is accepted and
  // writes nothing.
  bool put(std::uint8_t value, std::size_t count) {
    if (count > static_cast<std::size_t>(end_ - next_)) return false;
    std::memset(next_, value, count);
    next_ += count;
    return true;
  }

  // Eight pixels from a coded bit byte.
  bool put_bits(std::uint8_t coded, std::size_t repeat) {
    // Coded bits are inverted and read least significant first. Coded 0xFE gives pixels
    // 1,0,0,0,0,0,0,0. The space check in whole bytes relies on the caller having required the
    // pixel count to be a multiple of 8.
    if (repeat > static_cast<std::size_t>(end_ - next_) / 8) return false;
    std::uint8_t bits = static_cast<std::uint8_t>(~coded);
    std::uint8_t pixels[8];
    for (int bit = 0; bit < 8; ++bit) pixels[bit] = (bits >> bit) & 1u;
    for (std::size_t k = 0; k < repeat; ++k, next_ += 8) std::memcpy(next_, pixels, 8);
    return true;
  }

 private:
  Panel& panel_;
  std::uint8_t* next_;
  std::uint8_t* end_;
};

bool check_complete(const ScanWriter& writer, const PanelRect& rect, std::string& why) {
  if (writer.full()) return true;
  why = "payload holds " + std::to_string(writer.written()) + " of " + std::to_string(rect.pixels()) + " pixels";
  return false;
}

}  // namespace

// A byte up to max_value is a single pixel. A byte of 0x80 or above is a run count (byte - 0x80),
// followed by the value to repeat, so 0x85 0x10 gives five pixels of 16. Any other byte is
// rejected.
bool decode_colour_panel(std::span<const std::uint8_t> payload, const PanelRect& rect, int max_value, Panel& panel,
                         std::string& why) {
  if (!rect.fits_card()) {
    why = "panel rectangle outside the card";
    return false;
  }
  ScanWriter writer(rect, panel);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    std::uint8_t byte = payload[i];
    // Once the panel is full, a bare value falls through to put, which reports that the payload
    // runs past the panel.
    if (byte <= max_value && !writer.full()) {
      writer.put_one(byte);  // a bare value: the common case of a photograph
      continue;
    }
    std::size_t count = 1;
    if (byte >= 0x80) {
      count = byte - 0x80u;
      if (count == 0) {
        why = "run count 0 at payload byte " + std::to_string(i);
        return false;
      }
      if (++i == payload.size()) {
        why = "payload ends after a run count";
        return false;
      }
      byte = payload[i];
    }
    if (byte > max_value) {
      why = "value " + std::to_string(byte) + " above " + std::to_string(max_value) + " at payload byte " +
            std::to_string(i);
      return false;
    }
    if (!writer.put(byte, count)) {
      why = "payload runs past the panel's " + std::to_string(rect.pixels()) + " pixels";
      return false;
    }
  }
  return check_complete(writer, rect, why);
}

// A header above 0x80 repeats the next byte (head - 0x80) times, so 0x83 0x00 gives 24 ink pixels.
// A header from 1 to 113 is followed by that many literal bytes. A header of 0 or from 114 to 0x80
// is rejected.
bool decode_bit_panel(std::span<const std::uint8_t> payload, const PanelRect& rect, Panel& panel, std::string& why) {
  if (!rect.fits_card()) {
    why = "panel rectangle outside the card";
    return false;
  }
  if (rect.pixels() % 8 != 0) {
    why = "panel of " + std::to_string(rect.pixels()) + " pixels is not whole bytes";
    return false;
  }
  ScanWriter writer(rect, panel);
  std::size_t i = 0;
  while (i < payload.size()) {
    std::uint8_t head = payload[i++];
    if (head > 0x80) {
      if (i == payload.size()) {
        why = "payload ends after a repeat record header";
        return false;
      }
      if (!writer.put_bits(payload[i++], head - 0x80u)) {
        why = "records run past the panel";
        return false;
      }
    } else if (head >= 1 && head <= 113) {
      // At this point i is never past the end of the payload, so the unsigned subtraction cannot
      // wrap.
      if (payload.size() - i < head) {
        why = "payload ends inside a literal record";
        return false;
      }
      for (std::size_t k = 0; k < head; ++k) {
        if (!writer.put_bits(payload[i++], 1)) {
          why = "records run past the panel";
          return false;
        }
      }
    } else {
      why = "bad record header " + std::to_string(head) + " at payload byte " + std::to_string(i - 1);
      return false;
    }
  }
  return check_complete(writer, rect, why);
}

}  // namespace orvena::vprinter
