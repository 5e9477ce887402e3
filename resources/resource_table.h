// The resources of the program's module: its dialog templates, its icon and its strings.
#pragma once

#include <span>

#include "platform/window/module_resources.h"

std::span<const ResourceEntry> ProgramResources();

// Gives the program's resources to the window core; the start-up of every program that
// makes the main dialog calls it first.
void RegisterProgramResources();
