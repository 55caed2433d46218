#pragma once

#include <QIcon>

// The program's icon, as data/reelcatch.svg shows it: a blue orb with a play mark and a
// downward arrow. Drawn at the sizes taskbars and window lists ask for, so that no image
// plug-in is needed to read the SVG.
QIcon ProgramIcon();
