#pragma once

// The marks the start-up benchmark reads (bench/README.md): LedPanel and the
// benchmark's empty window both link them (target startup_marks).

// With LEDPANEL_STARTUP_MARKS naming a file (Linux), each call appends
// "<phase> <CLOCK_MONOTONIC nanoseconds>" to it, so that the benchmark can
// split the time to the first window into phases. Without it, the first call
// reads the variable and every call does nothing more.
void markStartupPhase(const char *phase);

// Marks `phase` when the application next delivers a FontChange event: the
// form's own font being set, the first thing after its controls are built.
// Does nothing while marks are off.
void markStartupPhaseAtNextFontChange(const char *phase);
