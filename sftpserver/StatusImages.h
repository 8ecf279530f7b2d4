#pragma once

#include <QPixmap>
#include <array>

namespace qvsftp {

// The four 16 by 16 pictures of the server's state: 1 stopped, 2 running; 0 is the program's
// own picture and 3 is not shown.
std::array<QPixmap, 4> MakeStatusImages();

}  // namespace qvsftp
