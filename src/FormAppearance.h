#pragma once

// The form's font and the placement of its outer frame on the screen.

class QFont;
class QRect;
class QWidget;

// The form's 11-pixel font: on Windows "Microsoft Sans Serif", the TrueType
// face of the "MS Sans Serif" the form was laid out for; elsewhere, and on
// Windows without it, a narrow sans whose advances keep every caption inside
// its control.
QFont formFont();

// Places a top-level window so that its outer frame has the given geometry,
// correcting the client size once the window manager's frame is known.
void placeWindowFrame(QWidget &window, const QRect &frameGeometry);
