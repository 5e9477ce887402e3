// The program's main function, called by the process start-up.
#pragma once

#include "platform/window_api.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showState);
