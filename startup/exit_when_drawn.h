// A start-up timing switch: with MEMVISTA_EXIT_WHEN_DRAWN=1 in the environment, the
// program closes its main window as soon as that window has been drawn once.
#pragma once

// Call once the display is open and before the main window is shown.
void ExitWhenDrawnIfAsked();
