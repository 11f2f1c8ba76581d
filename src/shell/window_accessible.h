// The main window and the maker's link as screen readers find them.
//
// Qt exposes a top-level QWidget as a "filler" (the role of a plain container) and lists
// every child widget, hidden ones too: Orca then finds no frame to name the window by, and
// the controls the window keeps hidden (btnReceiveData, BitBtn11, Label8) show up in its
// object navigation. The window here is a frame and lists only the children it shows.
//
// The link label is a plain label to Qt: here it is a link, named by its caption, described by
// its address, with an action that opens it as a click does.
#pragma once

namespace shell {

// From now on the process's TForm1 and UrlLabel widgets are exposed as above. Call on the UI
// thread before they are built; calling again changes nothing.
void exposeWindowAndLink();

}  // namespace shell
