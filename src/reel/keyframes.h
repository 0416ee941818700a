// The reader of keyframe entries lives beside their writer, where the explorer
// can use it too.
#pragma once

#include "export/keyframe_reader.h"
