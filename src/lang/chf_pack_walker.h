// Reading a language pack through the chunk-file container.
#pragma once

#include "chf/stream.h"
#include "lang/lang_resource_file.h"

// Loads the pack at the stream's start into file. The stream must hold a
// chunk file with the signature "URESFILE". Every chunk is checked to lie
// inside its area and inside the stream before it is read.
// Never throws: an unreadable pack gives false with an empty table.
bool LoadPackFromStream(LangResourceFile& file, chf::IStream* stream);
