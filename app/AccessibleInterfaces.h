#pragma once
// How a screen reader meets the main window and the combo boxes where Qt's
// own accessible interfaces fall short on Linux:
// - the main window is the application's frame, named by its title (Qt
//   makes a window of a plain widget class a filler, a part of some other
//   window);
// - a combo box is named after its caption like every other box, with its
//   text as its value (Qt names it by its text, so a filled box loses its
//   caption);
// - the count of hits is the window's status bar (Qt makes a label static
//   text, which nobody hears change).

// Puts the program's interfaces before Qt's. Needs the application object;
// a second call does nothing. Interfaces Qt already made for an object stay
// until the object goes, so call it before the first window is built.
void InstallAccessibleInterfaces();
