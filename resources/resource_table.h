// The resources of the program's module, as FindResourceW and LoadResource serve them.
#pragma once

#include <span>

#include "platform/win_types.h"

struct ResourceEntry {
  UINT_PTR type;     // RT_DIALOG, RT_GROUP_ICON, ... as a number
  UINT number;       // the resource's number
  const void *data;  // RT_DIALOG: a DLGTEMPLATE; RT_GROUP_ICON: an IconImage
};

std::span<const ResourceEntry> ProgramResources();
