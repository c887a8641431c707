#pragma once
// The program's icon (a waveform crossing a target), compiled into the program.
#include <QIcon>

// Resource path of the 256 x 256 icon image.
inline constexpr char kAppIconResource[] = ":/brimlock/brimlock.png";

// The program's icon, for window icons and the About box. Registers the compiled-in
// resources on first use (they live in a static library, which Qt does not register
// by itself). Needs a QGuiApplication; never null when the build embedded the image.
QIcon LoadAppIcon();
