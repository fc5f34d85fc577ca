// The wizard's pictures, painted for this program: the banner, the port choices,
// the printer to switch on, the cable, the search and the finish mark.
#pragma once

#include <QPixmap>

namespace kastelin {

// By resource number (142 banner, 146 search, 149 LAN, 150 finish, 152 USB, 153 WI-FI,
// 155 cable, 0 the printer to switch on, 128 the program icon).
QPixmap picture(int number, QSize size);

}  // namespace kastelin
