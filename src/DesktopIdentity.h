#pragma once

// Ties the running program to its installed desktop entry, ledpanel.desktop:
// the application icon, which every window without one of its own shows,
// and the entry's name, by which a desktop matches the program's windows to
// the entry. Call it before the first window is created. On Windows the
// executable's icon resource does this, and the call does nothing.
void useDesktopIdentity();
