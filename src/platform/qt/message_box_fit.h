// Message boxes sized for their caption and their texts, as dialogs with a close button only.
//
// Qt sizes a message box to its text alone, and wraps a text wider than half the screen: a
// short notice comes out narrower than a window manager's title bar needs to show "Notice",
// and a one-line support text breaks wherever the width runs out. Without dialog hints a
// window manager also gives the box minimise and maximise buttons.
#pragma once

class QMessageBox;

namespace platform {

// Makes `box` at least as wide as its caption needs in a title bar, and its text and
// informative text one line each, as long as they fit on the screen. Call once, after the
// box has its caption, texts and modality (setting the modality resets the window's hints)
// and before it is shown. UI thread.
void fitMessageBox(QMessageBox& box);

}  // namespace platform
